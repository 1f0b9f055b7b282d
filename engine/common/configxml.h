#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

class EngineThread;
class TaskBilan;
struct LastLogRecord;
struct SiteInfo;

/**
 * The engine's configuration: global settings (one member per key of the
 * configuration file), remote sites, task records, last-run records, the
 * running task, restore and delete threads, and the database error counters.
 *
 * One object, CONFIG_INSTANCE, made before main() with the defaults below;
 * nothing is read from a file until the configuration is loaded. Settings are
 * plain public members, read without a lock.
 *
 * Locks (both non-recursive; no operation holds both):
 * - settingsLock guards the configuration file and the lists of tasks, sites
 *   and last-run records: every lookup in them takes it for reading, every
 *   change for writing;
 * - taskLock guards the three thread lists the same way.
 * Code that already holds one of them uses the unlocked helpers below.
 *
 * The object owns the task, site and last-run records and deletes them; it
 * never deletes a thread.
 */
class ConfigXML : public QObject
{
    Q_OBJECT

public:
    ConfigXML();
    ~ConfigXML() override;

    // --- Lookups (each under the read lock of its list) -------------------
    /** First task whose name equals the argument, both lower-cased. */
    TaskBilan *FindTask(const QString &name) const;
    bool TaskNameExists(const QString &name) const;
    /** First site of exactly that name. */
    SiteInfo *FindSite(const QString &name) const;
    /** First last-run record of exactly that task name. */
    LastLogRecord *FindLastLog(const QString &name) const;
    /** A copy of that record, taken under the lock; false when there is none. */
    bool CopyLastLog(const QString &name, LastLogRecord &record) const;
    /** First running thread whose task name equals the argument ignoring case. */
    EngineThread *FindRunningTask(const QString &name) const;
    EngineThread *FindRestoreThread(const QString &name) const;
    EngineThread *FindDeleteThread(const QString &name) const;
    int TaskCount() const;
    int RunningTaskCount() const;

    // --- Thread bookkeeping (under taskLock for writing) --------------------
    void AddRunningTask(EngineThread *thread);
    /** Takes the first running thread of that task name off the list; false
     *  when none is running. */
    bool RemoveRunningTask(const QString &name);
    void AddRestoreThread(EngineThread *thread);
    /** Takes the first occurrence off the list; false when it is not there. */
    bool RemoveRestoreThread(EngineThread *thread);
    void AddDeleteThread(EngineThread *thread);
    bool RemoveDeleteThread(EngineThread *thread);
    /**
     * Asks every running thread whose task record is marked running to stop,
     * once each, and returns without waiting for them (always true). Threads
     * whose task is missing or idle are left alone.
     */
    bool StopAllRunningTasks();

    // --- Remote task folders ------------------------------------------------
    /** A copy with "_log" added when missing, sorted case-sensitively on request. */
    QStringList RemoteTaskFolders(bool sorted) const;
    /** Replaces the folder names found in the remote account root. */
    void SetRemoteTaskFolders(const QStringList &folders);

    /**
     * When path is an existing folder, the list without the entries that are
     * path itself or lie under it (path + "/" ...); otherwise the list as it
     * is. Case-sensitive.
     */
    static QStringList RemovePathsContaining(const QStringList &list, const QString &path);

    // --- Event log ----------------------------------------------------------
    /** A row "app"/"soft" with reference runRef while SOFT_LOG_TOOL is set
     *  (its id, -1 on failure; 0 without the tool), and always the trace
     *  line description + " " + state. */
    int LogAppEvent(const QString &action, const QString &description, const QString &state);
    /** The same row with catalog "dev"; no trace line. */
    int LogDevEvent(const QString &action, const QString &description, const QString &state);

    // --- Configuration file ----------------------------------------------
    // Settings are written from, and read into, the global object
    // (GetConfig()); sites and tasks from and into the object called. The
    // file's secrets are scrambled with the global object's scrambleKey.

    /**
     * Writes the whole configuration to path (empty: Util::ConfigFilePath)
     * through a temporary file that replaces it only once complete, mode 0600.
     * With backup, a file over 100 bytes is first copied to the data folder's
     * APP_BASE_NAME + "_old.cfg" (0600). False, the file and the backup left
     * as they were, when login, passwd, server or port is blank, when a value
     * cannot be stored (a secret that is not valid UTF-16, a plain value with
     * a character XML cannot carry) or when the file cannot be written. While
     * CONFIG_SAVE_BLOCKED is set, writes nothing and returns true.
     */
    bool SaveConfig(const QString &path, bool backup);
    /**
     * Reads path (empty: Util::ConfigFilePath) whole, then applies it: sites
     * and tasks are appended to the lists held. False, nothing changed, when
     * the file is missing, not well-formed or nested deeper than 256 levels.
     * A number the file holds damaged (not a whole int, below 0 for a field
     * that has none, blank for a field that is not 0) leaves its field as it
     * was, with one program row "config" naming it (LogAppEvent). With
     * applyFixups, then runs ApplyLoadFixups. The overload takes "today" for
     * the rules that depend on it.
     */
    bool LoadConfig(const QString &path, bool applyFixups);
    bool LoadConfig(const QString &path, bool applyFixups, const QDate &today);
    /** Completes what a read file leaves unset: language, host, work and
     *  signature folders (made private), settings base, recycle task. */
    void ApplyLoadFixups();

