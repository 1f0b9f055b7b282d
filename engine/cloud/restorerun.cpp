/*
 * Restores a selection of stored files and folders to their recorded local places, or below
 * restoreTarget when one is set. RestoreFiles counts the objects in the index for progress, sends
 * each folder through the connection's RestoreFolder and collects plain files for one
 * RestoreFileList call. Both paths end in RestoreEntries, which restores the greatest stored path
 * of each key in a RestoreScratch inside the destination and places the result. Deltas are rebuilt
 * by RestoreDelta from the full archive that NamesOfDelta names. Outcomes accumulate in the
 * connection's restoredLines and failedLines, which RestoreFiles summarises.
 */
#include "restorerun.h"

#include "cloudrecords.h"
#include "connection.h"
#include "restorescratch.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/storednames.h"

#include <algorithm>

namespace {
// A stored name begins with "DATET" + 14-digit stamp + "-".
const int PLAIN_START = 20;
// A recycle-folder delta ends with "." + stamp + ".d_" + move time + ".delta".
const int RECYCLE_DELTA_TAIL = 38;
// Both are counted back from the end of the name. The stamp starts 37 characters back, just after
// the dot. The move time starts 20 characters back, ahead of the 6 characters of ".delta".
const int RECYCLE_STAMP_AT = 37;
const int RECYCLE_MOVE_AT = 20;
const int STAMP_CHARS = 14;
} // namespace

RestoreRun::RestoreRun(Connection &connection)
    : m_connection(connection)
{
}

// Example with S and M standing for two 14-digit stamps: a recycle-folder delta
// DATETS-a.txt.S.d_M.delta gives plain a.txt, base DATETS-a.txt_M.zip in the same folder, and
// delta file a.txt.S.delta. Any other delta takes its base from DeltaVersionPath. Its plain name
// is that base minus the 20-character head and the zip extension, clamped so a short name gives
// "". Its delta file is its own name minus the head.
RestoreRun::DeltaNames RestoreRun::NamesOfDelta(const QString &delta)
{
    DeltaNames names;
    const QString last = LastPathPart(delta);
    if (delta.endsWith(DELTA_EXT)
        && (delta.startsWith(SLASH_ACCOUNT_RECYCLE_DIR) || delta.startsWith(ACCOUNT_RECYCLE_DIR))) {
        const int length = last.size();
        const QString stamp = last.mid(length - RECYCLE_STAMP_AT, STAMP_CHARS);
        const QString moved = last.mid(length - RECYCLE_MOVE_AT, STAMP_CHARS);
        names.plain = last.left(length - RECYCLE_DELTA_TAIL).mid(PLAIN_START);
        names.base
            = Util::JoinPath(ParentByParts(delta),
                             QStringLiteral("DATET%1-%2_%3.zip").arg(stamp, names.plain, moved));
        names.deltaFile = QStringLiteral("%1.%2.delta").arg(names.plain, stamp);
        return names;
    }
    names.base = Connection::DeltaVersionPath(delta);
    names.plain
        = LastPathPart(names.base)
              .mid(PLAIN_START)
              .chopped(qMin(ZIP_EXT_LEN, qMax(0, LastPathPart(names.base).size() - PLAIN_START)));
    names.deltaFile = last.mid(PLAIN_START);
    return names;
}

// Counts for progress only, and only with the index on, else 0. A folder adds the task module's
// index rows below it, a file adds one, and a missing path adds nothing. The folder loses a
// leading '/', gains a trailing one and is lowercased before the lookup.
int RestoreRun::CountRemoteObjects(const QStringList &paths)
{
    if (!m_connection.indexEnabled)
        return 0;
    IndexTool *index = new IndexTool(QString());
    int total = 0;
    for (const QString &path : paths) {
        if (m_connection.DirExists(path)) {
            QString below = path;
            if (below.startsWith(QLatin1Char('/')))
                below.remove(0, 1);
            // Rows under the folder only: "a_b" counts nothing of "a_bc".
            if (!below.endsWith(QLatin1Char('/')))
                below += QLatin1Char('/');
            total += index->CountRowsUnder(m_connection.taskModule, below.toLower());
        } else if (m_connection.FileExists(path)) {
            ++total;
        }
    }
    DeleteIndexTool(index);
    return total;
}

