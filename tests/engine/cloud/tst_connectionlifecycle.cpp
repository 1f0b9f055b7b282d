/*
 * Tests the Connection life cycle: Reconnect with its retries, pauses and log rows,
 * EnsureConnected and ForceReconnect, the stop-aware Wait, stop and cancel flags and how they
 * reach an owning TaskBase, which log calls write rows, and how debug log file names are built.
 * init gives every slot a fresh temporary directory, a LogTool writing log.dat there, and a
 * ConfigGuard, and cleanup releases them in reverse order. attachLog points a connection at that
 * log with module "docs" and ref 17. rows() reads the actif table back through the sqlite
 * command-line helper, in insertion order. ScriptedConnection plays back the connect answers and
 * counts attempts.
 */
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tasks/taskbase.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "scriptedconnection.h"
#include "testrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

namespace {
// Minimal TaskBase with an empty run, so tests can use its stop flags, stop time and connection
// ownership without running any work.
class StopTask : public TaskBase
{
    Q_OBJECT

protected:
    void run() override { }
};
} // namespace

class ConnectionLifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reconnect_data();
    void reconnect();
    void configuredTriesWhileStopped();
    void successStillWaits();
    void ensureConnected_data();
    void ensureConnected();
    void forceReconnectAndLogDir();
    void waitEdges();
    void waitRunsThisThreadsSlots();
    void stopFromAnotherThreadEndsAWait();
    void stopReachesTheOwnerTask_data();
    void stopReachesTheOwnerTask();
    void stopTimeOfTheOwnerTask();
    void serverGoneReachesTheOwnerTask_data();
    void serverGoneReachesTheOwnerTask();
    void cancel();
    void rowsWhileStopped();
    void rowsNeedLogging_data();
    void rowsNeedLogging();
    void logFileNames_data();
    void logFileNames();

private:
    void attachLog(Connection &connection);
    QList<QVariantMap> rows() const;

    // Recreated by init for each slot; log.dat and any debug files live here.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Raw pointer released through DeleteLogTool in cleanup.
    LogTool *m_log = nullptr;
    std::unique_ptr<ConfigGuard> m_config;
};

void ConnectionLifecycleTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_log = new LogTool(m_dir->filePath("log.dat"), true, nullptr);
    m_config = std::make_unique<ConfigGuard>();
}

void ConnectionLifecycleTest::cleanup()
{
    // The log tool is released first and the directory last, so nothing still writes into the
    // directory when QTemporaryDir removes it.
    DeleteLogTool(m_log);
    m_log = nullptr;
    m_config.reset();
    m_dir.reset();
}

void ConnectionLifecycleTest::attachLog(Connection &connection)
{
    connection.logTool = m_log;
    connection.logEnabled = true;
    connection.taskModule = QStringLiteral("docs");
    // Module "docs" and ref 17 are the values every logged row is checked against.
    connection.logRef = 17;
}

QList<QVariantMap> ConnectionLifecycleTest::rows() const
{
    // Ordering by id returns rows in the order they were written.
    return sqlitecli::rows(
        m_dir->filePath("log.dat"),
        "select catalog, module, action, desc, state, ref from actif order by id");
}

void ConnectionLifecycleTest::reconnect_data()
{
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<int>("minimumMs");

    // Each failed try logs "wait for N seconds and try again", and giving up logs "completely
    // disconnected". The minimum times show that a failed try with a 1 second pause takes at least
    // 1500 ms and a success at least 500 ms: 3 failures take at least 4500 ms, and
    // fail-then-succeed at least 2000 ms. A count of -1 makes no try at all.
    const QString pause = QStringLiteral("x wait for 1 seconds and try again");
    QTest::newRow("three failures")
        << QList<bool>() << 3 << 1 << false << 3
        << QStringList{pause, pause, pause, "x completely disconnected"} << 3 * 1500;
    QTest::newRow("second try") << QList<bool>{false, true} << 3 << 1 << true << 2
                                << QStringList{pause, "connect success"} << 1500 + 500;
    QTest::newRow("no try") << QList<bool>{true} << -1 << 15 << false << 0
                            << QStringList{"x completely disconnected"} << 0;
}

