/*
 * Tests sleep blocking, workstation locking and screen-saver inhibition in SystemInfo. Stub
 * programs are put first on PATH, and a private dbus-daemon runs a fake screen-saver service.
 * StubPrograms records each stub's arguments, input and end, and the tests read these back after
 * each engine call. The sleep block is global state shared by every test function, so cleanup
 * releases any block after each test and also clears the log writer, the trace file and the bus
 * address.
 */
#include "engine/common/systemglobal.h"
#include "engine/common/tracefile.h"
#include "engine/system/systeminfo.h"

#include "../common/fakelogwriter.h"
#include "stubprograms.h"
#include "testrunner.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// These are the values BlockSleep returns. As the tests use them, each call gives the state from
// before it, and a call gives 0 when no block could be taken.
const quint32 SleepAllowed = 0x80000000u;
const quint32 SleepBlocked = 0x80000001u;

/** The freedesktop screen-saver service, as a desktop session offers it. */
class ScreenSaverService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Copies the list under the mutex, since the slots append on the service thread while the test
    // reads it here.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

public slots:
    // Records each call as one line of text. The fixed cookie it returns is the one the UnInhibit
    // row later expects to get back.
    uint Inhibit(const QString &application, const QString &reason)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << "Inhibit " + application + " / " + reason;
        return 4242;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << "UnInhibit " + QString::number(cookie);
    }

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
};

} // namespace

// Sleep blocking, the session lock and the screen saver, against stub programs
// and a private session bus.
class SystemControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void blockSleepHoldsInhibitorUntilReleased();
    void blockEndsWhenHolderIsKilled();
    void missingProgramsGiveFailureAndRow();
    void lockWorkstation_data();
    void lockWorkstation();
    void screenSaverOnPrivateBus();
    void screenSaverWithoutBusReturnsAtOnce();
};

