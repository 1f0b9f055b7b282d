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
#include <memory>
#include <optional>
#include <utility>

namespace {

/**
 * One chosen file: its plain version (where it is read from, where it is
 * stored) and the other names it is stored under.
 */
struct ChosenFile : TaskThread::PlainVersion
{
    QString name; ///< file name, case kept
    QString folderPart;
    QString remoteFolder;
};

/** A chosen file's turn, from its preparation to its end. */
struct FileTurn
{
    ChosenFile file;
    /** file.path is a copy of a locked file, made for this turn. */
    bool copied = false;
    /** The preparation stored the file itself. */
    bool skip = false;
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

/**
 * The end of each chosen file's turn in the upload step, the one place for
 * every road its upload takes (one file after the other, or in flight and
 * ended when it lands). A stored file, or one the preparation stored itself,
 * is counted done and its versions beyond the task's count pruned; a failed
 * one is an error line with its "upload-thread" row; either way the copy of a
 * locked file made for the turn is removed and an intelligent run's counters
 * follow. A file left untried only loses its copy: the step's "files left"
 * row counts it.
 */
class UploadTurnEnds
{
public:
    UploadTurnEnds(TaskThread &task, QMultiMap<QString, QString> *versionPaths, int versionsKept,
                   int files)
        : m_task(task)
        , m_versionPaths(versionPaths)
        , m_versionsKept(versionsKept)
        , m_percentPerFile(files > 0 ? 1.0 / files * 100.0 : 0.0)
    {
    }

    void end(const FileTurn &turn, const UploadOutcome &outcome)
    {
        if (outcome.kind() == UploadOutcome::Kind::Untried) {
            ++m_untried;
            if (turn.copied)
                QFile::remove(turn.file.path);
            return;
        }
        if (outcome.stored() || turn.skip)
            countDone(turn);
        else
            countFailed(turn, outcome.why());
        if (turn.copied && !QFile::remove(turn.file.path))
            m_task.LogDebug(QStringLiteral("delete"),
                            TaskThread::tr("cannot delete") + QLatin1Char(' ') + turn.file.path,
                            QString());
        if (m_task.m_intelMode)
            countIntelligentRun(m_task, turn.file.original, outcome.stored(),
                                m_task.currentDateTime().date());
    }

    /** The files left untried so far. */
    int untried() const { return m_untried; }

private:
    void countDone(const FileTurn &turn)
    {
        m_task.m_doneFiles << Util::StampLine(turn.file.original, QString(),
                                              m_task.currentDateTime());
        m_task.m_doneBytes += turn.file.weight;
        m_task.UpdateUI(QString(), QString(),
                        QString::number(qint64(m_task.m_doneFiles.size() * m_percentPerFile)));
        pruneVersions(m_task,
                      m_versionPaths ? m_versionPaths->values(turn.file.remoteKey) : QStringList(),
                      m_versionsKept, turn.file.archivePath);
    }

    void countFailed(const FileTurn &turn, const QString &why)
    {
        m_task.LogDebug(
            QStringLiteral("upload-thread"),
            QStringLiteral("%1 %2, error=%3").arg(turn.file.path).arg(why).arg(lastErrorText()),
            TaskThread::tr("error"));
        m_task.m_errors << Util::StampLine(turn.file.original, why, m_task.currentDateTime());
    }

    TaskThread &m_task;
    /** The back-end's name map, added to by the step; owned by the back-end. */
    QMultiMap<QString, QString> *m_versionPaths;
    const int m_versionsKept;
    const double m_percentPerFile;
    int m_untried = 0;
};

namespace {

/**
 * The end of a turn whose upload lands later: it owns the turn until then
 * and ends it once, whichever of the copies a std::function makes of it runs.
 */
class LandingTurn
{
public:
    /** ends: the step's, which outlives the flight. */
    LandingTurn(UploadTurnEnds &ends, FileTurn turn)
        : m_ends(&ends)
        , m_turn(std::make_shared<std::optional<FileTurn>>(std::move(turn)))
    {
    }