void ConnectionLifecycleTest::reconnect()
{
    QFETCH(QList<bool>, answers);
    QFETCH(int, count);
    QFETCH(int, seconds);
    QFETCH(bool, result);
    QFETCH(int, attempts);
    QFETCH(QStringList, descriptions);
    QFETCH(int, minimumMs);

    ScriptedConnection connection;
    attachLog(connection);
    connection.answers = answers;
    connection.host = "h";
    connection.port = "2222";
    connection.user = "u";
    connection.password = "p";
    QElapsedTimer timer;
    timer.start();
    // connectArguments holds host, port, user and password as passed to the scripted connect call.
    QCOMPARE(connection.Reconnect("x", count, seconds), result);
    QVERIFY(timer.elapsed() >= minimumMs);
    QCOMPARE(connection.attempts, attempts);
    if (attempts > 0)
        QCOMPARE(connection.connectArguments, (QStringList{"h", "2222", "u", "p"}));

    QStringList written;
    for (const QVariantMap &row : rows()) {
        written << row.value("desc").toString();
        QCOMPARE(row.value("module").toString(), QStringLiteral("docs"));
        QCOMPARE(row.value("ref").toInt(), 17);
        // The "disconnected" row goes to catalog debug with action disconnect; every other row
        // goes to catalog task with action connect.
        QCOMPARE(row.value("action").toString(),
                 row.value("desc").toString().endsWith("disconnected") ? "disconnect" : "connect");
        QCOMPARE(row.value("catalog").toString(),
                 row.value("desc").toString().endsWith("disconnected") ? "debug" : "task");
    }
    QCOMPARE(written, descriptions);
}

void ConnectionLifecycleTest::configuredTriesWhileStopped()
{
    // While stopped every wait returns at once, but every try is still made.
    ScriptedConnection connection;
    attachLog(connection);
    connection.SetStop(true);
    QElapsedTimer timer;
    timer.start();
    // A count and seconds of 0 fall back to the configured values, which give five tries and a 30
    // second pause here. Because stop is set, each pause returns at once and the whole run stays
    // under 20 s.
    QVERIFY(!connection.Reconnect("thread connect", 0, 0));
    QVERIFY(timer.elapsed() < 20000);
    QCOMPARE(connection.attempts, 5);
    const QList<QVariantMap> written = rows();
    QCOMPARE(written.size(), 5);
    QCOMPARE(written.first().value("desc").toString(),
             QStringLiteral("thread connect wait for 30 seconds and try again"));
}

void ConnectionLifecycleTest::successStillWaits()
{
    ScriptedConnection connection;
    connection.answers = {true};
    QElapsedTimer timer;
    timer.start();
    QVERIFY(connection.Reconnect("thread connect", 3, 15));
    // Even a success on the first try takes at least 500 ms before Reconnect returns.
    QVERIFY(timer.elapsed() >= 500);
    QCOMPARE(connection.attempts, 1);
}

void ConnectionLifecycleTest::ensureConnected_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("descriptions");

    // A live link is not touched and nothing is logged. A lost link logs "lost connection", with
    // ", " and the text appended when the text is not empty, followed by the reconnect rows.
    QTest::newRow("live link") << true << "after zip" << QStringList();
    QTest::newRow("lost, with text")
        << false << "after zip" << QStringList{"lost connection, after zip", "connect success"};
    QTest::newRow("lost, no text")
        << false << "" << QStringList{"lost connection", "connect success"};
}

void ConnectionLifecycleTest::ensureConnected()
{
    QFETCH(bool, connected);
    QFETCH(QString, text);
    QFETCH(QStringList, descriptions);

    ScriptedConnection connection;
    attachLog(connection);
    connection.connected = connected;
    connection.answers = {true};
    QVERIFY(connection.EnsureConnected(text, 1, 1));
    QCOMPARE(connection.attempts, connected ? 0 : 1);
    QStringList written;
    for (const QVariantMap &row : rows())
        written << row.value("desc").toString();
    QCOMPARE(written, descriptions);
}

void ConnectionLifecycleTest::forceReconnectAndLogDir()
{
    ScriptedConnection connection;
    connection.connected = true;
    connection.answers = {true};
    // ForceReconnect disconnects even a live link once, then makes one try.
    QVERIFY(connection.ForceReconnect("again", 1, 1));
    QCOMPARE(connection.disconnects, 1);
    QCOMPARE(connection.attempts, 1);

    // EnsureLogDir makes one CreateDirPath call for votrecompte/_log. While stopped it makes no
    // call and returns false.
    QVERIFY(connection.EnsureLogDir());
    QCOMPARE(connection.createDirPathCalls, QStringList{"votrecompte/_log|0||0"});

    ScriptedConnection offline;
    offline.SetStop(true);
    QVERIFY(!offline.EnsureLogDir());
    QVERIFY(offline.createDirPathCalls.isEmpty());
}

