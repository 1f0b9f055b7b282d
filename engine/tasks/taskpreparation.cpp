// The steps around a run's main work: log, commands, back-end, connection,
// destination folders, sources, index update, remote task folders, mail.
#include "taskbase.h"

#include "engine/cloud/connection.h"
#include "engine/cloud/connectionfactory.h"
#include "engine/common/configxml.h"
#include "engine/common/databaselocks.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/databasefile.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"
#include "platform/os/programlauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

namespace {

/** Result code of a task command that was started (it runs on its own). */
const int COMMAND_STARTED = 42;

/** What CollectSourcesS reads of the task record, copied under the settings lock. */
struct SourceSettings
{
    // With no task these defaults stay: no excludes, no candidates, links followed and excluding
    // on.
    QStringList excludes;
    QStringList candidates;
    int linkfile = 1;
    int exclude = 1;
    QStringList extlist;
};

// The caller must hold the settings lock. A set home folder wins over the documents folder. The
// application entries are used only when neither is set. Empty entries, such as unset application
// paths, are removed afterwards.
SourceSettings readSourceSettings(const TaskBilan &task)
{
    SourceSettings settings;
    settings.excludes = task.excludes;
    // Includes inside the home or documents folder are covered by it.
    if (!task.myhome.isEmpty())
        settings.candidates
            = QStringList{task.myhome} + TaskBase::RemoveContaining(task.includes, task.myhome);
    else if (!task.mydoc.isEmpty())
        settings.candidates
            = QStringList{task.mydoc} + TaskBase::RemoveContaining(task.includes, task.mydoc);
    else
        settings.candidates = task.includes + QStringList{task.outlook, task.thunder, task.express,
                                                          task.ie,      task.chrome,  task.firefox};
    settings.candidates.removeAll(QString());
    settings.linkfile = task.linkfile;
    settings.exclude = task.exclude;
    settings.extlist = task.extlist;
    return settings;
}

bool existsAsFolderOrFile(const QFileInfo &info)
{
    // QFileInfo follows symbolic links here, so a link whose target is gone counts as missing.
    return info.isDir() || info.isFile();
}

} // namespace

// --- Log ------------------------------------------------------------------------

void TaskBase::InitLog()
{
    Trace(QStringLiteral("begin"), QStringLiteral("InitLog"));
    // The log file is rotated only without a config or with at most one running task.
    if (!m_config || m_config->RunningTaskCount() <= 1)
        RotateLogFile();
    // The previous log tool is released before a new one takes its place.
    ReleaseLogTool();
    auto *log = new LogTool(QString(), true, nullptr);
    // Run mode 2 gives "auto run, mode 2"; mode 0 gives "manual run".
    m_runModeText = m_runMode != 0
        ? tr("auto run") + QStringLiteral(", mode ") + QString::number(m_runMode)
        : tr("manual run");
    const int startId = log->WriteLog(QStringLiteral("thread"), m_module, QStringLiteral("start"),
                                      m_runModeText, QString(), 0);
    {
        // A stop from another thread writes its row through the run's log.
        QMutexLocker locker(&m_stopMutex);
        // The log and its start id are set together under m_stopMutex.
        m_log = log;
        m_startId = startId;
    }
    // A start id of 0 or less is only traced; the run goes on.
    if (m_startId <= 0)
        Util::WriteTrace(tr("cannot get start id of m_task"), true);
    // The start note can be written only once the new log exists.
    if (!m_startNote.isEmpty())
        LogTask(QStringLiteral("start"), m_startNote, QString());
    Trace(QStringLiteral("end"), QStringLiteral("InitLog"));
}

// --- Task commands --------------------------------------------------------------

void TaskBase::RunTaskCommand(const QString &command)
{
    const QString line = command.trimmed();
    // Blank or whitespace-only commands are ignored without a log row.
    if (line.isEmpty())
        return;
    const QString text = tr("execute script") + QLatin1Char(' ') + line;
    UpdateUI(text);
    LogTask(QStringLiteral("exec"), text, QString());
    // The command is the user's own shell line: it goes to the shell as written.
    const bool started = ProgramLauncher::current().startDetached(QStringLiteral("/bin/sh"),
                                                                  {QStringLiteral("-c"), line});
    LogTask(QStringLiteral("exec"),
            tr("result = ") + QString::number(started ? COMMAND_STARTED : 0), QString());
    PauseAfterCommand();
}

void TaskBase::WaitUnlessStopped(unsigned milliseconds)
{
    Util::WaitUnless(qint64(milliseconds), m_stop);
}

// --- Back-end -------------------------------------------------------------------