    // --- Last-run summary ("lastlog.xml") -------------------------------------
    /** Writes the records whose task exists and is not restore-only, and the
     *  shutdown record; empty path: Util::LastLogPath. Replaced whole, 0600. */
    bool SaveLastLog(const QString &path);
    /** Appends one record per "tachelog" of the file; false, nothing added,
     *  when it is missing or not well-formed. */
    bool LoadLastLog(const QString &path);

    // --- Task list (changes under settingsLock for writing) --------------------
    /** The name when free (ignoring case), else name + "(N)" for the first free
     *  N up to 999, else "ErrorName". */
    QString MakeUniqueTaskName(const QString &name) const;
    /**
     * A new task (isNew) or the task of source's name filled from source;
     * name is in and out. False, nothing changed, when modifying a task that
     * does not exist. Stamps with the current time, or now.
     */
    bool CreateTask(TaskBilan &source, bool isNew, QString &name, const QString &savemode, int bits,
                    const QString &localdir);
    bool CreateTask(TaskBilan &source, bool isNew, QString &name, const QString &savemode, int bits,
                    const QString &localdir, const QDateTime &now);
    bool CopyTask(const QString &sourceName, bool isNew, const QString &newName,
                  const QString &savemode, int bits, const QString &localdir);
    /** A copy of the task of exactly that name, under a unique name. */
    bool DuplicateTask(const QString &name);
    /**
     * A local task that has run and keeps bits becomes restore-only; any other
     * task of exactly that name is deleted. Pointers to it then dangle. A task
     * whose run is listed or whose runstate is not 0 is kept: false, and the
     * program's "delete" row "task is running".
     */
    bool DeleteTask(const QString &name);
    /** Deletes every task but the running ones (see DeleteTask); false when one was kept. */
    bool DeleteAllTasks();
    void AddRecycleTask();
    QStringList TaskNames() const;
    QStringList LocalTaskNames(bool sorted) const;
    QStringList RemoteTaskNames(bool sorted) const;
    bool SetSite(const SiteInfo &values, bool isNew);
    bool RemoveSite(const QString &name);
    /** The record of values' task name (made when missing) takes every field
     *  of values but edition. False for an empty name. */
    bool ResetLastLog(const LastLogRecord &values);
    bool RemoveLastLog(const QString &name);
    int RemoteAnalyzedFiles() const;
    qint64 RemoteAnalyzedSize() const;
    int LocalAnalyzedFiles() const;
    qint64 LocalAnalyzedSize() const;

    // --- Task status ------------------------------------------------------------
    /** The task's next run as a date text, a blank and its time; tr("manual")
     *  for manual tasks; empty when it never runs. */
    QString GetNextExecution(const TaskBilan &task) const;
    QString GetNextExecution(const TaskBilan &task, const QDateTime &now) const;
    /** The lines shown for a task's last run, each ending in "\n". */
    QString GetTaskStatusText(const QString &taskName) const;
    static bool WeekdayFlag(const QDate &date, const int (&flags)[8]);
    static bool MonthdayFlag(const QDate &date, const int (&flags)[32]);
    static bool MonthFlag(const QDate &date, const int (&flags)[13]);

    // --- Task sources --------------------------------------------------------------
    /**
     * Appends the task's existing source folders (not links) to dirs and its
     * other existing sources (files, links) to files, in candidate order. False,
     * both untouched, when no task bears the name.
     */
    bool GetTaskSources(const QString &taskName, QStringList &dirs, QStringList &files) const;

