// Editing of tasks, sites and last-run records, the analysed sums, the
// status texts and the expansion of a task's sources. Every change takes
// settingsLock for writing and every lookup for reading; a locked function
// never calls another locked one.

#include "configxml.h"

#include "engineconstants.h"
#include "enginethread.h"
#include "lastlogfile.h"
#include "lastlogrecord.h"
#include "siteinfo.h"
#include "taskbilan.h"
#include "taskschedule.h"
#include "util.h"

#include <QFileInfo>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// Caps the numbered suffixes makeUniqueTaskNameUnlocked tries: once "name(1)" through "name(999)"
// are all taken, it gives up and returns the fixed fallback name.
constexpr int MAX_NAME_VARIANTS = 999;

/** The options, destination, content and schedule a created task takes from
 *  its source; not its run history, counters or restore settings. */
void copyTaskSettings(const TaskBilan &source, TaskBilan &target)
{
    // Only the settings are copied. The name, savemode, bits and creation date and time are set by
    // createTaskUnlocked, and a target being edited keeps its own run history and counters.
    target.remote = source.remote;
    target.sitename = source.sitename;
    target.cloud = source.cloud;
    target.bucket = source.bucket;
    target.host = source.host;
    target.port = source.port;
    target.destpath = source.destpath;
    target.user = source.user;
    target.passwd = source.passwd;
    target.pincode = source.pincode;
    target.savecontent = source.savecontent;
    target.file = source.file;
    target.direct = source.direct;
    target.sql = source.sql;
    target.vm = source.vm;
    target.myhome = source.myhome;
    target.mydoc = source.mydoc;
    target.outlook = source.outlook;
    target.thunder = source.thunder;
    target.express = source.express;
    target.firefox = source.firefox;
    target.chrome = source.chrome;
    target.ie = source.ie;
    target.hidefile = source.hidefile;
    target.systemfile = source.systemfile;
    target.savetype = source.savetype;
    target.usedocker = source.usedocker;
    target.containerID = source.containerID;
    target.dbhost = source.dbhost;
    target.dbport = source.dbport;
    target.dbusername = source.dbusername;
    target.dbpassword = source.dbpassword;
    target.includes = source.includes;
    target.excludes = source.excludes;
    target.localdir = source.localdir;
    target.exclude = source.exclude;
    target.extlist = source.extlist;
    target.execmode = source.execmode;
    target.intel_min = source.intel_min;
    target.intel_du = source.intel_du;
    target.intel_au = source.intel_au;
    target.intel_once = source.intel_once;
    target.intel_idle = source.intel_idle;
    target.intel_cpu = source.intel_cpu;
    target.timetype = source.timetype;
    target.time = source.time;
    target.compensation = source.compensation;
    // The weekday, monthday and month flags are plain arrays, which cannot be assigned with '=',
    // so they are copied element by element.
    std::copy(std::begin(source.weekday), std::end(source.weekday), std::begin(target.weekday));
    std::copy(std::begin(source.monthday), std::end(source.monthday), std::begin(target.monthday));
    std::copy(std::begin(source.month), std::end(source.month), std::begin(target.month));
    target.rundate = source.rundate;
    target.startup = source.startup;
    target.shutdown = source.shutdown;
    target.stoptime = source.stoptime;
    target.beforescript = source.beforescript;
    target.afterscript = source.afterscript;
    target.version = source.version;
    target.weeksubday = source.weeksubday;
    target.fullsave = source.fullsave;
    target.archive = source.archive;
    target.bloc = source.bloc;
    target.syncdays = source.syncdays;
    target.maxspeed = source.maxspeed;
    target.linkfile = source.linkfile;
}

} // namespace

// --- Names ---------------------------------------------------------------------

QString ConfigXML::MakeUniqueTaskName(const QString &name) const
{
    // A read lock is enough because nothing changes. The unlocked helper takes no lock itself, so
    // it must always run under settingsLock.
    QReadLocker locker(&settingsLock);
    return makeUniqueTaskNameUnlocked(name);
}

