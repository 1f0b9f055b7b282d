/*
 * Wraps one SQLite connection per tool for the log, mail or index database. A tool creates its
 * file and table when the file is absent, opens a connection under a unique name, and runs bound
 * statements through RunBound, RunPrepared (which caches prepared queries) or Execute. Two locks
 * apply in a fixed order: the lock of the tool's kind (LOG_DB_LOCK or INDEX_DB_LOCK, taken only
 * while locking is on), then the tool's statement mutex; both first settle the row queue of the
 * thread that set one. Rows are kept in memory, posted to that queue or written at once, in that
 * order of precedence. Errors are counted in the configuration, traced, and sent to the owner task
 * as "sql" debug rows once the locks are released.
 */
#include "logtool.h"
#include "remotemaps.h"
#include "rowqueue.h"

#include "engine/common/configxml.h"
#include "engine/common/databaseconstants.h"
#include "engine/common/databaselocks.h"
#include "engine/common/engineconstants.h"
#include "engine/common/ownertask.h"
#include "engine/common/platformsuffix.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/common/writeaheadlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QReadLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QWriteLocker>

// RotateLogFile clears this while it swaps tools, and insertRow drops rows (-1) until it is set
// again.
std::atomic<bool> LOG_WRITES_ENABLED{true};

namespace {

const QString SQLITE_DRIVER = QStringLiteral("QSQLITE");
/** Wait up to 5 s for another connection's write instead of failing at once. */
const QString SQLITE_OPTIONS = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
/** Statements print at most this many characters of a value in error texts. */
const int SHOWN_VALUE_LENGTH = 200;

/** Guards the configuration's error counter and last error against concurrent reports. */
QMutex configErrorMutex;

/** A random number seeded as the connection names have always been drawn. */
int drawConnectionNumber()
{
    const QTime now = QTime::currentTime();
    // The seed is ms + 1000 × s of the current time, so tools opened in the same millisecond draw
    // the same number. UniqueConnectionName then separates them with a suffix.
    QRandomGenerator generator(quint32(now.msec() + 1000 * now.second()));
    // The mask keeps the number non-negative.
    return int(generator.generate() & 0x7fffffff);
}

/** A "dev" row while the configuration's debug switch is off: never stored. */
bool isUnloggedDevRow(const QString &catalog)
{
    if (catalog != QLatin1String("dev"))
        return false;
    const ConfigXML *config = GetConfig();
    // Without a configuration, debug counts as off.
    return !config || config->debug == 0;
}

/** The statement with its "?" replaced by the values, for error texts only. */
QString describe(const QString &statement, const QVariantList &values)
{
    QString text;
    int next = 0;
    for (const QChar c : statement) {
        // Any "?" left over once the values run out is copied unchanged.
        if (c != QLatin1Char('?') || next >= values.size()) {
            text += c;
            continue;
        }
        const QVariant &value = values.at(next++);
        const QMetaType::Type type = QMetaType::Type(value.type());
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
            || type == QMetaType::ULongLong) {
            text += value.toString();
        } else {
            // Non-integer values are quoted, and a 250-character text is cut to its first 200
            // characters followed by "...".
            QString shown = value.toString();
            if (shown.size() > SHOWN_VALUE_LENGTH)
                shown = shown.left(SHOWN_VALUE_LENGTH) + QStringLiteral("...");
            text += QLatin1Char('"') + shown + QLatin1Char('"');
        }
    }
    return text;
}

/** prefix with the LIKE wildcards and the escape character escaped, then "%". */
QString likePrefix(const QString &prefix)
{
    // The result is meant for LIKE … ESCAPE '\\': for example, "a_b%" becomes "a\_b\%%", which
    // matches only names that literally start with "a_b%".
    QString escaped;
    escaped.reserve(prefix.size() + 8);
    for (const QChar c : prefix) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped + QLatin1Char('%');
}

/** A value as it is bound: a null text would be stored as NULL, the columns hold "" for it. */
QVariant boundValue(const QVariant &value)
{
    // A null QString would be bound as SQL NULL. It is bound as "" instead, so, for example, the
    // empty catalog of InsertOrReplace is stored as "".
    if (value.type() == QVariant::String && value.toString().isNull())
        return QString::fromLatin1("", 0);
    return value;
}

