// The upload of the chosen files of a versioned remote backup.
#include "taskthread.h"
#include "transferrules.h"
#include "uploadflight.h"

#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"

#include <QFile>
#include <QFileInfo>
#include <QReadLocker>
#include <QScopeGuard>
#include <QWriteLocker>

#include <algorithm>

namespace {

/** One chosen file: where it is read from and the names it is stored under. */
struct ChosenFile
{
    QString original; ///< the entry of m_shouldList, as the run's lists name it
    QString path;     ///< where it is read from: original, or a copy of a locked file
    QString name;     ///< file name, case kept
    QString stamp;    ///< modification time "yyyyMMddhhmmss"
    QString folderPart;
    QString remoteFolder;
    QString remoteKey; ///< the key of both remote maps
    QString archivePath;
    qint64 weight = 0;
};

/** A chosen file's turn, as its end needs it once its upload is over. */
struct FileTurn
{
    ChosenFile file;
    bool copied = false;
    /** The preparation stored the file itself. */
    bool skip = false;
    QString message;
};

QString lastErrorText()
{
    return SYSTEM_QUERIES ? SYSTEM_QUERIES->GetLastErrorText() : QString();
}

/** The size, 1 for an empty file (with a "size" row), LINK_WEIGHT for a symbolic link. */
qint64 weighFile(TaskThread &task, const QFileInfo &info)
{
    qint64 weight = info.size();
    if (weight == 0) {
        weight = 1;
        task.LogDev(QStringLiteral("size"),
                    info.filePath() + QStringLiteral(" is 0 byte, change to 1 byte"), QString());
    }
    if (info.isSymLink())
        weight = LINK_WEIGHT;
    return weight;
}

/** A chosen file's names, here and in the store, from its info; no rows. */
ChosenFile nameChosenFile(const TaskThread &task, const QString &original, const QFileInfo &info,
                          bool flatStore)
{
    ChosenFile file;
    file.original = original;
    file.path = original;
    file.name = info.fileName();
    file.stamp = FileTool::GetFileTime(original);
    file.folderPart = Util::LocalToRemotePath(info.path(), true);
    file.remoteFolder = task.StoreFolderOf(original, flatStore);
    file.remoteKey = Util::JoinPath(file.remoteFolder, file.name);
    file.archivePath = Util::JoinPath(
        file.remoteFolder, VERSION_PREFIX + file.stamp + QLatin1Char('-') + file.name + ZIP_EXT);
    return file;
}

ChosenFile describeChosenFile(TaskThread &task, const QString &original, bool flatStore)
{
    const QFileInfo info(original);
    ChosenFile file = nameChosenFile(task, original, info, flatStore);
    file.weight = weighFile(task, info);
    return file;
}

/**
 * Tells the back-end which stored names the next files will likely have, so it
 * can start their uploads while the current one ends. Nothing is decided here:
 * each file is described again at its turn.
 *
 * The files told overlap from one turn to the next: a file told before keeps
 * what it was told with, and only the archive the pool may have packed since
 * is looked up again.
 */
class NextUploadsTeller
{
public:
    NextUploadsTeller(TaskThread &task, bool flatStore)
        : m_task(task)
        , m_flatStore(flatStore)
    {
    }