    void operator()(const UploadOutcome &outcome) const
    {
        if (!m_turn->has_value())
            return;
        m_ends->end(**m_turn, outcome);
        m_turn->reset();
    }

private:
    UploadTurnEnds *m_ends;
    std::shared_ptr<std::optional<FileTurn>> m_turn;
};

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
    UploadTurnEnds turnEnds(*this, versionPaths, settings.versionsKept, count);
    // Declared after the ends of its files: whatever is still in flight lands first.
    UploadFlight flight(sftp_obj, RowQueueOfRun(), m_filesInFlight, m_bytesInFlight,
                        [this] { return StopReached(); });
    for (int i = 0; i < count; ++i) {
        flight.beginFile();
        if (MemoryRowDue(count, i))
            LogMemoryUse();
        if (StopReached()) {
            flight.land();
            recordFilesLeft(*this, count - i + turnEnds.untried());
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
        QString why;
        bool ok = true;
        PrepareSourceFile(turn.file.path, copyTime, turn.copied, ok, turn.skip, why);
        // The files in flight stand for the uploads told ahead.
        if (sftp_obj && !flight.enabled() && i + 1 < count)
            nextUploads.tell(m_shouldList.mid(i + 1, Connection::NEXT_UPLOADS_TOLD));
        if (ok && !big && flight.enabled()) {
            // The turn moves into the end that waits for its landing: its version goes first.
            const PlainVersion version = file;
            FlyPlainUpload(flight, versionStamps, versionPaths, version,
                           LandingTurn(turnEnds, std::move(turn)));
            continue;
        }
        flight.land();
        bool stored = false;
        if (ok && big)
            stored
                = UploadBigFile(versionStamps, versionPaths, file.original, file.path, turn.copied,
                                copyTime, file.weight, file.name, file.stamp, file.folderPart,
                                file.remoteFolder, file.remoteKey, file.archivePath, why);
        else if (ok)
            stored = PlainUpload(versionStamps, versionPaths, file, why);
        turnEnds.end(turn, stored ? UploadOutcome::Stored() : UploadOutcome::Failed(why));
    }
    flight.land();
    if (turnEnds.untried() > 0) {
        recordFilesLeft(*this, turnEnds.untried());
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
                             QMultiMap<QString, QString> *versionPaths, const PlainVersion &version,
                             QString &message)
{
    // The back-end names the archive it writes in its work folder.
    QString archive;
    if (!PackForUpload(archive, version.path)) {
        message = tr("compress error");
        return false;
    }
    return StorePlainArchive(versionStamps, versionPaths, version, archive, message);
}

bool TaskThread::StorePlainArchive(QMultiMap<QString, QString> *versionStamps,
                                   QMultiMap<QString, QString> *versionPaths,
                                   const PlainVersion &version, const QString &archive,
                                   QString &message)
{
    if (!StoreVersionArchive(version.archivePath, archive, version.original)) {
        message = tr("upload error");
        return false;
    }
    RecordVersion(versionStamps, versionPaths, version.remoteKey, version.archivePath,
                  version.archivePath, version.stamp, version.weight);
    return true;
}

void TaskThread::FlyPlainUpload(UploadFlight &flight, QMultiMap<QString, QString> *versionStamps,
                                QMultiMap<QString, QString> *versionPaths,
                                const PlainVersion &version, const UploadEnd &ended)
{
    // Archives of sources of one name may share their local name: the one in flight must
    // be gone before another takes it.
    if (flight.carriesArchiveOf(version.path)) {
        flight.landFlown();
        if (StopReached()) {
            flight.dropFile();
            ended(UploadOutcome::Untried());
            return;
        }
        flight.land();
    }
    QString archive;
    if (!PackForUpload(archive, version.path)) {
        flight.land();
        ended(UploadOutcome::Failed(tr("compress error")));
        return;
    }
    const auto landed = [=](bool flown) {
        ended(EndFlownArchive(versionStamps, versionPaths, version, archive, flown));
    };
    if (flight.post(version.archivePath, archive, m_writeDirCase != 0, m_destMissing,
                    m_removeAfterUpload != 0, landed))
        return;
    flight.land();
    landed(false);
}

UploadOutcome TaskThread::EndFlownArchive(QMultiMap<QString, QString> *versionStamps,
                                          QMultiMap<QString, QString> *versionPaths,
                                          const PlainVersion &version, const QString &archive,
                                          bool flown)
{
    if (flown) {
        RecordVersion(versionStamps, versionPaths, version.remoteKey, version.archivePath,
                      version.archivePath, version.stamp, version.weight);
        return UploadOutcome::Stored();
    }
    if (StopReached()) {
        // One file after the other, the run would have ended before this one.
        QFile::remove(archive);
        return UploadOutcome::Untried();
    }
    QString why;
    if (StorePlainArchive(versionStamps, versionPaths, version, archive, why))
        return UploadOutcome::Stored();
    return UploadOutcome::Failed(why);
}
