/*
 * Restores chosen stored versions below a restore folder, rebuilding the source tree from the
 * recorded local paths. CreateRestoreDirs and RestoreDownload both start by turning each root
 * folder into its recorded path (rootPrefixes). They then map each store folder to a target below
 * restoreFolder by cutting that prefix from the folder's own record (targetFolder). Records are
 * memoised in the caller's localDirCache, which persists across calls. For each chosen file,
 * restoreOne works in a RestoreScratch inside the target: fetch copies or names the archive,
 * unpack runs UncompressFile and reads the password answer, a delta also brings in its full
 * archive and merges, and the result is placed on the final name. The Outcome of each file drives
 * the counters and early exits of RestoreDownload.
 */
#include "restoredownloads.h"

#include "cloudhelpers.h"
#include "connection.h"
#include "restorescratch.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/storednames.h"

#include <QFileInfo>

namespace {
// "." + 14-digit stamp + ".delta" ends a delta's name.
const int DELTA_TAIL = 21;
} // namespace

// m_local selects reading the store in place on disk instead of downloading through the
// connection.
RestoreDownloads::RestoreDownloads(Connection &connection, bool localStore)
    : m_connection(connection)
    , m_local(localStore)
{
}

// Each folder's record is read at most once per cache. A hit returns the stored value. A miss
// reads the case-probe record inside the folder, from disk for a local store or through the
// connection otherwise. It then stores whatever came back, an empty result included.
QString RestoreDownloads::recordedPath(const QString &folder, QHash<QString, QString> &cache)
{
    const auto found = cache.constFind(folder);
    if (found != cache.constEnd())
        return found.value();
    const QString record = Util::JoinPath(folder, CASE_PROBE_FILE);
    const QString path
        = m_local ? ReadDirCaseLocalPath(record) : m_connection.ReadDirCaseFile(record);
    cache.insert(folder, path);
    return path;
}

// Appends one prefix per root in the order of rootFolders, so prefixes.value(i) pairs with the
// i-th folder or chosen file in the callers; positions past the end of the list get an empty
// prefix. Only a local store checks the cancel flag here.
bool RestoreDownloads::rootPrefixes(const QStringList &rootFolders, QStringList &prefixes,
                                    QHash<QString, QString> &cache)
{
    for (const QString &root : rootFolders) {
        if (m_local && m_connection.cancelFlag.load())
            return false;
        prefixes << recordedPath(root, cache);
    }
    return true;
}

// Example: a folder recorded as /home/u/docs/a with prefix /home/u becomes /docs/a, and the target
// is restoreFolder joined with /docs/a. An empty record skips the safety check. An unsafe record,
// or a folder MakeFolderBelow cannot create below restoreFolder, gives "", which callers count as
// a failure.
QString RestoreDownloads::targetFolder(const QString &folder, const QString &prefix,
                                       const QString &restoreFolder, QHash<QString, QString> &cache)
{
    QString localDir = recordedPath(folder, cache);
    if (!localDir.isEmpty() && !RestoreScratch::IsSafeRecordedPath(localDir))
        return QString();
    if (!prefix.isEmpty() && localDir.startsWith(prefix))
        localDir = QLatin1Char('/') + localDir.mid(prefix.size());
    const QString target = Util::JoinPath(restoreFolder, localDir);
    if (!RestoreScratch::MakeFolderBelow(target, restoreFolder))
        return QString();
    return target;
}

// Prefixes are read before the empty check, so even with no folders the root records are fetched
// into the cache. A folder whose target cannot be made is logged and turns the result false, but
// the remaining folders are still created; only a cancel returns at once.
bool RestoreDownloads::CreateRestoreDirs(const QStringList &folders, const QStringList &rootFolders,
                                         const QString &restoreFolder,
                                         QHash<QString, QString> &localDirCache)
{
    QStringList prefixes;
    if (!rootPrefixes(rootFolders, prefixes, localDirCache))
        return false;
    if (folders.isEmpty())
        return true;
    bool result = true;
    for (int i = 0; i < folders.size(); ++i) {
        if (m_connection.cancelFlag.load())
            return false;
        if (targetFolder(folders.at(i), prefixes.value(i), restoreFolder, localDirCache)
                .isEmpty()) {
            m_connection.LogDebug(QStringLiteral("restore-path"), folders.at(i), QString());
            result = false;
        }
    }
    return result;
}

