// The backup into a destination folder: what the folder holds, the choice of
// the files to copy, the folders of a first save and the copies themselves.
#include "taskthread.h"
#include "transferrules.h"

#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "engine/tools/storednames.h"

#include <QFile>
#include <QFileInfo>
#include <QReadLocker>
#include <QScopeGuard>
#include <QWriteLocker>

#include <algorithm>

namespace {

/** One chosen file: its size and the names it is stored under. */
struct DestCopy
{
    QString name;      ///< file name, case kept
    QString stamp;     ///< modification time "yyyyMMddhhmmss"
    QString remoteKey; ///< the key of both remote maps
    QString target;    ///< the stored path, relative to the destination root
    // A symlink weighs LINK_WEIGHT. Other files use their recorded size and fall back to the size
    // on disk.
    qint64 size = 0;
};

// The compressed layout stores each version as VERSION_PREFIX, then the stamp, a dash, the name
// and ZIP_EXT. A stamp S and the file a.txt give prefix S-a.txt plus ZIP_EXT. The plain layout
// keeps the bare name. The key has no stamp, so all versions of a file share it.
DestCopy describeCopy(const TaskThread &task, const QString &original, bool flatStore)
{
    const QFileInfo info(original);
    DestCopy file;
    file.name = info.fileName();
    file.stamp = FileTool::GetFileTime(original);
    file.size = info.isSymLink() ? LINK_WEIGHT : task.m_fileSizes.value(original, info.size());
    const QString folder = task.StoreFolderOf(original, flatStore);
    file.remoteKey = Util::JoinPath(folder, file.name);
    file.target = Util::JoinPath(folder,
                                 task.m_compress != 0 ? VERSION_PREFIX + file.stamp
                                         + QLatin1Char('-') + file.name + ZIP_EXT
                                                      : file.name);
    return file;
}

/** A chosen file that vanished before its turn: an "exist" row and error lines only. */
void recordVanished(TaskThread &task, const QString &original, const QDateTime &now)
{
    // A vanished file adds the same line to both m_errors and m_notFound, and nothing to
    // m_doneFiles.
    task.LogDebug(QStringLiteral("exist"),
                  original + QLatin1Char(' ') + TaskThread::tr("not exist"), QString());
    const QString line = Util::StampLine(original, TaskThread::tr("not exist"), now);
    task.m_errors << line;
    task.m_notFound << line;
}

/**
 * Removes the oldest archives of a file beyond versionsKept, the one just
 * written included in the count. The archive names differ only by their
 * stamp, so text order is age order; a path listed twice counts once.
 */
void pruneArchives(TaskThread &task, QMultiMap<QString, QString> *versionPaths,
                   const QString &remoteKey, const QString &written, int versionsKept)
{
    // Without a path map nothing is pruned.
    if (!versionPaths)
        return;
    QStringList older = versionPaths->values(remoteKey);
    older.removeAll(written);
    older.removeDuplicates();
    std::sort(older.begin(), older.end());
    // If 5 older archives exist and 3 are kept, i runs 2, 1, 0. That removes the three oldest and
    // leaves two plus the one just written. With fewer older archives than versionsKept, the loop
    // does not run.
    for (int i = older.size() - versionsKept; i >= 0; --i) {
        const QString &stored = older.at(i);
        const QString absolute = Util::JoinPath(task.m_destPath, stored);
        // The map entry goes only when the file is deleted. On a failure it stays, so a later run
        // counts it again.
        if (QFile::remove(absolute))
            versionPaths->remove(remoteKey, stored);
        else
            task.LogDebug(QStringLiteral("delete"), absolute, TaskThread::tr("error"));
    }
}

/** The closing "total" row of the copies. */
void writeCopySummary(TaskThread &task)
{
    // The total row counts the copied files, and adds the error count only when there are errors.
    QString total = QString::number(task.m_doneFiles.size()) + QLatin1Char(' ')
        + TaskThread::tr("files upload");
    if (!task.m_errors.isEmpty())
        total += QStringLiteral(", ") + QString::number(task.m_errors.size()) + QLatin1Char(' ')
            + TaskThread::tr("errors when upload");
    task.LogTask(QStringLiteral("total"), total, QString());
}

} // namespace

// The steps run in a fixed order: read the destination, read the sources, choose the files, check
// the destination, make folders, clear stray temporaries, copy, then sync. A failed local analysis
// or destination check ends the run early.
void TaskThread::DestTaskS()
{
    if (m_stop.load())
        return;
    Trace(QStringLiteral("begin"), QStringLiteral("DestTaskS"));
    LogTask(QStringLiteral("dest"), m_destFull, QString());
    // This is taken before any folder is made. Folder creation happens only when the destination
    // was missing, and the copy step passes the opposite flag.
    m_destMissing = !QFileInfo::exists(m_destFull);
    AnalyzeDestS();
    if (!AnalyzeLocalFiles(false))
        return;

    m_shouldList = GetShouldListDestS(sftp_obj->localMap, sftp_obj->versionStamps);
    if (!CheckLocalDestination())
        return;
    CreateDestPathsS();
    // The later steps need the back-end, so a null one ends the run here.
    if (!sftp_obj)
        return;
    RemoveStrayTemporariesS();
    CopyListS(&sftp_obj->versionStamps, &sftp_obj->versionPaths);
    if (!sftp_obj)
        return;
    SyncDestS(sftp_obj->localMap, sftp_obj->versionStamps, sftp_obj->versionPaths);
    Trace(QStringLiteral("end"), QStringLiteral("DestTaskS"));
}