/**
 * Runs statement on the query's connection, values bound in order (none:
 * the text is run as it is). False on failure, also for a connection that
 * never opened.
 */
bool run(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    // A connection that failed to open fails here without running anything.
    if (!query.driver() || !query.driver()->isOpen())
        return false;
    // Without values, the text is run directly, with no prepare step.
    if (values.isEmpty())
        return query.exec(statement);
    if (!query.prepare(statement))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(boundValue(value));
    return query.exec();
}

void appendRows(QSqlQuery &query, QList<QStringList> &rows)
{
    while (query.next()) {
        // Each row gets at most its first 8 columns, all as text.
        const int count = qMin(8, query.record().count());
        QStringList row;
        for (int i = 0; i < count; ++i)
            row << query.value(i).toString();
        rows << row;
    }
}

QString translate(const char *text)
{
    return QCoreApplication::translate("LogTool", text);
}

} // namespace

LogTool::LogTool(const QString &name, bool isLogKind, OwnerTask *ownerTask)
    : isLogKind(isLogKind)
    , ownerTask(ownerTask)
{
    if (name.isEmpty()) {
        // The path is read under the lock that RotateLogFile holds while it changes LOG_DB_PATH.
        const auto hold = lockDatabase(&LOG_DB_LOCK, Access::Read);
        fileName = LOG_DB_PATH;
    } else {
        fileName = name;
    }
    dbPath = fileName;
    tableName = DB_TABLE;
    createText = isLogKind ? SQL_CREATE_LOG_TABLE : SQL_CREATE_INDEX_TABLE;
    // The mail database uses its own table and index, whatever isLogKind says.
    if (name == MAIL_DB_PATH) {
        createText = SQL_CREATE_MAIL_TABLE;
        isMailing = true;
    }
    // An existing file is opened as it is, and only a missing one is created.
    if (!QFileInfo::exists(dbPath))
        CreateDatabase();
    Open();
}

LogTool::RowMoment LogTool::RowNow()
{
    // "yyyy-MM-dd hh:mm:ss"
    const QString now = Util::NowText();
    // From "yyyy-MM-dd hh:mm:ss", the date is the first 10 characters and the time everything
    // after the space.
    return {now.left(10), now.mid(11)};
}

LogTool::~LogTool()
{
    // Any open transaction is committed and the cached queries are dropped before the connection
    // closes. The connection name itself is released by DeleteLogTool.
    Commit(false);
    m_prepared.clear();
    database.close();
}

QReadWriteLock &LogTool::kindLock() const
{
    return isLogKind ? LOG_DB_LOCK : INDEX_DB_LOCK;
}

QReadWriteLock *LogTool::statementLock() const
{
    // While locking is off this returns null, and lockDatabase then takes no lock.
    return locking.load() ? &kindLock() : nullptr;
}

LogTool::DatabaseHold::~DatabaseHold()
{
    // An empty hold unlocks nothing.
    if (m_lock)
        m_lock->unlock();
}

LogTool::DatabaseHold LogTool::lockDatabase(QReadWriteLock *lock, Access access)
{
    if (lock)
        lockSettled(*lock, access);
    return DatabaseHold(lock);
}

void LogTool::lockSettled(QReadWriteLock &lock, Access access)
{
    // The thread's own row queue is settled before the thread waits for the lock or holds it.
    settleRows();
    if (access == Access::Write)
        lock.lockForWrite();
    else
        lock.lockForRead();
}

QString LogTool::errorText(const QSqlError &error)
{
    return error.databaseText() + QStringLiteral(", ") + error.nativeErrorCode()
        + QStringLiteral(", ") + error.text() + QStringLiteral(", ")
        + QString::number(int(error.type()));
}

QString LogTool::UniqueConnectionName(const QString &name)
{
    QString unique = name;
    // Suffixes pile up: when "x" and "x(1)" are taken, the next name is "x(1)(2)". After 1000
    // tries the name is registered anyway. Every caller shown here holds LOG_DB_LOCK for writing
    // around this shared list.
    for (int i = 1; i <= 1000 && DB_CONNECTION_NAMES.contains(unique); ++i)
        unique += QLatin1Char('(') + QString::number(i) + QLatin1Char(')');
    DB_CONNECTION_NAMES << unique;
    return unique;
}

