/*
 * Implements the services every step of a run shares: stop flags and stop time, log and trace
 * rows, the task's status row, the connection test, and the release of the back-end, the index and
 * log databases. MarkRunStart stamps the task record and fixes the stop time and its mode, which
 * CheckStopTime and StopReached then test. Every stop goes through RaiseStopFlags, which sets the
 * run's flag and the back-end's under m_stopMutex. Log rows either go to the row queue or are
 * written at once. Release runs in a set order: row queue, packing pool, back-end, index, then log
 * last.
 */
#include "taskbase.h"

#include "engine/cloud/archiveprefetch.h"
#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"
#include "engine/tools/rowqueue.h"
#include "platform/os/filelockprobe.h"
#include "platform/os/mountkind.h"

#include <QMutexLocker>
#include <QStorageInfo>
#include <QThread>
#include <QWriteLocker>

// m_packWorkers defaults to the core count. The metatypes are registered again on each
// construction.
TaskBase::TaskBase()
    : EngineThread(nullptr)
    , m_config(GetConfig())
    , m_bigFileThreshold(BIG_FILE_THRESHOLD)
    , m_packWorkers(QThread::idealThreadCount())
{
    RegisterMetaTypes();
}

TaskBase::~TaskBase()
{
    // ReleaseTools runs before ReleaseLogTool, so the LogDev rows it writes still find m_log.
    Trace(QStringLiteral("begin"), QStringLiteral("~TaskBase"));
    ReleaseTools();
    ReleaseLogTool();
    Trace(QStringLiteral("end"), QStringLiteral("~TaskBase"));
}

void TaskBase::RegisterMetaTypes()
{
    qRegisterMetaType<ResultOfRun>("ResultOfRun");
    qRegisterMetaType<CallFrom>("CallFrom");
}

// --- Stop flag and stop time ------------------------------------------------

void TaskBase::RequestStop(CallFrom caller)
{
    Q_UNUSED(caller)
    RaiseStopFlags();
}

void TaskBase::RaiseStopFlags()
{
    // The lock keeps SetConnection from replacing or deleting sftp_obj between the null test and
    // the write to its flag.
    QMutexLocker locker(&m_stopMutex);
    m_stop = true;
    if (sftp_obj)
        sftp_obj->stopFlag = true;
}

void TaskBase::ConnectionLost()
{
    // A stop that came first keeps its reason, and m_connectionLost stays false.
    if (m_stop.load())
        return;
    m_connectionLost = true;
    RaiseStopFlags();
}

void TaskBase::SetStopFlag(bool flag)
{
    // Unlike RaiseStopFlags, this can also clear the flag, and it takes no lock.
    m_stop = flag;
}

QDateTime TaskBase::currentDateTime() const
{
    // Asked several times per file: the whole second is all its readers use.
    return Util::CurrentSecond();
}

void TaskBase::CheckStopTime(const QString &current)
{
    // Once m_stop is set, the stop row is not written again.
    if (m_stop.load() || m_stopTime.isEmpty())
        return;
    const QDateTime now = currentDateTime();
    const QString clock = now.time().toString(QStringLiteral("hh:mm"));
    bool arrived = false;
    // Zero-padded "hh:mm" strings compare like times. In mode 1 with stop "06:00", the run stops
    // at 06:00 on any day. In mode 2 it stops only once the date has moved past m_startDate.
    if (m_stopMode == 1)
        arrived = !(clock < m_stopTime);
    else if (m_stopMode == 2)
        arrived = now.date() != m_startDate && !(clock < m_stopTime);
    if (!arrived)
        return;
    RaiseStopFlags();
    LogTask(QStringLiteral("stop"), tr("stoptime arrive") + QLatin1Char(' ') + current, QString());
}

bool TaskBase::StopReached()
{
    CheckStopTime(QString());
    return m_stop.load();
}

void TaskBase::MarkRunStart()
{
    const QDateTime now = currentDateTime();
    // Without a task record, m_stopTime keeps its previous value; only m_startDate is set.
    if (m_task) {
        QWriteLocker locker(&m_config->settingsLock);
        // The first execution stamps are set once, on the record's first run.
        if (!m_task->firstexecdate.isValid()) {
            m_task->firstexecdate = now.date();
            m_task->firstexectime = now.time();
        }
        m_task->lastexecdate = now.date();
        m_task->lastexectime = now.time();
        m_task->startexecdate = now.date();
        m_task->startexectime = now.time();
        m_stopTime = m_task->stoptime;
    }
    m_startDate = now.date();
    // Example: a start at 23:10 with stop "06:00" gives "23:10" < "06:00" false, so mode 2, and
    // the run stops at 06:00 the next day. A start at exactly "06:00" also gives mode 2.
    if (!m_stopTime.isEmpty())
        m_stopMode = now.time().toString(QStringLiteral("hh:mm")) < m_stopTime ? 1 : 2;
}

