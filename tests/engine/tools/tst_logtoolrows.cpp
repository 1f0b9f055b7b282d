/*
 * Tests what LogTool writes to its actif table and how it reads, counts, marks and deletes rows
 * there. The tests cover literal storage of values, local timestamps, the filtering of "dev" rows
 * by the debug setting, refs taken from an owner task, literal prefix matching, the mailing
 * replace-by-day, RowQueue batching, reads that include the write-ahead log, and error reports in
 * the global config. Each tool is created with new and released with DeleteLogTool. The file is
 * then reopened through sqlitecli so the stored rows are checked on their own. init and cleanup
 * save and restore GetConfig()->debug, because some tests change it.
 */
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/tools/logtool.h"
#include "engine/tools/remotemaps.h"
#include "engine/tools/rowqueue.h"

#include "sqlitecli.h"
#include "taskstandin.h"
#include "testrunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <future>
#include <memory>

class LogToolRowsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void valuesStoredEqual_data();
    void valuesStoredEqual();
    void rowsTakeTheLocalMoment();
    void devRowsNeedDebug_data();
    void devRowsNeedDebug();
    void runReferenceOfOwnerTask_data();
    void runReferenceOfOwnerTask();
    void prefixesAreLiteral_data();
    void prefixesAreLiteral();
    void countRowsCondition();
    void markDeleted_data();
    void markDeleted();
    void deleteModuleKeepsOthers();
    void mailingRowReplacesSameDay();
    void queryRows();
    void insertsJoinTheCollectingBatch();
    void fileRowsIncludeTheLog();
    void listModules();
    void missingFolderIsReported();
    void failedStatementIsReported();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Inserts one row into an index-kind tool for a module and path, and returns 1 on success or 0
    // on failure.
    int insertIndexRow(LogTool *tool, const QString &module, const QString &remotefull);

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_debug = 0;
};

void LogToolRowsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_debug = GetConfig()->debug;
}

void LogToolRowsTest::cleanup()
{
    GetConfig()->debug = m_debug;
    m_dir.reset();
}

int LogToolRowsTest::insertIndexRow(LogTool *tool, const QString &module, const QString &remotefull)
{
    // Values are bound to placeholders, not spliced into the text. markDeleted relies on the
    // second of these rows keeping a NULL state.
    const bool ok = tool->Execute(
        "insert into actif values (NULL, ?, ?, ?, ?, ?, ?, ?, ?, NULL)",
        {"2024-01-02", "10:00:00", "index", module, remotefull, remotefull, "20240102100000", "1"},
        true);
    return ok ? 1 : 0;
}

void LogToolRowsTest::valuesStoredEqual_data()
{
    QTest::addColumn<QString>("text");

    // Each text holds characters that mean something in SQL or C strings, and each must come back
    // unchanged.
    QTest::newRow("double quote") << "say \"hi\"";
    QTest::newRow("apostrophe") << "l'archive d'été";
    QTest::newRow("wildcards") << "100% of a_b";
    QTest::newRow("statement") << "x\"); drop table actif; --";
    QTest::newRow("backslash") << "C:\\Users\\me";
    QTest::newRow("question mark") << "why? ?";
    QTest::newRow("long") << QString(5000, QLatin1Char('z'));
}

void LogToolRowsTest::valuesStoredEqual()
{
    QFETCH(QString, text);

    const QString file = path("log.dat");
    LogTool *tool = new LogTool(file, true, nullptr);
    // The text goes into module, action, desc and state, as the checks below show. The date, time
    // and ref 7 are given explicitly.
    const int id = tool->InsertRow("task", text, text, text, text, "2020-01-31", "08:05:09", 7);
    QVERIFY(id > 0);
    const int second = tool->WriteLog("task", "m", "a", "d", QString(), 7);
    // The next write gets the next id, so ids run consecutively across InsertRow and WriteLog.
    QCOMPARE(second, id + 1);
    DeleteLogTool(tool);

    const QList<QVariantMap> rows = sqlitecli::rows(file, "select * from actif order by id");
    QCOMPARE(rows.size(), 2);
    const QVariantMap row = rows.first();
    QCOMPARE(row.value("id").toInt(), id);
    QCOMPARE(row.value("dt").toString(), QStringLiteral("2020-01-31"));
    QCOMPARE(row.value("tm").toString(), QStringLiteral("08:05:09"));
    QCOMPARE(row.value("catalog").toString(), QStringLiteral("task"));
    for (const char *column : {"module", "action", "desc", "state"})
        QCOMPARE(row.value(column).toString(), text);
    QCOMPARE(row.value("ref").toInt(), 7);
    // An empty state is an empty text, not NULL.
    QCOMPARE(rows.last().value("state"), QVariant(QString()));
    QVERIFY(!rows.last().value("state").isNull());
}

