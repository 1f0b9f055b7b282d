/*
 * Restores selected stored files into a target folder on a thread of its own. Construction reads
 * the server settings, opens a log with a start row, and wires finished() to deleteLater and
 * EndOfTask; StartRestore and StartVersionRestore then register the thread and start it. run
 * builds a back-end, connects, lets it restore the selection, copies its lists and totals out and
 * frees it, then emits sigRunEnded with a copy. StopRestore and CheckStopTime reach the back-end
 * only under m_mutex, which also guards the back-end's creation and deletion.
 */
#include "taskthreadrestore.h"

#include "progressdialoglink.h"
#include "reportmail.h"

#include "engine/cloud/connection.h"
#include "engine/cloud/connectionfactory.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/logtool.h"

#include <QMutexLocker>
#include <QReadLocker>

// Plain restore: m_options is what RestoreFiles receives, and m_versionSelection keeps its
// defaults.
TaskThreadRestore::TaskThreadRestore(const QString &taskName, const QList<QString> &selection,
                                     const QString &restoreDir, const RestoreOptions &options,
                                     QObject *dialog)
    : m_taskName(taskName.trimmed())
    , m_module(m_taskName.toLower())
    , m_restoreDir(restoreDir)
    , m_selection(selection)
    , m_options(options)
    , m_dialog(dialog)
{
    // InitDefaults comes first, since LoadSettings and OpenLog then overwrite some of its values
    // (m_useIndex, m_useLog, m_log, m_startId).
    InitDefaults();
    LoadSettings();
    OpenLog();
    ConnectSignals();
}

// Version restore: the date range and suffix filters go into m_versionSelection, and m_options
// keeps its defaults.
TaskThreadRestore::TaskThreadRestore(const QString &taskName, const QList<QString> &selection,
                                     const QString &restoreDir, bool byDate, const QDateTime &from,
                                     const QDateTime &to, bool useInclude,
                                     const QStringList &includeSuffixes, bool useExclude,
                                     const QStringList &excludeSuffixes, QObject *dialog)
    : m_taskName(taskName.trimmed())
    , m_module(m_taskName.toLower())
    , m_restoreDir(restoreDir)
    , m_selection(selection)
    , m_versionSelection{byDate, from, to, useInclude, includeSuffixes, useExclude, excludeSuffixes}
    , m_dialog(dialog)
{
    InitDefaults();
    LoadSettings();
    OpenLog();
    ConnectSignals();
}

TaskThreadRestore::~TaskThreadRestore()
{
    // finished() reaches deleteLater before EndOfTask, and the worker posts the two calls
    // one by one: a deletion between them drops EndOfTask. Never leave a dangling entry.
    EndOfTask();
    {
        // Under the lock, so a late StopRestore never uses a freed back-end.
        QMutexLocker locker(&m_mutex);
        delete m_connection;
        m_connection = nullptr;
    }
    // The log tool opened by the constructor is freed only here; the back-end only holds a pointer
    // to it.
    DeleteLogTool(m_log);
    m_log = nullptr;
}

TaskThreadRestore *TaskThreadRestore::StartRestore(const QString &taskName,
                                                   const QList<QString> &selection,
                                                   const QString &restoreDir,
                                                   const RestoreOptions &options, QObject *dialog)
{
    auto *thread = new TaskThreadRestore(taskName, selection, restoreDir, options, dialog);
    // RunTask may call deleteLater instead of starting, and the returned pointer is then due for
    // deletion.
    thread->RunTask();
    return thread;
}

TaskThreadRestore *
TaskThreadRestore::StartVersionRestore(const QString &taskName, const QList<QString> &selection,
                                       const QString &restoreDir, bool byDate,
                                       const QDateTime &from, const QDateTime &to, bool useInclude,
                                       const QStringList &includeSuffixes, bool useExclude,
                                       const QStringList &excludeSuffixes, QObject *dialog)
{
    auto *thread
        = new TaskThreadRestore(taskName, selection, restoreDir, byDate, from, to, useInclude,
                                includeSuffixes, useExclude, excludeSuffixes, dialog);
    thread->RunTask();
    return thread;
}

void TaskThreadRestore::InitDefaults()
{
    m_connection = nullptr;
    m_log = nullptr;
    // Stays -1 until OpenLog writes the start row.
    m_startId = -1;
    m_stopped = false;
    m_stop = false;
    // With 0, no stop time applies: CheckStopTime acts only in modes 1 and 2.
    m_stopMode = 0;
    m_restoredCount = 0;
    m_restoredSize = 0;
    m_useLog = false;
    m_useIndex = false;
    // The start day for stop mode 2, which never stops on the day the restore began.
    m_startDate = QDate::currentDate();
    m_startTime = QDateTime::currentDateTime();
}