    // --- Members, in declaration order -------------------------------------
    mutable QReadWriteLock settingsLock;
    QList<SiteInfo *> sites;  ///< owned
    QList<TaskBilan *> tasks; ///< owned
    QStringList remoteTaskFolders;
    QString lastCreatedTask;
    mutable QReadWriteLock taskLock;
    QList<EngineThread *> runningTasks;   ///< not owned
    QList<EngineThread *> restoreThreads; ///< not owned
    QList<EngineThread *> deleteThreads;  ///< not owned
    int runRef = 0;
    int serverfiles = 0;
    QString spaceinfo;
    QString softbar;
    QString softverRead;
    QString basever;
    QString created;
    QString modified;
    int nextname = 1;
    QString lang;
    QString skin;
    int servershow = 0;
    QString protocol;
    QString server;
    QString fullHost;
    QString port;
    QString passive;
    QString login;
    QString passwd; ///< plain in memory; never traced
    QString beneficiaire;
    QString pincode;  ///< plain in memory; never traced
    QString lockcode; ///< plain in memory; never traced
    bool pinserver = true;
    bool rawread = false;
    int recycleTaskBits = 256;
    int proxy = 0;
    QString proxyserver;
    QString proxyport;
    QString proxytype;
    int proxyauth = 0;
    QString proxyusername;
    QString proxypassword; ///< never traced
    int proxyignore = 0;
    int mail = 1;
    int hidespace = 0;
    int autostart = 1;
    QString workpath;
    QString configpath;
    int blocksleep = 1;
    int autoupdate = 1;
    int autologin = 0;
    QString loginuser;
    QString loginpass; ///< never traced
    int lockwindows = 0;
    int reconnectnum = 5;
    int reconnectsecs = 30;
    int service = 0;
    int index = 1;
    int logToolsEnabled = 1;
    int recycle = 1;
    int bloc = 1;
    int cpu = 0;
    /** Once not empty, a machine identity already on the account is not sent again; nothing
     *  sets it yet and the file has no key for it. */
    QString m_machineIdGate;
    int discordance = 1;
    int debug = 0;
    int basedebug = 0;
    /** Origin of the back-ends' backup-service requests (scheme + host + port, no
     *  trailing "/"); the run's backup-service origin unless changed. */
    QString serviceurl;
    /** Value of those requests' "key" field. Never traced. */
    QString servicekey = QStringLiteral("vartolin");
    /** The report mail's marker: its "tache" field and the start of the text its key covers;
     *  the mail relay shares it. Never traced or logged. */
    QString mailmarker = QStringLiteral("korbu-mail-relay");
    /** Transfer time-out of one such request, in ms; a time-out is a network error. */
    int servicetimeout = 60000;
    /** known_hosts file the SFTP back-ends check host keys against; empty: their defaults. */
    QString knownhosts;
    /** "SHA256:..." fingerprint of the only SFTP host key to accept; empty: known_hosts decides. */
    QString hostkeypin;
    QList<LastLogRecord *> lastLogs; ///< owned
    int errorCount = 0;
    QString lastError;
    /**
     * Key byte of the scrambler of the configuration file's secrets (no key
     * in the file). DEFAULT_SCRAMBLE_KEY unless the environment variable
     * PARVOX_SCRAMBLE_KEY holds a byte from 1 to 255 (decimal, or hexadecimal
     * after "0x") when the object is made. Never traced.
     */
    quint8 scrambleKey;

    /** The built-in key byte: below 0x20, so that ASCII text scrambles to
     *  ASCII text. */
    static constexpr quint8 DEFAULT_SCRAMBLE_KEY = 0x0B;

private:
    // Callers hold settingsLock.
    TaskBilan *findTaskUnlocked(const QString &name) const;
    TaskBilan *findTaskExactUnlocked(const QString &name) const;
    SiteInfo *findSiteUnlocked(const QString &name) const;
    LastLogRecord *findLastLogUnlocked(const QString &name) const;
    QString makeUniqueTaskNameUnlocked(const QString &name) const;
    bool createTaskUnlocked(TaskBilan &source, bool isNew, QString &name, const QString &savemode,
                            int bits, const QString &localdir, const QDateTime &now);
    void addRecycleTaskUnlocked();
    void applyLoadFixupsUnlocked();
    bool saveLastLogUnlocked(const QString &path);
    void removeTaskUnlocked(TaskBilan *task);
    /** Sum over the tasks of savemode (restore-only ones left out unless
     *  withRestoreOnly) of one positive counter. */
    template<class T>
    T analysedSum(const QString &savemode, bool withRestoreOnly, T TaskBilan::*counter) const;
    /** The object whose settings the file holds: GetConfig(), or this without it. */
    ConfigXML &settingsObject();

    EngineThread *findRunningTaskUnlocked(const QString &name) const;
    void refuseDeletionOfRunningTask(const QString &name);
    static EngineThread *findThreadIn(const QList<EngineThread *> &threads, const QString &name);
    int writeSoftLog(const QString &catalog, const QString &action, const QString &description,
                     const QString &state);
};