void LogToolRowsTest::rowsTakeTheLocalMoment()
{
    // Fourteen hours east of UTC, written out so that no zone file is needed: the local
    // date and hour differ from UTC's.
    const QByteArray zone = qgetenv("TZ");
    // Restores the previous TZ, or unsets it if it was absent, then calls tzset so the C library
    // takes up the restored zone.
    const auto restoreZone = qScopeGuard([&] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    });
    qputenv("TZ", "XYZ-14");
    // tzset makes the C library read the changed TZ right away.
    tzset();
    // Rows read the time zone again at most once a second: a new zone applies a second later.
    QTest::qSleep(1100);

    const QString file = path("moment.dat");
    LogTool *tool = new LogTool(file, true, nullptr);
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(tool->WriteLog("task", "m", "a", "d", QString(), 0) > 0);
    const QDateTime after = QDateTime::currentDateTime();
    DeleteLogTool(tool);

    const QList<QVariantMap> rows = sqlitecli::rows(file, "select dt, tm from actif");
    QCOMPARE(rows.size(), 1);
    const QDateTime written(QDate::fromString(rows.first().value("dt").toString(), "yyyy-MM-dd"),
                            QTime::fromString(rows.first().value("tm").toString(), "hh:mm:ss"));
    QVERIFY2(written.isValid(), qPrintable(rows.first().value("tm").toString()));
    // The stored time has whole seconds, so the lower bound is cut to the second. A start at
    // 10:00:00.700 gives 10:00:00, which still admits a row stamped 10:00:00.
    const QDateTime from = before.addMSecs(-before.time().msec());
    QVERIFY2(written >= from && written <= after,
             qPrintable(written.toString(Qt::ISODate) + " not in " + from.toString(Qt::ISODate)
                        + " .. " + after.toString(Qt::ISODate)));
}

void LogToolRowsTest::devRowsNeedDebug_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<int>("debug");
    QTest::addColumn<bool>("stored");

    // Only the exact lower-case "dev" catalog is dropped, and only when debug is 0. "Dev", "debug"
    // and others are always stored.
    QTest::newRow("dev, debug off") << "dev" << 0 << false;
    QTest::newRow("dev, debug on") << "dev" << 1 << true;
    QTest::newRow("Dev is not dev") << "Dev" << 0 << true;
    QTest::newRow("debug, debug off") << "debug" << 0 << true;
    QTest::newRow("app, debug off") << "app" << 0 << true;
}

void LogToolRowsTest::devRowsNeedDebug()
{
    QFETCH(QString, catalog);
    QFETCH(int, debug);
    QFETCH(bool, stored);

    GetConfig()->debug = debug;
    const QString file = path("dev.dat");
    LogTool *tool = new LogTool(file, true, nullptr);
    const int id = tool->WriteLog(catalog, "m", "a", "d", "", 0);
    DeleteLogTool(tool);
    QCOMPARE(id > 0, stored);
    if (!stored)
        QCOMPARE(id, -1);
    QCOMPARE(sqlitecli::rows(file, "select * from actif").size(), stored ? 1 : 0);
}

void LogToolRowsTest::runReferenceOfOwnerTask_data()
{
    QTest::addColumn<bool>("withConnection");
    QTest::addColumn<bool>("withOwner");
    QTest::addColumn<int>("ref");
    QTest::addColumn<int>("stored");

    // A ref of -1 is replaced by the owner task's m_startId only when the tool has a connection
    // with an ownerTask. An explicit ref is kept, and otherwise -1 is stored.
    QTest::newRow("no connection") << false << false << -1 << -1;
    QTest::newRow("connection without owner") << true << false << -1 << -1;
    QTest::newRow("owner's run") << true << true << -1 << 42;
    QTest::newRow("explicit ref kept") << true << true << 5 << 5;
}