// Folders are restored as they are met. Existing files are gathered and restored in one batch
// after all folders. Paths that are neither become "not exist" lines in failedLines. With a count
// of 0, progress is set to 0,0 at the start and to 1,100 at the end.
int RestoreRun::RestoreFiles(const QStringList &selection, const RestoreOptions &options,
                             bool emitProgress)
{
    Connection &c = m_connection;
    c.restoreTotal = CountRemoteObjects(selection);
    if (c.restoreTotal == 0)
        emit c.sigInitProgress(0, 0);
    int restored = 0;
    QStringList files;
    for (const QString &path : selection) {
        if (c.DirExists(path))
            restored += c.RestoreFolder(path, options, emitProgress);
        else if (c.FileExists(path))
            files << path;
        else
            c.failedLines << path + QLatin1Char(' ') + Connection::tr("not exist");
    }
    if (!files.isEmpty())
        restored += c.RestoreFileList(files, options, emitProgress);

    // The counts are the sizes of the connection's lists at this point, while the returned number
    // counts only what this call restored.
    QString summary
        = (QStringLiteral("%1 ") + Connection::tr("files success")).arg(c.restoredLines.size());
    if (!c.failedLines.isEmpty())
        summary
            += (QStringLiteral(", %1 ") + Connection::tr("files fail")).arg(c.failedLines.size());
    const QString framed = QStringLiteral("----------------   ") + summary
        + QStringLiteral("   ----------------") + TEXT_LF;
    QString failures;
    if (!c.failedLines.isEmpty()) {
        failures = QStringLiteral("----------------   ") + Connection::tr("files fail")
            + QStringLiteral(" \uFF1A ----------------") + TEXT_LF;
        for (const QString &line : qAsConst(c.failedLines))
            failures += line + TEXT_LF;
    }
    // The framed summary and failure lines go out as signals only when asked and a restore thread
    // is set; the log row is written either way.
    if (emitProgress && c.restoreThread) {
        if (c.restoreTotal == 0)
            emit c.sigInitProgress(1, 100);
        emit c.sigDownloadFile(framed, framed, c.restoreIndex, c.restoreTotal);
        if (!failures.isEmpty())
            emit c.sigDownloadInfo(failures);
    }
    c.currentFile.clear();
    c.LogTask(QStringLiteral("download"), framed, QString());
    return restored;
}

// The folder's own versions are restored before its sub-folders, depth first. A failed collection
// restores nothing at this level, but the sub-folders it did collect are still walked. The stop
// flag ends the walk between sub-folders.
int RestoreRun::RestoreFolder(const QString &folder, const RestoreOptions &options,
                              bool emitProgress)
{
    Connection &c = m_connection;
    c.LogDev(QStringLiteral("download"), QStringLiteral("path : ") + folder, QString());
    if (c.stopFlag.load())
        return 0;
    QMultiMap<QString, QString> versions;
    QMap<QString, QString> deltas;
    QMap<QString, QString> stamps;
    QStringList keys;
    QStringList subFolders;
    const bool collected = c.CollectRemoteTree(folder, versions, deltas, stamps, keys, subFolders);
    c.FilterVersionsByDate(versions, keys, options);
    int restored = 0;
    if (collected && !versions.isEmpty()) {
        // The folder's recorded place is read once for all its entries. An empty result leaves
        // RestoreEntries to read it from the first chosen version's folder.
        QString root = c.ReadDirCaseLocal(folder);
        restored = c.RestoreEntries(versions, deltas, keys, root, emitProgress);
    }
    for (const QString &sub : qAsConst(subFolders)) {
        if (c.stopFlag.load())
            break;
        restored += c.RestoreFolder(sub, options, emitProgress);
    }
    return restored;
}

// root starts empty, so RestoreEntries fills it from the first chosen version's folder, and that
// root then serves every key of the list.
int RestoreRun::RestoreFileList(const QStringList &files, const RestoreOptions &options,
                                bool emitProgress)
{
    Connection &c = m_connection;
    if (c.stopFlag.load())
        return 0;
    QMultiMap<QString, QString> versions;
    QMap<QString, QString> deltas;
    QStringList keys;
    c.GroupStoredVersions(files, versions, deltas, keys);
    c.FilterVersionsByDate(versions, keys, options);
    QString root;
    return c.RestoreEntries(versions, deltas, keys, root, emitProgress);
}

// A root that fails IsSafeRecordedPath gives "". So does a relative root when there is no target.
// RestoreEntries fails the entry on "". With a target, the remote form of root from
// LocalToRemotePath is joined below it.
QString RestoreRun::destinationFolder(const QString &root) const
{
    if (!RestoreScratch::IsSafeRecordedPath(root))
        return QString();
    const QString &target = m_connection.restoreTarget;
    // Without a target only the recorded place itself, which must be absolute.
    if (target.isEmpty())
        return root.startsWith(QLatin1Char('/')) ? root : QString();
    return Util::JoinPath(target, Util::LocalToRemotePath(root, false));
}

// Stamps the local file with its stored source, then adds it to failedLines and to the task log as
// an error.
void RestoreRun::failEntry(const QString &localFile, const QString &stored)
{
    const QString line = Util::StampLine(localFile, stored);
    m_connection.failedLines << line;
    m_connection.LogTask(QStringLiteral("download"), line, Connection::tr("error"));
}