    void tell(const QStringList &originals)
    {
        QStringList told;
        QVector<Connection::NextUpload> uploads;
        for (const QString &original : originals) {
            const int before = m_told.indexOf(original);
            Connection::NextUpload next;
            if (before >= 0) {
                next = m_uploads.at(before);
            } else {
                const QFileInfo info(original);
                if (!info.isFile())
                    break;
                next.storedPath = nameChosenFile(m_task, original, info, m_flatStore).archivePath;
                next.sourceSize = info.size();
            }
            if (next.packedArchive.isEmpty())
                next.packedArchive = m_task.PackedAheadPath(original, &next.packedBytes);
            told << original;
            uploads << next;
        }
        m_told = told;
        m_uploads = uploads;
        m_task.sftp_obj->nextUploads = uploads;
    }

private:
    TaskThread &m_task;
    const bool m_flatStore;
    /** What the last turn told, original by original. */
    QStringList m_told;
    QVector<Connection::NextUpload> m_uploads;
};

/** A chosen file that vanished before its turn: error lines and "exist" rows only. */
void recordVanished(TaskThread &task, const QString &original, const QDateTime &now)
{
    const QFileInfo info(original);
    if (info.isSymLink())
        task.LogDebug(QStringLiteral("exist"),
                      original + QStringLiteral(" (") + info.symLinkTarget() + QLatin1Char(')')
                          + TaskThread::tr("not exist"),
                      TaskThread::tr("error"));
    const QString line = Util::StampLine(original, TaskThread::tr("not exist"), now);
    task.m_errors << line;
    task.m_notFound << line;
    task.LogDebug(QStringLiteral("exist"),
                  original + QLatin1Char(' ') + TaskThread::tr("not exist"),
                  TaskThread::tr("error"));
    if (task.m_config->discordance != 0)
        task.m_vanished << line;
}

/**
 * Removes the oldest of a file's stored versions beyond versionsKept. The
 * stored names differ only by their stamp, so text order is age order. A
 * path recorded twice counts once, and justStored stays whatever its stamp
 * (a file whose time went back is stored under an older name).
 */
void pruneVersions(TaskThread &task, QStringList versions, int versionsKept,
                   const QString &justStored)
{
    if (!task.sftp_obj)
        return;
    versions.removeDuplicates();
    std::sort(versions.begin(), versions.end());
    for (int i = versions.size() - versionsKept - 1; i >= 0; --i) {
        const QString &version = versions.at(i);
        if (version == justStored)
            continue;
        if (task.sftp_obj->DeleteRemoteFile(version, false, false, task.m_serverindex) < 0)
            task.LogDev(QStringLiteral("delete"),
                        version + QLatin1Char(' ') + TaskThread::tr("is kept, deltas need it"),
                        QString());
    }
}

/** The day's counters of an intelligent run in the task record. */
void countIntelligentRun(TaskThread &task, const QString &original, bool stored, const QDate &today)
{
    if (!task.m_task)
        return;
    bool newDay = false;
    {
        QWriteLocker locker(&task.m_config->settingsLock);
        TaskBilan &record = *task.m_task;
        if (record.continueday != today) {
            newDay = true;
            record.continueday = today;
            record.continueexectimes = 0;
            record.continueexecfiles = 0;
            record.continuefiles.clear();
            record.continuefailed.clear();
        }
        if (stored)
            ++record.continuefiles[original];
        else
            record.continuefailed << original;
    }
    if (newDay)
        task.LogDev(QStringLiteral("intel"), TaskThread::tr("not same day, clear data"), QString());
}

/** A step ended early because the server is gone: one row names the files it did not try. */
void recordFilesLeft(TaskThread &task, int left)
{
    if (!task.m_connectionLost.load())
        return;
    task.LogDebug(QStringLiteral("upload"),
                  QString::number(left) + QLatin1Char(' ')
                      + TaskThread::tr("files left, connection lost"),
                  TaskThread::tr("error"));
}

/** The counts of the finished step: trace line, "total" row and, when any, the "sign" row. */
void writeUploadSummary(TaskThread &task)
{
    task.m_nDone = task.m_doneFiles.size();
    task.m_nErrors = task.m_errors.size();
    QString total
        = QString::number(task.m_nDone) + QLatin1Char(' ') + TaskThread::tr("files uploaded");
    if (task.m_nErrors > 0)
        total += QStringLiteral(", ") + QString::number(task.m_nErrors) + QLatin1Char(' ')
            + TaskThread::tr("errors when upload");
    Util::WriteTrace(total, true);
    task.LogTask(QStringLiteral("total"), total, QString());
    task.m_nUploadedSigns = task.m_uploadedSigns.size();
    if (task.m_nUploadedSigns != 0)
        task.LogTask(QStringLiteral("sign"),
                     QString::number(task.m_nUploadedSigns) + QLatin1Char(' ')
                         + TaskThread::tr("sign uploaded"),
                     QString());
}

} // namespace