// --- Log rows and trace ----------------------------------------------------------

int TaskBase::WriteLogRow(const QString &catalog, const QString &action, const QString &description,
                          const QString &state)
{
    // -1 is answered when logging is off or there is no log tool.
    if (!m_useLog || !m_log)
        return -1;
    // The moment is taken here, so a queued row carries the time it was asked for, not the time it
    // is written.
    const LogTool::RowMoment now = LogTool::RowNow();
    // Everything is captured by value, including the log pointer and m_startId, because a queued
    // write runs later on the queue's thread.
    const auto write = [log = m_log, catalog, module = m_module, action, description, state, now,
                        ref = m_startId] {
        return log->InsertRow(catalog, module, action, description, state, now.date, now.time, ref);
    };
    // A queued row answers 1 because its id is not known yet. Otherwise the write runs here and
    // its own result is returned.
    return QueueRow(write) ? 1 : write();
}

void TaskBase::LogTask(const QString &action, const QString &description, const QString &state)
{
    WriteLogRow(QStringLiteral("task"), action, description, state);
}

void TaskBase::LogDebug(const QString &action, const QString &description, const QString &state)
{
    WriteLogRow(QStringLiteral("debug"), action, description, state);
}

void TaskBase::LogWarning(const QString &action, const QString &description, const QString &state)
{
    WriteLogRow(QStringLiteral("warning"), action, description, state);
}

void TaskBase::LogDev(const QString &action, const QString &description, const QString &state)
{
    WriteLogRow(QStringLiteral("dev"), action, description, state);
}

void TaskBase::LogTaskIfBaseDebug(const QString &action, const QString &description,
                                  const QString &state)
{
    // A missing configuration counts as basedebug off.
    if (m_config && m_config->basedebug != 0)
        LogTask(action, description, state);
}

void TaskBase::InsertThreadSignal(int nLine, QString strFunc, QString strValue)
{
    // The line number is dropped. The description is the function text followed by the value.
    Q_UNUSED(nLine)
    WriteLogRow(QStringLiteral("signal"), QStringLiteral("signal"), strFunc + strValue, QString());
}

void TaskBase::Trace(const QString &tag, const QString &name) const
{
    Util::DebugTrace(tag + QLatin1Char('=') + name);
}

// --- Status row ------------------------------------------------------------------

void TaskBase::UpdateUI(const QString &status, const QString &action, const QString &percent,
                        const QString &code, const QString &statusText, const QString &nextExec,
                        const QString &summary)
{
    // Without a row nothing is written and no signal is emitted. The same holds when the table is
    // missing.
    if (m_row < 0)
        return;
    {
        QMutexLocker locker(&STATUS_TABLE_MUTEX);
        if (!STATUS_TABLE)
            return;
        // The pairs refer to the parameters rather than copying them. An empty text leaves its
        // cell as it is, so callers pass only the cells that change.
        const std::pair<int, const QString &> cells[] = {
            {STATUS_TEXT_COLUMN, status},          {STATUS_ACTION_COLUMN, action},
            {STATUS_PERCENT_COLUMN, percent},      {STATUS_CODE_COLUMN, code},
            {STATUS_TASK_TEXT_COLUMN, statusText}, {STATUS_NEXT_EXEC_COLUMN, nextExec},
            {STATUS_SUMMARY_COLUMN, summary},
        };
        for (const auto &cell : cells)
            if (!cell.second.isEmpty())
                SetStatusCellLocked(m_row, cell.first, cell.second);
    }
    // Emitted after the hold: a direct receiver may write a cell itself.
    emit sigUpdateUI(m_row, QStringLiteral("thread"), m_taskName);
}

// --- Network ---------------------------------------------------------------------

bool TaskBase::IsNetworkActive()
{
    // A missing back-end also counts as not connected, and a debug row records it.
    if (sftp_obj && sftp_obj->IsConnected())
        return true;
    LogDebug(QStringLiteral("network"), tr("network state : ") + tr("not active"), QString());
    return false;
}