Connection *TaskBase::CreateTaskConnection(bool relayUi)
{
    // Returns null when the factory gives no connection. With relayUi, the back-end's UI updates
    // reach this object's signal through a queued connection, so they cross threads safely.
    Connection *connection
        = CreateConnection(m_protocol, m_host, m_port, m_user, m_password, m_pincode);
    if (!connection)
        return nullptr;
    ConfigureConnection(connection);
    if (relayUi)
        connect(connection, &Connection::sigUpdateUI, this, &TaskBase::sigUpdateUI,
                Qt::QueuedConnection);
    return connection;
}

// Copies the run's state onto the back-end. stopFlag takes the stop flag's value at this moment.
// destPath and localRoot both get the destination folder.
void TaskBase::ConfigureConnection(Connection *connection)
{
    if (!connection)
        return;
    connection->ownerTask = this;
    connection->taskName = m_taskName;
    connection->taskModule = m_module;
    connection->logName = m_runId;
    connection->taskFlag = m_remote != 0;
    connection->keyLength = m_bits;
    connection->logTool = m_log;
    connection->transferKind = m_uiWord;
    connection->statusRow = m_row;
    connection->logRef = m_startId;
    connection->stopFlag = m_stop.load();
    connection->indexEnabled = m_useIndex;
    connection->logEnabled = m_useLog;
    connection->destPath = m_destPath;
    connection->localRoot = m_destPath;
    connection->rootPath = m_rootPath;
    connection->workPath = m_workPath;
    connection->checkAfterZip = 1;
    if (m_task) {
        {
            QMutexLocker locker(&m_stopMutex);
            // intel_suspend is read under m_stopMutex, while the other task fields are read under
            // the settings read lock.
            connection->intelSuspend = m_task->intel_suspend;
        }
        int maxspeed = 0;
        {
            QReadLocker locker(&m_config->settingsLock);
            connection->withHidden = m_task->hidefile != 0 ? 1 : 0;
            connection->withSystem = m_task->systemfile != 0 ? 1 : 0;
            connection->followLinks = m_task->linkfile;
            maxspeed = m_task->maxspeed;
        }
        // The bandwidth limit is applied after the settings lock is released.
        connection->SetBandwidthLimit(maxspeed);
    }
    // In debug mode the back-end gets a log file with an empty name and its kit log is turned on.
    if (m_baseDebug != 0) {
        connection->SetLogFile(QString());
        connection->EnableKitLog(true);
    }
}

// --- Connection -----------------------------------------------------------------

bool TaskBase::ConnectIfRemote()
{
    // Local tasks count as connected without any link.
    if (m_remote == 0)
        return true;
    if (ConnectRemote())
        return true;
    LogDebug(QStringLiteral("connect"), tr("connect cloud"), tr("error"));
    return false;
}

bool TaskBase::ConnectRemote()
{
    LogDev(QStringLiteral("connect"), tr("init remote connection"), QString());
    UpdateUI(tr("init remote connection"));
    // A null back-end counts as a failed connection; its error text is logged only when it exists.
    const bool connected = sftp_obj
        && sftp_obj->Reconnect(QStringLiteral("thread connect"), 3, ConnectPauseSeconds());
    if (connected) {
        LogDev(QStringLiteral("server"), sftp_obj->GetConnectionInfo(), QString());
        return true;
    }
    LogDebug(QStringLiteral("connect"),
             tr("cannot create connection") + QStringLiteral(", ") + tr("stop running"), QString());
    LogDev(QStringLiteral("server"), sftp_obj ? sftp_obj->GetLastErrorText() : QString(),
           QString());
    return false;
}

// --- Destination folders ----------------------------------------------------------

bool TaskBase::CreateRemoteRoots()
{
    // A stop returns false before anything is created.
    if (m_stop.load())
        return false;
    // Both folders are tried even when the first fails, so each failure gets its own row. The
    // result is true only if both succeed.
    const bool destCreated = sftp_obj && sftp_obj->CreateDestPath();
    if (!destCreated)
        LogDebug(QStringLiteral("destpath"), tr("create") + QLatin1Char(' ') + m_destPath,
                 tr("error"));
    const bool rootCreated = sftp_obj && sftp_obj->CreateRootPath();
    if (!rootCreated)
        LogDebug(QStringLiteral("rootpath"), tr("create") + QLatin1Char(' ') + m_rootPath,
                 tr("error"));
    return destCreated && rootCreated;
}

