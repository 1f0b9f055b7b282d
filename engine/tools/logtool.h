#pragma once

#include "engine/common/logwriter.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class OwnerTask;
class QReadWriteLock;
class RowQueue;
class QSqlError;
struct RemoteMaps;

/**
 * Rows may be written while this is true. Cleared only while RotateLogFile
 * switches the weekly log database; every InsertRow meanwhile stores nothing
 * and answers -1. (The configuration's LOGGING_ENABLED is another switch.)
 */
extern std::atomic<bool> LOG_WRITES_ENABLED;

/**
 * One engine SQLite database file with its single table DB_TABLE ("actif"),
 * through its own named "QSQLITE" connection. Three kinds: log databases
 * (rows of catalog, module, action, description, state and run reference),
 * the mailing database (the file MAIL_DB_PATH: one row per task and save
 * date) and, through IndexTool, the remote index.
 *
 * Every value goes to SQLite as a bound value: quotes, "%", "_" and ";" are
 * stored as given. Conditions and selects passed as text (CountRows,
 * QueryRows, Execute) are the caller's fixed statements, never outside input.
 *
 * Locks. LOG_DB_LOCK (write) covers creating, opening and removing any
 * connection and DB_CONNECTION_NAMES. With locking on, a tool's statements
 * also take its kind's lock (LOG_DB_LOCK for log and mailing tools,
 * INDEX_DB_LOCK for index tools): inserts for writing, Execute for reading
 * unless asked for writing. Whatever the locking, a tool's statements are
 * serialised by its own mutex, so a tool may be used from several threads.
 * Selects and counts take no global lock. A tool takes each of these locks
 * in one place (lockSettled, lockStatements), after the wait for its queued
 * rows described below.
 *
 * The file is kept in write-ahead-log mode (UseWriteAheadLog): committed
 * rows may wait in its "-wal" companion until a checkpoint, so the file is
 * copied, moved or deleted only through DatabaseFile.
 *
 * Failures are reported (ReportError): the configuration's error counter and
 * last error, a trace line and, with an owner task, a "debug" row "sql" of
 * that task, written once this tool holds no lock any more.
 *
 * A run may hand its rows to a RowQueue (SetRowQueue): every statement this
 * tool is asked for on the queue's posting thread then waits for the rows
 * posted before it, which the queue's thread writes through this same tool,
 * under the same locks: the wait comes before any lock is taken. Rows held
 * in the queue's batches are not waited for; while the queue collects one,
 * the log rows asked on its posting thread (InsertRow, WriteLog) join it.
 */
class LogTool : public QObject, public LogWriter
{
    Q_OBJECT

public:
    /**
     * Opens (and first creates, when there is no file) the database name, or
     * LOG_DB_PATH when name is empty; MAIL_DB_PATH gives a mailing tool. A
     * tool whose file cannot be opened is still made: it reports every
     * later statement as an error.
     */
    LogTool(const QString &name, bool isLogKind, OwnerTask *ownerTask);
    /** Commits and closes; the connection stays registered (see DeleteLogTool). */
    ~LogTool() override;

    /** The date ("yyyy-MM-dd") and the time ("hh:mm:ss") of one moment, in local time. */
    struct RowMoment
    {
        QString date;
        QString time;
    };
    /** Now, as rows record it (Util::LocalCalendarTime: a run writes rows by the thousand). */
    static RowMoment RowNow();