void LogTool::CreateDatabase()
{
    const auto hold = lockDatabase(&LOG_DB_LOCK, Access::Write);
    // A connection of its own, so no other code's default connection is touched.
    const QString temporaryName = UniqueConnectionName(QStringLiteral("creating"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(SQLITE_DRIVER, temporaryName);
        db.setDatabaseName(dbPath);
        if (!db.open()) {
            Util::WriteTrace(QStringLiteral("error dbfile=") + dbPath);
            Util::WriteTrace(QStringLiteral("drivers=")
                             + QSqlDatabase::drivers().join(QLatin1Char(';')));
        } else {
            UseWriteAheadLog(db);
            QSqlQuery query(db);
            // The results of the create statements are not checked.
            query.exec(createText);
            query.exec(isMailing ? SQL_CREATE_MAIL_INDEX : SQL_CREATE_INDEX_MODULE);
            query.finish();
            db.close();
        }
    }
    RemoveDbConnection(temporaryName, false);
}

bool LogTool::Open()
{
    bool opened = false;
    {
        const auto hold = lockDatabase(&LOG_DB_LOCK, Access::Write);
        // Sleep, never run events here: an event could create a tool and wait for this lock.
        QThread::msleep(50);
        const int number = drawConnectionNumber();
        // The prefix only tells the kinds apart in the connection name.
        const QString prefix = !isLogKind ? QStringLiteral("indexing")
            : isMailing                   ? QStringLiteral("mailing")
                                          : QStringLiteral("logging");
        connectionName = UniqueConnectionName(prefix + QString::number(number));
        {
            // Cached queries belong to the previous connection, so they are dropped under the
            // statement mutex before it is replaced.
            const auto statements = lockStatements();
            m_prepared.clear();
        }
        database = QSqlDatabase::addDatabase(SQLITE_DRIVER, connectionName);
        database.setDatabaseName(dbPath);
        database.setConnectOptions(SQLITE_OPTIONS);
        // A failed open is reported and returns false, and every later statement on this tool then
        // fails in run or RunPrepared.
        if (!database.open()) {
            ReportError(QStringLiteral("db open error, error=") + errorText(database.lastError()));
        } else {
            if (database.isOpenError())
                ReportError(QStringLiteral("db open error"));
            if (!database.isValid())
                ReportError(QStringLiteral("db is not valide"));
            if (!QSqlDatabase::isDriverAvailable(SQLITE_DRIVER))
                ReportError(QStringLiteral("sqlite drive is not available"));
            // Also switches a file made in rollback mode by an older version.
            if (!UseWriteAheadLog(database))
                Util::WriteTrace(QStringLiteral("db stays in rollback mode: ") + dbPath);
            opened = true;
        }
    }
    flushReports();
    return opened;
}

void LogTool::ReportError(const QString &text)
{
    if (ConfigXML *config = GetConfig()) {
        // The configuration's error counter is shared by every tool, hence the global mutex.
        QMutexLocker locker(&configErrorMutex);
        ++config->errorCount;
        config->lastError = Util::NowText() + QLatin1Char(' ') + text;
    }
    Util::WriteTrace(text);
    if (ownerTask) {
        QMutexLocker locker(&m_reportMutex);
        // A report made while earlier reports are being sent is only traced, never queued.
        if (!m_flushingReports)
            m_pendingReports << text;
    }
}

OwnerTask *LogTool::takeReports(QStringList &reports)
{
    QMutexLocker locker(&m_reportMutex);
    // This returns null when there is nothing to send or a flush is already running, so only one
    // flush sends at a time.
    if (m_flushingReports || m_pendingReports.isEmpty())
        return nullptr;
    reports.swap(m_pendingReports);
    return ownerTask;
}

void LogTool::flushReports()
{
    QStringList reports;
    OwnerTask *owner = takeReports(reports);
    if (!owner)
        return;
    {
        QMutexLocker locker(&m_reportMutex);
        // The flag is set outside the locked section, so LogDebug runs without m_reportMutex held.
        m_flushingReports = true;
    }
    // A report made while these rows are written is not sent again.
    for (const QString &text : qAsConst(reports))
        owner->LogDebug(QStringLiteral("sql"), text, QString());
    QMutexLocker locker(&m_reportMutex);
    m_flushingReports = false;
}

void LogTool::SetRowQueue(RowQueue *queue)
{
    // Only the calling thread will settle the queue or post to it.
    m_rowQueueThread = queue ? std::this_thread::get_id() : std::thread::id();
    m_rowQueue = queue;
}

void LogTool::settleRows()
{
    // Any other thread leaves the queue alone: the posting thread may end it meanwhile.
    if (std::this_thread::get_id() != m_rowQueueThread.load())
        return;
    if (RowQueue *queue = m_rowQueue.load())
        queue->settle();
}

RowQueue *LogTool::collectingQueue() const
{
    if (std::this_thread::get_id() != m_rowQueueThread.load())
        return nullptr;
    RowQueue *queue = m_rowQueue.load();
    return queue && queue->collecting() ? queue : nullptr;
}

void LogTool::KeepRows()
{
    m_keptRows.clear();
    // From here on, InsertRow calls from this thread are kept in memory until the same thread
    // calls TakeKeptRows.
    m_keepingThread = std::this_thread::get_id();
}

std::vector<LogTool::KeptRow> LogTool::TakeKeptRows()
{
    // Another thread gets nothing, and the keeping goes on.
    if (std::this_thread::get_id() != m_keepingThread.load())
        return {};
    m_keepingThread = std::thread::id();
    std::vector<KeptRow> rows;
    rows.swap(m_keptRows);
    return rows;
}

void LogTool::WriteKeptRows(const std::vector<KeptRow> &rows)
{
    // All the rows get the moment of this call, not the moment each was kept.
    const RowMoment now = RowNow();
    for (const KeptRow &row : rows)
        InsertRow(row.catalog, row.module, row.action, row.desc, row.state, now.date, now.time,
                  row.ref);
}

std::unique_lock<QMutex> LogTool::lockStatements()
{
    // Callers that also take a database lock take it first and this mutex second, for example
    // Execute and Commit.
    settleRows();
    return std::unique_lock<QMutex>(m_statementMutex);
}

int LogTool::WriteLog(const QString &catalog, const QString &module, const QString &action,
                      const QString &desc, const QString &state, int ref)
{
    const RowMoment now = RowNow();
    return InsertRow(catalog, module, action, desc, state, now.date, now.time, ref);
}

int LogTool::InsertRow(const QString &catalog, const QString &module, const QString &action,
                       const QString &desc, const QString &state, const QString &dt,
                       const QString &tm, int ref)
{
    // Keeping comes first, then the queue, then a direct write. Kept and queued rows return 1
    // rather than a row id.
    if (std::this_thread::get_id() == m_keepingThread.load()) {
        m_keptRows.push_back({catalog, module, action, desc, state, ref});
        return 1;
    }
    if (RowQueue *queue = collectingQueue()) {
        if (isUnloggedDevRow(catalog))
            return -1;
        // The queue's thread is not the posting one: there the row is written.
        queue->post([this, catalog, module, action, desc, state, dt, tm, ref] {
            InsertRow(catalog, module, action, desc, state, dt, tm, ref);
        });
        return 1;
    }
    const int result = insertRow(catalog, module, action, desc, state, dt, tm, ref, false);
    flushReports();
    return result;
}

int LogTool::insertRow(const QString &catalog, const QString &module, const QString &action,
                       const QString &desc, const QString &state, const QString &dt,
                       const QString &tm, int ref, bool globalLockHeld)
{
    // A dropped row returns -1, unlike a failed insert, which returns 0.
    if (isUnloggedDevRow(catalog) || !LOG_WRITES_ENABLED.load())
        return -1;
    // WriteWeekLog passes globalLockHeld = true because it already holds LOG_DB_LOCK while calling
    // this.
    const auto hold = lockDatabase(globalLockHeld ? nullptr : statementLock(), Access::Write);
    // A ref of -1 stands for "the current run" and is replaced with the run reference of the
    // connection's owner task.
    if (ref == -1 && connection && connection->ownerTask)
        ref = connection->ownerTask->RunReference();

    // There are nine columns: the id (NULL, so SQLite assigns it) and the eight values below.
    const QString statement = QStringLiteral("insert into ") + tableName
        + QStringLiteral(" values (NULL, ?, ?, ?, ?, ?, ?, ?, ? )");
    const QVariantList values{dt, tm, catalog, module, action, desc, state, ref};
    int result = 0;
    qint64 id = 0;
    QSqlError error;
    if (RunPrepared(statement, values, &id, &error))
        result = int(id);
    else
        ReportError(describe(statement, values) + QStringLiteral(", error=") + errorText(error));
    return result;
}

bool LogTool::RunBound(const QString &statement, const QVariantList &values,
                       QList<QVariantList> *rows, qint64 *insertId)
{
    // No database lock is taken here, only the statement mutex. Values come back as QVariant, one
    // list per row.
    const auto statements = lockStatements();
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!run(query, statement, values))
        return false;
    if (insertId)
        *insertId = query.lastInsertId().toLongLong();
    if (rows) {
        while (query.next()) {
            const QSqlRecord record = query.record();
            QVariantList row;
            for (int i = 0; i < record.count(); ++i)
                row << query.value(i);
            rows->append(row);
        }
    }
    return true;
}