void ConnectionLifecycleTest::waitEdges()
{
    Connection connection;
    QElapsedTimer timer;
    timer.start();
    // A negative wait returns at once, 0 means reconnectsecs seconds from the config, and a
    // positive value counts milliseconds (120 gives at least 120 ms). A raised stop flag cuts a
    // 60000 ms wait short.
    connection.Wait(-5);
    QVERIFY(timer.elapsed() < 1000);

    GetConfig()->reconnectsecs = 1;
    timer.restart();
    connection.Wait(0);
    QVERIFY(timer.elapsed() >= 1000);

    timer.restart();
    connection.Wait(120);
    QVERIFY(timer.elapsed() >= 120);

    connection.SetStop(true);
    timer.restart();
    connection.Wait(60000);
    QVERIFY(timer.elapsed() < 10000); // far below the minute asked for
}

void ConnectionLifecycleTest::waitRunsThisThreadsSlots()
{
    Connection connection;
    bool ran = false;
    // Wait processes this thread's events, so a 20 ms single-shot timer on the connection fires
    // during a 400 ms wait.
    QTimer::singleShot(20, &connection, [&ran] { ran = true; });
    connection.Wait(400);
    QVERIFY(ran);
}

void ConnectionLifecycleTest::stopFromAnotherThreadEndsAWait()
{
    Connection connection;
    // The stop is raised from another thread 200 ms in and must end the waiting loop long before
    // the 60 s it asked for.
    std::thread stopper([&connection] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        connection.SetStop(true);
    });
    QElapsedTimer timer;
    timer.start();
    connection.Wait(60000);
    const qint64 elapsed = timer.elapsed();
    stopper.join();
    QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
    QVERIFY(connection.stopFlag);
}

void ConnectionLifecycleTest::stopReachesTheOwnerTask_data()
{
    QTest::addColumn<bool>("withOwner");
    QTest::newRow("owner") << true;
    QTest::newRow("no owner") << false;
}

void ConnectionLifecycleTest::stopReachesTheOwnerTask()
{
    QFETCH(bool, withOwner);
    StopTask task;
    Connection connection;
    if (withOwner)
        connection.ownerTask = &task;
    // Raising stop also stops the owner task when one is set, and clearing it clears the task too.
    connection.SetStop(true);
    QVERIFY(connection.stopFlag);
    QCOMPARE(task.IsStopped(), withOwner);
    connection.SetStop(false);
    QVERIFY(!connection.stopFlag);
    QVERIFY(!task.IsStopped());
}

void ConnectionLifecycleTest::stopTimeOfTheOwnerTask()
{
    Connection connection;
    // Without an owner task, the stop-time check changes nothing. With an owner whose m_stopTime
    // is "00:00", it raised the stop on both the connection and the task.
    connection.CheckTaskStopTime("no owner");
    QVERIFY(!connection.stopFlag);

    StopTask task;
    // The task takes this back-end through SetConnection, so the test does not delete it.
    auto *owned = new Connection; // the task owns its back-end
    task.SetConnection(owned);
    task.m_stopTime = QStringLiteral("00:00");
    owned->ownerTask = &task;
    owned->CheckTaskStopTime("upload");
    QVERIFY(owned->stopFlag);
    QVERIFY(task.IsStopped());
}

void ConnectionLifecycleTest::serverGoneReachesTheOwnerTask_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("stoppedBefore");
    QTest::addColumn<bool>("lost");

    // A count of 0 uses the configured reconnectnum of 2. Only when all of those tries fail is the
    // task marked m_connectionLost and stopped. A success, a count given by the caller, or a stop
    // raised beforehand leaves m_connectionLost false.
    QTest::newRow("configured tries fail") << 0 << QList<bool>() << false << true;
    QTest::newRow("configured tries, the second works")
        << 0 << QList<bool>{false, true} << false << false;
    QTest::newRow("a count of the caller's own fails") << 1 << QList<bool>() << false << false;
    QTest::newRow("a stop came first") << 0 << QList<bool>() << true << false;
}

void ConnectionLifecycleTest::serverGoneReachesTheOwnerTask()
{
    QFETCH(int, count);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, stoppedBefore);
    QFETCH(bool, lost);
    (*m_config)->reconnectnum = 2;
    StopTask task;
    auto *owned = new ScriptedConnection; // the task owns its back-end
    task.SetConnection(owned);
    owned->ownerTask = &task;
    owned->answers = answers;
    // A stop raised before Reconnect stays raised but is not reported as a lost connection.
    if (stoppedBefore)
        task.RaiseStopFlags();

    owned->Reconnect("x", count, -1);

    QCOMPARE(task.m_connectionLost.load(), lost);
    QCOMPARE(task.IsStopped(), lost || stoppedBefore);
    QCOMPARE(owned->stopFlag.load(), lost || stoppedBefore);
}