    /** InsertRow with today's date and the current time. */
    int WriteLog(const QString &catalog, const QString &module, const QString &action,
                 const QString &desc, const QString &state, int ref) override;
    /**
     * One log row. The new row id; -1 when nothing is stored by rule ("dev"
     * rows while the configuration's debug switch is off, or during a
     * rotation); 0 when the statement failed. ref -1 becomes the run
     * reference of the connection's owner task, when there is one.
     * Asked on the posting thread of the attached queue while that queue
     * collects a batch, the row joins the batch and 1 is answered: it is
     * written, with its id unknown here, when the batch is released ("dev"
     * rows still answer -1 at once while debug is off).
     */
    int InsertRow(const QString &catalog, const QString &module, const QString &action,
                  const QString &desc, const QString &state, const QString &dt, const QString &tm,
                  int ref);
    /** One statement under the kind's lock (see the class note); false on failure. */
    bool Execute(const QString &statement, bool writeLock);
    /** The same with values bound to the statement's "?" in order. */
    bool Execute(const QString &statement, const QVariantList &values, bool writeLock);
    /**
     * Rows of the module, narrowed by condition when not empty. The condition
     * is pasted into the statement: fixed texts only. 0 on failure.
     */
    int CountRows(const QString &module, const QString &condition);
    /** Rows of the module whose remotefull starts with prefix (taken literally). */
    int CountRowsUnder(const QString &module, const QString &prefix);
    /** The mailing row of module and save date; replaces the earlier one of that pair. */
    void InsertOrReplace(const QString &module, const QDate &saveDate, int nbSaves, int nbFiles,
                         int sent);
    bool DeleteRow(int id);
    /** Deletes the rows whose remotefull starts with path (taken literally). */
    bool DeleteLike(const QString &path);
    /** Deletes the module's rows; after a successful delete, compacts the file. */
    bool DeleteModule(const QString &module);
    /** Writes date into the row's state; without force only where state is NULL. */
    bool MarkDeleted(int id, const QDate &date, bool force);
    /** Appends the first eight values of each row of the select, as text. */
    void QueryRows(const QString &select, QList<QStringList> &rows);
    /** The same with values bound to the select's "?" in order. */
    void QueryRows(const QString &select, const QVariantList &values, QList<QStringList> &rows);
    /** Distinct module names other than "soft", empty names left out. */
    QStringList ListModules();
    void Commit(bool lockFirst);
    void Close(bool lockFirst);
    void SetLocking(bool on) { locking = on; }
    /**
     * The queue whose posted rows this tool's statements wait for (see the
     * class note); null detaches. On the queue's posting thread. Borrowed:
     * the run that posts owns it, and ends it before the tool is deleted.
     */
    void SetRowQueue(RowQueue *queue);
    /** A row KeepRows kept: what InsertRow was asked, but its moment. */
    struct KeptRow
    {
        QString catalog;
        QString module;
        QString action;
        QString desc;
        QString state;
        int ref;
    };
    /**
     * From here until TakeKeptRows, the rows asked for on this thread are kept
     * in their order instead of written: work done ahead of its turn writes
     * its rows at that turn. Other threads' rows are written as usual.
     */
    void KeepRows();
    /** Stops keeping; the rows kept, in their order. */
    std::vector<KeptRow> TakeKeptRows();
    /** Writes the rows in their order, stamped now. */
    void WriteKeptRows(const std::vector<KeptRow> &rows);

    /** The kind's lock, for writing; released by Unlock. */
    void LockForWrite();
    /** Only while locking is on. */
    void LockForRead();
    void Unlock();
    void LockIfLocking();
    void UnlockIfLocking();

    /**
     * name, or name + "(1)", + "(1)(2)" ... (at most 1000 suffixes) until it
     * is not in DB_CONNECTION_NAMES; the result is added to the list. Call
     * with LOG_DB_LOCK held for writing.
     */
    static QString UniqueConnectionName(const QString &name);

    // --- Members, in order -------------------------------------------------
    QString fileName;
    bool isLogKind;
    QString dbPath;
    QString tableName;
    bool isMailing = false;
    /** Remote maps and owner task of the back-end (a Connection) the tool consults; not owned. */
    RemoteMaps *connection = nullptr;
    /** Task that receives a debug row for each database error; not owned. */
    OwnerTask *ownerTask;
    /** When false the tool takes no global lock. */
    std::atomic<bool> locking{true};
    QSqlDatabase database;
    QString createText;
    QString connectionName;

protected:
    /** How lockDatabase takes its lock. */
    enum class Access { Read, Write };
    /** A database lock taken by lockDatabase, released when the hold goes. */
    class DatabaseHold
    {
    public:
        ~DatabaseHold();
        DatabaseHold(const DatabaseHold &) = delete;
        DatabaseHold &operator=(const DatabaseHold &) = delete;

    private:
        friend class LogTool;
        explicit DatabaseHold(QReadWriteLock *lock)
            : m_lock(lock)
        {
        }
        /** Taken for the hold; null: none was. */
        QReadWriteLock *m_lock;
    };
    /** lockSettled(lock, access) for as long as the hold lives; null: no lock. */
    [[nodiscard]] DatabaseHold lockDatabase(QReadWriteLock *lock, Access access);
    /** The lock a statement takes: the kind's while locking is on, else none. */
    QReadWriteLock *statementLock() const;