void TaskThread::AnalyzeDestS()
{
    if (StopReached() || !sftp_obj)
        return;
    LogTask(QStringLiteral("calc"), tr("analyze remote local files"), QString());
    UpdateUI(tr("analyze remote local files"));
    // The remote maps are cleared first, so the collection only reflects what the destination
    // holds now.
    sftp_obj->ClearRemoteMaps();
    // The back-end turns its root argument into the folder it walks.
    QString root = m_destPath;
    if (m_compress != 0)
        sftp_obj->CollectLocalFiles(root, m_rootPath, ZIP_WORD);
    else
        sftp_obj->CollectLocalFilesWithTimes(root, m_rootPath, QString());
}

// A file is chosen when nothing of it is stored yet. While fewer than versionsKept copies are
// stored, it is chosen unless its stamp is already stored. Once that many are stored, it is chosen
// only when its stamp is newer than the newest stored one. Stamps are "yyyyMMddhhmmss" text, so
// text order is time order.
QStringList TaskThread::GetShouldListDestS(const QMap<QString, QString> &localFiles,
                                           const QMultiMap<QString, QString> &versionStamps)
{
    QStringList chosen;
    if (StopReached())
        return chosen;
    LogTask(QStringLiteral("calc"), tr("calcul upload files"), QString());
    UpdateUI(tr("calcul upload files"));
    const int versionsKept = ReadStoreSettings().versionsKept;

    for (auto it = localFiles.cbegin(); it != localFiles.cend(); ++it) {
        if (StopReached())
            break;
        const QString &stamp = it.value();
        // The stored copies are looked up under their folder whatever the layout.
        const QStringList stored = versionStamps.values(RemoteFileKey(it.key()));
        if (stored.isEmpty()) {
            chosen << it.key();
        } else if (stored.size() < versionsKept) {
            if (!stored.contains(stamp))
                chosen << it.key();
        } else if (stamp > *std::max_element(stored.cbegin(), stored.cend())) {
            chosen << it.key();
        }
    }
    return chosen;
}

void TaskThread::CreateDestPathsS()
{
    if (StopReached())
        return;
    UpdateUI(tr("create remote paths"));
    // Folders are made only for a destination that was missing when the run began.
    if (m_sources.isEmpty() || !m_destMissing || !sftp_obj)
        return;
    BindDestination();
    QStringList &folders = sftp_obj->localFolders;
    // A case-insensitive sort puts each parent before the folders inside it, since a prefix sorts
    // first.
    folders.sort(Qt::CaseInsensitive);
    LogTask(QStringLiteral("create"), tr("create remote paths"), QString());
    sftp_obj->CreateDestinationDirs(folders, m_module, m_destPath, m_writeDirCase != 0);

    // A single-file source brings no folder of its own into the walk: its folder chain is
    // made here. The chain keeps the local case, which the folder records carry.
    QStringList chains;
    for (const QString &source : qAsConst(m_sources)) {
        if (StopReached())
            return;
        const QFileInfo info(source);
        // Only a plain file source needs its folder chain made here.
        if (!info.isDir() && info.isFile())
            PathChain(info.path(), chains, true, false, true);
    }
    // Several single-file sources can share a folder, so the chains are deduplicated.
    chains.removeDuplicates();
    if (chains.isEmpty() || !sftp_obj)
        return;
    chains.sort(Qt::CaseInsensitive);
    sftp_obj->CreateDestinationDirs(chains, m_module, m_destPath, true);
}

