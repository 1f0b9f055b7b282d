// The end of a run: its result, the task record's end-of-run fields, the
// final status row, the closing row and the end of the thread object.
#include "taskbase.h"

#include "engine/common/configxml.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"

#include <QMutexLocker>
#include <QThread>
#include <QWriteLocker>

namespace {

/** The task record's lastexecstate for a result. */
int ExecStateOf(ResultOfRun result)
{
    // The stored state is 1 for success, 6 for a warning and 3 for either kind of stop. Every
    // other result, such as an error, no connection or a fatal end, gets 2.
    switch (result) {
    case RESULT_SUCCESS: return 1;
    case RESULT_WARNING: return 6;
    case RESULT_STOP:
    case RESULT_STOP_BY_USER: return 3;
    default: return 2;
    }
}

} // namespace

bool TaskBase::ErrorsTolerated() const
{
    // A run's errors are tolerated only when discordance is set, at least one file vanished, and
    // every error is a vanished file. With 3 vanished and 3 errors the run is a warning; with 3
    // vanished and 4 errors it is an error. A null config gives false.
    return m_config && m_config->discordance != 0 && m_nVanished != 0 && m_nVanished == m_nErrors;
}

bool TaskBase::SyncErrorsTolerated() const
{
    return m_config && m_config->discordance != 0 && m_nSyncErrors != 0;
}

// The result is rebuilt from scratch and the first matching case wins. Of the earlier m_result,
// only RESULT_NOT_CONNECTED carries over. Errors rank above missing sources, and missing sources
// rank above failed removals.
void TaskBase::DecideResult()
{
    // Caller holds m_stopMutex.
    ResultOfRun result = RESULT_SUCCESS;
    // A server that went away raised the stop flag too; the run was not stopped.
    if (m_connectionLost.load())
        result = RESULT_NOT_CONNECTED;
    else if (m_stop.load())
        result = RESULT_STOP;
    else if (m_result == RESULT_NOT_CONNECTED)
        result = RESULT_NOT_CONNECTED;
    else if (!m_errors.isEmpty())
        result = ErrorsTolerated() ? RESULT_WARNING : RESULT_ERROR;
    else if (!m_missingSources.isEmpty())
        result = RESULT_WARNING;
    else if (m_nSyncErrors != 0)
        // Failed removals are a warning only while discordances are tolerated.
        result = SyncErrorsTolerated() ? RESULT_WARNING : RESULT_ERROR;
    m_result = result;
}

void TaskBase::UpdateTaskInfo()
{
    Trace(QStringLiteral("begin"), QStringLiteral("UpdateTaskInfo"));
    UpdateUI(tr("update task info"));
    // The clock is read once, so the end fields and the last-success fields get the same instant.
    const QDateTime now = currentDateTime();
    {
        // The stop mutex is taken before the settings lock, the same order FinishTask uses.
        // DecideResult needs the stop mutex to be held.
        QMutexLocker stopLocker(&m_stopMutex);
        DecideResult();
        if (m_task) {
            QWriteLocker recordLocker(&m_config->settingsLock);
            m_task->endexecdate = now.date();
            m_task->endexectime = now.time();
            m_task->lastsuccdate = now.date();
            m_task->lastsucctime = now.time();
            m_task->intel_suspend.clear();
            // The time runs from the start time to the end time. The day count comes from the
            // start and end dates, so a run from 23:50 to 00:10 the next day counts one day.
            m_elapsedText
                = Util::DurationText(m_task->startexectime, m_task->lastsucctime,
                                     int(m_task->startexecdate.daysTo(m_task->endexecdate)));
            m_task->nextexec = m_config->GetNextExecution(*m_task, now);
            // This is set after DecideResult, so the stored state reflects this run's result.
            m_task->lastexecstate = ExecStateOf(m_result);
        }
    }
    Trace(QStringLiteral("end"), QStringLiteral("UpdateTaskInfo"));
}