bool TaskBase::CheckLocalDestination()
{
    if (m_stop.load())
        return false;
    // An empty or relative destination would put the task folder wherever the
    // program happens to run.
    if (m_destPath.isEmpty() || QDir::isRelativePath(m_destPath)) {
        LogDebug(QStringLiteral("destpath"), m_destPath + QLatin1Char(' ') + tr("not exist"),
                 QString());
        RefuseDestination(m_destPath.isEmpty() ? tr("no destination folder")
                                               : tr("destination is not an absolute path"));
        return false;
    }
    // A failed mkpath is logged as an error, and the existence check after it then refuses the
    // path.
    if (!QDir(m_destPath).exists()) {
        const bool created = QDir().mkpath(m_destPath);
        LogTask(QStringLiteral("destpath"), tr("create") + QLatin1Char(' ') + m_destPath,
                created ? tr("success") : tr("error"));
    }
    if (!QDir(m_destPath).exists()) {
        LogDebug(QStringLiteral("destpath"), m_destPath + QLatin1Char(' ') + tr("not exist"),
                 QString());
        // The refusal reason separates a path that exists but is not a folder from one that does
        // not exist at all.
        RefuseDestination(QFileInfo::exists(m_destPath) ? tr("destination is not a folder")
                                                        : tr("destination not exist"));
        return false;
    }
    return true;
}

// With no destination the reason alone is stamped; otherwise the folder is stamped with the
// reason.
void TaskBase::RefuseDestination(const QString &reason)
{
    // The run's error: its result and its summary say which folder and why.
    m_errors << (m_destPath.isEmpty() ? Util::StampLine(reason, QString(), currentDateTime())
                                      : Util::StampLine(m_destPath, reason, currentDateTime()));
}

// --- Sources ------------------------------------------------------------------------

void TaskBase::CollectSourcesS()
{
    // Without a task the defaults leave no candidates, so m_sources ends up empty.
    SourceSettings settings;
    if (m_task) {
        QReadLocker locker(&m_config->settingsLock);
        settings = readSourceSettings(*m_task);
    }

    m_excludeDirs.clear();
    m_excludeFiles.clear();
    // Excludes that are neither a folder nor a file are dropped. File excludes are kept as
    // absolute paths.
    for (const QString &entry : qAsConst(settings.excludes)) {
        const QFileInfo info(entry);
        if (info.isDir())
            m_excludeDirs << entry;
        else if (info.isFile())
            m_excludeFiles << Util::JoinPath(info.absolutePath(), info.fileName());
    }

    const QDateTime now = currentDateTime();
    QStringList sources;
    for (const QString &candidate : qAsConst(settings.candidates)) {
        const QFileInfo info(candidate);
        // Missing candidates and ignored links both go into the two missing lists with the same
        // "not exist" text.
        if (!existsAsFolderOrFile(info)) {
            m_missingSources << Util::StampLine(candidate, tr("not exist"), now);
            m_missingSourcePaths << candidate;
            LogDebug(QStringLiteral("exist"), candidate + QLatin1Char(' ') + tr("not exist"),
                     tr("warning"));
        } else if (info.isSymLink() && settings.linkfile == 0) {
            m_missingSources << Util::StampLine(candidate, tr("not exist"), now);
            m_missingSourcePaths << candidate;
            LogDebug(QStringLiteral("collect"), tr("ignore the link file : ") + candidate,
                     QString());
        } else {
            sources << candidate;
            // Locked files there cannot be copied through the raw-disk driver.
            if (m_rawRead && GetDriveKind(candidate))
                LogTask(QStringLiteral("raw"),
                        tr("network path cannot be hot read") + QStringLiteral(" : ") + candidate,
                        QString());
        }
    }
    // The source list is replaced as a whole on each call.
    m_sources = sources;

    m_exclude = settings.exclude != 0;
    m_extList = settings.extlist;
    m_extMap.clear();
    // Keys drop the first two characters of the lower-cased entry: "*.JPG" maps key "jpg" to
    // "*.jpg". On duplicate keys QMap::insert keeps the last entry.
    for (const QString &entry : qAsConst(m_extList)) {
        const QString lower = entry.toLower();
        m_extMap.insert(lower.mid(2), lower);
    }
}

// Matches any case-sensitive substring, not a path prefix. With "/home/a", the entry "/home/ab/x"
// is removed too. An empty text removes every entry.
QStringList TaskBase::RemoveContaining(const QStringList &list, const QString &text)
{
    QStringList kept;
    for (const QString &entry : list)
        if (!entry.contains(text, Qt::CaseSensitive))
            kept << entry;
    return kept;
}

// --- Index update -------------------------------------------------------------------

