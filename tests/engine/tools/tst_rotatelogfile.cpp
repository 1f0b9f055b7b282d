/*
 * Exercises RotateLogFile, which moves the program's current log from LOG_DB_NAME and LOG_DB_PATH
 * to this week's file, replaces WEEK_LOG_TOOL with a tool on that file, and records the change in
 * the soft log through SOFT_LOG_TOOL. These globals are shared state. init points SOFT_LOG_TOOL at
 * a temporary file and saves the log name and path. cleanup frees both tools and restores the
 * name, the path and LOG_WRITES_ENABLED. The cases show a switch only to a later name, writes
 * refused while writes are off or without a weekly tool, and writers on other threads going on
 * through repeated switches.
 */
#include "engine/common/databaselocks.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/logtool.h"

#include "sqlitecli.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

class RotateLogFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void switchOnlyToALaterName_data();
    void switchOnlyToALaterName();
    void switchReplacesTheWeeklyTool();
    void rowsWaitForTheSwitch();
    void weeklyRowsDuringSwitches();

private:
    // "log", then Util::WeekStamp, then "_windows.dat", the same form as the data's
    // "log2001-01_windows.dat".
    static QString weeklyName();

    QString m_name;
    QString m_path;
    QTemporaryDir m_dir;
};

QString RotateLogFileTest::weeklyName()
{
    return QStringLiteral("log") + Util::WeekStamp() + QStringLiteral("_windows.dat");
}

void RotateLogFileTest::init()
{
    QVERIFY(QDir().mkpath(DATA_DIR));
    m_name = LOG_DB_NAME;
    m_path = LOG_DB_PATH;
    // Removed so a switch always makes the weekly file fresh, and the schema check sees a newly
    // made file.
    QFile::remove(Util::JoinPath(DATA_DIR, weeklyName()));
    // The soft log sits in the temporary directory, so the tests read exactly the rows the
    // rotation wrote.
    SOFT_LOG_TOOL = new LogTool(m_dir.filePath("soft.dat"), true, nullptr);
}

void RotateLogFileTest::cleanup()
{
    // The globals are cast to LogTool for DeleteLogTool, then nulled so the next test's switch
    // starts with no weekly tool.
    DeleteLogTool(dynamic_cast<LogTool *>(WEEK_LOG_TOOL));
    WEEK_LOG_TOOL = nullptr;
    DeleteLogTool(dynamic_cast<LogTool *>(SOFT_LOG_TOOL));
    SOFT_LOG_TOOL = nullptr;
    QFile::remove(m_dir.filePath("soft.dat"));
    QFile::remove(Util::JoinPath(DATA_DIR, weeklyName()));
    LOG_DB_NAME = m_name;
    LOG_DB_PATH = m_path;
    // rowsWaitForTheSwitch turns writes off; resetting here keeps a failed check from leaving
    // later tests unable to write.
    LOG_WRITES_ENABLED = true;
}

void RotateLogFileTest::switchOnlyToALaterName_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("switched");

    // log.dat and last week's name come before this week's and switch; this week's own name and
    // week 9999-52 do not, so the log never moves back to an earlier week.
    QTest::newRow("log.dat") << "log.dat" << true;
    QTest::newRow("last week") << "log2001-01_windows.dat" << true;
    QTest::newRow("this week") << weeklyName() << false;
    QTest::newRow("a later week") << "log9999-52_windows.dat" << false;
}