// Returns the name unchanged when no task is found under it. Otherwise it returns the first free
// "name(n)". For example, with "Docs" and "Docs(1)" taken, it returns "Docs(2)". The caller must
// hold settingsLock.
QString ConfigXML::makeUniqueTaskNameUnlocked(const QString &name) const
{
    if (!findTaskUnlocked(name))
        return name;
    for (int n = 1; n <= MAX_NAME_VARIANTS; ++n) {
        const QString candidate = name + QLatin1Char('(') + QString::number(n) + QLatin1Char(')');
        if (!findTaskUnlocked(candidate))
            return candidate;
    }
    // Reached only after all 999 variants are taken. This fallback is not itself checked for
    // uniqueness.
    return QStringLiteral("ErrorName");
}

// Names come in list order, with no filter, so restore-only tasks are listed too.
QStringList ConfigXML::TaskNames() const
{
    QReadLocker locker(&settingsLock);
    QStringList names;
    for (const TaskBilan *task : tasks)
        names << task->name;
    return names;
}

// Keeps only tasks whose savemode is SAVETYPE_LOCAL. The case-sensitive sort puts upper-case
// initials first, so "Zeta" comes before "alpha".
QStringList ConfigXML::LocalTaskNames(bool sorted) const
{
    QReadLocker locker(&settingsLock);
    QStringList names;
    for (const TaskBilan *task : tasks)
        if (task->savemode == SAVETYPE_LOCAL)
            names << task->name;
    if (sorted)
        names.sort(Qt::CaseSensitive);
    return names;
}

QStringList ConfigXML::RemoteTaskNames(bool sorted) const
{
    QReadLocker locker(&settingsLock);
    QStringList names;
    for (const TaskBilan *task : tasks)
        if (task->savemode == SAVETYPE_REMOTE)
            names << task->name;
    if (sorted)
        names.sort(Qt::CaseSensitive);
    return names;
}

// --- Tasks ---------------------------------------------------------------------

bool ConfigXML::CreateTask(TaskBilan &source, bool isNew, QString &name, const QString &savemode,
                           int bits, const QString &localdir)
{
    // Passes the current date and time to the overload that takes them explicitly.
    return CreateTask(source, isNew, name, savemode, bits, localdir, QDateTime::currentDateTime());
}

bool ConfigXML::CreateTask(TaskBilan &source, bool isNew, QString &name, const QString &savemode,
                           int bits, const QString &localdir, const QDateTime &now)
{
    QWriteLocker locker(&settingsLock);
    return createTaskUnlocked(source, isNew, name, savemode, bits, localdir, now);
}

// Shared by create, copy and duplicate, and called with settingsLock held for writing. It trims
// source.name in place, so the caller's object changes. The out-parameter name receives the final
// name without LOCAL_TASK_MARK, and lastCreatedTask stores the same unmarked name. Returns false
// only when an edited task is not found.
bool ConfigXML::createTaskUnlocked(TaskBilan &source, bool isNew, QString &name,
                                   const QString &savemode, int bits, const QString &localdir,
                                   const QDateTime &now)
{
    source.name = source.name.trimmed();
    // created owns a new task until it is appended. target points either at that new task or at
    // the existing task being edited.
    std::unique_ptr<TaskBilan> created;
    TaskBilan *target = nullptr;
    QString description;
    if (isNew) {
        created = std::make_unique<TaskBilan>();
        target = created.get();
        // Only an empty name is made unique from the source's name. A name the caller supplies is
        // used as given, with no check.
        if (name.isEmpty())
            name = makeUniqueTaskNameUnlocked(source.name);
        description = QStringLiteral("Create ");
    } else {
        // An edit finds its task by the source's own name, and the name argument is overwritten.
        // When CopyTask passes isNew false, the found task is the source itself, so it is copied
        // onto itself.
        target = findTaskUnlocked(source.name);
        if (!target)
            return false;
        name = source.name;
        description = QStringLiteral("Modify ");
    }
    // Builds, for example, "Create Docs at " followed by the text of now.
    modified = description + name + QStringLiteral(" at ") + Util::DateTimeText(now);
    // The creation date and time are reset on modification as well.
    target->createdate = now.date();
    target->createtime = now.time();
    target->savemode = savemode.isEmpty() ? source.savemode : savemode;
    target->name = name;
    // The endsWith check stops the mark from being added twice when a local task is edited again.
    if (target->savemode == SAVETYPE_LOCAL && !target->name.endsWith(LOCAL_TASK_MARK))
        target->name += LOCAL_TASK_MARK;

    // Runs after the name and savemode are set, since copyTaskSettings leaves both alone.
    copyTaskSettings(source, *target);
    if (!localdir.isEmpty())
        target->localdir = localdir;
    // A bits value of -1 keeps the source's value. Any other value, 0 included, replaces it.
    target->bits = bits == -1 ? source.bits : bits;

    if (isNew) {
        // Ownership passes to the tasks list; removeTaskUnlocked later removes and deletes the
        // task.
        tasks.append(created.release());
        lastCreatedTask = name;
        // nextname advances only when a task is created, not when one is modified.
        ++nextname;
    }
    return true;
}

