/*
 * Sets up and drives one run of a backup task on a thread of its own. StartTask checks the name
 * and the task, then builds a TaskThread whose constructor copies the settings through InitPolity.
 * RunTask registers the run with the configuration, marks the task record as running and starts
 * the thread. run then works on the task's thread in a fixed order: before-command, environment,
 * sources, connection, type step, counts and summaries, log upload, mail, release, after-command.
 * StopTask comes from another thread and shares m_stopMutex and the configuration's settings lock
 * with the run.
 */
#include "taskthread.h"

#include "engine/cloud/connection.h"
#include "engine/cloud/stagingjournal.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "engine/tools/logtool.h"
#include "engine/tools/rawtool.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

namespace {

/** Runs above this many files log the memory before and after the release. */
const int MEMORY_ROW_FILES = 50000;
/** The trigger StartTaskByName passes. */
const int BY_NAME_TRIGGER = 11;

} // namespace

// InitPolity looks the task up by m_taskName, so the name is set first. Connecting finished to
// FinishTask closes the run however the thread ends.
TaskThread::TaskThread(const QString &taskName, int taskType)
{
    Trace(QStringLiteral("begin"), QStringLiteral("TaskThread"));
    m_taskName = taskName;
    m_module = taskName.toLower();
    m_taskType = taskType;
    InitPolity();
    connect(this, &QThread::finished, this, &TaskBase::FinishTask);
    Trace(QStringLiteral("end"), QStringLiteral("TaskThread"));
}

TaskThread::~TaskThread() = default;