void LogToolRowsTest::runReferenceOfOwnerTask()
{
    QFETCH(bool, withConnection);
    QFETCH(bool, withOwner);
    QFETCH(int, ref);
    QFETCH(int, stored);

    // The task and connection live on the stack, and the tool is deleted before they go out of
    // scope.
    TaskStandIn task;
    task.m_startId = 42;
    RemoteMaps connection;
    if (withOwner)
        connection.ownerTask = &task;
    const QString file = path("ref.dat");
    LogTool *tool = new LogTool(file, true, nullptr);
    if (withConnection)
        tool->connection = &connection;
    QVERIFY(tool->WriteLog("task", "m", "a", "d", "", ref) > 0);
    DeleteLogTool(tool);
    QCOMPARE(sqlitecli::rows(file, "select ref from actif").value(0).value("ref").toInt(), stored);
}

void LogToolRowsTest::prefixesAreLiteral_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("left");

    const QStringList all{"a/b_c/x", "a/bXc/y", "a/b%c/z", "a/b\\c/w", "z/a/b_c"};
    // "_" and "%" are matched as plain characters: "a/b_c" matches only "a/b_c/x", not "a/bXc/y",
    // and "z/a/b_c" fails because it does not start with the prefix.
    QTest::newRow("underscore") << "a/b_c" << 1
                                << QStringList{"a/bXc/y", "a/b%c/z", "a/b\\c/w", "z/a/b_c"};
    QTest::newRow("percent") << "a/b%c" << 1
                             << QStringList{"a/b_c/x", "a/bXc/y", "a/b\\c/w", "z/a/b_c"};
    QTest::newRow("backslash") << "a/b\\c" << 1
                               << QStringList{"a/b_c/x", "a/bXc/y", "a/b%c/z", "z/a/b_c"};
    // "a/" begins four of the five paths, so those four are counted and deleted.
    QTest::newRow("plain") << "a/" << 4 << QStringList{"z/a/b_c"};
    // A prefix with an apostrophe matches nothing and deletes nothing.
    QTest::newRow("apostrophe") << "a'" << 0 << all;
    // An empty prefix counts and deletes all five rows.
    QTest::newRow("empty") << "" << 5 << QStringList();
}

void LogToolRowsTest::prefixesAreLiteral()
{
    QFETCH(QString, prefix);
    QFETCH(int, count);
    QFETCH(QStringList, left);

    const QString file = path("index.dat");
    LogTool *tool = new LogTool(file, false, nullptr);
    for (const char *name : {"a/b_c/x", "a/bXc/y", "a/b%c/z", "a/b\\c/w", "z/a/b_c"})
        QCOMPARE(insertIndexRow(tool, "docs", name), 1);
    // The same path under module "other" shows that CountRowsUnder counts only "docs". It is
    // removed before DeleteLike, which takes no module, so that only the docs rows decide what is
    // left.
    insertIndexRow(tool, "other", "a/b_c/x");

    QCOMPARE(tool->CountRowsUnder("docs", prefix), count);
    QVERIFY(tool->Execute("delete from actif where module='other'", false));
    QVERIFY(tool->DeleteLike(prefix));
    DeleteLogTool(tool);

    QStringList remaining;
    for (const QVariantMap &row : sqlitecli::rows(file, "select remotefull from actif order by id"))
        remaining << row.value("remotefull").toString();
    QCOMPARE(remaining, left);
}

void LogToolRowsTest::countRowsCondition()
{
    LogTool *tool = new LogTool(path("count.dat"), true, nullptr);
    tool->WriteLog("task", "docs", "start", "", "", 0);
    tool->WriteLog("debug", "docs", "connect", "", "", 0);
    tool->WriteLog("task", "photos", "start", "", "", 0);
    // A null condition counts all of the module's rows. An invalid condition yields 0 instead of
    // failing.
    QCOMPARE(tool->CountRows("docs", QString()), 2);
    QCOMPARE(tool->CountRows("docs", "catalog='task'"), 1);
    QCOMPARE(tool->CountRows("nobody", QString()), 0);
    QCOMPARE(tool->CountRows("docs", "no such column = 1"), 0);
    DeleteLogTool(tool);
}