bool TaskBase::CheckConnection()
{
    if (IsNetworkActive())
        return true;
    // Only one reconnection is tried. If it fails, the stop flags are raised, so every step ends
    // at its next stop test.
    if (sftp_obj && sftp_obj->EnsureConnected(QString(), 0, 0))
        return true;
    RaiseStopFlags();
    LogDebug(QStringLiteral("connect"), tr("disconnect completely"), QString());
    return false;
}

// --- Run lists and tools ----------------------------------------------------------

void TaskBase::LogMemoryUse()
{
    // Without SYSTEM_QUERIES both texts are empty, and the row holds only the newline.
    const QString process = SYSTEM_QUERIES ? SYSTEM_QUERIES->GetProcessMemoryText() : QString();
    const QString load = SYSTEM_QUERIES ? SYSTEM_QUERIES->GetMemoryText() : QString();
    LogTask(QStringLiteral("memory"), process + QLatin1Char('\n') + load, QString());
}

void TaskBase::CountRunLists()
{
    // Calling this before ReleaseRunLists keeps the counts after the lists are cleared.
    m_nUploadedSigns = m_uploadedSigns.size();
    m_nChosen = m_shouldList.size();
    m_nNotFound = m_notFound.size();
    m_nDone = m_doneFiles.size();
    m_nMissingSources = m_missingSources.size();
    m_nVanished = m_vanished.size();
    m_nErrors = m_errors.size();
    m_nSynced = m_syncedFiles.size();
    m_nSyncErrors = m_syncErrors.size();
}

void TaskBase::ReleaseRunLists()
{
    m_fileSizes.clear();
    m_uploadedSigns.clear();
    m_shouldList.clear();
    m_notFound.clear();
    m_doneFiles.clear();
    m_errors.clear();
    m_syncedFiles.clear();
    m_syncErrors.clear();
}

void TaskBase::SetConnection(Connection *connection)
{
    // Outside m_stopMutex: the pool's threads take it to read the back-end's stop flag.
    EndPrefetch();
    // The old back-end is deleted after the lock is released. A stop raised before the swap is
    // carried over to the new back-end, so it is not lost.
    Connection *previous = nullptr;
    {
        QMutexLocker locker(&m_stopMutex);
        previous = sftp_obj;
        sftp_obj = connection;
        if (connection && m_stop.load())
            connection->stopFlag = true;
    }
    delete previous;
}

void TaskBase::ReleaseTools()
{
    // Queued rows are written through the tools, and the pool packs for the back-end:
    // both end first.
    EndRowQueue();
    EndPrefetch();
    // SetConnection(nullptr) deletes the back-end and leaves sftp_obj null, so a second
    // ReleaseTools skips this step.
    if (sftp_obj) {
        LogDev(QStringLiteral("thread"), QStringLiteral("del sftp_obj"), QString());
        SetConnection(nullptr);
    }
    if (m_serverindex) {
        LogDev(QStringLiteral("thread"), QStringLiteral("del m_serverindex"), QString());
        ReleaseServerIndex();
    }
}

void TaskBase::ReleaseServerIndex()
{
    if (!m_serverindex)
        return;
    // The member is cleared before deletion, so a second call finds null and returns.
    IndexTool *index = m_serverindex;
    m_serverindex = nullptr;
    DeleteIndexTool(index);
}

void TaskBase::ReleaseLogTool()
{
    if (!m_log)
        return;
    // The queue writes through m_log, so it must end before the log tool goes.
    EndRowQueue();
    LogDev(QStringLiteral("thread"), QStringLiteral("del m_log"), QString());
    LogTool *log = nullptr;
    {
        // The log pointer is swapped under m_stopMutex, the lock that guards it, and deleted
        // outside that lock.
        QMutexLocker locker(&m_stopMutex);
        log = m_log;
        m_log = nullptr;
    }
    DeleteLogTool(log);
}

// --- Seams -------------------------------------------------------------------------

void TaskBase::PauseAfterCommand()
{
    WaitUnlessStopped(30000);
    WaitUnlessStopped(1000);
}

int TaskBase::ConnectPauseSeconds() const
{
    return 15;
}

bool TaskBase::IsFileInUse(const QString &path) const
{
    return FileLockProbe::isLocked(path);
}

bool TaskBase::GetDriveKind(const QString &path) const
{
    const QStorageInfo storage(path);
    // An invalid storage is passed along with its empty type and device, and MountKind decides
    // what that means.
    return MountKind::isNonFixed(storage.isValid(), storage.fileSystemType(), storage.device());
}

// --- Mail --------------------------------------------------------------------------

void TaskBase::SendMail() { }

void TaskBase::ReadMail(QNetworkReply *reply)
{
    Q_UNUSED(reply)
}
