/*
 * Records diagnostic events in a SQLite file through one process-wide object, made lazily under a
 * mutex and moved to the application's thread. write_info is the only path for an event: a call
 * from another thread is re-posted as a queued call, the file is opened on the first event only,
 * and each category's table is checked or made once and then remembered in m_tablesConnues. Every
 * step first checks the class-wide switch, so nothing touches the disk while it is off. release()
 * closes the connection and frees the named connection slot, so the next instance() starts fresh.
 */
#include "debuginfo.h"

#include "logging.h"
#include "writeaheadlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace {
// Guards theInstance in instance() and release(); the object itself is not guarded.
QMutex instanceMutex;
DebugInfo *theInstance = nullptr;
// A fixed connection name, so only one live object can hold it; release() must remove it before a
// new object adds it again.
const QString kConnection = QStringLiteral("debug_info_connection");
} // namespace

bool DebugInfo::enabled = false;

DebugInfo::DebugInfo() = default;

DebugInfo::~DebugInfo()
{
    if (!m_database.isValid())
        return;
    m_database.close();
    // Drops this object's handle first, since removeDatabase expects no QSqlDatabase to still
    // refer to the connection.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

DebugInfo *DebugInfo::instance()
{
    QMutexLocker locker(&instanceMutex);
    if (!theInstance) {
        theInstance = new DebugInfo;
        // Without an application object the new instance stays on the calling thread, and
        // write_info then queues to that thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            theInstance->moveToThread(app->thread());
    }
    return theInstance;
}

void DebugInfo::release()
{
    QMutexLocker locker(&instanceMutex);
    delete theInstance;
    theInstance = nullptr;
}

// The connection is added only once per object; a later call just retries opening it.
bool DebugInfo::open()
{
    if (!enabled)
        return false;
    if (!m_database.isValid()) {
        m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        m_database.setDatabaseName(QCoreApplication::applicationDirPath()
                                   + QStringLiteral("/debug_info.db"));
    }
    if (m_database.open()) {
        UseWriteAheadLog(m_database);
        return true;
    }
    qCWarning(lcEngineCommon) << "event log not opened:" << m_database.lastError().text();
    return false;
}

void DebugInfo::write_info(QString category, QString subject, QString description)
{
    if (!enabled)
        return;
    // The connection belongs to this object's thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "write_info", Qt::QueuedConnection,
                                  Q_ARG(QString, category), Q_ARG(QString, subject),
                                  Q_ARG(QString, description));
        return;
    }
    // Opening is tried once per object: after a failure, later events find the database closed and
    // are dropped without a new attempt.
    if (!m_openTried) {
        m_openTried = true;
        open();
    }
    if (!m_database.isOpen())
        return;
    // The category is pasted into the SQL text as a table name, so only letters, digits and "_"
    // get through; "my-log" or an empty category is dropped.
    static const QRegularExpression nom(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!nom.match(category).hasMatch())
        return;
    const QString table = QLatin1Char('"') + category + QLatin1Char('"');
    // SQLite's table names ignore letter case.
    const QString cle = category.toLower();
    QSqlQuery query(m_database);
    // A table is looked up in the database only on a category's first event; "Net" and "net" share
    // one cache entry and one table.
    if (!m_tablesConnues.contains(cle)) {
        const QStringList tables = m_database.tables(QSql::Tables);
        const bool existe
            = std::any_of(tables.begin(), tables.end(), [&category](const QString &t) {
                  return t.compare(category, Qt::CaseInsensitive) == 0;
              });
        // When the creation fails the key is not cached, so the next event of that category checks
        // and tries again.
        if (!existe
            && !query.exec(QStringLiteral("CREATE TABLE ") + table
                           + QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT, event_time "
                                            "DATETIME,subject VARCHAR(50),description "
                                            "VARCHAR(255));")))
            return;
        m_tablesConnues.insert(cle);
    }
    query.prepare(QStringLiteral("INSERT INTO ") + table
                  + QStringLiteral(" (event_time,subject,description) VALUES (?, ?, ?);"));
    // Millisecond local time as text, for example "2024-01-05 09:03:07.042", bound like the
    // subject and description so their content needs no quoting.
    query.addBindValue(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    query.addBindValue(subject);
    query.addBindValue(description);
    query.exec();
}