void LogToolRowsTest::markDeleted_data()
{
    QTest::addColumn<bool>("stateSet");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("expected");

    // MarkDeleted puts the date into a row whose state is NULL. A state already set is kept unless
    // force is true.
    QTest::newRow("null state") << false << false << "2024-03-05";
    QTest::newRow("set state kept") << true << false << "2024-01-01";
    QTest::newRow("set state forced") << true << true << "2024-03-05";
}

void LogToolRowsTest::markDeleted()
{
    QFETCH(bool, stateSet);
    QFETCH(bool, force);
    QFETCH(QString, expected);

    const QString file = path("mark.dat");
    LogTool *tool = new LogTool(file, false, nullptr);
    insertIndexRow(tool, "docs", "a/x");
    insertIndexRow(tool, "docs", "a/y");
    if (stateSet)
        QVERIFY(tool->MarkDeleted(1, QDate(2024, 1, 1), false));
    QVERIFY(tool->MarkDeleted(1, QDate(2024, 3, 5), force));
    DeleteLogTool(tool);

    const QList<QVariantMap> rows = sqlitecli::rows(file, "select state from actif order by id");
    QCOMPARE(rows.value(0).value("state").toString(), expected);
    // Only row 1 was marked, so row 2's state stays NULL.
    QVERIFY(rows.value(1).value("state").isNull());
}

void LogToolRowsTest::deleteModuleKeepsOthers()
{
    const QString file = path("modules.dat");
    LogTool *tool = new LogTool(file, true, nullptr);
    for (int i = 0; i < 50; ++i)
        tool->WriteLog("task", i % 2 ? "docs" : "it's", "a", QString(200, 'x'), "", 0);
    QVERIFY(tool->DeleteModule("it's"));
    // Deleting a module with no rows still succeeds.
    QVERIFY(tool->DeleteModule("nobody"));
    DeleteLogTool(tool);
    const QList<QVariantMap> rows = sqlitecli::rows(file, "select distinct module from actif");
    QCOMPARE(rows, (QList<QVariantMap>{{{"module", "docs"}}}));
}

void LogToolRowsTest::mailingRowReplacesSameDay()
{
    // The mailing kind is chosen by the mailing path itself.
    const QString file = MAIL_DB_PATH;
    // The data folder must exist for the mailing file. Any earlier file is removed so the table
    // starts empty.
    QVERIFY(QDir().mkpath(DATA_DIR));
    QFile::remove(file);
    LogTool *tool = new LogTool(file, true, nullptr);
    // The arguments map to module, save_date, nb_saves, nb_files and sent, as the expected row
    // shows. A second call for the same module and day replaces the first, so "docs" on 2024-05-01
    // ends with 2, 20 and 1.
    tool->InsertOrReplace("docs", QDate(2024, 5, 1), 1, 10, 0);
    tool->InsertOrReplace("docs", QDate(2024, 5, 1), 2, 20, 1);
    tool->InsertOrReplace("docs", QDate(2024, 5, 2), 3, 30, 0);
    tool->InsertOrReplace("l'autre", QDate(2024, 5, 1), 4, 40, 0);
    DeleteLogTool(tool);

    const QList<QVariantMap> rows
        = sqlitecli::rows(file,
                          "select catalog, module, save_date, nb_saves, nb_files, sent from actif "
                          "order by module, save_date");
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0),
             (QVariantMap{{"catalog", ""},
                          {"module", "docs"},
                          {"save_date", "2024-05-01"},
                          {"nb_saves", 2},
                          {"nb_files", 20},
                          {"sent", 1}}));
    QCOMPARE(rows.at(1).value("save_date").toString(), QStringLiteral("2024-05-02"));
    QCOMPARE(rows.at(2).value("module").toString(), QStringLiteral("l'autre"));
    QFile::remove(file);
}

