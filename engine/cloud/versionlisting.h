#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Connection;
struct FileEntry;
struct VersionGroup;

/**
 * The restore's listing of stored versions (over SFTP through the back-end's
 * kit client, or through the file system) and the choice of one version per
 * stored file, newest or newest within a date range, with suffix filters.
 *
 * A listing appends to the caller's lists and groups; it makes no reconnect
 * attempt and reports nothing: what cannot be read shows as missing groups.
 * Links are neither listed nor followed. Among versions of equal time the one
 * listed last wins.
 *
 * The back-end makes one for each call and forwards to it.
 */
class VersionListing
{
public:
    /** Lists every root pair into folders, folderRoots and groups. */
    using Lister = std::function<void(const QStringList &remoteRoots,
                                      const QStringList &rootFolders, QStringList &folders,
                                      QStringList &folderRoots, QList<VersionGroup *> &groups)>;

    explicit VersionListing(Connection &connection);

    /**
     * The plain file name a stored name stands for; false for a name that is
     * not a version ("DATET" + stamp + "-" + name, ".zip" or "." + stamp +
     * ".delta" dropped).
     */
    static bool PlainNameOf(const QString &storedName, QString &name);

    /** One SFTP folder (recursively) or one stored object; sub-folders via the
     *  back-end's ListRemoteVersions. */
    void ListRemote(const QString &remotePath, const QString &rootFolder,
                    QStringList &selectedFiles, QStringList &selectedRootFolders,
                    QStringList &folders, QStringList &folderRoots, QList<VersionGroup *> &groups);
    /** The file-system twin; no cancel test. */
    void ListLocal(const QString &path, const QString &rootFolder, QStringList &folders,
                   QStringList &folderRoots, QList<VersionGroup *> &groups);

    /** The listing by lister, then one version per group into the two selected lists. */
    void Select(const Lister &lister, bool cancelBeforeSort, const QStringList &remoteRoots,
                const QStringList &rootFolders, QStringList &selectedFiles,
                QStringList &selectedRootFolders, QStringList &folders, QStringList &folderRoots,
                bool latestOnly, const QDateTime &dateFrom, const QDateTime &dateTo,
                bool useInclude, const QStringList &includeSuffixes, bool useExclude,
                const QStringList &excludeSuffixes);

private:
    /** Adds the version to its group, or a new group; true when the group is new. */
    static bool addVersion(QList<VersionGroup *> &groups, const QString &folder,
                           const QString &name, const QString &rootFolder,
                           const FileEntry &version);
    static bool keptBySuffix(const QString &name, bool useInclude,
                             const QStringList &includeSuffixes, bool useExclude,
                             const QStringList &excludeSuffixes);

    /** The back-end listed; owned by its task or thread, never here. */
    Connection &m_connection;
};
