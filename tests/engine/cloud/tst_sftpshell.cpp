/*
 * Tests shell commands that the SFTP back-end runs over a second SSH link, shellClient, against a
 * loopback sshd started once per test case with shell accounts. Each test gets a fresh temporary
 * directory and a LogTool writing log.dat there. rows() reads the actif table back in id order so
 * tests can compare exact log rows. tool() builds a back-end pinned to the sshd host key that logs
 * under task "Shell", and verifyNoPasswordAnywhere checks the shell error text and every log row
 * for the shell password. The cases cover output decoding, heavy output on both streams, stop,
 * open failures, one command per channel, reopening a dropped link and closing on destruction.
 */
#include "engine/cloud/sftptool.h"
#include "engine/tools/logtool.h"
#include "platform/kit/cksshw.h"

#include "tests/engine/tools/sqlitecli.h"

#include "cuttingrelay.h"
#include "sshdfixture.h"
#include "testrunner.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

namespace {
using Rows = QList<QStringList>;
}

/** Shell commands of the SFTP back-end on a second SSH link, against the loopback sshd. */
class SftpShellTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void forceShellGivesTheOutput_data();
    void forceShellGivesTheOutput();
    void largeOutputOnBothStreamsDoesNotStall();
    void stopEndsAWaitingCommand();
    void openFailures_data();
    void openFailures();
    void usedChannelIsRefused();
    void droppedLinkIsReopened();
    void destroyingTheBackEndClosesTheLink();

private:
    std::unique_ptr<SFTPTool> tool(const QString &portText, const QString &user,
                                   const QString &password);
    /** (catalog, action, description) of every row so far. */
    Rows rows() const;
    void verifyNoPasswordAnywhere(SFTPTool &sftp) const;

    std::unique_ptr<SshdFixture> m_sshd;
    std::unique_ptr<QTemporaryDir> m_dir;
    LogTool *m_log = nullptr;
};

void SftpShellTest::initTestCase()
{
    // Without an sshd the whole class is skipped before the fixture exists.
    SKIP_WITHOUT_SSHD();
    m_sshd = std::make_unique<SshdFixture>();
    SshdFixture::Options options;
    options.shellAccounts = true;
    QVERIFY2(m_sshd->start(options), qPrintable(m_sshd->errorString()));
}

void SftpShellTest::cleanupTestCase()
{
    m_sshd.reset();
}

void SftpShellTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The LogTool is held as a raw pointer and released with DeleteLogTool in cleanup.
    m_log = new LogTool(m_dir->filePath(QStringLiteral("log.dat")), true, nullptr);
}

void SftpShellTest::cleanup()
{
    // The log is released before the directory goes, because log.dat lives inside it.
    DeleteLogTool(m_log);
    m_log = nullptr;
    m_dir.reset();
}

std::unique_ptr<SFTPTool> SftpShellTest::tool(const QString &portText, const QString &user,
                                              const QString &password)
{
    // The port is passed as text so that openFailures can pass "abc".
    auto sftp = std::make_unique<SFTPTool>(m_sshd->host(), portText, user, password, QString());
    sftp->SetHostKeyPin(m_sshd->hostKeyFingerprint());
    sftp->logTool = m_log;
    sftp->logEnabled = true;
    sftp->taskName = QStringLiteral("Shell");
    return sftp;
}

Rows SftpShellTest::rows() const
{
    Rows result;
    // Each row becomes (catalog, action, desc), in insertion order.
    for (const QVariantMap &row : sqlitecli::rows(m_dir->filePath("log.dat"),
                                                  "select catalog, action, desc from actif "
                                                  "order by id"))
        result << QStringList{row.value("catalog").toString(), row.value("action").toString(),
                              row.value("desc").toString()};
    return result;
}

void SftpShellTest::verifyNoPasswordAnywhere(SFTPTool &sftp) const
{
    const QString secret = m_sshd->shellPassword();
    // The shell client's own error text is checked as well as every log row.
    QVERIFY(!sftp.shellClient->get_LastErrorText().contains(secret));
    for (const QStringList &row : rows())
        QVERIFY(!row.join(' ').contains(secret));
}