void ConnectionLifecycleTest::cancel()
{
    Connection connection;
    QVERIFY(!connection.cancelFlag);
    // Cancel called from another thread sets cancelFlag, which the test reads after join.
    // SetCancel(false) clears it.
    std::thread other([&connection] { connection.Cancel(); });
    other.join();
    QVERIFY(connection.cancelFlag);
    connection.SetCancel(false);
    QVERIFY(!connection.cancelFlag);
}

void ConnectionLifecycleTest::rowsWhileStopped()
{
    Connection connection;
    attachLog(connection);
    // While stopped, LogDebug writes nothing, but LogResult, LogWarning and LogModule still write.
    // LogResult maps failure to catalog debug with state "error" and success to catalog task with
    // state "success". LogModule replaces the module but keeps ref 17.
    connection.SetStop(true);
    connection.LogDebug("upload", "skipped", "");
    connection.LogResult("upload", "failed", false);
    connection.LogResult("rename", "done", true);
    connection.LogWarning("space", "low", "");
    connection.LogModule("task", "other", "a", "d", "s");
    QCOMPARE(rows(),
             (QList<QVariantMap>{{{"catalog", "debug"},
                                  {"module", "docs"},
                                  {"action", "upload"},
                                  {"desc", "failed"},
                                  {"state", "error"},
                                  {"ref", 17}},
                                 {{"catalog", "task"},
                                  {"module", "docs"},
                                  {"action", "rename"},
                                  {"desc", "done"},
                                  {"state", "success"},
                                  {"ref", 17}},
                                 {{"catalog", "warning"},
                                  {"module", "docs"},
                                  {"action", "space"},
                                  {"desc", "low"},
                                  {"state", ""},
                                  {"ref", 17}},
                                 {{"catalog", "task"},
                                  {"module", "other"},
                                  {"action", "a"},
                                  {"desc", "d"},
                                  {"state", "s"},
                                  {"ref", 17}}}));
}

void ConnectionLifecycleTest::rowsNeedLogging_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("withTool");
    QTest::addColumn<int>("stored");

    // A row is stored only when logEnabled is true and a log tool is attached.
    QTest::newRow("on") << true << true << 1;
    QTest::newRow("logging off") << false << true << 0;
    QTest::newRow("no tool") << true << false << 0;
}

void ConnectionLifecycleTest::rowsNeedLogging()
{
    QFETCH(bool, enabled);
    QFETCH(bool, withTool);
    QFETCH(int, stored);

    Connection connection;
    attachLog(connection);
    connection.logEnabled = enabled;
    if (!withTool)
        connection.logTool = nullptr;
    connection.LogTask("a", "d", "");
    QCOMPARE(rows().size(), stored);
}

void ConnectionLifecycleTest::logFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("logName");
    QTest::addColumn<QString>("pattern");

    // A given name is used as it is under DebugDir. Otherwise logName plus ".log" is used, and
    // failing that, taskName followed by "-yyyyMMdd_hhmmss.log".
    QTest::newRow("given") << "session.log"
                           << "ignored"
                           << "session\\.log";
    QTest::newRow("log name") << ""
                              << "upload"
                              << "upload\\.log";
    QTest::newRow("task and time") << ""
                                   << ""
                                   << "Docs-(\\d{8}_\\d{6})\\.log";
}

void ConnectionLifecycleTest::logFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, logName);
    QFETCH(QString, pattern);

    // Removing the debug directory first proves that SetLogFile creates it.
    QDir(Util::DebugDir()).removeRecursively();
    Connection connection;
    connection.taskName = QStringLiteral("Docs");
    connection.logName = logName;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    connection.SetLogFile(name);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QVERIFY(QDir(Util::DebugDir()).exists());
    const QString prefix = Util::DebugDir() + QLatin1Char('/');
    QVERIFY(connection.logFilePath.startsWith(prefix));
    const QRegularExpressionMatch match
        = QRegularExpression("^" + pattern + "$").match(connection.logFilePath.mid(prefix.size()));
    QVERIFY2(match.hasMatch(), qPrintable(connection.logFilePath));
    if (match.lastCapturedIndex() == 1) {
        const QDateTime stamp = QDateTime::fromString(match.captured(1), "yyyyMMdd_hhmmss");
        // The name stamp has whole-second precision, so the milliseconds are dropped from the
        // lower bound before comparing within the ±1 s window.
        QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
    }
}

PARVOX_TEST_CLASS(ConnectionLifecycleTest)
#include "tst_connectionlifecycle.moc"