// The source is found with findTaskUnlocked. newName is copied because createTaskUnlocked writes
// the final name back through its reference.
bool ConfigXML::CopyTask(const QString &sourceName, bool isNew, const QString &newName,
                         const QString &savemode, int bits, const QString &localdir)
{
    QWriteLocker locker(&settingsLock);
    TaskBilan *source = findTaskUnlocked(sourceName);
    if (!source)
        return false;
    QString name = newName;
    return createTaskUnlocked(*source, isNew, name, savemode, bits, localdir,
                              QDateTime::currentDateTime());
}

// Uses the exact lookup. The empty copyName makes the copy take a unique name, so "Docs" becomes
// "Docs(1)". The savemode and bits come from the source because an empty savemode and -1 are
// passed.
bool ConfigXML::DuplicateTask(const QString &name)
{
    QWriteLocker locker(&settingsLock);
    TaskBilan *source = findTaskExactUnlocked(name);
    if (!source)
        return false;
    QString copyName;
    return createTaskUnlocked(*source, true, copyName, QString(), -1, QString(),
                              QDateTime::currentDateTime());
}

// FindRunningTask is called before settingsLock is taken, so it runs without that lock. Returns
// true both when the task is removed and when it is only marked restore-only.
bool ConfigXML::DeleteTask(const QString &name)
{
    // A run writes its record until it finishes: a running task stays.
    const bool listed = FindRunningTask(name) != nullptr;
    {
        QWriteLocker locker(&settingsLock);
        TaskBilan *task = findTaskExactUnlocked(name);
        if (!task)
            return false;
        // Deletion needs both conditions: the task is absent from the running list, and its
        // runstate is 0.
        if (!listed && task->runstate == 0) {
            // A local store that holds files stays reachable for restores.
            if (task->firstexecdate.isValid() && task->IsLocalTask() && task->bits > 0)
                task->restoreonly = 1;
            else
                removeTaskUnlocked(task);
            return true;
        }
    }
    // Reached when the task is listed as running or its runstate is nonzero. The event is logged
    // after settingsLock is released, as LoadConfig does.
    refuseDeletionOfRunningTask(name);
    return false;
}

// First collects the names of running threads under taskLock, lowercased, so the match below
// ignores case. Restore-only tasks are removed here too. With no tasks at all, nothing is refused
// and the result is true.
bool ConfigXML::DeleteAllTasks()
{
    QStringList running;
    {
        QReadLocker locker(&taskLock);
        for (const EngineThread *thread : qAsConst(runningTasks))
            running << thread->TaskName().toLower();
    }
    QStringList refused;
    {
        QWriteLocker locker(&settingsLock);
        // Iterates over a copy because removeTaskUnlocked changes tasks during the loop.
        const QList<TaskBilan *> all = tasks;
        for (TaskBilan *task : all) {
            if (task->runstate != 0 || running.contains(task->name.toLower()))
                refused << task->name;
            else
                removeTaskUnlocked(task);
        }
    }
    // One error event is logged for each refused task, after the lock is released.
    for (const QString &name : qAsConst(refused))
        refuseDeletionOfRunningTask(name);
    return refused.isEmpty();
}

void ConfigXML::refuseDeletionOfRunningTask(const QString &name)
{
    LogAppEvent(QStringLiteral("delete"), tr("task is running") + QStringLiteral(" : ") + name,
                tr("error"));
}

// The caller holds settingsLock. Once this returns, the pointer dangles.
void ConfigXML::removeTaskUnlocked(TaskBilan *task)
{
    tasks.removeAll(task);
    delete task;
}

void ConfigXML::AddRecycleTask()
{
    QWriteLocker locker(&settingsLock);
    addRecycleTaskUnlocked();
}