void TaskThread::UploadListS(QMultiMap<QString, QString> *versionStamps,
                             QMultiMap<QString, QString> *versionPaths)
{
    const int count = m_shouldList.size();
    // A pool the run started before this step ends with it too.
    const auto prefetchEnds = qScopeGuard([this] { EndPrefetch(); });
    if (StopReached()) {
        recordFilesLeft(*this, count);
        return;
    }
    Trace(QStringLiteral("begin"), QStringLiteral("UploadListS"));
    const QString waiting
        = QString::number(count) + QLatin1Char(' ') + tr("files wait to be uploaded");
    Util::WriteTrace(waiting, true);
    LogTask(QStringLiteral("upload"), waiting, QString());
    UpdateUI(tr("begin upload"), QString(), QStringLiteral("0"));
    for (const QString &original : qAsConst(m_shouldList))
        m_todoBytes += m_fileSizes.value(original, 0);
    // A connection that cannot be restored stops the run: the first stop test ends the step.
    CheckConnection();
    StartPrefetch(m_shouldList);
    StartRowQueue();
    const auto rowQueueEnds = qScopeGuard([this] { EndRowQueue(); });

    const StoreSettings settings = ReadStoreSettings();
    NextUploadsTeller nextUploads(*this, settings.databaseTask);
    const double percentPerFile = count > 0 ? 1.0 / count * 100.0 : 0.0;
    const auto endTurn = [&](const FileTurn &turn, bool stored) {
        // A file the preparation stored itself (skip) counts as stored.
        if (stored || turn.skip) {
            m_doneFiles << Util::StampLine(turn.file.original, QString(), currentDateTime());
            m_doneBytes += turn.file.weight;
            UpdateUI(QString(), QString(),
                     QString::number(qint64(m_doneFiles.size() * percentPerFile)));
            pruneVersions(*this,
                          versionPaths ? versionPaths->values(turn.file.remoteKey) : QStringList(),
                          settings.versionsKept, turn.file.archivePath);
        } else {
            LogDebug(QStringLiteral("upload-thread"),
                     QStringLiteral("%1 %2, error=%3")
                         .arg(turn.file.path)
                         .arg(turn.message)
                         .arg(lastErrorText()),
                     tr("error"));
            m_errors << Util::StampLine(turn.file.original, turn.message, currentDateTime());
        }
        if (turn.copied && !QFile::remove(turn.file.path))
            LogDebug(QStringLiteral("delete"),
                     tr("cannot delete") + QLatin1Char(' ') + turn.file.path, QString());
        if (m_intelMode)
            countIntelligentRun(*this, turn.file.original, stored, currentDateTime().date());
    };
    // Files in flight left untried because the run stopped before their turn came.
    int untried = 0;
    // Declared after what its files' ends use: whatever is still in flight lands first.
    UploadFlight flight(sftp_obj, RowQueueOfRun(), m_filesInFlight, m_bytesInFlight,
                        [this] { return StopReached(); });
    for (int i = 0; i < count; ++i) {
        flight.beginFile();
        if (MemoryRowDue(count, i))
            LogMemoryUse();
        if (StopReached()) {
            flight.land();
            recordFilesLeft(*this, count - i + untried);
            return;
        }
        const QString &original = m_shouldList.at(i);
        if (!QFileInfo::exists(original)) {
            flight.land();
            recordVanished(*this, original, currentDateTime());
            continue;
        }
        FileTurn turn;
        turn.file = describeChosenFile(*this, original, settings.databaseTask);
        const ChosenFile &file = turn.file;
        if (sftp_obj)
            sftp_obj->currentFile = file.name;
        if (file.weight > NAMED_FILE_SIZE)
            UpdateUI(file.name, tr("compress"));
        // Big files, and every file while debugging, show their size.
        const bool withSize = file.weight >= m_bigFileThreshold || m_config->debug != 0;
        LogTask(QStringLiteral("upload"),
                file.path + (withSize ? Util::SizeToText(file.weight, true) : QString()),
                QString());
        bool big = m_bloc != 0;
        MarkBigFile(file.path, file.weight, big);

        QString copyTime;
        bool ok = true;
        PrepareSourceFile(turn.file.path, copyTime, turn.copied, ok, turn.skip, turn.message);
        // The files in flight stand for the uploads told ahead.
        if (sftp_obj && !flight.enabled() && i + 1 < count)
            nextUploads.tell(m_shouldList.mid(i + 1, Connection::NEXT_UPLOADS_TOLD));
        if (ok && !big && flight.enabled()) {
            FlyPlainUpload(flight, versionStamps, versionPaths, file.original, file.path,
                           file.weight, file.stamp, file.remoteKey, file.archivePath,
                           [&endTurn, &untried, turn](bool stored, const QString &message) mutable {
                               if (!stored && message.isNull()) {
                                   ++untried;
                                   if (turn.copied)
                                       QFile::remove(turn.file.path);
                                   return;
                               }
                               turn.message = message;
                               endTurn(turn, stored);
                           });
            continue;
        }
        flight.land();
        bool stored = false;
        if (ok && big)
            stored
                = UploadBigFile(versionStamps, versionPaths, file.original, file.path, turn.copied,
                                copyTime, file.weight, file.name, file.stamp, file.folderPart,
                                file.remoteFolder, file.remoteKey, file.archivePath, turn.message);
        else if (ok)
            stored = PlainUpload(versionStamps, versionPaths, file.original, file.path, file.weight,
                                 file.stamp, file.remoteKey, file.archivePath, turn.message);
        endTurn(turn, stored);
    }
    flight.land();
    if (untried > 0) {
        recordFilesLeft(*this, untried);
        return;
    }

    writeUploadSummary(*this);
    Trace(QStringLiteral("end"), QStringLiteral("UploadListS"));
    LogDev(QStringLiteral("end"), QStringLiteral("UploadListS"), QString());
}

