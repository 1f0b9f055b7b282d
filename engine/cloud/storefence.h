#pragma once

#include <QString>

/**
 * The one folder of a store that deletions may reach into. A path is let
 * through only when, once "." and ".." parts and doubled "/" are resolved as
 * text, it lies strictly below that folder; on a store that is a folder of
 * this machine, the folders on the way must also stay below it once links
 * are followed. What is let through is the normalised path, which is what
 * the back-end then removes. A back-end whose server follows links itself
 * asks the server to resolve the path's folder and the store folder, and
 * hands both to ResolvedRefusal.
 *
 * A fence made by the default constructor lets every path through as it is:
 * the engine's own deletions (temporary names, the recycle folder, service
 * files) build their paths themselves and are not fenced.
 */
class StoreFence
{
public:
    /** Lets everything through, unchanged. */
    StoreFence() = default;

    /**
     * A store reached through a server: paths are compared as text, with or
     * without a leading "/" (the engine names stored paths both ways).
     */
    static StoreFence Remote(const QString &storeFolder);
    /** A store that is a folder of this machine: absolute paths only, links followed. */
    static StoreFence FileSystem(const QString &storeFolder);
    /** Lets nothing through; reason says why (for instance, no such task). */
    static StoreFence Closed(const QString &reason);

    /** Whether the fence limits anything. */
    bool IsSet() const { return m_kind != Kind::Open; }
    QString Folder() const { return m_folder; }

    /**
     * The path to remove when path may be deleted (itself on an open fence,
     * else normalised); a null text otherwise, with the reason in *why.
     */
    QString Admit(const QString &path, QString *why) const;

    /** The folder in the form of path: with a leading "/" when path has one. */
    QString FolderAsIn(const QString &path) const;
    /**
     * After Admit, for a store behind a server: "" when what a deletion
     * reaches stays in the store once the server has followed the links,
     * else why not. resolvedStore is the store folder and resolved the
     * folder a file lies in, or a folder deleted itself, both as the server
     * resolved them. A file may lie in the store folder itself; a folder
     * must lie strictly below it.
     */
    QString ResolvedRefusal(const QString &resolvedStore, const QString &resolved,
                            bool isFolder) const;

private:
    enum class Kind { Open, Remote, FileSystem, Closed };

    StoreFence(Kind kind, const QString &folder, const QString &reason);

    /** "" when the normalised path lies strictly below m_folder, else why not. */
    QString lexicalRefusal(const QString &normalised) const;
    /** "" when the folders on the way stay below m_folder with links followed. */
    QString linkRefusal(const QString &normalised) const;

    Kind m_kind = Kind::Open;
    QString m_folder;
    QString m_reason;
};