// Keys are deduplicated and sorted, so each is restored once in name order. Of a key's versions,
// the greatest stored path is chosen. Within one folder whose names share the DATET-plus-stamp
// head, that is the highest stamp.
int RestoreRun::RestoreEntries(const QMultiMap<QString, QString> &versions,
                               const QMap<QString, QString> &deltas, const QStringList &entryKeys,
                               QString &root, bool emitProgress)
{
    Connection &c = m_connection;
    QStringList keys = entryKeys;
    keys.removeDuplicates();
    std::sort(keys.begin(), keys.end());
    if (keys.isEmpty() || c.stopFlag.load())
        return 0;
    int restored = 0;
    for (int k = 0; k < keys.size(); ++k) {
        // The stop flag was checked before the loop, so it is read again only from the second key
        // on. A failed reconnect ends the loop, leaving the remaining keys neither restored nor
        // failed.
        if (k > 0 && c.stopFlag.load())
            break;
        if (!c.EnsureConnected(QString(), 0, 0))
            break;
        const QStringList stored = versions.values(keys.at(k));
        if (stored.isEmpty())
            continue;
        const QString chosen = *std::max_element(stored.cbegin(), stored.cend());
        const QString name = LastPathPart(chosen);
        if (root.isEmpty())
            root = c.ReadDirCaseLocal(ParentPath(chosen));
        const QString delta = deltas.value(chosen);
        const QString plain
            = delta.isEmpty() ? FileNamePart(OriginalName(chosen)) : NamesOfDelta(delta).plain;
        const QString plainRemote = OriginalName(chosen);
        const QString folder = destinationFolder(root);
        const QString localFile = Util::JoinPath(folder.isEmpty() ? root : folder, plain);
        // A bad destination, an unsafe plain name or a folder that cannot be made fails the entry.
        // The failure is logged against the root-based path.
        if (folder.isEmpty() || !RestoreScratch::IsSafePlainName(plain)
            || !RestoreScratch::MakeFolderBelow(folder, c.restoreTarget)) {
            c.LogDebug(QStringLiteral("restore-path"), chosen + QStringLiteral(" --> ") + localFile,
                       QString());
            failEntry(localFile, chosen);
            continue;
        }
        // A declined overwrite leaves the entry out of both restoredLines and failedLines.
        if (!c.ConfirmOverwrite(localFile))
            continue;
        c.LogDev(QStringLiteral("download"),
                 chosen + QStringLiteral(" --> ") + Util::JoinPath(folder, name), QString());
        c.LogTask(QStringLiteral("download"), plainRemote, QString());
        if (emitProgress && c.restoreThread) {
            emit c.sigDownloadFile(chosen, plainRemote, c.restoreIndex, c.restoreTotal);
            ++c.restoreIndex;
        }
        c.currentFile = plainRemote;
        bool ok = false;
        {
            // The scratch is destroyed at the end of this block, before FinishOverwrite is told
            // whether the file was placed. A delta is given a destination inside the scratch, so
            // its base and patch unpack there.
            const RestoreScratch scratch(folder);
            if (scratch.isValid()) {
                ok = delta.isEmpty() ? FetchAndUnpack(chosen, scratch.path(), true)
                                     : RestoreDelta(delta, scratch.filePath(name), true);
                ok = ok && scratch.Place(plain, localFile);
            }
        }
        c.FinishOverwrite(localFile, ok);
        if (ok) {
            c.restoredLines << Util::StampLine(localFile);
            ++restored;
        } else {
            failEntry(localFile, chosen);
        }
    }
    return restored;
}

// With PROTOCOL_COOL the stored path is unpacked straight into folder and unzip is unused.
// Otherwise the file is downloaded into folder under its stored name, and unzip is passed on.
bool RestoreRun::FetchAndUnpack(const QString &stored, const QString &folder, bool unzip)
{
    if (m_connection.protocol == PROTOCOL_COOL)
        return m_connection.UncompressFile(folder, stored, false);
    return m_connection.DownloadAndUnzip(stored, Util::JoinPath(folder, LastPathPart(stored)),
                                         unzip);
}

// The base must exist and be unpacked before the delta, both into the destination's folder, so
// that names.plain there is the basis and names.deltaFile the patch. MergeDelta then gets
// basis_final as its third path. A missing base logs a "delta" row and fails before any download.
bool RestoreRun::RestoreDelta(const QString &delta, const QString &destination, bool unzip)
{
    Connection &c = m_connection;
    const DeltaNames names = NamesOfDelta(delta);
    if (!c.FileExists(names.base)) {
        c.LogDebug(QStringLiteral("delta"),
                   names.base + QLatin1Char(' ') + Connection::tr("not exist"), QString());
        return false;
    }
    const QString localDir = ParentPath(destination);
    if (!FetchAndUnpack(names.base, localDir, unzip))
        return false;
    c.LogDev(QStringLiteral("delta"),
             Connection::tr("download delta") + QStringLiteral(" : ") + delta, QString());
    if (!FetchAndUnpack(delta, localDir, unzip))
        return false;
    const QString basis = Util::JoinPath(localDir, names.plain);
    return c.MergeDelta(basis, Util::JoinPath(localDir, names.deltaFile),
                        basis + QStringLiteral("_final"), true, true, true, true);
}
