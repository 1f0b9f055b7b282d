/*
 * Implements the configuration object's locked accessors: lookups and bookkeeping over its owned
 * records and borrowed thread lists, stop requests for running tasks, path filtering and event
 * logging. Public methods take settingsLock or taskLock and delegate to unlocked helpers, which
 * callers already holding that lock use directly. No method here holds both locks at once. The
 * constructor sets defaults only, reading the scramble key from the environment.
 */
#include "configxml.h"

#include "backuporigins.h"

#include "enginethread.h"
#include "lastlogrecord.h"
#include "logwriter.h"
#include "siteinfo.h"
#include "systemglobal.h"
#include "taskbilan.h"
#include "util.h"

#include <QFileInfo>
#include <QPointer>
#include <QReadLocker>
#include <QWriteLocker>

namespace {

// The constructor runs during the static initialisation of the engine
// globals, possibly before this file's own constants exist: it reads literals
// and the environment only.
quint8 scrambleKeyFromEnvironment()
{
    // Decimal, or hexadecimal after a 0x or 0X prefix: "0x1F" gives 31 and "200" gives 200. An
    // unset or blank variable, "0", "256", "-5", "0x" or "abc" all fall back to
    // DEFAULT_SCRAMBLE_KEY.
    const QByteArray text = qgetenv("PARVOX_SCRAMBLE_KEY").trimmed();
    if (text.isEmpty())
        return ConfigXML::DEFAULT_SCRAMBLE_KEY;
    bool ok = false;
    const int value
        = text.toLower().startsWith("0x") ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
    return ok && value >= 1 && value <= 255 ? static_cast<quint8>(value)
                                            : ConfigXML::DEFAULT_SCRAMBLE_KEY;
}

} // namespace

// Both locks are non-recursive, so code already holding one must use the unlocked helpers; calling
// a public lookup again can deadlock.
ConfigXML::ConfigXML()
    : settingsLock(QReadWriteLock::NonRecursive)
    , taskLock(QReadWriteLock::NonRecursive)
    , protocol(QStringLiteral("sftp"))
    , port(QStringLiteral("22"))
    , serviceurl(BackupOrigins::current().serviceUrl)
    , scrambleKey(scrambleKeyFromEnvironment())
{
}

ConfigXML::~ConfigXML()
{
    // Logging happens only while CONFIG_INSTANCE is non-null, so tearing down an object when there
    // is no global writes nothing.
    if (CONFIG_INSTANCE)
        LogDevEvent(QStringLiteral("delete"), tr("delete tasks in memory"), QString());
    // Task, site and last-run records are owned and deleted here; pointers to them held elsewhere
    // dangle afterwards.
    qDeleteAll(tasks);
    tasks.clear();
    for (SiteInfo *site : qAsConst(sites))
        delete site;
    sites.clear();
    if (CONFIG_INSTANCE)
        LogDevEvent(QStringLiteral("delete"), tr("delete logs in memory"), QString());
    for (LastLogRecord *record : qAsConst(lastLogs))
        delete record;
    lastLogs.clear();
    // The threads belong to their creators.
    runningTasks.clear();
    restoreThreads.clear();
    deleteThreads.clear();
}

TaskBilan *ConfigXML::findTaskUnlocked(const QString &name) const
{
    // Both sides are lower-cased, so "Backup" finds a task named "BACKUP"; the first match in list
    // order wins.
    const QString wanted = name.toLower();
    for (TaskBilan *task : tasks)
        if (task->name.toLower() == wanted)
            return task;
    return nullptr;
}

TaskBilan *ConfigXML::FindTask(const QString &name) const
{
    QReadLocker locker(&settingsLock);
    return findTaskUnlocked(name);
}

bool ConfigXML::TaskNameExists(const QString &name) const
{
    return FindTask(name) != nullptr;
}

TaskBilan *ConfigXML::findTaskExactUnlocked(const QString &name) const
{
    // Case-sensitive: "Backup" does not find "BACKUP".
    for (TaskBilan *task : tasks)
        if (task->name == name)
            return task;
    return nullptr;
}

SiteInfo *ConfigXML::findSiteUnlocked(const QString &name) const
{
    for (SiteInfo *site : sites)
        if (site->name == name)
            return site;
    return nullptr;
}

LastLogRecord *ConfigXML::findLastLogUnlocked(const QString &name) const
{
    for (LastLogRecord *record : lastLogs)
        if (record->nom == name)
            return record;
    return nullptr;
}

SiteInfo *ConfigXML::FindSite(const QString &name) const
{
    QReadLocker locker(&settingsLock);
    return findSiteUnlocked(name);
}

LastLogRecord *ConfigXML::FindLastLog(const QString &name) const
{
    QReadLocker locker(&settingsLock);
    return findLastLogUnlocked(name);
}

bool ConfigXML::CopyLastLog(const QString &name, LastLogRecord &record) const
{
    QReadLocker locker(&settingsLock);
    const LastLogRecord *found = findLastLogUnlocked(name);
    if (!found)
        return false;
    record = *found;
    return true;
}

EngineThread *ConfigXML::findThreadIn(const QList<EngineThread *> &threads, const QString &name)
{
    // Matches ignoring case; the first thread in list order wins.
    for (EngineThread *thread : threads)
        if (thread->TaskName().compare(name, Qt::CaseInsensitive) == 0)
            return thread;
    return nullptr;
}

EngineThread *ConfigXML::findRunningTaskUnlocked(const QString &name) const
{
    return findThreadIn(runningTasks, name);
}