bool LogTool::RunPrepared(const QString &statement, const QVariantList &values, qint64 *insertId,
                          QSqlError *error)
{
    const auto statements = lockStatements();
    if (!database.isOpen()) {
        if (error)
            *error = database.lastError();
        return false;
    }
    // Cached queries are keyed by the statement text, so each distinct text is prepared once per
    // connection.
    auto prepared = m_prepared.find(statement);
    if (prepared == m_prepared.end()) {
        QSqlQuery query(database);
        if (!query.prepare(statement)) {
            if (error)
                *error = query.lastError();
            return false;
        }
        prepared = m_prepared.insert(statement, query);
    }
    QSqlQuery &query = *prepared;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, boundValue(values.at(i)));
    if (!query.exec()) {
        if (error)
            *error = query.lastError().isValid() ? query.lastError() : database.lastError();
        // The failed query is dropped, so the next call prepares it afresh.
        m_prepared.erase(prepared);
        return false;
    }
    if (insertId)
        *insertId = query.lastInsertId().toLongLong();
    // Reset, so the statement holds no lock until it runs again.
    query.finish();
    return true;
}

bool LogTool::Execute(const QString &statement, bool writeLock)
{
    return Execute(statement, QVariantList(), writeLock);
}

bool LogTool::Execute(const QString &statement, const QVariantList &values, bool writeLock)
{
    bool ok = false;
    {
        // Without a write lock, statements that change rows still take only a read lock of the
        // kind.
        const auto hold = lockDatabase(statementLock(), writeLock ? Access::Write : Access::Read);
        const auto statements = lockStatements();
        QSqlQuery query(database);
        ok = run(query, statement, values);
        if (!ok)
            ReportError(describe(statement, values));
    }
    // Reports go out once both locks have been released.
    flushReports();
    return ok;
}

