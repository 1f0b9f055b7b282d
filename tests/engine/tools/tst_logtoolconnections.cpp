/*
 * Tests how LogTool names and releases its database connections, which are tracked in the global
 * DB_CONNECTION_NAMES list guarded by LOG_DB_LOCK. UniqueConnectionName keeps adding suffixes
 * until it finds a free name. DeleteLogTool releases both the name and the QSqlDatabase
 * connection, while a plain delete leaves both behind. The threaded tests check that tools created
 * at once get distinct names, that two tools sharing one file give distinct row ids, and that a
 * tool which fails to open reports to its owner task's log without deadlocking. init saves the
 * name list and cleanup restores it, so names added by hand do not leak into later tests.
 */
#include "engine/common/configxml.h"
#include "engine/common/databaselocks.h"
#include "engine/common/systemglobal.h"
#include "engine/tools/logtool.h"

#include "sqlitecli.h"
#include "taskstandin.h"
#include "testrunner.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QWriteLocker>

#include <future>
#include <thread>
#include <vector>

class LogToolConnectionsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void suffixesPileUp();
    void thousandSuffixesAtMost();
    void deleteLogToolFreesTheName();
    void plainDeleteKeepsTheName();
    void threadsNeverShareAName();
    void oneToolFromManyThreads();
    void ownerTaskGetsTheErrorWithoutDeadlock();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_namesBefore;
};

void LogToolConnectionsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The snapshot is taken before any tool or manual name is added.
    m_namesBefore = DB_CONNECTION_NAMES;
}

void LogToolConnectionsTest::cleanup()
{
    // The write lock is held while the shared list is replaced, as the tests do whenever they
    // touch it directly.
    QWriteLocker locker(&LOG_DB_LOCK);
    DB_CONNECTION_NAMES = m_namesBefore;
    m_dir.reset();
}

void LogToolConnectionsTest::suffixesPileUp()
{
    // The lock is held across these calls, since each call reads DB_CONNECTION_NAMES and adds its
    // result to it.
    QWriteLocker locker(&LOG_DB_LOCK);
    QCOMPARE(LogTool::UniqueConnectionName("logging77"), QStringLiteral("logging77"));
    // Suffixes pile up instead of counting: "logging77(1)" is taken too, so the next name appends
    // "(2)" to it, giving "logging77(1)(2)".
    QCOMPARE(LogTool::UniqueConnectionName("logging77"), QStringLiteral("logging77(1)"));
    QCOMPARE(LogTool::UniqueConnectionName("logging77"), QStringLiteral("logging77(1)(2)"));
    DB_CONNECTION_NAMES.removeAll("logging77(1)");
    // Once "logging77(1)" is removed from the list, it is free again and is handed out.
    QCOMPARE(LogTool::UniqueConnectionName("logging77"), QStringLiteral("logging77(1)"));
}

void LogToolConnectionsTest::thousandSuffixesAtMost()
{
    QWriteLocker locker(&LOG_DB_LOCK);
    QString name = QStringLiteral("X");
    // Registers X, X(1), X(1)(2) and so on, up to 1000 suffixes, then the last name as well, so
    // every candidate is taken.
    for (int i = 1; i <= 1000; ++i) {
        DB_CONNECTION_NAMES << name;
        name += QStringLiteral("(%1)").arg(i);
    }
    DB_CONNECTION_NAMES << name;
    // Every name up to 1000 suffixes is taken: the last one is used as it is.
    QCOMPARE(LogTool::UniqueConnectionName("X"), name);
    // The name found when all candidates are taken is still added, so it now appears twice.
    QCOMPARE(DB_CONNECTION_NAMES.count(name), 2);
}

void LogToolConnectionsTest::deleteLogToolFreesTheName()
{
    // true gives a name starting "logging", and false gives one starting "indexing", as checked
    // below.
    LogTool *tool = new LogTool(m_dir->filePath("a.dat"), true, nullptr);
    const QString name = tool->connectionName;
    QVERIFY(name.startsWith("logging"));
    QVERIFY(DB_CONNECTION_NAMES.contains(name));
    QVERIFY(QSqlDatabase::contains(name));
    DeleteLogTool(tool);
    QVERIFY(!DB_CONNECTION_NAMES.contains(name));
    QVERIFY(!QSqlDatabase::contains(name));
    // A null pointer is accepted.
    DeleteLogTool(nullptr);

    LogTool *index = new LogTool(m_dir->filePath("i.dat"), false, nullptr);
    QVERIFY(index->connectionName.startsWith("indexing"));
    DeleteLogTool(index);
}

void LogToolConnectionsTest::plainDeleteKeepsTheName()
{
    LogTool *tool = new LogTool(m_dir->filePath("b.dat"), true, nullptr);
    const QString name = tool->connectionName;
    // A plain delete leaves the name listed and the connection open. RemoveDbConnection with true
    // removes both.
    delete tool;
    QVERIFY(DB_CONNECTION_NAMES.contains(name));
    QVERIFY(QSqlDatabase::contains(name));
    RemoveDbConnection(name, true);
    QVERIFY(!DB_CONNECTION_NAMES.contains(name));
    QVERIFY(!QSqlDatabase::contains(name));
}