// Over SFTP the first attempt downloads by handle. With retry set, each further try logs,
// reconnects and resumes by name into the same local path. There are at most ReconnectCount tries,
// and none once the stop flag is set. Example: ReconnectCount 3 with every try failing makes four
// attempts in all.
QString RestoreDownloads::fetch(const QString &stored, const QString &scratch, bool retry,
                                bool &disconnected)
{
    disconnected = false;
    // A local store is never copied: the stored path itself is returned when it is a regular file.
    if (m_local)
        return QFileInfo(stored).isFile() ? stored : QString();
    Connection &c = m_connection;
    const QString localPath = Util::JoinPath(scratch, LastPathPart(stored));
    bool ok = c.DownloadFileByHandle(stored, localPath);
    const int tries = retry ? c.ReconnectCount() : 0;
    for (int i = 0; i < tries && !ok && !c.stopFlag.load(); ++i) {
        c.LogTask(QStringLiteral("connect"), Connection::tr("disconnected and try again"),
                  QString());
        c.EnsureConnected(QString(), 0, 0);
        ok = c.ResumeDownloadFileByName(stored, localPath);
    }
    if (ok)
        return localPath;
    // disconnected is set only when retries were allowed and the link is still down, which keeps a
    // plain failure apart from a lost link.
    if (retry && !c.IsConnected())
        disconnected = true;
    return QString();
}

// The password answer is read only after UncompressFile fails; a local archive is passed as not
// temporary, so it is never deleted.
RestoreDownloads::Outcome RestoreDownloads::unpack(const QString &archive, const QString &scratch)
{
    Connection &c = m_connection;
    // A stored archive read in place is never a temporary copy: it is never deleted.
    if (c.UncompressFile(scratch, archive, !m_local))
        return Outcome::Restored;
    switch (c.passwordAnswer) {
    case 2: return Outcome::Skipped;
    case 3: return Outcome::EndRun;
    default: return Outcome::Failed;
    }
}

// The plain name comes from the part after the first '-'. A name ending in -report.txt.zip loses
// the zip extension and gives report.txt. A delta ending in -report.txt. plus its 14-digit stamp
// plus .delta loses DELTA_TAIL (21) characters and also gives report.txt. Any other name leaves
// plain as the caller passed it.
RestoreDownloads::Outcome RestoreDownloads::restoreOne(const QString &stored, const QString &target,
                                                       QStringList &failedList,
                                                       qint64 &restoredBytes, QString &finalFile,
                                                       QString &plain)
{
    Connection &c = m_connection;
    const QString storedName = LastPathPart(stored);
    // Without a '-', indexOf gives -1, so afterDash is the whole name.
    const QString afterDash = storedName.mid(storedName.indexOf(QLatin1Char('-')) + 1);
    const bool isDelta = storedName.endsWith(DELTA_EXT);
    if (storedName.endsWith(ZIP_EXT))
        plain = afterDash.chopped(qMin(ZIP_EXT_LEN, afterDash.size()));
    else if (isDelta && afterDash.size() > DELTA_TAIL)
        plain = afterDash.chopped(DELTA_TAIL);
    finalFile = Util::JoinPath(target, plain);
    // Each failure stamps the final path into failedList and logs a debug row with its action,
    // then returns Failed so callers can return it directly.
    const auto failed = [&](const QString &action) {
        failedList << Util::StampLine(finalFile);
        c.LogDebug(action, finalFile, QString());
        return Outcome::Failed;
    };
    if (target.isEmpty() || !RestoreScratch::IsSafePlainName(plain))
        return failed(QStringLiteral("restore-path"));

    // Over SFTP a declined overwrite skips the file, unless the stop flag was set meanwhile, which
    // ends the run.
    if (!m_local && !c.ConfirmOverwrite(finalFile))
        return c.stopFlag.load() ? Outcome::EndRun : Outcome::Skipped;
    Outcome outcome = Outcome::Failed;
    qint64 lastSize = 0;
    {
        const RestoreScratch scratch(target);
        bool disconnected = false;
        const QString archive
            = scratch.isValid() ? fetch(stored, scratch.path(), true, disconnected) : QString();
        if (disconnected)
            outcome = Outcome::Disconnected;
        else if (!archive.isEmpty())
            outcome = unpack(archive, scratch.path());
        // lastSize is taken even when the fetch or unpack failed, so progress advances for every
        // file tried. A delta replaces it with the full archive's size once that has been fetched.
        lastSize = m_local ? QFileInfo(stored).size() : c.GetFileSize(stored);
        // The unpacked delta is only the patch. The full archive from DeltaVersionPath is fetched
        // without retry and unpacked into the same scratch. MergeDelta then combines the basis
        // (plain) with the patch (afterDash), with final+plain as its third path.
        if (outcome == Outcome::Restored && isDelta) {
            const QString full = Connection::DeltaVersionPath(stored);
            const bool exists = m_local ? QFileInfo(full).isFile() : c.FileExists(full);
            const QString copy
                = exists ? fetch(full, scratch.path(), false, disconnected) : QString();
            if (!exists)
                c.LogDebug(QStringLiteral("delta"),
                           full + QLatin1Char(' ') + Connection::tr("not exist"), QString());
            outcome = copy.isEmpty() ? Outcome::Failed : unpack(copy, scratch.path());
            if (!copy.isEmpty())
                lastSize = m_local ? QFileInfo(full).size() : c.GetFileSize(full);
            const QString basis = scratch.filePath(plain);
            if (outcome == Outcome::Restored
                && !c.MergeDelta(basis, scratch.filePath(afterDash),
                                 scratch.filePath(QStringLiteral("final") + plain), true, true,
                                 true, true))
                outcome = Outcome::Failed;
        }
        if (outcome == Outcome::Restored && !scratch.Place(plain, finalFile))
            outcome = Outcome::Failed;
    }
    if (!m_local)
        c.FinishOverwrite(finalFile, outcome == Outcome::Restored);
    // A lost link returns before the progress and counters change; RestoreDownload then ends the
    // whole run.
    if (outcome == Outcome::Disconnected) {
        c.LogTask(QStringLiteral("download"), Connection::tr("disconnect"), QString());
        return outcome;
    }
    // Skipped and EndRun files still advance the byte progress; only Restored adds the placed
    // file's size to restoredBytes.
    c.restoreBytesDone += qMax<qint64>(0, lastSize);
    emit c.restoreProgress(c.restoreBytesDone, c.restoreBytesTotal, plain);
    if (outcome == Outcome::Restored) {
        restoredBytes += QFileInfo(finalFile).size();
        c.LogTask(QStringLiteral("download"), finalFile, QString());
    } else if (outcome == Outcome::Failed) {
        return failed(QStringLiteral("download unzip"));
    }
    return outcome;
}