void LogToolRowsTest::queryRows()
{
    LogTool *tool = new LogTool(path("query.dat"), true, nullptr);
    const int id
        = tool->InsertRow("task", "docs", "start", "desc", "ok", "2024-01-02", "03:04:05", 9);
    tool->InsertRow("task", "other", "start", "", "", "2024-01-02", "03:04:06", 9);

    QList<QStringList> rows;
    // The values in the list are bound to the "?" placeholders, and each column of the result
    // comes back as text.
    tool->QueryRows("select * from actif where module=?", {"docs"}, rows);
    QCOMPARE(rows,
             (QList<QStringList>{{QString::number(id), "2024-01-02", "03:04:05", "task", "docs",
                                  "start", "desc", "ok"}}));
    // A second call appends to rows instead of clearing it: one earlier row plus two new ones
    // makes three.
    tool->QueryRows("select module from actif order by id", rows);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.last(), QStringList{"other"});
    // A statement that fails adds nothing and leaves the earlier rows in place.
    tool->QueryRows("select nonsense", rows);
    QCOMPARE(rows.size(), 3);

    QList<QStringList> fileRows;
    // QueryFileRows works from the file path alone, apart from the tool's connection.
    QueryFileRows(tool->dbPath, "select module from actif order by id", fileRows);
    QCOMPARE(fileRows, (QList<QStringList>{{"docs"}, {"other"}}));
    DeleteLogTool(tool);
}

void LogToolRowsTest::insertsJoinTheCollectingBatch()
{
    LogTool *tool = new LogTool(path("batches.dat"), true, nullptr);
    auto queue = std::make_unique<RowQueue>();
    tool->SetRowQueue(queue.get());
    // The queue ends first, as a run's does: its last rows go through the tool.
    const auto cleanup = qScopeGuard([tool, &queue] {
        tool->SetRowQueue(nullptr);
        queue.reset();
        DeleteLogTool(tool);
    });
    // queued builds a closure that the queue runs later, writing a row whose action is "queued".
    const auto queued = [tool](const QString &desc) {
        return [tool, desc] {
            tool->InsertRow("task", "m", "queued", desc, QString(), "2024-01-02", "10:00:00", 7);
        };
    };
    const auto direct = [tool](const QString &desc) {
        return tool->WriteLog("task", "m", "direct", desc, QString(), 7);
    };

    // No batch is open yet, so this row is written first and gets id 1.
    queue->post(queued("1"));
    queue->openBatch();
    queue->post(queued("2"));
    // While a batch is collecting, this thread's own write joins the batch and returns 1 instead
    // of a row id. Its row lands after "2".
    QCOMPARE(direct("3"), 1);
    queue->post(queued("4"));
    GetConfig()->debug = 0;
    // With debug off, a "dev" row is dropped before it reaches any batch and returns -1.
    QCOMPARE(tool->WriteLog("dev", "m", "direct", "never", QString(), 7), -1);
    // This opens a second batch, and "5" is held in it behind the first.
    queue->openBatch();
    QCOMPARE(tool->InsertRow("task", "m", "direct", "5", QString(), "2024-01-02", "10:00:01", 7),
             1);
    // A read waits for the rows handed to the writer, not for the held ones.
    QCOMPARE(tool->CountRows("m", QString()), 1);
    // Another thread's row is written at once, as before.
    QCOMPARE(std::async(std::launch::async, direct, QStringLiteral("x")).get(), 2);
    // Releasing the first batch writes "2", "3" and "4" as ids 3 to 5, since "x" already took id
    // 2.
    queue->releaseOldestBatch();
    // No longer collecting: written at once, after the batch released.
    QCOMPARE(direct("6"), 6);
    // The batch still held is written when the queue ends.
    tool->SetRowQueue(nullptr);
    queue.reset();

    QList<QStringList> rows;
    tool->QueryRows("select desc, action from actif order by id", rows);
    QCOMPARE(rows,
             (QList<QStringList>{{"1", "queued"},
                                 {"x", "direct"},
                                 {"2", "queued"},
                                 {"3", "direct"},
                                 {"4", "queued"},
                                 {"6", "direct"},
                                 {"5", "direct"}}));
}