    void CreateDatabase();
    bool Open();
    void ReportError(const QString &text);
    /**
     * Runs one statement with values bound in order, under this tool's
     * statement mutex and no global lock. The rows of a select are appended
     * to rows when given (every column), the new row id stored in insertId
     * when given. False on failure, which is not reported here.
     */
    bool RunBound(const QString &statement, const QVariantList &values,
                  QList<QVariantList> *rows = nullptr, qint64 *insertId = nullptr);
    /**
     * Runs a statement that returns no rows, values bound in order, prepared
     * once for this connection: for the statements a run repeats per file.
     * False on failure, with the error in *error when given.
     */
    bool RunPrepared(const QString &statement, const QVariantList &values,
                     qint64 *insertId = nullptr, QSqlError *error = nullptr);
    /** Writes the owner-task rows of the reports made meanwhile. No lock may be held. */
    void flushReports();

private:
    friend int WriteWeekLog(const QString &, const QString &, const QString &, const QString &,
                            const QString &, int);
    friend void DeleteLogTool(LogTool *);

    QReadWriteLock &kindLock() const;
    /**
     * Waits for the rows posted to the attached queue (RowQueue::settle), when
     * called on its posting thread; no lock may be held.
     */
    void settleRows();
    /** The attached queue, when this is its posting thread and it collects a batch; else null. */
    RowQueue *collectingQueue() const;
    /**
     * Takes a database lock (the kind's lock, or LOG_DB_LOCK) once the rows
     * this thread queued are written: the queue's thread writes them under
     * the same locks, so it would wait for ever for a lock held meanwhile.
     * Every database lock a tool takes is taken here. Nothing is handed to
     * the queue's thread from inside the tool (a row InsertRow adds to a held
     * batch is not waited for), so a later wait under the lock finds nothing
     * left.
     */
    void lockSettled(QReadWriteLock &lock, Access access);
    /**
     * m_statementMutex, taken once the queued rows are written, as
     * lockSettled takes a database lock: every statement runs under it.
     */
    std::unique_lock<QMutex> lockStatements();
    int insertRow(const QString &catalog, const QString &module, const QString &action,
                  const QString &desc, const QString &state, const QString &dt, const QString &tm,
                  int ref, bool globalLockHeld);
    /** Moves the reports waiting for the owner task into reports; the owner, or null. */
    OwnerTask *takeReports(QStringList &reports);
    static QString errorText(const QSqlError &error);

    QMutex m_statementMutex;
    /** RunPrepared's statements, by text; under m_statementMutex, cleared with the connection. */
    QHash<QString, QSqlQuery> m_prepared;
    QMutex m_reportMutex;
    QStringList m_pendingReports;
    bool m_flushingReports = false;
    std::atomic<RowQueue *> m_rowQueue{nullptr};
    /** The thread that posts to m_rowQueue: the only one that waits for it, or ends it. */
    std::atomic<std::thread::id> m_rowQueueThread{};

    /** The rows KeepRows keeps; only the keeping thread touches them. */
    std::vector<KeptRow> m_keptRows;
    std::atomic<std::thread::id> m_keepingThread{};
};

/** Under LOG_DB_LOCK: deletes the tool (null: nothing) and frees its connection and name. */
void DeleteLogTool(LogTool *tool);
/** Removes the named connection and every occurrence of the name; LOG_DB_LOCK when lockFirst. */
void RemoveDbConnection(const QString &connectionName, bool lockFirst);
/**
 * The weekly switch: when LOG_DB_NAME sorts before "log" + week +
 * "_windows.dat", replaces WEEK_LOG_TOOL by a tool on the new file (locking
 * off) and renames LOG_DB_NAME and LOG_DB_PATH. Rows are dropped meanwhile.
 */
void RotateLogFile();
/**
 * QueryRows on another database file, through a temporary read-only
 * connection; the rows still waiting in the file's write-ahead log are read.
 */
void QueryFileRows(const QString &filePath, const QString &select, QList<QStringList> &rows);
/**
 * One row into WEEK_LOG_TOOL, which is read under LOG_DB_LOCK so a rotation
 * cannot delete it meanwhile. -1 without a weekly tool. Never use the bare
 * WEEK_LOG_TOOL pointer outside LOG_DB_LOCK.
 */
int WriteWeekLog(const QString &catalog, const QString &module, const QString &action,
                 const QString &desc, const QString &state, int ref);