int LogTool::CountRows(const QString &module, const QString &condition)
{
    QString statement
        = QStringLiteral("select count(*) from ") + tableName + QStringLiteral(" where module=?");
    // The condition is pasted into the SQL as text, while the module is bound.
    if (!condition.isEmpty())
        statement += QStringLiteral(" and (") + condition + QLatin1Char(')');
    const auto statements = lockStatements();
    QSqlQuery query(database);
    // A failure and an empty result both give 0.
    if (!run(query, statement, {module}) || !query.next())
        return 0;
    return query.value(0).toInt();
}

int LogTool::CountRowsUnder(const QString &module, const QString &prefix)
{
    const QString statement = QStringLiteral("select count(*) from ") + tableName
        + QStringLiteral(" where module=? and (remotefull like ? ESCAPE '\\')");
    const auto statements = lockStatements();
    QSqlQuery query(database);
    if (!run(query, statement, {module, likePrefix(prefix)}) || !query.next())
        return 0;
    return query.value(0).toInt();
}

void LogTool::InsertOrReplace(const QString &module, const QDate &saveDate, int nbSaves,
                              int nbFiles, int sent)
{
    // Eight values with no id column. Whether a row is replaced depends on the table's own keys.
    const QString statement = QStringLiteral("insert or replace into ") + tableName
        + QStringLiteral(" values (?, ?, ?, ?, ?, ?, ?,?)");
    const RowMoment now = RowNow();
    const QString saved = saveDate.toString(QStringLiteral("yyyy-MM-dd"));
    const QVariantList values{now.date, now.time, QString(), module, saved, nbSaves, nbFiles, sent};
    {
        const auto hold = lockDatabase(statementLock(), Access::Write);
        const auto statements = lockStatements();
        QSqlQuery query(database);
        if (!run(query, statement, values))
            ReportError(describe(statement, values));
    }
    flushReports();
}