bool TaskThread::IsUsableTaskName(const QString &name)
{
    // For example "docs" passes, while "a/b", "..\x" and ".." fail; an empty name fails before any
    // search.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// --- Settings ---------------------------------------------------------------------

void TaskThread::InitPolity()
{
    Trace(QStringLiteral("begin"), QStringLiteral("InitPolity"));
    m_config = GetConfig();
    m_task = m_config->FindTask(m_taskName);
    // Without a task record the remaining members keep their defaults and m_task stays null, which
    // makes RunTask refuse the run.
    if (!m_task)
        return;

    m_uiWord = UI_UPLOADING;
    m_useIndex = INDEX_ENABLED;
    m_useLog = LOGGING_ENABLED;
    m_rawRead = m_config->rawread;
    m_mail = m_config->mail != 0;
    m_recycle = m_config->recycle != 0;
    m_baseDebug = m_config->basedebug;
    // The run reaches the configured server with the configured account.
    m_host = m_config->fullHost;
    m_port = m_config->port;
    m_user = m_config->login;
    m_password = m_config->passwd;
    m_pincode = m_config->pincode;
    m_beneficiary = m_config->beneficiaire;

    int weekSubDay = 0;
    {
        // The record is read under the read lock because RunTask and StopTask write it under the
        // write lock from another thread.
        QReadLocker locker(&m_config->settingsLock);
        m_protocol = m_task->cloud.isEmpty() ? m_config->protocol : m_task->cloud;
        m_remote = m_task->remote;
        m_bloc = m_task->bloc;
        m_bits = m_task->bits;
        // A remote task stores below destpath, a local one below localdir.
        m_destPath = m_remote != 0 ? m_task->destpath : m_task->localdir;
        weekSubDay = m_task->weeksubday;
    }
    // Compression, folder-case writing and removal after upload all take the task's bits value.
    m_compress = m_bits;
    m_writeDirCase = m_bits;
    m_removeAfterUpload = m_bits;
    // The delta ratio is 0.5 with the index on and 0.65 with it off.
    m_deltaRatio = m_useIndex ? 0.5 : 0.65;
    m_workPath = Util::JoinPath(m_config->workpath, m_module);
    m_rootPath = Util::JoinPath(ACCOUNT_DIR, m_module);
    // With a weekly sub-day set, the root gains one more folder named by Util::TodayName for the
    // current date, so each such day writes apart.
    if (weekSubDay != 0)
        m_rootPath = Util::JoinPath(m_rootPath, Util::TodayName(currentDateTime().date()));
    m_localTarget.clear();
    // Only a local task without compression gets a local target; m_destFull is set in every case,
    // including remote tasks.
    if (m_remote == 0 && m_compress == 0)
        m_localTarget = Util::JoinPath(m_destPath, m_rootPath);
    m_destFull = Util::JoinPath(m_destPath, m_rootPath);
    Trace(QStringLiteral("end"), QStringLiteral("InitPolity"));
}

TaskThread::StoreSettings TaskThread::ReadStoreSettings() const
{
    StoreSettings settings;
    // Without a record the defaults stand, and retentionDays of -1 makes SyncDestS do nothing.
    if (!m_task)
        return settings;
    QReadLocker locker(&m_config->settingsLock);
    settings.databaseTask = m_task->savetype == SAVECONTENT_DB;
    // A version count of 0 or below is raised to 1.
    settings.versionsKept = qMax(1, m_task->version);
    settings.retentionDays = m_task->syncdays;
    return settings;
}

// --- Start and stop --------------------------------------------------------------

void TaskThread::StartTask(const QString &name, int trigger, const QString &desc, int taskType)
{
    Util::WriteTrace(QString(), true);
    Util::WriteTrace(QStringLiteral("start task=%1, trigger=%2, desc=%3, business=%4, func=%5")
                         .arg(name, QString::number(trigger), desc, QString::number(taskType),
                              QStringLiteral("StartTask")),
                     true);
    ConfigXML *config = GetConfig();
    // The name becomes a folder the run empties: it must name one folder of the task's own.
    if (!IsUsableTaskName(name)) {
        config->LogAppEvent(QStringLiteral("start"),
                            tr("invalid task name") + QStringLiteral(" : ") + name, tr("error"));
        return;
    }
    // The name is checked before the lookup, so an unsafe name never reaches FindTask.
    if (!config->FindTask(name)) {
        config->LogAppEvent(QStringLiteral("start"),
                            tr("task not found") + QStringLiteral(" : ") + name, tr("error"));
        return;
    }
    // The thread is not deleted here: RunTask either starts it, after which FinishTask closes it,
    // or queues its deletion on refusal.
    auto *thread = new TaskThread(name, taskType);
    // The run id is the task name, an underscore and the local start time in the form
    // yyyyMMdd_hhmmss.
    thread->m_runId = name + QLatin1Char('_')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    thread->m_runMode = trigger;
    thread->m_startNote = desc;
    thread->m_taskType = taskType;
    thread->RunTask(RESULT_RUN);
    Util::WaitMs(500);
}

void TaskThread::StartTaskByName(const QString &name, const QString &desc)
{
    StartTask(name, BY_NAME_TRIGGER, desc, 0);
}

void TaskThread::StopTaskByName(const QString &name, CallFrom mycall)
{
    // Stopping a task with no running thread does nothing.
    if (EngineThread *thread = GetConfig()->FindRunningTask(name))
        thread->RequestStop(mycall);
}

void TaskThread::RequestStop(CallFrom caller)
{
    StopTask(RESULT_STOP, caller);
}

void TaskThread::RunTask(ResultOfRun Action)
{
    Q_UNUSED(Action)
    Trace(QStringLiteral("begin"), QStringLiteral("RunTask"));
    // One run per task: a run stays listed until FinishTask, even after its stop.
    bool refused = !m_task || m_config->FindRunningTask(m_taskName);
    if (!refused) {
        QReadLocker locker(&m_config->settingsLock);
        // A record still marked running also refuses the run, even when no thread is listed for
        // it.
        refused = m_task->runstate == 1;
    }
    if (refused) {
        // A refused thread was never started, so finished never fires and FinishTask never runs;
        // deleteLater is what frees it.
        deleteLater();
        return;
    }
    m_config->AddRunningTask(this);
    {
        // The stop mutex is taken before the settings lock, the same order StopTask uses, so the
        // two threads cannot hold one lock each while waiting for the other.
        QMutexLocker stopLocker(&m_stopMutex);
        QWriteLocker recordLocker(&m_config->settingsLock);
        ++m_task->exectimesoftoday;
        // Only a run with a nonzero trigger counts as a consecutive execution and picks intel mode
        // from the record.
        if (m_runMode != 0) {
            m_intelMode = m_task->execmode == EXECMODE_INTEL;
            ++m_task->continueexectimes;
        }
        m_task->runstate = 1;
        // The result starts as an error and the last state as 2 until the run sets them otherwise,
        // so a run that ends early reports failure.
        m_result = RESULT_ERROR;
        m_task->lastexecstate = 2;
    }
    // The running state is saved to disk before the thread starts.
    m_config->SaveConfig(QString(), true);
    Trace(QStringLiteral("end"), QStringLiteral("RunTask"));
    start();
    Trace(QStringLiteral("after"), QStringLiteral("start thread"));
}

void TaskThread::StopTask(ResultOfRun Action, CallFrom mycall)
{
    Q_UNUSED(mycall)
    LogTool *log = nullptr;
    int reference = -1;
    {
        QMutexLocker locker(&m_stopMutex);
        // The log and start id are copied under the mutex, and the row is written after it is
        // released.
        log = m_log;
        reference = m_startId;
        m_note = tr("stop by user") + QLatin1Char(' ') + Util::NowFormatted(QString());
        m_stopByUser = true;
    }
    // The run's own thread writes through the same tool; it serialises its statements.
    if (log && m_useLog)
        log->WriteLog(QStringLiteral("task"), m_module, QStringLiteral("stop"), tr("stop by hand"),
                      QString(), reference);
    RaiseStopFlags();
    // The 300 ms pause gives the run's thread time to see the raised flags before the record is
    // changed.
    QThread::msleep(300);

    // Any other action only raises the flags and leaves the task record and the result as they
    // are.
    if (Action != RESULT_STOP && Action != RESULT_STOP_BY_USER)
        return;
    QMutexLocker stopLocker(&m_stopMutex);
    // The back-end's last item is where a run stopped by the user resumes.
    const QString resumePoint
        = Action == RESULT_STOP_BY_USER && sftp_obj ? sftp_obj->GetSpareText() : QString();
    if (m_task) {
        QWriteLocker recordLocker(&m_config->settingsLock);
        // A plain stop marks the record 0 and clears the resume point, while a stop by the user
        // marks it 2 and keeps the back-end's last item.
        m_task->runstate = Action == RESULT_STOP ? 0 : 2;
        m_task->intel_suspend = resumePoint;
    }
    m_result = Action;
}

// --- The run ---------------------------------------------------------------------------

void TaskThread::SetResult(ResultOfRun result)
{
    QMutexLocker locker(&m_stopMutex);
    m_result = result;
}

void TaskThread::run()
{
    Trace(QStringLiteral("begin"), QStringLiteral("run"));
    UpdateUI(tr("Preparing"), QString(), QStringLiteral("0"));
    MarkRunStart();
    InitLog();
    InitLastLog();

    QString beforeCommand;
    QString afterCommand;
    if (m_task) {
        QReadLocker locker(&m_config->settingsLock);
        beforeCommand = m_task->beforescript;
        afterCommand = m_task->afterscript;
    }
    // An index-update task (type 2) runs neither the before-command nor the after-command.
    if (m_taskType != 2)
        RunTaskCommand(beforeCommand);
    InitEnvir();
    CollectSourcesS();

    bool connected = false;
    if (Connection *backEnd = CreateTaskConnection(true)) {
        SetConnection(backEnd);
        // The analysis is armed before ConnectIfRemote, so WhileLinkSettles can do it while the
        // connection is made.
        ArmAnalysisAhead();
        connected = ConnectIfRemote();
        // A failed connection still reaches RunTypeStep: a local task copies anyway, and a remote
        // type-0 task skips its versioned backup.
        if (!connected)
            SetResult(RESULT_NOT_CONNECTED);
        RunTypeStep(connected);
        // An analysis made while the link settled that the type step never took is undone.
        ForgetAnalysisAhead();
    } else {
        LogDebug(QStringLiteral("connect"),
                 tr("cannot create connection") + QStringLiteral(", ") + m_protocol, tr("error"));
        SetResult(RESULT_NOT_CONNECTED);
    }

    // The stop flag is captured here, because RenewConnection clears it below.
    m_stoppedInWork = m_stop.load();
    CountRunLists();
    UpdateTaskInfo();
    UpdateLastLog();
    // After a stop the back-end is renewed and m_stop cleared, so the log upload and mail that
    // follow still run.
    if (m_stop.load() || m_protocol == QLatin1String("cool"))
        RenewConnection();
    // A server found gone is not asked again: that would only add a pause.
    if (!m_connectionLost.load() && sftp_obj && sftp_obj->EnsureConnected(tr("upload log"), 1, 0)) {
        UpdateUI(tr("upload log"));
        if (m_remote != 0)
            ListRemoteTaskDirs();
    }
    CheckMail();
    // Above 50000 analysed files, memory use is logged both before and after the tools and lists
    // are released.
    if (m_analyzeFiles > MEMORY_ROW_FILES)
        LogMemoryUse();
    ReleaseTools();
    ReleaseRunLists();
    if (m_analyzeFiles > MEMORY_ROW_FILES)
        LogMemoryUse();
    Trace(QStringLiteral("end"), QStringLiteral("run"));
    if (m_taskType != 2)
        RunTaskCommand(afterCommand);
}

void TaskThread::RunTypeStep(bool connected)
{
    switch (m_taskType) {
    case 1: CustomTaskS(); break;
    case 2: RunIndexUpdate(); break;
    // A type-3 task only sets its note; the stop mutex guards m_note against StopTask.
    case 3: {
        QMutexLocker locker(&m_stopMutex);
        m_note = tr("Create IM");
        break;
    }
    default:
        if (m_remote == 0)
            DestTaskS();
        else if (connected)
            VersionTaskS();
        break;
    }
}

void TaskThread::RenewConnection()
{
    m_stop = false;
    SetConnection(nullptr);
    // The "cool" protocol is used for this run only; the renewed back-end takes the configured
    // protocol.
    if (m_protocol == QLatin1String("cool"))
        m_protocol = m_config->protocol;
    SetConnection(CreateTaskConnection(false));
}

void TaskThread::CustomTaskS() { }

// --- Environment -------------------------------------------------------------------------

void TaskThread::InitEnvir()
{
    Trace(QStringLiteral("begin"), QStringLiteral("InitEnvir"));
    // The work folder is emptied before any row of the run's environment is written.
    EmptyWorkFolder();

    QString text;
    if (TaskBilan *task = m_config->FindTask(m_taskName))
        text = task->GetDescription();
    text += tr("raw : ") + (m_rawRead ? tr("yes") : tr("no")) + QLatin1Char('\n');
    text += tr("index : ") + (m_useIndex ? tr("active") : tr("inactive")) + QLatin1Char('\n');
    // Free disk space is reported only for a local task, on its destination folder.
    if (m_remote == 0)
        text += tr("disk free : ")
            + (SYSTEM_QUERIES ? SYSTEM_QUERIES->GetVolumeText(m_destPath) : QString())
            + QLatin1Char('\n');
    LogTask(QStringLiteral("config"), text, QString());
    LogDev(QStringLiteral("test"), tr("Preparing"), QString());
    LogTask(QStringLiteral("envir"), SYSTEM_QUERIES ? SYSTEM_QUERIES->GetSystemReport() : QString(),
            QString());
    LogMemoryUse();
    LogRawReading();
    Trace(QStringLiteral("end"), QStringLiteral("InitEnvir"));
}

void TaskThread::EmptyWorkFolder()
{
    // Only a folder strictly below the configured work folder is ever emptied.
    const QString workRoot = QDir::cleanPath(m_config->workpath);
    const QString workPath = QDir::cleanPath(m_workPath);
    if (m_config->workpath.isEmpty() || m_workPath.isEmpty()
        || !workPath.startsWith(workRoot + QLatin1Char('/'))) {
        LogDebug(QStringLiteral("envir"),
                 tr("work folder refused") + QStringLiteral(" : ") + m_workPath, tr("error"));
        return;
    }
    // The staging records outlive the run: they tell the next one what a killed copy left.
    if (QFileInfo(m_workPath).isDir())
        FileTool::RemoveTree(m_workPath, false, StagingJournal::RECORDS_FOLDER);
    else
        QDir().mkdir(m_workPath);
}

void TaskThread::LogRawReading()
{
    // With raw reading off, one row is logged and the driver is not checked.
    if (!m_rawRead) {
        LogTask(QStringLiteral("raw"), tr("raw is not active"), QString());
        return;
    }
    LogTask(QStringLiteral("raw"),
            RawTool::IsDriverInstalled() ? tr("raw was installed") : tr("raw was not installed"),
            QString());
    // Locks are advisory here: a file another program holds is read directly.
    LogTask(QStringLiteral("raw"), tr("locked files are read directly"), QString());
}