// Adds the task without checking for one that already exists; applyLoadFixupsUnlocked checks for a
// task named RECYCLE_DIR before calling this. The savemode is left at its default.
void ConfigXML::addRecycleTaskUnlocked()
{
    auto task = std::make_unique<TaskBilan>();
    task->remote = 1;
    task->name = RECYCLE_DIR;
    task->cloud = protocol;
    task->bits = recycleTaskBits;
    tasks.append(task.release());
}

// --- Sites ---------------------------------------------------------------------

bool ConfigXML::SetSite(const SiteInfo &values, bool isNew)
{
    // A new site is appended without checking for a duplicate name. An existing site is found by
    // values.name, and only these nine fields are overwritten.
    QWriteLocker locker(&settingsLock);
    std::unique_ptr<SiteInfo> created;
    SiteInfo *site = nullptr;
    if (isNew) {
        created = std::make_unique<SiteInfo>();
        site = created.get();
    } else {
        site = findSiteUnlocked(values.name);
        if (!site)
            return false;
    }
    site->name = values.name;
    site->cloud = values.cloud;
    site->bucket = values.bucket;
    site->host = values.host;
    site->port = values.port;
    site->destpath = values.destpath;
    site->user = values.user;
    site->passwd = values.passwd;
    site->pincode = values.pincode;
    if (created)
        sites.append(created.release());
    return true;
}

// Only the first site found is removed and deleted. No task is changed here.
bool ConfigXML::RemoveSite(const QString &name)
{
    QWriteLocker locker(&settingsLock);
    SiteInfo *site = findSiteUnlocked(name);
    if (!site)
        return false;
    sites.removeOne(site);
    delete site;
    return true;
}

// --- Last-run records -------------------------------------------------------------

bool ConfigXML::ResetLastLog(const LastLogRecord &values)
{
    // A nameless record is refused. A missing record is created and appended. Every field is
    // replaced except edition, which keeps its previous value; a newly created record keeps its
    // default.
    QWriteLocker locker(&settingsLock);
    if (values.nom.isEmpty())
        return false;
    LastLogRecord *record = findLastLogUnlocked(values.nom);
    if (!record) {
        record = new LastLogRecord;
        lastLogs.append(record);
    }
    const QString edition = record->edition;
    *record = values;
    record->edition = edition;
    return true;
}

bool ConfigXML::RemoveLastLog(const QString &name)
{
    QWriteLocker locker(&settingsLock);
    LastLogRecord *record = findLastLogUnlocked(name);
    if (!record)
        return false;
    lastLogs.removeOne(record);
    delete record;
    return true;
}

// --- Analysed sums ------------------------------------------------------------------

template<class T>
T ConfigXML::analysedSum(const QString &savemode, bool withRestoreOnly, T TaskBilan::*counter) const
{
    // settingsLock guards the task list; taskLock only the thread lists.
    QReadLocker locker(&settingsLock);
    // Only positive counters are added, so negative values are skipped. For example, values of 10,
    // -1 and 5 sum to 15. An empty task list gives 0.
    T sum = 0;
    for (const TaskBilan *task : tasks)
        if (task->savemode == savemode && (withRestoreOnly || task->restoreonly == 0)
            && task->*counter > 0)
            sum += task->*counter;
    return sum;
}

int ConfigXML::RemoteAnalyzedFiles() const
{
    // The remote sums include restore-only tasks, while the local sums below exclude them.
    return analysedSum(SAVETYPE_REMOTE, true, &TaskBilan::analyzefiles);
}

qint64 ConfigXML::RemoteAnalyzedSize() const
{
    return analysedSum(SAVETYPE_REMOTE, true, &TaskBilan::analyzesize);
}

int ConfigXML::LocalAnalyzedFiles() const
{
    return analysedSum(SAVETYPE_LOCAL, false, &TaskBilan::analyzefiles);
}

qint64 ConfigXML::LocalAnalyzedSize() const
{
    return analysedSum(SAVETYPE_LOCAL, false, &TaskBilan::analyzesize);
}

// --- Status -----------------------------------------------------------------------

QString ConfigXML::GetNextExecution(const TaskBilan &task) const
{
    // Uses the current date and time. The overload below lets the caller supply the moment.
    return TaskSchedule::NextExecution(task, QDateTime::currentDateTime());
}

QString ConfigXML::GetNextExecution(const TaskBilan &task, const QDateTime &now) const
{
    return TaskSchedule::NextExecution(task, now);
}