bool LogTool::DeleteRow(int id)
{
    // The deletion goes through Execute, so it takes only a read lock when locking is on.
    return Execute(QStringLiteral("delete from ") + tableName + QStringLiteral(" where id=?"), {id},
                   false);
}

bool LogTool::DeleteLike(const QString &path)
{
    return Execute(QStringLiteral("delete from ") + tableName
                       + QStringLiteral(" where remotefull like ? ESCAPE '\\'"),
                   {likePrefix(path)}, false);
}

bool LogTool::DeleteModule(const QString &module)
{
    const bool deleted
        = Execute(QStringLiteral("delete from ") + tableName + QStringLiteral(" where module=?"),
                  {module}, false);
    // VACUUM runs only after a successful delete, and its result is ignored.
    if (deleted)
        Execute(QStringLiteral("VACUUM;"), false);
    return deleted;
}

bool LogTool::MarkDeleted(int id, const QDate &date, bool force)
{
    QString statement
        = QStringLiteral("update ") + tableName + QStringLiteral(" set state = ? where (id=?)");
    // Without force, only a row that has no date yet is dated, so an earlier date stays. Execute
    // still returns true when no row matches.
    if (!force)
        statement += QStringLiteral(" and (state is NULL)");
    return Execute(statement, {date.toString(QStringLiteral("yyyy-MM-dd")), id}, false);
}

void LogTool::QueryRows(const QString &select, QList<QStringList> &rows)
{
    QueryRows(select, QVariantList(), rows);
}

void LogTool::QueryRows(const QString &select, const QVariantList &values, QList<QStringList> &rows)
{
    const auto statements = lockStatements();
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (run(query, select, values))
        appendRows(query, rows);
}

QStringList LogTool::ListModules()
{
    QStringList modules;
    const auto statements = lockStatements();
    QSqlQuery query(database);
    if (!run(query,
             QStringLiteral("select distinct(module) from ") + tableName
                 + QStringLiteral(" where module<>'soft'"),
             {}))
        return modules;
    while (query.next()) {
        const QString module = query.value(0).toString();
        if (!module.isEmpty())
            modules << module;
    }
    return modules;
}

void LogTool::Commit(bool lockFirst)
{
    // With lockFirst, the lock taken is LOG_DB_LOCK, whatever the tool's kind.
    const auto hold = lockDatabase(lockFirst ? &LOG_DB_LOCK : nullptr, Access::Write);
    const auto statements = lockStatements();
    // The result of the commit is ignored.
    if (database.isValid() && database.isOpen())
        database.commit();
}

void LogTool::Close(bool lockFirst)
{
    const auto hold = lockDatabase(lockFirst ? &LOG_DB_LOCK : nullptr, Access::Write);
    const auto statements = lockStatements();
    // Cached queries are dropped before the connection closes.
    m_prepared.clear();
    if (database.isValid() && database.isOpen())
        database.close();
}

void LogTool::LockForWrite()
{
    // This locks whether or not locking is on, unlike LockForRead.
    lockSettled(kindLock(), Access::Write);
}

void LogTool::LockForRead()
{
    if (locking.load())
        lockSettled(kindLock(), Access::Read);
}

void LogTool::Unlock()
{
    kindLock().unlock();
}

void LogTool::LockIfLocking()
{
    if (locking.load())
        LockForWrite();
}

void LogTool::UnlockIfLocking()
{
    if (locking.load())
        Unlock();
}

void RemoveDbConnection(const QString &connectionName, bool lockFirst)
{
    // With lockFirst false, the caller must already hold LOG_DB_LOCK for writing.
    if (lockFirst)
        LOG_DB_LOCK.lockForWrite();
    QSqlDatabase::removeDatabase(connectionName);
    DB_CONNECTION_NAMES.removeAll(connectionName);
    if (lockFirst)
        LOG_DB_LOCK.unlock();
}

void DeleteLogTool(LogTool *tool)
{
    if (!tool)
        return;
    // The lock is taken through the tool, so the tool's row queue is settled first. It is held
    // until the connection name has been released.
    const auto hold = tool->lockDatabase(&LOG_DB_LOCK, LogTool::Access::Write);
    // The name is copied because the tool is gone after the next line.
    const QString name = tool->connectionName;
    delete tool;
    RemoveDbConnection(name, false);
}