void LogToolRowsTest::fileRowsIncludeTheLog()
{
    const QString select = "select module from actif order by id";
    LogTool *tool = new LogTool(path("live.dat"), true, nullptr);
    // Three rows are written, and the tool stays open so they remain in the write-ahead log.
    for (const char *module : {"docs", "photos", "mail"})
        QVERIFY(tool->WriteLog("task", module, "a", "", "", 0) > 0);
    // The premise: the rows wait in the write-ahead log, not yet in the file.
    QCOMPARE(sqlitecli::rowsOfFileAlone(tool->dbPath, select), QList<QVariantMap>());

    QList<QStringList> fileRows;
    // Although the file alone holds no rows yet, QueryFileRows returns all three in order, so it
    // reads the write-ahead log as well.
    QueryFileRows(tool->dbPath, select, fileRows);
    QCOMPARE(fileRows, (QList<QStringList>{{"docs"}, {"photos"}, {"mail"}}));
    // The writer goes on once the read-only reader is gone.
    QVERIFY(tool->WriteLog("task", "after", "a", "", "", 0) > 0);
    DeleteLogTool(tool);
    // After the tool is deleted, the file holds all four rows, including the one written after the
    // read.
    QCOMPARE(sqlitecli::rows(path("live.dat"), "select count(*) as n from actif").value(0),
             (QVariantMap{{"n", 4}}));
}

void LogToolRowsTest::listModules()
{
    LogTool *tool = new LogTool(path("list.dat"), true, nullptr);
    // The expected list below omits "soft" and the empty module and lists "docs" once. The order
    // is not fixed, so the list is sorted before comparing.
    for (const char *module : {"soft", "docs", "", "photos", "docs"})
        tool->WriteLog("task", module, "a", "", "", 0);
    QStringList modules = tool->ListModules();
    modules.sort();
    QCOMPARE(modules, (QStringList{"docs", "photos"}));
    DeleteLogTool(tool);
}

void LogToolRowsTest::missingFolderIsReported()
{
    ConfigXML *config = GetConfig();
    // Errors are counted in the global config, so the count is taken before the open.
    const int errorsBefore = config->errorCount;
    const QString file = path("missing/folder/log.dat");
    // The folder does not exist, so the constructor already records a "db open error" in the
    // config.
    LogTool *tool = new LogTool(file, true, nullptr);
    QVERIFY(config->errorCount > errorsBefore);
    QVERIFY2(config->lastError.contains("db open error, error="), qPrintable(config->lastError));

    const int afterOpen = config->errorCount;
    // Each write on the unopened tool returns 0 and adds exactly one error.
    QCOMPARE(tool->WriteLog("task", "m", "a", "d", "", 0), 0);
    QCOMPARE(config->errorCount, afterOpen + 1);
    QVERIFY(!tool->DeleteRow(1));
    QCOMPARE(tool->CountRows("m", QString()), 0);
    DeleteLogTool(tool);
    // The failed tool created no file.
    QVERIFY(!QFile::exists(file));
}

void LogToolRowsTest::failedStatementIsReported()
{
    ConfigXML *config = GetConfig();
    LogTool *tool = new LogTool(path("broken.dat"), true, nullptr);
    // Dropping the table makes every later statement on it fail.
    QVERIFY(tool->Execute("drop table actif", true));
    // The failed insert returns 0. The error text shows the statement with its values spliced in,
    // each text in double quotes with inner quotes left as they are, followed by "error=".
    QCOMPARE(tool->InsertRow("task", "docs", "a", "it's \"here\"", "", "2024-01-02", "03:04:05", 3),
             0);
    QVERIFY2(config->lastError.contains("insert into actif values (NULL, \"2024-01-02\", "
                                        "\"03:04:05\", \"task\", \"docs\", \"a\", \"it's "
                                        "\"here\"\", \"\", 3 ), error="),
             qPrintable(config->lastError));
    // The error for a statement with bound values ends with the "?" replaced by the value, here id
    // 1.
    QVERIFY(!tool->Execute("delete from actif where id=?", {1}, false));
    QVERIFY2(config->lastError.endsWith("delete from actif where id=1"),
             qPrintable(config->lastError));
    DeleteLogTool(tool);
}

PARVOX_TEST_CLASS(LogToolRowsTest)
#include "tst_logtoolrows.moc"