bool TaskThread::StoreVersionArchive(const QString &archivePath, const QString &archive,
                                     const QString &original)
{
    return sftp_obj
        && sftp_obj->UploadAndDelete(archivePath, archive, m_writeDirCase != 0, original,
                                     m_destMissing, m_removeAfterUpload != 0, 0, m_serverindex);
}

void TaskThread::RecordVersion(QMultiMap<QString, QString> *versionStamps,
                               QMultiMap<QString, QString> *versionPaths, const QString &remoteKey,
                               const QString &storedPath, const QString &archivePath,
                               const QString &stamp, qint64 size)
{
    IndexInsert(remoteKey, storedPath, stamp, size);
    if (versionStamps)
        versionStamps->insert(remoteKey, stamp);
    if (versionPaths)
        versionPaths->insert(remoteKey, archivePath);
}

bool TaskThread::PlainUpload(QMultiMap<QString, QString> *versionStamps,
                             QMultiMap<QString, QString> *versionPaths, const QString &original,
                             const QString &path, qint64 weight, const QString &stamp,
                             const QString &remoteKey, const QString &archivePath, QString &message)
{
    // The back-end names the archive it writes in its work folder.
    QString archive;
    if (!PackForUpload(archive, path)) {
        message = tr("compress error");
        return false;
    }
    return StorePlainArchive(versionStamps, versionPaths, original, archive, weight, stamp,
                             remoteKey, archivePath, message);
}

bool TaskThread::StorePlainArchive(QMultiMap<QString, QString> *versionStamps,
                                   QMultiMap<QString, QString> *versionPaths,
                                   const QString &original, const QString &archive, qint64 weight,
                                   const QString &stamp, const QString &remoteKey,
                                   const QString &archivePath, QString &message)
{
    if (!StoreVersionArchive(archivePath, archive, original)) {
        message = tr("upload error");
        return false;
    }
    RecordVersion(versionStamps, versionPaths, remoteKey, archivePath, archivePath, stamp, weight);
    return true;
}

void TaskThread::FlyPlainUpload(UploadFlight &flight, QMultiMap<QString, QString> *versionStamps,
                                QMultiMap<QString, QString> *versionPaths, const QString &original,
                                const QString &path, qint64 weight, const QString &stamp,
                                const QString &remoteKey, const QString &archivePath,
                                const std::function<void(bool, const QString &)> &landed)
{
    // Archives of sources of one name may share their local name: the one in flight must
    // be gone before another takes it.
    if (flight.carriesArchiveOf(path)) {
        flight.landFlown();
        if (StopReached()) {
            flight.dropFile();
            landed(false, QString());
            return;
        }
        flight.land();
    }
    QString archive;
    if (!PackForUpload(archive, path)) {
        flight.land();
        landed(false, tr("compress error"));
        return;
    }
    const auto completion = [=](bool flown) {
        QString message;
        if (flown) {
            RecordVersion(versionStamps, versionPaths, remoteKey, archivePath, archivePath, stamp,
                          weight);
        } else if (StopReached()) {
            // One file after the other, the run would have ended before this one.
            QFile::remove(archive);
            landed(false, QString());
            return;
        }
        const bool stored = flown
            || StorePlainArchive(versionStamps, versionPaths, original, archive, weight, stamp,
                                 remoteKey, archivePath, message);
        landed(stored, message);
    };
    if (flight.post(archivePath, archive, m_writeDirCase != 0, m_destMissing,
                    m_removeAfterUpload != 0, completion))
        return;
    flight.land();
    completion(false);
}