void RotateLogFile()
{
    const QString newName
        = AddPlatformSuffix(QStringLiteral("log") + Util::WeekStamp(), true) + DAT_EXT;
    {
        QReadLocker locker(&LOG_DB_LOCK);
        // Names are compared as text: the log switches only when the new week's name sorts after
        // the current one.
        if (!(LOG_DB_NAME < newName))
            return;
    }
    if (ConfigXML *config = GetConfig())
        config->LogAppEvent(QStringLiteral("log"),
                            translate("change to new log") + QLatin1Char(' ') + newName, QString());

    // Rows written through insertRow are dropped while the tools are swapped.
    LOG_WRITES_ENABLED = false;
    LogWriter *old = nullptr;
    {
        // Readers take WEEK_LOG_TOOL under this lock (WriteWeekLog): once it is
        // held for writing, nobody uses the old tool any more.
        QWriteLocker locker(&LOG_DB_LOCK);
        old = WEEK_LOG_TOOL;
        WEEK_LOG_TOOL = nullptr;
        LOG_DB_NAME = newName;
        LOG_DB_PATH = Util::JoinPath(Util::DataDir(), newName);
    }
    // The old tool is deleted outside the locker because DeleteLogTool takes LOG_DB_LOCK for
    // writing itself.
    if (LogTool *oldTool = dynamic_cast<LogTool *>(old))
        DeleteLogTool(oldTool);
    else
        delete old;

    // The new tool is made outside the locker because its constructor and Open take LOG_DB_LOCK.
    // The empty name makes it open the new LOG_DB_PATH.
    LogTool *tool = new LogTool(QString(), true, nullptr);
    // Locking is turned off because WriteWeekLog already holds LOG_DB_LOCK around each of this
    // tool's inserts.
    tool->SetLocking(false);
    {
        QWriteLocker locker(&LOG_DB_LOCK);
        WEEK_LOG_TOOL = tool;
    }
    LOG_WRITES_ENABLED = true;
    if (ConfigXML *config = GetConfig())
        config->LogAppEvent(QStringLiteral("log"), translate("change log ok"), QString());
}

void QueryFileRows(const QString &filePath, const QString &select, QList<QStringList> &rows)
{
    // A name of its own per call, so two threads never share the connection.
    QString name;
    {
        QWriteLocker locker(&LOG_DB_LOCK);
        // The connection names are shared, so the name is drawn under the write lock.
        name = LogTool::UniqueConnectionName(QStringLiteral("tempDB"));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(SQLITE_DRIVER, name);
        db.setDatabaseName(filePath);
        // The file is opened read-only and waits up to 5 s on a busy file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;") + SQLITE_OPTIONS);
        if (db.open()) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (query.exec(select))
                appendRows(query, rows);
            query.finish();
            db.close();
        }
    }
    // The connection is released with lockFirst true, so the lock is taken for that step alone.
    RemoveDbConnection(name, true);
}

int WriteWeekLog(const QString &catalog, const QString &module, const QString &action,
                 const QString &desc, const QString &state, int ref)
{
    OwnerTask *owner = nullptr;
    QStringList reports;
    int result = -1;
    {
        // The read lock is held across the insert, so RotateLogFile cannot swap or delete the tool
        // meanwhile.
        QReadLocker locker(&LOG_DB_LOCK);
        if (!WEEK_LOG_TOOL)
            return -1;
        LogTool *tool = dynamic_cast<LogTool *>(WEEK_LOG_TOOL);
        // A writer that is not a LogTool writes through its own WriteLog, still under the lock.
        if (!tool)
            return WEEK_LOG_TOOL->WriteLog(catalog, module, action, desc, state, ref);
        const LogTool::RowMoment now = LogTool::RowNow();
        // globalLockHeld = true, so insertRow takes no lock of its own.
        result
            = tool->insertRow(catalog, module, action, desc, state, now.date, now.time, ref, true);
        // reports ends up non-empty only when an owner was returned, since ReportError queues
        // reports only for a tool with an owner task.
        owner = tool->takeReports(reports);
    }
    // The tool may be gone once the lock is released; its owner task is not.
    for (const QString &text : qAsConst(reports))
        owner->LogDebug(QStringLiteral("sql"), text, QString());
    return result;
}