// A failed file is counted and the loop goes on. A lost link or a cancel returns false at once,
// without the summary rows. EndRun breaks the loop, and any counted failure makes the result false
// after the summary is logged. Only a local store rechecks the cancel flag after each file.
bool RestoreDownloads::RestoreDownload(const QStringList &chosenFiles,
                                       const QStringList &rootFolders, const QString &restoreFolder,
                                       QHash<QString, QString> &localDirCache,
                                       QStringList &restoredList, QStringList &failedList,
                                       qint64 &restoredBytes)
{
    Connection &c = m_connection;
    QStringList prefixes;
    if (!rootPrefixes(rootFolders, prefixes, localDirCache))
        return false;
    int restored = 0;
    int failures = 0;
    bool endedEarly = false;
    for (int i = 0; i < chosenFiles.size(); ++i) {
        if (c.cancelFlag.load())
            return false;
        const QString &stored = chosenFiles.at(i);
        const QString target
            = targetFolder(ParentPath(stored), prefixes.value(i), restoreFolder, localDirCache);
        QString finalFile;
        QString plain;
        const Outcome outcome
            = restoreOne(stored, target, failedList, restoredBytes, finalFile, plain);
        if (outcome == Outcome::Disconnected)
            return false;
        if (outcome == Outcome::Restored) {
            restoredList << Util::StampLine(finalFile);
            ++restored;
        } else if (outcome == Outcome::Failed) {
            ++failures;
        } else if (outcome == Outcome::EndRun) {
            // EndRun on the last chosen file leaves nothing undone, so it does not count as an
            // early end.
            endedEarly = i + 1 < chosenFiles.size();
            break;
        }
        if (m_local && c.cancelFlag.load())
            return false;
    }
    // Only the SFTP summary rows end with the word for files.
    const QString files = m_local ? QString() : QLatin1Char(' ') + Connection::tr("files");
    c.LogTask(QStringLiteral("download"),
              Connection::tr("download success") + QLatin1Char(' ') + QString::number(restored)
                  + files,
              QString());
    if (failures > 0) {
        c.LogDebug(QStringLiteral("download"),
                   Connection::tr("download fail") + QLatin1Char(' ') + QString::number(failures)
                       + files,
                   QString());
        return false;
    }
    return !endedEarly;
}