void TaskBase::RunIndexUpdate()
{
    {
        // The note is set before the stop check, so a stopped run still shows it.
        QMutexLocker locker(&m_stopMutex);
        m_note = tr("Update Index");
    }
    if (m_stop.load())
        return;
    ReleaseServerIndex();
    m_serverindex = new IndexTool(QString());
    m_serverindex->connection = sftp_obj;

    // The copy's name carries the current time to the second. An existing file of that name is
    // removed first; if removal fails, the copy is skipped but the update goes on.
    const QString copyName = Util::DataDir() + QLatin1Char('/') + INDEX_DB_NAME + QLatin1Char('_')
        + currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hhmmss"));
    if (!QFileInfo::exists(copyName) || QFile::remove(copyName)) {
        Util::WriteTrace(tr("Locking index"), true);
        {
            // The copy runs under the index write lock, so no one writes the index during it.
            QWriteLocker locker(&INDEX_DB_LOCK);
            Util::WriteTrace(tr("Copying index"), true);
            // Rows may still wait in the index's write-ahead log: SQLite copies them too.
            DatabaseFile(INDEX_DB_PATH).CopyTo(copyName);
        }
        Util::WriteTrace(tr("Unlock index"), true);
    }

    Util::WriteTrace(tr("Updating index"), true);
    // The module's rows are deleted first. On failure nothing else runs and m_indexChanges keeps
    // its earlier value.
    const bool deleted = m_serverindex->DeleteModule(m_module);
    LogTask(QStringLiteral("index"), QStringLiteral("delete index : ") + m_module,
            deleted ? tr("success") : tr("error"));
    if (!deleted)
        return;

    m_indexChanges = 0;
    if (sftp_obj) {
        // The back-end adds the rows it inserts to its running count.
        const int before = sftp_obj->indexedCount;
        sftp_obj->UpdateIndexS(m_module, m_rootPath, m_serverindex, true);
        m_indexChanges = sftp_obj->indexedCount - before;
    }
    Util::WriteTrace(tr("Updated index = %1 files").arg(m_indexChanges.load()), true);

    // Success is logged only while the connection holds and no stop came.
    const bool updated = CheckConnection() && !m_stop.load();
    LogTask(QStringLiteral("index"), tr("Update Index") + QStringLiteral(" : ") + m_module,
            updated ? tr("success") : tr("error"));
    LogTask(QStringLiteral("index"),
            QString::number(m_indexChanges.load()) + QLatin1Char(' ')
                + tr("index files were changed"),
            QString());
}

// --- Remote task folders ---------------------------------------------------------

void TaskBase::ListRemoteTaskDirs()
{
    // Does nothing for local tasks or without a back-end.
    if (m_remote == 0 || !sftp_obj)
        return;
    const QStringList folders = sftp_obj->ListSubDirs(ACCOUNT_DIR);
    // A listing that failed with the link looks empty: the known list stays then.
    if (!sftp_obj->IsConnected())
        return;
    m_config->SetRemoteTaskFolders(folders);
}

// --- Mail ------------------------------------------------------------------------------

void TaskBase::CheckMail()
{
    Trace(QStringLiteral("begin"), QStringLiteral("CheckMail"));
    // Nothing happens without m_mail. A normal run always mails. An intelligent run without a task
    // does nothing.
    if (m_mail) {
        UpdateUI(tr("sending mail"));
        if (!m_intelMode) {
            SendMail();
        } else if (m_task) {
            QDate saveDate;
            int saves = 0;
            int files = 0;
            QTime windowEnd;
            int windowMinutes = 0;
            {
                QReadLocker locker(&m_config->settingsLock);
                saveDate = m_task->continueday;
                saves = m_task->continueexectimes;
                files = m_task->continuefiles.size();
                windowEnd = m_task->intel_au;
                windowMinutes = m_task->intel_min;
            }
            // The mail log row is written only when MAIL_LOG_TOOL is a LogTool.
            if (LogTool *mailing = dynamic_cast<LogTool *>(MAIL_LOG_TOOL))
                mailing->InsertOrReplace(m_module, saveDate, saves, files, 0);
            const QDateTime now = currentDateTime();
            // With the window ending at 18:00 and now at 17:40, minutesLeft is 20; a window of 30
            // minutes then sends the mail. Past the window end the value is negative, so the mail
            // is sent too. The division truncates: 59 seconds give 0.
            const qint64 minutesLeft
                = now.secsTo(QDateTime(now.date(), windowEnd, now.timeSpec())) / 60;
            // No further intelligent run fits into today's window: this run reports.
            if (minutesLeft < windowMinutes) {
                LogDev(QStringLiteral("mail"),
                       tr("time to send mail for intel mode") + QStringLiteral(" - ") + m_module,
                       QString());
                SendMail();
            }
        }
    }
    Trace(QStringLiteral("end"), QStringLiteral("CheckMail"));
}