void TaskBase::UpdateFinishUI()
{
    Trace(QStringLiteral("begin"), QStringLiteral("UpdateFinishUI"));
    QThread::msleep(10);

    // The result is copied under the stop mutex, which is released before the settings read lock
    // is taken.
    ResultOfRun result;
    {
        QMutexLocker locker(&m_stopMutex);
        result = m_result;
    }
    QTime started;
    QTime ended;
    QString nextExec;
    if (m_task) {
        QReadLocker locker(&m_config->settingsLock);
        started = m_task->lastexectime;
        ended = m_task->lastsucctime;
        nextExec = m_task->nextexec;
    }
    const QString at = QLatin1Char(' ') + tr("at") + QLatin1Char(' ');
    const QString startText = at + started.toString(QStringLiteral("HH:mm"));
    const QString hundred = QStringLiteral("100");
    QString status;
    QString code = QStringLiteral("2");
    QString percent;
    // Only success shows the end time; the other results show the start time. An error shows the
    // sum of both error counts, so 2 copy errors and 1 sync error read "3 error". Success, warning
    // and error set the percentage to 100; other results leave it empty. The code is 1 for
    // success, 6 for a warning and 2 otherwise.
    switch (result) {
    case RESULT_SUCCESS:
        status = tr("success") + at + ended.toString(QStringLiteral("HH:mm"));
        code = QStringLiteral("1");
        percent = hundred;
        break;
    case RESULT_WARNING:
        status = tr("warning") + startText;
        code = QStringLiteral("6");
        percent = hundred;
        break;
    case RESULT_ERROR:
        status = QString::number(m_nErrors + m_nSyncErrors) + QLatin1Char(' ') + tr("error");
        percent = hundred;
        break;
    case RESULT_NOT_CONNECTED: status = tr("not connected") + startText; break;
    case RESULT_FATAL: status = tr("fatal") + startText; break;
    case RESULT_STOP:
    case RESULT_STOP_BY_USER: status = tr("stop") + startText; break;
    default: status = tr("unknown") + startText; break;
    }

    // The summary stays default-constructed without a config, so its analysed-file count is
    // whatever LastLogRecord starts with.
    LastLogRecord summary;
    if (m_config)
        m_config->CopyLastLog(m_taskName, summary);
    UpdateUI(status, QStringLiteral(" "), percent, code,
             m_config ? m_config->GetTaskStatusText(m_taskName) : QString(), nextExec,
             summary.filesAnalysed);
    Trace(QStringLiteral("end"), QStringLiteral("UpdateFinishUI"));
}

void TaskBase::FinishTask()
{
    Trace(QStringLiteral("begin"), QStringLiteral("FinishTask"));
    // The shutdown wish is read under the same locks that clear runstate, so both come from one
    // state of the record.
    bool shutdown = false;
    if (m_task) {
        QMutexLocker stopLocker(&m_stopMutex);
        QWriteLocker recordLocker(&m_config->settingsLock);
        m_task->runstate = 0;
        shutdown = m_task->shutdown != 0;
    }
    // The task leaves the running list and the config is saved before the final status row is
    // sent.
    if (m_config) {
        m_config->RemoveRunningTask(m_taskName);
        m_config->SaveConfig(QString(), true);
    }
    UpdateFinishUI();

    ResultOfRun result;
    {
        QMutexLocker locker(&m_stopMutex);
        result = m_result;
    }
    QString closing;
    // No connection and error both close as "error".
    switch (result) {
    case RESULT_STOP_BY_USER:
    case RESULT_STOP: closing = tr("stop"); break;
    case RESULT_FATAL: closing = tr("fatal"); break;
    case RESULT_SUCCESS: closing = tr("success"); break;
    case RESULT_WARNING: closing = tr("warning"); break;
    default: closing = tr("error"); break;
    }
    // m_elapsedText comes from UpdateTaskInfo, so that method must run before this one for the
    // total to be filled.
    LogTask(QStringLiteral("finish"), tr("total time: ") + m_elapsedText, closing);

    // A shutdown is requested only for task types other than 2.
    if (shutdown && m_taskType != 2)
        ShutdownRequested = true;
    Trace(QStringLiteral("end"), QStringLiteral("FinishTask"));
    Util::WriteTrace(m_taskName + QStringLiteral(" finish"), true);
    // This must come last: the object is deleted once control returns to its event loop, and no
    // member may be touched after that.
    deleteLater();
}