void TaskThread::CopyListS(QMultiMap<QString, QString> *versionStamps,
                           QMultiMap<QString, QString> *versionPaths)
{
    Q_UNUSED(versionStamps)
    if (StopReached() || !sftp_obj)
        return;
    Trace(QStringLiteral("begin"), QStringLiteral("CopyListS"));
    BindDestination();
    const int count = m_shouldList.size();
    LogTask(QStringLiteral("upload"),
            QString::number(count) + QLatin1Char(' ') + tr("files wait to be uploaded"), QString());
    UpdateUI(tr("upload files"), QString(), QStringLiteral("0"));
    // Files without a recorded size add 0 bytes to the work total.
    for (const QString &original : qAsConst(m_shouldList))
        m_todoBytes += m_fileSizes.value(original, 0);

    if (m_compress != 0)
        StartPrefetch(m_shouldList);
    // The guards end the prefetch and the row queue on every return, including a stop inside the
    // loop. The row queue ends first.
    const auto prefetchEnds = qScopeGuard([this] { EndPrefetch(); });
    StartRowQueue();
    const auto rowQueueEnds = qScopeGuard([this] { EndRowQueue(); });

    const StoreSettings settings = ReadStoreSettings();
    // Four files give 25 percent per file; no files give 0, with no division.
    const double percentPerFile = count > 0 ? 1.0 / count * 100.0 : 0.0;
    for (int i = 0; i < count; ++i) {
        if (StopReached() || !sftp_obj)
            return;
        if (MemoryRowDue(count, i))
            LogMemoryUse();
        const QString &original = m_shouldList.at(i);
        const QFileInfo info(original);
        // A symlink whose target is gone still counts as present, because exists() follows the
        // link.
        if (!info.exists() && !info.isSymLink()) {
            recordVanished(*this, original, currentDateTime());
            continue;
        }
        const DestCopy file = describeCopy(*this, original, settings.databaseTask);
        sftp_obj->currentFile = file.name;
        if (file.size > NAMED_FILE_SIZE)
            UpdateUI(file.name, tr("copying"));
        // The size is logged for big files, or for every file in debug mode.
        const bool withSize = file.size >= BIG_FILE_THRESHOLD || m_config->debug != 0;
        LogTask(QStringLiteral("upload"),
                original + (withSize ? Util::SizeToText(file.size, true) : QString()), QString());

        QString path = original;
        QString copyTime;
        QString message;
        bool copied = false;
        bool ready = true;
        bool done = false;
        // This may replace path with a copy and sets the flags. A file marked done counts as
        // handled even though no copy is made here.
        PrepareSourceFile(path, copyTime, copied, ready, done, message);
        const bool stored = ready && StoreDestinationCopy(path, file.target, file.size, message);
        if (stored || done) {
            m_doneFiles << Util::StampLine(original, QString(), currentDateTime());
            m_doneBytes += file.size;
            // The percentage follows the count of done files, so 3 of 4 shows 75.
            UpdateUI(QString(), QString(),
                     QString::number(qint64(m_doneFiles.size() * percentPerFile)));
            // Pruning happens only in the compressed layout, where each version has its own
            // stamped name.
            if (m_compress != 0)
                pruneArchives(*this, versionPaths, file.remoteKey, file.target,
                              settings.versionsKept);
        } else {
            LogDebug(QStringLiteral("upload"), path + QStringLiteral(", ") + message, tr("error"));
            m_errors << Util::StampLine(original, message, currentDateTime());
        }
        // A copy of the source is removed whether or not the store succeeded.
        if (copied && !QFile::remove(path))
            LogTask(QStringLiteral("delete"), tr("cannot delete") + QLatin1Char(' ') + path,
                    QString());
    }
    writeCopySummary(*this);
    Trace(QStringLiteral("end"), QStringLiteral("CopyListS"));
}

void TaskThread::BindDestination()
{
    // The back-end builds its folders below rootPath and its copies below destPath.
    sftp_obj->rootPath = m_rootPath;
    sftp_obj->destPath = m_destPath;
}

bool TaskThread::StoreDestinationCopy(const QString &path, const QString &target, qint64 size,
                                      QString &message)
{
    // In the compressed layout the archive is handed over instead of the source.
    QString handed = path;
    if (m_compress != 0) {
        QString archive;
        if (!PackForUpload(archive, path)) {
            message = tr("compress error");
            return false;
        }
        handed = archive;
    }
    // Only a file made for the copy may be moved: a source file stays where it is.
    const bool move = m_removeAfterUpload != 0 && handed != path;
    QString destination = target; // the back-end joins the destination root before it
    const bool ok = sftp_obj
        && sftp_obj->CopyToLocalTarget(destination, handed, !m_destMissing, m_writeDirCase != 0,
                                       path, move, false);
    // The archive is removed if it is still there; after a move it is already gone.
    if (handed != path && QFileInfo::exists(handed))
        QFile::remove(handed);
    // The failure text is worked out only when the copy failed.
    if (!ok)
        message = CopyFailureText(path, size);
    return ok;
}

// The checks run in order: source missing, destination missing, source unreadable. The free-space
// note appears only inside the "unknown error" text. When the source is unreadable, that note is
// dropped.
QString TaskThread::CopyFailureText(const QString &path, qint64 size) const
{
    if (!QFileInfo::exists(path))
        return tr("source not exist");
    if (!QFileInfo::exists(m_destPath))
        return tr("destination not exist");
    QString text;
    // Without system queries the space is -1, which skips the full-disk check.
    const qint64 freeSpace = SYSTEM_QUERIES ? SYSTEM_QUERIES->GetFreeSpace(m_destPath) : -1;
    if (freeSpace >= 0 && size > freeSpace)
        text = tr("destination disk is full?") + tr("file size : ") + Util::SizeToText(size)
            + QStringLiteral(" , ") + tr("disk free : ")
            + SYSTEM_QUERIES->GetVolumeText(m_destPath);
    if (!IsFileReadable(path))
        return tr("is not readable");
    return tr("unknown error (%1)").arg(text);
}

bool TaskThread::IsFileReadable(const QString &path) const
{
    // The file closes when the QFile goes out of scope; only whether it could be opened counts.
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}
