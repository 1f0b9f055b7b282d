#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class Connection;

/**
 * The restore of versions chosen by date below a restore folder, rebuilding
 * the source tree relative to the source roots: the folders first
 * (CreateRestoreDirs), then each chosen version fetched (SFTP: downloaded
 * with resume and up to reconnectnum retries; a local store: read in place),
 * unpacked, rebuilt from its full archive when it is a delta, and renamed
 * onto its place.
 *
 * Each file works in a RestoreScratch inside its target folder, which goes
 * on every path. Over SFTP an existing file is set aside by ConfirmOverwrite
 * and put back when the file fails; a local store replaces it without a
 * question, only by the finished file. One password question per archive:
 * the answer after UncompressFile decides (2 next file, 3 end with the
 * summary, any other the file fails). Records that would lead out of the
 * restore folder fail their file (a "restore-path" debug row).
 *
 * The back-end makes one for each call and forwards to it.
 */
class RestoreDownloads
{
public:
    RestoreDownloads(Connection &connection, bool localStore);

    bool CreateRestoreDirs(const QStringList &folders, const QStringList &rootFolders,
                           const QString &restoreFolder, QHash<QString, QString> &localDirCache);
    /** True only when every chosen file was restored and no early end left files. */
    bool RestoreDownload(const QStringList &chosenFiles, const QStringList &rootFolders,
                         const QString &restoreFolder, QHash<QString, QString> &localDirCache,
                         QStringList &restoredList, QStringList &failedList, qint64 &restoredBytes);

private:
    enum class Outcome { Restored, Failed, Skipped, EndRun, Disconnected };

    /** The local path recorded for a store folder, through the cache. */
    QString recordedPath(const QString &folder, QHash<QString, QString> &cache);
    /** The root prefixes of rootFolders; false when cancelled. */
    bool rootPrefixes(const QStringList &rootFolders, QStringList &prefixes,
                      QHash<QString, QString> &cache);
    /** The target folder of a store folder; "" when its record leads out. */
    QString targetFolder(const QString &folder, const QString &prefix, const QString &restoreFolder,
                         QHash<QString, QString> &cache);
    Outcome restoreOne(const QString &stored, const QString &target, QStringList &failedList,
                       qint64 &restoredBytes, QString &finalFile, QString &plain);
    /** Fetches stored into the scratch folder (SFTP) or names it in place; "" when failed;
     *  disconnected when the link stayed down. */
    QString fetch(const QString &stored, const QString &scratch, bool retry, bool &disconnected);
    /** UncompressFile, then the password answer: Restored (unpacked), Skipped, EndRun or
     *  Failed. */
    Outcome unpack(const QString &archive, const QString &scratch);

    /** The back-end restored from; owned by its task or thread, never here. */
    Connection &m_connection;
    const bool m_local;
};