void RotateLogFileTest::switchOnlyToALaterName()
{
    QFETCH(QString, current);
    QFETCH(bool, switched);

    LOG_DB_NAME = current;
    LOG_DB_PATH = Util::JoinPath(DATA_DIR, current);
    // No weekly tool beforehand, so any tool seen afterwards was made by the switch.
    QVERIFY(!WEEK_LOG_TOOL);
    RotateLogFile();

    const QString weekly = Util::JoinPath(DATA_DIR, weeklyName());
    if (!switched) {
        QCOMPARE(LOG_DB_NAME, current);
        QVERIFY(!WEEK_LOG_TOOL);
        // A refused switch writes nothing to the soft log.
        QVERIFY(sqlitecli::rows(m_dir.filePath("soft.dat"), "select * from actif").isEmpty());
        return;
    }
    QCOMPARE(LOG_DB_NAME, weeklyName());
    QCOMPARE(LOG_DB_PATH, weekly);
    LogTool *tool = dynamic_cast<LogTool *>(WEEK_LOG_TOOL);
    QVERIFY(tool);
    QCOMPARE(tool->dbPath, weekly);
    // The weekly tool is made with locking off.
    QVERIFY(!tool->locking);
    QVERIFY(sqlitecli::schema(weekly).startsWith("CREATE TABLE actif  (id INTEGER PRIMARY KEY"));

    // Two soft-log rows in id order: the announcement naming the new file, then the success.
    const QList<QVariantMap> rows
        = sqlitecli::rows(m_dir.filePath("soft.dat"), "select action, desc from actif order by id");
    QCOMPARE(rows,
             (QList<QVariantMap>{{{"action", "log"}, {"desc", "change to new log " + weeklyName()}},
                                 {{"action", "log"}, {"desc", "change log ok"}}}));
}

void RotateLogFileTest::switchReplacesTheWeeklyTool()
{
    LOG_DB_NAME = "log.dat";
    LOG_DB_PATH = m_dir.filePath("log.dat");
    // An empty name opens LOG_DB_PATH, here in the temporary directory; set as WEEK_LOG_TOOL, it
    // stands in place of an existing weekly tool.
    LogTool *old = new LogTool(QString(), true, nullptr);
    QCOMPARE(old->dbPath, m_dir.filePath("log.dat"));
    const QString oldName = old->connectionName;
    WEEK_LOG_TOOL = old;

    RotateLogFile();
    QVERIFY(WEEK_LOG_TOOL);
    // The old tool's connection name is gone from DB_CONNECTION_NAMES, so the switch released it
    // rather than keeping it alongside the new one.
    QVERIFY(!DB_CONNECTION_NAMES.contains(oldName));
    // WriteWeekLog now goes through the new tool, into the weekly file that LOG_DB_PATH names
    // after the switch.
    QVERIFY(WriteWeekLog("task", "docs", "a", "d", "", 0) > 0);
    QCOMPARE(sqlitecli::rows(LOG_DB_PATH, "select module from actif").value(0).value("module"),
             QVariant("docs"));
}

void RotateLogFileTest::rowsWaitForTheSwitch()
{
    LogTool *tool = new LogTool(m_dir.filePath("any.dat"), true, nullptr);
    LOG_WRITES_ENABLED = false;
    // With writes off, WriteLog returns -1 instead of an id.
    QCOMPARE(tool->WriteLog("task", "m", "a", "d", "", 0), -1);
    LOG_WRITES_ENABLED = true;
    QVERIFY(tool->WriteLog("task", "m", "a", "d", "", 0) > 0);
    DeleteLogTool(tool);
    // WEEK_LOG_TOOL is still null from init, so WriteWeekLog has no tool and returns -1.
    QCOMPARE(WriteWeekLog("task", "m", "a", "d", "", 0), -1);
}

void RotateLogFileTest::weeklyRowsDuringSwitches()
{
    // Writers keep using the weekly tool while it is replaced again and again.
    std::atomic<bool> done{false};
    // Atomic because the three writers add to it at once.
    std::atomic<int> stored{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&done, &stored] {
            while (!done)
                if (WriteWeekLog("task", "w", "a", "d", "", 0) > 0)
                    ++stored;
        });
    for (int round = 0; round < 6; ++round) {
        {
            // Setting the name back to log.dat, under the same lock the engine uses, makes every
            // round's RotateLogFile switch again.
            QWriteLocker locker(&LOG_DB_LOCK);
            LOG_DB_NAME = QStringLiteral("log.dat");
        }
        RotateLogFile();
        // Lets the writers run between switches, so writes land while tools are being replaced.
        QTest::qWait(20);
    }
    // Writers are stopped and joined before the checks and before cleanup frees the weekly tool
    // they use.
    done = true;
    for (std::thread &writer : writers)
        writer.join();
    QVERIFY(stored > 0);
    QCOMPARE(LOG_DB_NAME, weeklyName());
}

PARVOX_TEST_CLASS(RotateLogFileTest)
#include "tst_rotatelogfile.moc"