void SftpShellTest::forceShellGivesTheOutput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("output");
    QTest::newRow("echo") << "echo hi"
                          << "hi\n";
    // printf writes the two raw bytes of é, and the result must decode to that one character.
    QTest::newRow("utf-8") << "printf '\\303\\251'" << QStringLiteral("\u00e9");
    // The lone \377 byte is not valid UTF-8, so it must come back as U+FFFD between a and b.
    QTest::newRow("invalid utf-8") << "printf 'a\\377b'" << QStringLiteral("a\ufffdb");
    // A non-zero exit status does not make ForceShell fail; only the output is returned.
    QTest::newRow("exit status not read") << "echo out; exit 3"
                                          << "out\n";
}

void SftpShellTest::forceShellGivesTheOutput()
{
    QFETCH(QString, command);
    QFETCH(QString, output);
    auto sftp = tool(QString::number(m_sshd->port()), m_sshd->shellUser(), m_sshd->shellPassword());
    QString result;
    QVERIFY(sftp->ForceShell(command, result));
    QCOMPARE(result, output);
    // ForceShell leaves channel 1 open and logs exactly one row of the received text.
    QCOMPARE(sftp->shellChannel, 1);
    QCOMPARE(rows(), (Rows{{"task", "exec", "receive " + output}}));
    verifyNoPasswordAnywhere(*sftp);
}

void SftpShellTest::largeOutputOnBothStreamsDoesNotStall()
{
    auto sftp = tool(QString::number(m_sshd->port()), m_sshd->shellUser(), m_sshd->shellPassword());
    // Opens the shell explicitly before ExecShell, which then runs on that channel.
    sftp->OpenShell(1, 30000);
    QString result;
    // 1 MiB goes to stderr in the background while 5 MiB goes to stdout, so the command can finish
    // only if the back-end keeps both streams moving.
    QVERIFY(sftp->ExecShell("head -c 1048576 /dev/zero | tr '\\0' e >&2 & "
                            "head -c 5242880 /dev/zero | tr '\\0' o; wait",
                            result));
    QCOMPARE(result.size(), 5 * 1024 * 1024);
    // Only stdout reaches result: 5242880 'o' characters and no 'e'.
    QCOMPARE(result.count(QLatin1Char('o')), result.size());
}

void SftpShellTest::stopEndsAWaitingCommand()
{
    auto sftp = tool(QString::number(m_sshd->port()), m_sshd->shellUser(), m_sshd->shellPassword());
    QVERIFY(sftp->OpenShell() > 0);
    QElapsedTimer sinceStop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The timer starts just before SetStop, so latency measures from the request to the return
        // of ExecShell.
        sinceStop.start();
        sftp->SetStop(true);
    });
    QString result;
    const bool ok = sftp->ExecShell("echo started; sleep 60", result);
    const qint64 latency = sinceStop.elapsed();
    stopper.join();
    QVERIFY(!ok);
    // Output received before the stop is kept.
    QCOMPARE(result, QStringLiteral("started\n"));
    // The 60 s sleep must end within 2 s of the stop request.
    QVERIFY2(latency < 2000, qPrintable(QString::number(latency)));
    qInfo("stop latency: %lld ms", latency);
}

void SftpShellTest::openFailures_data()
{
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("errorHolds");

    const QString port = QString::number(m_sshd->port());
    const QString shell = m_sshd->shellUser();
    const QString secret = m_sshd->shellPassword();
    // Each row gives the expected log description and a fragment of the shell error. The pin row
    // uses the other key, so the error must name the real fingerprint.
    QTest::newRow("wrong password") << port << shell << "not-" + secret << ""
                                    << "cannot open shell for this user/password"
                                    << "refused the login";
    QTest::newRow("closed port") << QString::number(1) << shell << secret << ""
                                 << "cannot open shell for this server"
                                 << "Connect";
    QTest::newRow("port abc") << "abc" << shell << secret << ""
                              << "cannot open shell for this server"
                              << "Connect";
    QTest::newRow("unknown host key")
        << port << shell << secret << m_sshd->otherHostKeyFingerprint()
        << "cannot open shell for this server" << m_sshd->hostKeyFingerprint();
    QTest::newRow("sessions refused") << port << m_sshd->noSessionUser() << secret << ""
                                      << "cannot open session"
                                      << "OpenSessionChannel";
}