void TaskThreadRestore::LoadSettings()
{
    m_config = GetConfig();
    m_useIndex = INDEX_ENABLED;
    m_useLog = LOGGING_ENABLED;
    // SFTP is used when there is no configuration; otherwise the configuration's protocol applies,
    // replaced by the task's own cloud when that is set.
    m_protocol = PROTOCOL_SFTP;
    if (!m_config)
        return;
    m_task = m_config->FindTask(m_taskName);
    QReadLocker locker(&m_config->settingsLock);
    m_protocol = m_config->protocol;
    if (m_task && !m_task->cloud.isEmpty())
        m_protocol = m_task->cloud;
    m_host = m_config->fullHost;
    m_port = m_config->port;
    m_user = m_config->login;
    m_password = m_config->passwd;
    m_pincode = m_config->pincode;
}

void TaskThreadRestore::OpenLog()
{
    m_log = new LogTool(QString(), true, nullptr);
    // The start row's id becomes the parent reference of later rows, through LogRow and the
    // back-end's logRef.
    m_startId = m_log->WriteLog(QStringLiteral("task"), m_module, QStringLiteral("restore"),
                                tr("start restore"), QString(), -3);
}

void TaskThreadRestore::ConnectSignals()
{
    // A receiver on another thread gets the outcome queued: its type must be known by name.
    qRegisterMetaType<RestoreRunOutcome>();
    // deleteLater first; should the deletion come before EndOfTask, the destructor unregisters.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    connect(this, &QThread::finished, this, &TaskThreadRestore::EndOfTask);
    if (m_dialog)
        LinkBySignature(this, SIGNAL(sigRestoreFinished()), m_dialog, SLOT(FinishProgress()));
}

void TaskThreadRestore::RunTask()
{
    // Without a task name or a configuration, the thread is never registered or started, and
    // deleteLater frees it through the event loop of the thread it belongs to.
    if (m_taskName.isEmpty() || !m_config) {
        deleteLater();
        return;
    }
    // Registered before start, so the list holds the thread before run begins; EndOfTask or the
    // destructor removes it.
    m_config->AddRestoreThread(this);
    start(QThread::InheritPriority);
}

void TaskThreadRestore::EndOfTask()
{
    // Called after finished() and again by the destructor.
    if (m_config)
        m_config->RemoveRestoreThread(this);
}

void TaskThreadRestore::RequestStop(CallFrom caller)
{
    Q_UNUSED(caller)
    StopRestore();
}

void TaskThreadRestore::run()
{
    Restore();
    // Emitted on every path, stopped or not, with a copy taken while the object still lives.
    emit sigRunEnded(RunOutcome());
}

void TaskThreadRestore::Restore()
{
    // Without a back-end, only the failed lines for the selection and the end time reach the
    // outcome.
    if (!CreateBackEnd()) {
        m_endTime = QDateTime::currentDateTime();
        if (!m_stopped)
            emit sigRestoreFinished();
        return;
    }
    m_connection->SetCancel(false);
    m_connection->Connect();
    // A stop before the driver: no outcome; the back-end goes with the thread.
    if (m_stop)
        return;
    RestoreSelection();
    CollectOutcome();
    m_endTime = QDateTime::currentDateTime();
    if (m_mailReport)
        SendMail();
}

bool TaskThreadRestore::CreateBackEnd()
{
    {
        QMutexLocker locker(&m_mutex);
        // Created under the lock, so StopRestore sees either null or the complete object.
        m_connection = CreateConnection(m_protocol, m_host, m_port, m_user, m_password, m_pincode);
    }
    // Only this thread sets m_connection: reading it needs no lock.
    Connection *connection = m_connection;
    if (!connection) {
        // Each selected path gets one failed line with this reason, e.g. protocol "ftp" gives
        // "cannot create connection, ftp".
        const QString reason = tr("cannot create connection") + QStringLiteral(", ") + m_protocol;
        for (const QString &path : qAsConst(m_selection))
            m_failedFiles << Util::StampLine(path, reason);
        LogRow(QStringLiteral("task"), QStringLiteral("restore"), reason, tr("error"));
        return false;
    }
    if (m_dialog) {
        LinkBySignature(connection, SIGNAL(sigInitProgress(qlonglong, qlonglong)), m_dialog,
                        SLOT(InitProgress(qlonglong, qlonglong)));
        LinkBySignature(connection, SIGNAL(sigDownloadingFile(QString)), m_dialog,
                        SLOT(DownloadingFile(QString)));
    }
    // The back-end gets the settings this thread loaded, plus the log tool and the start row it
    // writes under.
    connection->restoreThread = this;
    connection->taskName = m_taskName;
    connection->taskModule = m_module;
    connection->restoreTarget = m_restoreDir;
    connection->user = m_user;
    connection->password = m_password;
    connection->host = m_host;
    connection->port = m_port;
    connection->pinCode = m_pincode;
    connection->indexEnabled = m_useIndex;
    connection->logEnabled = m_useLog;
    connection->logTool = m_log;
    connection->logRef = m_startId;
    // Nothing answers the back-end's questions: the creator's answer stands for every file.
    connection->overwriteAnswer = m_overwriteAnswer;
    // A non-zero basedebug turns on the back-end's file log and kit log.
    m_baseDebug = m_config ? m_config->basedebug : 0;
    if (m_baseDebug != 0) {
        connection->SetLogFile(QString());
        connection->EnableKitLog(true);
    }
    return true;
}

