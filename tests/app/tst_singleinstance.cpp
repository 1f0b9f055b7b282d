#include "client/core/constapplication.h"
#include "platform/qtsolutions/instancechannel.h"

#include "fakeservice.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>

namespace {

/**
 * The real client, started as a separate process in `folder`; with
 * `runtimeFolder`, that one instead of the test's own.
 */
std::unique_ptr<QProcess> startClient(const QStringList &arguments, const QString &folder,
                                      const QString &serviceOrigin,
                                      const QString &runtimeFolder = QString())
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("PARVOX_API_URL", serviceOrigin);
    // A child killed on purpose is not a leak to report.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    if (!runtimeFolder.isEmpty())
        environment.insert("XDG_RUNTIME_DIR", runtimeFolder);
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(folder);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(PARVOX_DESKTOP_PROGRAM, arguments);
    return process;
}

/** True when an instance accepts connections on `socket`. */
bool listening(const QString &socket)
{
    QLocalSocket probe;
    probe.connectToServer(socket);
    return probe.waitForConnected(200);
}

/**
 * True once `process` is the instance: the lock names it, and it answers on
 * the socket. A socket file alone may be left by a holder that was killed.
 */
bool isInstance(const QProcess &process)
{
    const InstanceChannel names(NOM_APPLICATION);
    qint64 holder = 0;
    QString host;
    QString application;
    return QLockFile(names.lockFileName()).getLockInfo(&holder, &host, &application)
        && holder == process.processId() && listening(names.serverName());
}

bool finishes(QProcess &process, int timeoutMs)
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondStartForwardsPaths_data();
    void secondStartForwardsPaths();
    void killedInstanceIsReplaced();
    void twoSimultaneousStartsElectOne();
    void untrustedRuntimeFolderRunsAlone();

private:
    FakeService m_fake;
    QTemporaryDir m_folder;
};

void SingleInstanceTest::initTestCase()
{
    m_fake.installServiceEndpoints();
    QVERIFY(m_fake.start());
    QVERIFY(QDir(m_folder.path()).mkpath("elsewhere/sub"));
}

void SingleInstanceTest::secondStartForwardsPaths_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("delivered"); // relative to the start's folder unless absolute

    QTest::newRow("relative, absolute, -auto, empty")
        << QStringList{"a.txt", "sub/b.txt", "/abs/c.txt", "-auto", ""}
        << QStringList{"a.txt", "sub/b.txt", "/abs/c.txt"};
    QTest::newRow("one file") << QStringList{"x y.pdf"} << QStringList{"x y.pdf"};
    QTest::newRow("-auto alone") << QStringList{"-auto"} << QStringList();
}

void SingleInstanceTest::secondStartForwardsPaths()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, delivered);

    InstanceChannel first(NOM_APPLICATION);
    QVERIFY(!first.isRunning());
    QSignalSpy received(&first, &InstanceChannel::messageReceived);
    const QString folder = m_folder.filePath("elsewhere");

    auto second = startClient(arguments, folder, m_fake.origin());
    QVERIFY(finishes(*second, 30000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 255);

    QStringList expected;
    for (const QString &path : delivered)
        expected << QFileInfo(QDir(folder), path).absoluteFilePath();
    QStringList paths;
    for (const QList<QVariant> &message : received)
        paths << message.first().toString();
    QCOMPARE(paths, expected);
}

void SingleInstanceTest::killedInstanceIsReplaced()
{
    auto first = startClient({}, m_folder.path(), m_fake.origin());
    QVERIFY(first->waitForStarted(30000));
    QVERIFY(QTest::qWaitFor([&] { return isInstance(*first); }, 30000));
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(5000));

    // The next start finds a dead holder: it becomes the instance itself.
    auto next = startClient({"a.txt"}, m_folder.path(), m_fake.origin());
    QVERIFY(next->waitForStarted(30000));
    QVERIFY(QTest::qWaitFor([&] { return isInstance(*next); }, 30000));
    QCOMPARE(next->state(), QProcess::Running);
    auto third = startClient({"b.txt"}, m_folder.path(), m_fake.origin());
    QVERIFY(finishes(*third, 30000));
    QCOMPARE(third->exitCode(), 255);
    QCOMPARE(next->state(), QProcess::Running);
    stop(*next);
}

void SingleInstanceTest::twoSimultaneousStartsElectOne()
{
    auto one = startClient({"one.txt"}, m_folder.path(), m_fake.origin());
    auto two = startClient({"two.txt"}, m_folder.path(), m_fake.origin());
    // The loser hands its file over and exits; the winner stays.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return one->state() == QProcess::NotRunning || two->state() == QProcess::NotRunning;
        },
        30000));
    QTest::qWait(500);
    QProcess &loser = one->state() == QProcess::NotRunning ? *one : *two;
    QProcess &winner = &loser == one.get() ? *two : *one;
    QCOMPARE(loser.exitCode(), 255);
    QCOMPARE(winner.state(), QProcess::Running);
    stop(winner);
}

void SingleInstanceTest::untrustedRuntimeFolderRunsAlone()
{
    // A runtime folder every account can write, where a stranger took the
    // lock and listens first.
    QTemporaryDir shared;
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray ownRuntimeFolder = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared.path()));
    const InstanceChannel names(NOM_APPLICATION);
    qputenv("XDG_RUNTIME_DIR", ownRuntimeFolder);
    QLockFile strangerLock(names.lockFileName());
    QVERIFY(strangerLock.tryLock(0));
    QLocalServer stranger;
    QVERIFY(stranger.listen(names.serverName()));

    // The client starts without the channel instead of handing its file over.
    const int requests = m_fake.requests().size();
    auto client = startClient({"a.txt"}, m_folder.path(), m_fake.origin(), shared.path());
    QVERIFY(client->waitForStarted(30000));
    QVERIFY(QTest::qWaitFor(
        [&] { return m_fake.requests().size() > requests || stranger.hasPendingConnections(); },
        30000));
    QVERIFY(!stranger.hasPendingConnections());
    QCOMPARE(client->state(), QProcess::Running);
    stop(*client);
}

PARVOX_TEST_CLASS(SingleInstanceTest)
#include "tst_singleinstance.moc"