void SftpShellTest::openFailures()
{
    QFETCH(QString, portText);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, pin);
    QFETCH(QString, description);
    QFETCH(QString, errorHolds);
    auto sftp = tool(portText, user, password);
    if (!pin.isEmpty())
        sftp->SetHostKeyPin(pin);
    QElapsedTimer clock;
    clock.start();
    // On failure OpenShell returns 0 within 15 s, leaves shellChannel at 0 and logs exactly one
    // debug/session row.
    QCOMPARE(sftp->OpenShell(), 0);
    QVERIFY(clock.elapsed() < 15000);
    QCOMPARE(sftp->shellChannel, 0);
    QCOMPARE(rows(), (Rows{{"debug", "session", description}}));
    const QString error = sftp->shellClient->get_LastErrorText();
    QVERIFY2(error.contains(errorHolds), qPrintable(error));
    verifyNoPasswordAnywhere(*sftp);
}

void SftpShellTest::usedChannelIsRefused()
{
    auto sftp = tool(QString::number(m_sshd->port()), m_sshd->shellUser(), m_sshd->shellPassword());
    QString result;
    QVERIFY(sftp->ForceShell("echo one", result));
    // The used channel refuses a second command, and result keeps "one\n". The log shows the
    // refusal between two receive rows.
    QVERIFY(!sftp->ExecShell("echo two", result));
    QCOMPARE(result, QStringLiteral("one\n"));
    QCOMPARE(rows(),
             (Rows{{"task", "exec", "receive one\n"},
                   {"debug", "exec", "cannot exec echo two"},
                   {"task", "exec", "receive one\n"}}));
    // Only a new channel runs a second command.
    QVERIFY(sftp->ForceShell("echo three", result));
    QCOMPARE(result, QStringLiteral("three\n"));
}

void SftpShellTest::droppedLinkIsReopened()
{
    // The relay sits in front of sshd so the shell link can be cut at will.
    CuttingRelay relay(m_sshd->port());
    QVERIFY(relay.start());
    auto sftp = tool(QString::number(relay.port()), m_sshd->shellUser(), m_sshd->shellPassword());
    QCOMPARE(sftp->OpenShell(), 1);
    QCOMPARE(relay.connectionCount(), 1);
    // The next bytes the client sends end the link.
    relay.cutAfter(relay.connections().first().clientToServer);
    // CheckConnection sends bytes, which triggers the cut; QTRY waits until the client notices.
    sftp->shellClient->CheckConnection();
    QTRY_VERIFY(!sftp->shellClient->get_IsConnected());

    QString result;
    // ExecShell must reopen the link on its own. That makes the relay's second connection and a
    // "reconnect shell to exec" row.
    QVERIFY(sftp->ExecShell("echo again", result));
    QCOMPARE(result, QStringLiteral("again\n"));
    QCOMPARE(sftp->shellChannel, 1);
    QCOMPARE(relay.connectionCount(), 2);
    QCOMPARE(rows(),
             (Rows{{"task", "connect", "reconnect shell to exec"},
                   {"task", "exec", "receive again\n"}}));
}

void SftpShellTest::destroyingTheBackEndClosesTheLink()
{
    const QByteArray goodbye("closed by the client");
    auto sftp = tool(QString::number(m_sshd->port()), m_sshd->shellUser(), m_sshd->shellPassword());
    QVERIFY(sftp->OpenShell() > 0);
    // The server log lines are counted before destruction, and destroying the tool must add
    // exactly one.
    const int before = m_sshd->log().count(goodbye);
    sftp.reset();
    QTRY_COMPARE(m_sshd->log().count(goodbye), before + 1);
}

PARVOX_TEST_CLASS(SftpShellTest)
#include "tst_sftpshell.moc"
