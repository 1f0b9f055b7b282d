/*
 * Drives the engine from tests through its global configuration. It writes a configuration file
 * from setups, loads it, starts tasks and waits for them, tears the engine down, and reruns the
 * program with a private data folder. WriteConfiguration fills GetConfig()'s settings and, for the
 * save only, its task list, then empties that list so LoadEngine reads the tasks back from the
 * file. RunTask and RunStoppedTask need LoadEngine first. They poll the configuration for the
 * running task while turning the event loop. UnloadEngineAndTasks undoes what a load leaves in
 * that shared configuration.
 */
#include "engineloader.h"

#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/system/enginestartup.h"
#include "engine/tasks/taskthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWriteLocker>

namespace enginerun {

namespace {

TaskBilan *newTask(const RemoteTaskSetup &setup)
{
    auto *task = new TaskBilan;
    task->name = setup.taskName;
    // Without a destination the task is remote. With one it becomes a "cool" task writing into
    // localdir.
    task->remote = setup.localDestination.isEmpty() ? 1 : 0;
    if (!setup.localDestination.isEmpty()) {
        task->cloud = QStringLiteral("cool");
        task->localdir = setup.localDestination;
    }
    task->savetype = SAVECONTENT_FILE;
    task->includes = setup.sources;
    task->version = setup.versionsKept;
    task->syncdays = setup.syncDays;
    task->bits = 256;
    task->bloc = setup.blockMode ? 1 : 0;
    return task;
}

} // namespace

bool WriteConfiguration(const RemoteTaskSetup &setup)
{
    return WriteConfiguration(QList<RemoteTaskSetup>{setup});
}

bool WriteConfiguration(const QList<RemoteTaskSetup> &tasks)
{
    // An empty list writes nothing and reports failure.
    if (tasks.isEmpty())
        return false;
    // Only the first setup's server, account, folders and switches are used; every setup
    // contributes its own task.
    const RemoteTaskSetup &setup = tasks.first();
    ConfigXML &config = *GetConfig();
    config.protocol = QStringLiteral("sftp");
    config.server = setup.host;
    config.port = QString::number(setup.port);
    config.login = setup.user;
    config.passwd = setup.password;
    config.pincode = setup.pinCode;
    config.knownhosts = setup.knownHosts;
    config.hostkeypin.clear();
    config.reconnectsecs = 1;
    config.debug = 1;
    config.mail = 0;
    config.index = setup.index ? 1 : 0;
    // The load keeps only folders that exist.
    QDir().mkpath(setup.workFolder);
    QDir().mkpath(setup.signatureFolder);
    config.workpath = setup.workFolder;
    config.configpath = setup.signatureFolder;
    config.recycle = setup.recycle ? 1 : 0;
    config.bloc = setup.blockMode ? 1 : 0;
    if (!setup.serviceUrl.isEmpty())
        config.serviceurl = setup.serviceUrl;

    QWriteLocker locker(&config.settingsLock);
    // The new tasks are owned by the list until deleted below; the list ends empty whether or not
    // the save worked.
    for (const RemoteTaskSetup &task : tasks)
        config.tasks.append(newTask(task));
    locker.unlock();
    // SaveConfig is not attempted when the data folder cannot be made.
    const bool saved = Util::EnsureDataDir() && config.SaveConfig(Util::ConfigFilePath(), false);
    // The engine reads its tasks back from the file, as at start-up.
    locker.relock();
    qDeleteAll(config.tasks);
    config.tasks.clear();
    return saved;
}

bool LoadEngine(const QString &configPath, QString *error)
{
    ConfigXML *config = GetConfig();
    // On failure, error is written only when the caller passed a pointer for it.
    if (!config->LoadConfig(configPath, true)) {
        if (error)
            *error = QStringLiteral("cannot read the configuration file %1").arg(configPath);
        return false;
    }
    // A missing last-log file is normal on a fresh data folder and is not an error.
    if (QFileInfo::exists(Util::LastLogPath()))
        config->LoadLastLog(Util::LastLogPath());
    InitApplication(true);
    return true;
}

namespace {

bool waitForRunEnd(const QString &name, int timeoutMs)
{
    const ConfigXML *config = GetConfig();
    QDeadlineTimer deadline(timeoutMs);
    // False at once when StartTask registered no run, for example for an unknown task name.
    if (!config->FindRunningTask(name))
        return false;
    while (config->FindRunningTask(name)) {
        if (deadline.hasExpired())
            return false;
        // Lets the engine's queued events run for up to 50 ms; the short sleep keeps the loop from
        // spinning when there is nothing to do.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    // FinishTask has run; its deleteLater comes next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

} // namespace

bool RunTask(const QString &name, int timeoutMs)
{
    TaskThread::StartTask(name, 0, QString(), 0);
    return waitForRunEnd(name, timeoutMs);
}

bool RunStoppedTask(const QString &name, int timeoutMs)
{
    TaskThread::StartTask(name, 0, QString(), 0);
    // The stop is asked for right after the start, so the run ends as a stopped one rather than a
    // complete one.
    TaskThread::StopTaskByName(name, FROM_CALLER);
    return waitForRunEnd(name, timeoutMs);
}

void UnloadEngine()
{
    FreeApplication(false);
}

void EmptyDataFolder()
{
    const QDir data(Util::DataDir());
    // Only plain files are removed; subfolders of the data folder stay.
    for (const QString &name : data.entryList(QDir::Files))
        QFile::remove(data.filePath(name));
}

void UnloadEngineAndTasks(const QString &taskName)
{
    UnloadEngine();
    // Reset so the next test in the same process starts with logging and indexing off.
    LOGGING_ENABLED = false;
    INDEX_ENABLED = false;
    ConfigXML &config = *GetConfig();
    {
        QWriteLocker locker(&config.settingsLock);
        qDeleteAll(config.tasks);
        config.tasks.clear();
    }
    config.RemoveLastLog(taskName);
}

int RerunWithPrivateDataFolder(int argc, char *argv[], const char *mark, bool keepGivenDataFolder)
{
    // Returns -1 in the child, which has mark set, or when a non-empty XDG_DATA_HOME is to be
    // kept.
    if (qEnvironmentVariableIsSet(mark)
        || (keepGivenDataFolder && !qEnvironmentVariableIsEmpty("XDG_DATA_HOME")))
        return -1;
    // The temporary folder lives until this function returns, which is after the child has
    // finished.
    QTemporaryDir data;
    if (!data.isValid())
        return 2;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    environment.insert(QString::fromLatin1(mark), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    // The child's output and errors go straight to this process's own streams.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    child.start(QString::fromLocal8Bit(argv[0]), arguments);
    // Waits with no time limit; false here also covers a child that never started.
    if (!child.waitForFinished(-1))
        return 2;
    // A crashed child gives 2, like the other failures here.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 2;
}

} // namespace enginerun