void TaskThreadRestore::RestoreSelection()
{
    // The dialog is connected before RestoreFiles, so it hears from the first file.
    if (m_dialog)
        m_connection->ConnectRestoreDialog(m_dialog);
    m_connection->RestoreFiles(m_selection, m_options, true);
    // A stopped restore emits no sigRestoreFinished, so the dialog's FinishProgress is not called.
    if (!m_stopped)
        emit sigRestoreFinished();
}

void TaskThreadRestore::CollectOutcome()
{
    // The count is taken before the lines are cleared; from here, the outcome carries only the
    // count and the capped text, not the restored lines.
    m_restoredFiles = m_connection->restoredLines;
    m_failedFiles = m_connection->failedLines;
    m_keptFiles = m_connection->m_keptFiles;
    m_restoredSize = m_connection->unzippedBytes;
    m_restoredCount = m_restoredFiles.size();
    m_restoredText = CappedRestoredText(m_restoredFiles);
    m_restoredFiles.clear();
    // Freed under the lock, so StopRestore and CheckStopTime never touch a deleted back-end.
    QMutexLocker locker(&m_mutex);
    delete m_connection;
    m_connection = nullptr;
}

RestoreRunOutcome TaskThreadRestore::RunOutcome() const
{
    RestoreRunOutcome outcome;
    outcome.stopped = m_stopped;
    outcome.endTime = m_endTime;
    outcome.restoredCount = m_restoredCount;
    outcome.restoredSize = m_restoredSize;
    outcome.restoredText = m_restoredText;
    outcome.failedFiles = m_failedFiles;
    outcome.keptFiles = m_keptFiles;
    outcome.startId = m_startId;
    return outcome;
}

QString TaskThreadRestore::CappedRestoredText(const QList<QString> &lines)
{
    // Joins the lines with CR-LF; cappedEntries limits how many are taken and uses the given text
    // as its notice.
    return ReportText(ReportText::CrLf)
        .cappedEntries(lines, tr("not show more then 10000 the files"))
        .text();
}

void TaskThreadRestore::StopRestore()
{
    // The whole stop runs under m_mutex, so the back-end cannot be freed between the null checks
    // and SetStop or Cancel.
    QMutexLocker locker(&m_mutex);
    m_stopped = true;
    if (m_connection)
        m_connection->SetStop(true);
    m_stop = true;
    if (m_connection)
        m_connection->Cancel();
}

void TaskThreadRestore::CheckStopTime(const QString &detail)
{
    // Nothing to do without a stop time or once already stopped.
    if (m_stopTime.isEmpty() || m_stopped)
        return;
    const QDateTime now = currentDateTime();
    // Mode 2 never stops on the start day; mode 1 stops on any day once the time is reached.
    if (m_stopMode == 2 && now.date() == m_startDate)
        return;
    if (m_stopMode != 1 && m_stopMode != 2)
        return;
    // Zero-padded "hh:mm" strings compare like times against a stop time in the same form: with
    // stop time "22:30", now "21:05" returns, and "22:30" or later stops.
    if (now.toString(QStringLiteral("hh:mm")) < m_stopTime)
        return;
    {
        QMutexLocker locker(&m_mutex);
        // Unlike StopRestore, this sets only m_stopped and the back-end's stop flag: m_stop stays
        // false and nothing is cancelled.
        m_stopped = true;
        if (m_connection)
            m_connection->SetStop(true);
    }
    LogRow(QStringLiteral("retore"), QStringLiteral("stop"),
           tr("stoptime arrive") + QLatin1Char(' ') + detail, QString());
}

int TaskThreadRestore::LogRow(const QString &catalog, const QString &action, const QString &desc,
                              const QString &state)
{
    // Returns -1 without writing when logging is off or there is no global log tool; each row
    // written hangs under m_startId.
    if (!m_useLog || !SOFT_LOG_TOOL)
        return -1;
    return SOFT_LOG_TOOL->WriteLog(catalog, m_module, action, desc, state, m_startId);
}

QDateTime TaskThreadRestore::currentDateTime() const
{
    // CheckStopTime reads the clock through this member.
    return QDateTime::currentDateTime();
}