void SystemControlsTest::cleanup()
{
    SystemInfo::BlockSleep(false);
    SOFT_LOG_TOOL = nullptr;
    CloseTraceFile();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void SystemControlsTest::blockSleepHoldsInhibitorUntilReleased()
{
    StubPrograms stubs;
    QVERIFY(stubs.add("systemd-inhibit"));
    QVERIFY(stubs.resolvesInto({"systemd-inhibit"}));

    // The first call starts the inhibitor and reports the earlier, unblocked state, while the
    // second call finds the block already held.
    QCOMPARE(SystemInfo::BlockSleep(true), SleepAllowed);
    QCOMPARE(SystemInfo::BlockSleep(true), SleepBlocked); // held: not started twice
    // Polls, since the stub may not be running yet when BlockSleep returns.
    QTRY_VERIFY(stubs.ran("systemd-inhibit"));
    QCOMPARE(stubs.arguments("systemd-inhibit"),
             QStringList({"--what=sleep", "--who=" + PRODUCT_NAME, "--why=backup in progress",
                          "--mode=block", "cat"}));
    // Gives the stub time to exit if it were going to, so the next check shows that it is really
    // waiting.
    QTest::qWait(100);
    QVERIFY(!stubs.ended("systemd-inhibit")); // still waiting for the end of its input

    QCOMPARE(SystemInfo::BlockSleep(false), SleepBlocked);
    QVERIFY(stubs.ended("systemd-inhibit")); // reaped: it saw the end of input
    // Nothing is ever written to the inhibitor: it is released only by closing its input.
    QCOMPARE(stubs.input("systemd-inhibit"), QByteArray());
    QCOMPARE(SystemInfo::BlockSleep(false), SleepAllowed);
}

void SystemControlsTest::blockEndsWhenHolderIsKilled()
{
    StubPrograms stubs;
    QVERIFY(stubs.add("systemd-inhibit"));
    QVERIFY(stubs.resolvesInto({"systemd-inhibit"}));

    // The pipe makes the parent wait until the child has taken its block before it looks at the
    // stub.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t holder = ::fork();
    QVERIFY(holder >= 0);
    // The child takes the block and then pauses forever, so it never runs release code and never
    // returns into the test runner.
    if (holder == 0) {
        const char result = SystemInfo::BlockSleep(true) == SleepAllowed ? 'y' : 'n';
        (void)!::write(ready[1], &result, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char result = 0;
    QCOMPARE(::read(ready[0], &result, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(result, 'y');
    QTRY_VERIFY(stubs.ran("systemd-inhibit"));
    QVERIFY(!stubs.ended("systemd-inhibit"));

    ::kill(holder, SIGKILL);
    // Once the holder is killed and reaped, the inhibitor must end by itself within five seconds,
    // although no release call is ever made.
    QCOMPARE(::waitpid(holder, nullptr, 0), holder);
    QVERIFY(stubs.waitForEnd("systemd-inhibit", 5000));
}

void SystemControlsTest::missingProgramsGiveFailureAndRow()
{
    StubPrograms stubs; // an empty PATH folder
    QVERIFY(stubs.resolvesNowhere({"systemd-inhibit", "loginctl"}));
    FakeLogWriter log;
    SOFT_LOG_TOOL = &log;

    // With neither program found, a block gives 0 and locking gives false. A release afterwards
    // still reports the unblocked state, because nothing is held.
    QCOMPARE(SystemInfo::BlockSleep(true), 0u);
    QVERIFY(!SystemInfo::LockWorkstation());
    QCOMPARE(SystemInfo::BlockSleep(false), SleepAllowed);

    // An inhibitor without a running system manager gives up at once: no block either.
    StubPrograms::Script givesUp;
    // A stub that exits with code 1 without reading its input.
    givesUp.exitCode = 1;
    givesUp.readsInput = false;
    QVERIFY(stubs.add("systemd-inhibit", givesUp));
    QVERIFY(stubs.resolvesInto({"systemd-inhibit"}));
    // An inhibitor that exits at once also counts as a failure: the block gives 0, and the stub
    // has already ended.
    QCOMPARE(SystemInfo::BlockSleep(true), 0u);
    QVERIFY(stubs.ended("systemd-inhibit"));
    QCOMPARE(SystemInfo::BlockSleep(false), SleepAllowed);

    // Joins each log row as catalog|action|description|state. Each failure above adds exactly one
    // row, in call order, with an empty state.
    QStringList rows;
    for (const FakeLogWriter::Row &row : log.rows)
        rows << row.catalog + '|' + row.action + '|' + row.description + '|' + row.state;
    QCOMPARE(rows,
             QStringList({"app|platform|BlockSleep : not available (systemd-inhibit)|",
                          "app|platform|LockWorkstation : not available (loginctl)|",
                          "app|platform|BlockSleep : not available (systemd-inhibit)|"}));
}

void SystemControlsTest::lockWorkstation_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("locked");
    // The stub's exit code decides the result: 0 reports locked and 1 reports refused.
    QTest::newRow("locked") << 0 << true;
    QTest::newRow("refused") << 1 << false;
}

void SystemControlsTest::lockWorkstation()
{
    QFETCH(int, exitCode);
    QFETCH(bool, locked);

    StubPrograms stubs;
    StubPrograms::Script script;
    script.exitCode = exitCode;
    QVERIFY(stubs.add("loginctl", script));
    QVERIFY(stubs.resolvesInto({"loginctl"}));
    QCOMPARE(SystemInfo::LockWorkstation(), locked);
    QCOMPARE(stubs.arguments("loginctl"), QStringList{"lock-session"});
}

void SystemControlsTest::screenSaverOnPrivateBus()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess daemon;
    // The daemon listens on a socket inside the temporary folder, so the user's own session bus is
    // never touched. With --print-address, the first line it prints is the bus address.
    daemon.start("dbus-daemon",
                 {"--session", "--nofork", "--nopidfile", "--print-address",
                  "--address=unix:path=" + dir.filePath("bus")});
    QVERIFY2(daemon.waitForStarted(), "dbus-daemon is needed");
    QVERIFY(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QVERIFY(!address.isEmpty());

    // The service answers on its own thread while the engine's calls block this one.
    QThread serviceThread;
    auto service = std::make_unique<ScreenSaverService>();
    service->moveToThread(&serviceThread);
    serviceThread.start();
    {
        // The named connection outlives this block: the object here is only a handle, and the
        // connection stays up until disconnectFromBus below.
        QDBusConnection serviceBus = QDBusConnection::connectToBus(address, "screensaver-service");
        QVERIFY(serviceBus.isConnected());
        QVERIFY(serviceBus.registerObject("/org/freedesktop/ScreenSaver", service.get(),
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(serviceBus.registerService("org.freedesktop.ScreenSaver"));
    }
    // Points the engine's session-bus lookup at the private daemon.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    // These five calls must give exactly one Inhibit and one UnInhibit carrying the returned
    // cookie. Restoring with nothing held adds no call, and neither does disabling a second time.
    SystemInfo::RestoreScreenSaver(); // nothing held: no call
    SystemInfo::DisableScreenSaver();
    SystemInfo::DisableScreenSaver(); // one cookie at a time
    SystemInfo::RestoreScreenSaver();
    SystemInfo::RestoreScreenSaver();
    QCOMPARE(service->calls(),
             QStringList({"Inhibit " + PRODUCT_NAME + " / backup in progress", "UnInhibit 4242"}));

    // Teardown order: the connection is dropped first, then the service thread stops, then the
    // daemon.
    QDBusConnection::disconnectFromBus("screensaver-service");
    serviceThread.quit();
    serviceThread.wait();
    daemon.terminate();
    daemon.waitForFinished();
}

void SystemControlsTest::screenSaverWithoutBusReturnsAtOnce()
{
    QTemporaryDir dir;
    QElapsedTimer timer;
    timer.start();
    SystemInfo::DisableScreenSaver(); // no address
    // Points at a socket path inside an empty folder, so nobody answers there.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.filePath("none")));
    SystemInfo::DisableScreenSaver(); // nobody listening
    SystemInfo::RestoreScreenSaver();
    // All three calls together must return within 500 ms, whether the address is missing or nobody
    // listens on it.
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
}

PARVOX_TEST_CLASS(SystemControlsTest)
#include "tst_systemcontrols.moc"