EngineThread *ConfigXML::FindRunningTask(const QString &name) const
{
    QReadLocker locker(&taskLock);
    return findRunningTaskUnlocked(name);
}

EngineThread *ConfigXML::FindRestoreThread(const QString &name) const
{
    QReadLocker locker(&taskLock);
    return findThreadIn(restoreThreads, name);
}

EngineThread *ConfigXML::FindDeleteThread(const QString &name) const
{
    QReadLocker locker(&taskLock);
    return findThreadIn(deleteThreads, name);
}

int ConfigXML::TaskCount() const
{
    QReadLocker locker(&settingsLock);
    return tasks.size();
}

int ConfigXML::RunningTaskCount() const
{
    QReadLocker locker(&taskLock);
    return runningTasks.size();
}

void ConfigXML::AddRunningTask(EngineThread *thread)
{
    QWriteLocker locker(&taskLock);
    runningTasks.append(thread);
}

bool ConfigXML::RemoveRunningTask(const QString &name)
{
    QWriteLocker locker(&taskLock);
    // Looks up by name first, then removes that pointer's first occurrence; a thread added twice
    // keeps one entry.
    EngineThread *thread = findRunningTaskUnlocked(name);
    return thread && runningTasks.removeOne(thread);
}

void ConfigXML::AddRestoreThread(EngineThread *thread)
{
    QWriteLocker locker(&taskLock);
    restoreThreads.append(thread);
}

bool ConfigXML::RemoveRestoreThread(EngineThread *thread)
{
    QWriteLocker locker(&taskLock);
    return restoreThreads.removeOne(thread);
}

void ConfigXML::AddDeleteThread(EngineThread *thread)
{
    QWriteLocker locker(&taskLock);
    deleteThreads.append(thread);
}

bool ConfigXML::RemoveDeleteThread(EngineThread *thread)
{
    QWriteLocker locker(&taskLock);
    return deleteThreads.removeOne(thread);
}

bool ConfigXML::StopAllRunningTasks()
{
    // Work on a copy: a stopped thread takes itself off the list later, on
    // the owner's thread, and the task lookups take the other lock.
    QList<QPointer<EngineThread>> threads;
    {
        QReadLocker locker(&taskLock);
        for (EngineThread *thread : qAsConst(runningTasks))
            if (!threads.contains(thread))
                threads.append(thread);
    }
    for (const QPointer<EngineThread> &thread : qAsConst(threads)) {
        // The QPointer becomes null once the thread object is destroyed after the lock was
        // released, so that thread is skipped.
        if (!thread)
            continue;
        const QString name = thread->TaskName();
        // A task that no longer exists leaves runstate at 0, so its thread is not asked to stop.
        int runstate = 0;
        {
            // The record may be replaced once the lock is let go: copy its state.
            QReadLocker locker(&settingsLock);
            if (const TaskBilan *task = findTaskUnlocked(name))
                runstate = task->runstate;
        }
        if (runstate == 1)
            thread->RequestStop(FROM_CONFIG);
    }
    return true;
}

QStringList ConfigXML::RemoteTaskFolders(bool sorted) const
{
    QStringList folders;
    {
        QReadLocker locker(&settingsLock);
        folders = remoteTaskFolders;
    }
    // The log folder is added to the copy outside the lock; the stored list never gains it.
    if (!folders.contains(LOG_DIR_NAME))
        folders.append(LOG_DIR_NAME);
    if (sorted)
        folders.sort(Qt::CaseSensitive);
    return folders;
}

void ConfigXML::SetRemoteTaskFolders(const QStringList &folders)
{
    QWriteLocker locker(&settingsLock);
    remoteTaskFolders = folders;
}

QStringList ConfigXML::RemovePathsContaining(const QStringList &list, const QString &path)
{
    // This checks the real file system, so a missing path or a plain file leaves the list
    // unchanged.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return list;
    // "/home/bob" and "/home/bob/" both name the folder; "/home/bobby" lies beside it.
    QString folder = path;
    // Trailing slashes are trimmed, but a lone "/" is kept. Its prefix is then "/" itself, which
    // removes every absolute entry.
    while (folder.length() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');

    QStringList kept;
    for (const QString &entry : list) {
        QString bare = entry;
        // Entries are trimmed the same way for the equality test, so "/srv/x//" matches folder
        // "/srv/x". The prefix test uses the untrimmed entry.
        while (bare.length() > 1 && bare.endsWith(QLatin1Char('/')))
            bare.chop(1);
        if (bare == folder || entry.startsWith(prefix))
            continue;
        kept.append(entry);
    }
    return kept;
}

int ConfigXML::writeSoftLog(const QString &catalog, const QString &action,
                            const QString &description, const QString &state)
{
    // Without SOFT_LOG_TOOL no row is written and 0 is returned; with it, runRef ties the row to
    // the current run reference.
    if (!SOFT_LOG_TOOL)
        return 0;
    return SOFT_LOG_TOOL->WriteLog(catalog, QStringLiteral("soft"), action, description, state,
                                   runRef);
}

int ConfigXML::LogAppEvent(const QString &action, const QString &description, const QString &state)
{
    const int row = writeSoftLog(QStringLiteral("app"), action, description, state);
    Util::WriteTrace(description + QLatin1Char(' ') + state, true);
    return row;
}

int ConfigXML::LogDevEvent(const QString &action, const QString &description, const QString &state)
{
    return writeSoftLog(QStringLiteral("dev"), action, description, state);
}