// These flag tests delegate to TaskSchedule unchanged.
bool ConfigXML::WeekdayFlag(const QDate &date, const int (&flags)[8])
{
    return TaskSchedule::WeekdayFlag(date, flags);
}

bool ConfigXML::MonthdayFlag(const QDate &date, const int (&flags)[32])
{
    return TaskSchedule::MonthdayFlag(date, flags);
}

bool ConfigXML::MonthFlag(const QDate &date, const int (&flags)[13])
{
    return TaskSchedule::MonthFlag(date, flags);
}

// The record is copied under the read lock, and the text is built after the lock is released. With
// no record, the result is the single "Never executed" line. With a record but no task, the first
// line still reads "Never executed" and the figures follow.
QString ConfigXML::GetTaskStatusText(const QString &taskName) const
{
    bool hasTask = false;
    bool databases = false;
    LastLogRecord record;
    {
        QReadLocker locker(&settingsLock);
        const TaskBilan *task = findTaskUnlocked(taskName);
        const LastLogRecord *found = findLastLogUnlocked(taskName);
        if (!found)
            return tr("Never executed") + TEXT_LF;
        hasTask = task != nullptr;
        databases = task && task->savetype == SAVECONTENT_DB;
        record = *found;
    }
    // Labels shared with the summary file: elapsed, total, analysed, to back
    // up, backed up, not analysed, error, synced.
    const QStringList labels = LastLogFile::BilanLabels();
    // BilanLabels must return at least eight labels, because indices 0 to 7 are read with at().
    QString text
        = hasTask ? tr("Last save : ") + record.time + TEXT_LF : tr("Never executed") + TEXT_LF;
    text += labels.at(0) + record.elapsedTime + TEXT_LF;
    // Tasks whose savetype is SAVECONTENT_DB get their own labels for the total and analysed lines
    // only.
    text += (databases ? tr("Total bases : ") : labels.at(1)) + record.totalFiles + TEXT_LF;
    text += (databases ? tr("Bases analysed : ") : labels.at(2)) + record.filesAnalysed + TEXT_LF;
    text += labels.at(3) + record.filesToBackup + TEXT_LF;
    text += labels.at(4) + record.filesBackuped + TEXT_LF;
    text += labels.at(5) + record.filesNotAnalysed + TEXT_LF;
    text += labels.at(6) + record.filesError + TEXT_LF;
    text += labels.at(7) + record.filesSynced + TEXT_LF;
    text += tr("OS : ") + record.systemversion + TEXT_LF;
    text += tr("Version : ") + record.ProdVersion + TEXT_LF;
    text += tr("Next Execution : ") + record.nextexec + TEXT_LF;
    return text;
}

// --- Sources ----------------------------------------------------------------------

bool ConfigXML::GetTaskSources(const QString &taskName, QStringList &dirs, QStringList &files) const
{
    // The record may change once the lock is let go: copy what is needed, and
    // look at the disk without holding the lock.
    QString home;
    QString documents;
    QStringList includes;
    QStringList mailAndBrowsers;
    {
        QReadLocker locker(&settingsLock);
        const TaskBilan *task = findTaskUnlocked(taskName);
        if (!task)
            return false;
        home = task->myhome;
        documents = task->mydoc;
        includes = task->includes;
        mailAndBrowsers = QStringList{task->outlook, task->thunder, task->express,
                                      task->ie,      task->chrome,  task->firefox};
    }
    // Priority order: the home folder, else the documents folder (each followed by includes passed
    // through RemovePathsContaining with that folder), else includes plus the mail and browser
    // paths. The mail and browser paths are used only in that last case.
    QStringList candidates;
    if (!home.isEmpty())
        candidates = QStringList{home} + RemovePathsContaining(includes, home);
    else if (!documents.isEmpty())
        candidates = QStringList{documents} + RemovePathsContaining(includes, documents);
    else
        candidates = includes + mailAndBrowsers;
    for (const QString &candidate : qAsConst(candidates)) {
        // Empty entries, such as unset mail or browser paths, are skipped.
        if (candidate.isEmpty())
            continue;
        const QFileInfo info(candidate);
        // A symbolic link to a folder lands in files, because exists() follows the link. Broken
        // links and missing paths are dropped. The result stays true even when both lists remain
        // empty.
        if (info.isDir() && !info.isSymLink())
            dirs << candidate;
        else if (info.exists())
            files << candidate;
    }
    return true;
}