void LogToolConnectionsTest::threadsNeverShareAName()
{
    const int count = 8;
    std::vector<LogTool *> tools(count, nullptr);
    // All threads wait on one shared future and are released together, so the constructors run as
    // close to simultaneously as possible.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        const QString file = m_dir->filePath(QStringLiteral("t%1.dat").arg(i));
        threads.emplace_back([&tools, i, file, start] {
            start.wait();
            // Each thread writes only its own slot, and join orders these writes before the main
            // thread reads them.
            tools[size_t(i)] = new LogTool(file, true, nullptr);
            tools[size_t(i)]->WriteLog("task", "m", "a", "d", "", 0);
        });
    }
    go.set_value();
    for (std::thread &thread : threads)
        thread.join();

    QStringList names;
    for (LogTool *tool : tools)
        names << tool->connectionName;
    // removeDuplicates returns how many entries it dropped, so 0 means all eight names differ.
    QCOMPARE(names.removeDuplicates(), 0);
    for (LogTool *tool : tools)
        DeleteLogTool(tool);
    // Each tool's file holds exactly one row, so no tool wrote through another tool's connection.
    for (int i = 0; i < count; ++i)
        QCOMPARE(sqlitecli::rows(m_dir->filePath(QStringLiteral("t%1.dat").arg(i)),
                                 "select count(*) as n from actif")
                     .value(0)
                     .value("n"),
                 QVariant(1));
}

void LogToolConnectionsTest::oneToolFromManyThreads()
{
    const QString file = m_dir->filePath("shared.dat");
    LogTool *tool = new LogTool(file, true, nullptr);
    // Two tools open the same file, and the second one has locking turned off.
    LogTool *other = new LogTool(file, true, nullptr);
    other->SetLocking(false);
    const int perThread = 40;
    std::vector<std::thread> threads;
    std::vector<QList<int>> ids(4);
    for (int t = 0; t < 4; ++t) {
        // Odd t writes through tool and even t through other, so two threads share each tool.
        LogTool *writer = t % 2 ? tool : other;
        threads.emplace_back([writer, &ids, t] {
            for (int i = 0; i < perThread; ++i)
                ids[size_t(t)] << writer->WriteLog("task", "m", "a", QString::number(i), "", t);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    DeleteLogTool(tool);
    DeleteLogTool(other);

    QSet<int> distinct;
    for (const QList<int> &list : ids)
        for (int id : list) {
            QVERIFY(id > 0);
            distinct << id;
        }
    // 4 threads times 40 writes gives 160 ids, all positive and all different, and the file holds
    // the same 160 rows.
    QCOMPARE(distinct.size(), 4 * perThread);
    QCOMPARE(sqlitecli::rows(file, "select count(*) as n from actif").value(0).value("n"),
             QVariant(4 * perThread));
}

void LogToolConnectionsTest::ownerTaskGetsTheErrorWithoutDeadlock()
{
    // The task's own log tool takes LOG_DB_LOCK for its rows, while the
    // failing tool reports from under that lock.
    const QString taskFile = m_dir->filePath("task.dat");
    TaskStandIn task;
    task.m_module = "docs";
    task.m_startId = 12;
    task.m_useLog = true;
    task.m_log = new LogTool(taskFile, true, nullptr);

    auto run = std::async(std::launch::async, [this, &task] {
        // The folder does not exist, so opening fails and the error goes to the owner task.
        LogTool *broken = new LogTool(m_dir->filePath("no/such/folder/x.dat"), true, &task);
        const int id = broken->WriteLog("task", "docs", "a", "d", "", 0);
        DeleteLogTool(broken);
        return id;
    });
    // Thirty seconds without an answer is taken as a deadlock.
    QVERIFY2(run.wait_for(std::chrono::seconds(30)) == std::future_status::ready,
             "the error report locked itself out");
    // A write on a tool that failed to open returns 0.
    QCOMPARE(run.get(), 0);
    DeleteLogTool(task.m_log);
    task.m_log = nullptr;

    const QList<QVariantMap> rows
        = sqlitecli::rows(taskFile, "select catalog, module, action, desc, ref from actif");
    // The task's log gets two rows: a "debug"/"sql" row with ref 12 reporting the open error, then
    // a row whose description is the insert that failed.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value("catalog").toString(), QStringLiteral("debug"));
    QCOMPARE(rows.at(0).value("action").toString(), QStringLiteral("sql"));
    QCOMPARE(rows.at(0).value("ref").toInt(), 12);
    QVERIFY(rows.at(0).value("desc").toString().startsWith("db open error, error="));
    QVERIFY(rows.at(1).value("desc").toString().startsWith("insert into actif values (NULL, "));
}

PARVOX_TEST_CLASS(LogToolConnectionsTest)
#include "tst_logtoolconnections.moc"
