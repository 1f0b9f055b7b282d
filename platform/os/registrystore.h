#pragma once

#include <QString>
#include <QStringList>

/**
 * Text values under keys, in place of a system registry: one INI file per
 * root ("<folder>/HKEY_CURRENT_USER.ini", ...) in a folder only the owner may
 * enter (0700, files 0600). A key path's backslashes are group separators;
 * key paths and value names are stored in lower case, so they match without
 * regard to case; data is kept exactly.
 */
class RegistryStore
{
public:
    explicit RegistryStore(const QString &folder);

    /** The five root names, "HKEY_CLASSES_ROOT" ... "HKEY_CURRENT_CONFIG". */
    static const QStringList &rootNames();
    /** True for one of rootNames(), in any case. */
    static bool isRoot(const QString &root);

    /** The stored text; empty for an unknown root, key or name. */
    QString read(const QString &root, const QString &keyPath, const QString &name) const;
    /**
     * Stores the text; false, leaving the store as it was, for an unknown root
     * or when the file cannot be saved.
     */
    bool write(const QString &root, const QString &keyPath, const QString &name,
               const QString &data) const;

private:
    QString m_file(const QString &root) const;

    QString m_folder;
};
