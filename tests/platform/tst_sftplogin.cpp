/*
 * Logs an SFTP wrapper in to a local sshd fixture and checks how it decides to trust the server:
 * known_hosts files (recorded, hashed, changed, for another port, empty or missing), SHA-256 pins,
 * environment variables that override both, and the default known_hosts places. Each test builds
 * its own CkSFtpW, most against the shared m_sshd that SshdTest starts, some against a fixture of
 * their own started with other options. Passwords are checked never to reach the error text, a
 * saved error or the debug log. Calls made out of order or without a link must fail with a
 * readable reason. cleanup clears the two environment variables so that one data row cannot leak
 * into the next.
 */
#include "sftptestsupport.h"
#include "sshdtest.h"
#include "testrunner.h"

#include "platform/kit/cksftpw.h"

#include "sshdfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

/** Connecting and logging in: host keys (no trust on first use) and passwords. */
class SftpLoginTest : public SshdTest
{
    Q_OBJECT

private slots:
    void cleanup();

    void logsInAndSpeaksSftpVersion3();
    void wrongPasswordNeverShowsThePassword();
    void hostKeyChecks_data();
    void hostKeyChecks();
    void environmentOverridesTheSettings_data();
    void environmentOverridesTheSettings();
    void defaultKnownHostsFiles_data();
    void defaultKnownHostsFiles();
    void keyboardInteractiveIsAnsweredWithThePassword();
    void serverDisconnectIsReported();
    void recordedKeyTypeIsAskedFor();
    void callsWithoutALinkFail();
    void opensshClientLogsInWithTheFixtureKey();

private:
    // Writes content under name in the test's own folder m_dir and returns the full path; the
    // write's result is not checked, so a failed write shows up later as a refused or odd
    // connection.
    QString writeKnownHosts(const QString &name, const QByteArray &content);
};

// Both variables are unset here, whether or not the test set them, because
// environmentOverridesTheSettings puts one of them per row and any later Connect would obey it.
void SftpLoginTest::cleanup()
{
    qunsetenv("PARVOX_SFTP_HOSTKEY_SHA256");
    qunsetenv("PARVOX_SFTP_KNOWN_HOSTS");
    SshdTest::cleanup();
}

QString SftpLoginTest::writeKnownHosts(const QString &name, const QByteArray &content)
{
    const QString path = m_dir->filePath(name);
    sftptest::writeFile(path, content);
    return path;
}

// Walks the usual order of calls, Connect, AuthenticatePw, InitializeSftp, and checks what each
// step exposes: the ed25519 host key with the fixture's fingerprint, protocol version 3, and a
// link that takes an ignore message.
void SftpLoginTest::logsInAndSpeaksSftpVersion3()
{
    CkSFtpW sftp;
    sftp.put_KnownHostsFile(m_sshd->knownHostsFile());
    QVERIFY2(sftp.Connect(m_sshd->host(), m_sshd->port()), qPrintable(sftp.get_LastErrorText()));
    QCOMPARE(sftp.get_HostKeyAlg(), QStringLiteral("ssh-ed25519"));
    QCOMPARE(sftp.get_HostKeyFingerprint(), m_sshd->hostKeyFingerprint());
    QVERIFY2(sftp.AuthenticatePw(m_sshd->user(), m_sshd->password()),
             qPrintable(sftp.get_LastErrorText()));
    QVERIFY2(sftp.InitializeSftp(), qPrintable(sftp.get_LastErrorText()));
    QCOMPARE(sftp.get_ProtocolVersion(), 3);
    QVERIFY(sftp.get_IsConnected());
    QVERIFY(sftp.SendIgnore());

    // The account lives in its chroot: "/data" is there, and relative paths start at "/".
    const QString handle = sftp.OpenDir(QStringLiteral("votrecompte"));
    QVERIFY2(!handle.isEmpty(), qPrintable(sftp.get_LastErrorText()));
    QVERIFY(sftp.CloseHandle(handle));

    sftp.Disconnect();
    QVERIFY(!sftp.get_IsConnected());
    // After Disconnect the protocol version reads 0 again, so a later session cannot read the old
    // value as its own.
    QCOMPARE(sftp.get_ProtocolVersion(), 0);
}

void SftpLoginTest::wrongPasswordNeverShowsThePassword()
{
    // The quotes, percent sign and semicolon make it likely that a password copied into a log or
    // format string shows up whole and is caught by the search below.
    const QString wrong = QStringLiteral("Wr0ng-\"pass'%_;word");
    const QString log = m_dir->filePath(QStringLiteral("kit.log"));
    const QString saved = m_dir->filePath(QStringLiteral("error.txt"));

    CkSFtpW sftp;
    sftp.put_DebugLogFilePath(log);
    sftp.put_KnownHostsFile(m_sshd->knownHostsFile());
    QVERIFY(sftp.Connect(m_sshd->host(), m_sshd->port()));
    QVERIFY(!sftp.AuthenticatePw(m_sshd->user(), wrong));
    const QString text = sftp.get_LastErrorText();
    QVERIFY2(text.contains(QStringLiteral("wrong user name or password")), qPrintable(text));
    QVERIFY(sftp.SaveLastError(saved));
    // Qt reports the User bits for the current user, who owns the saved file, so they are masked
    // out; what is left must be exactly owner read and write, with no group or other bit.
    QCOMPARE(QFile(saved).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // The right password still works on the same link, and no text holds either password.
    QVERIFY2(sftp.AuthenticatePw(m_sshd->user(), m_sshd->password()),
             qPrintable(sftp.get_LastErrorText()));
    sftp.Disconnect();
    // Each of the three texts must hold something, so that not finding a password in it proves
    // something; the log is read only after Disconnect.
    for (const QByteArray &content :
         {text.toUtf8(), sftptest::readFile(saved), sftptest::readFile(log)}) {
        QVERIFY(!content.isEmpty());
        QVERIFY(!content.contains(wrong.toUtf8()));
        QVERIFY(!content.contains(m_sshd->password().toUtf8()));
    }
}

void SftpLoginTest::hostKeyChecks_data()
{
    QTest::addColumn<QString>("knownHosts");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("recorded key") << "fixture"
                                  << "" << true << "";
    QTest::newRow("hashed host name") << "hashed"
                                      << "" << true << "";
    QTest::newRow("unreadable lines skipped") << "garbage"
                                              << "" << true << "";
    QTest::newRow("empty known_hosts") << "empty"
                                       << "" << false << "is unknown";
    QTest::newRow("missing known_hosts") << "missing"
                                         << "" << false << "is unknown";
    QTest::newRow("changed key") << "other"
                                 << "" << false << "has CHANGED";
    QTest::newRow("other port only") << "other port"
                                     << "" << false << "is unknown";
    QTest::newRow("pin alone") << "missing"
                               << "right" << true << "";
    QTest::newRow("pin, lower-case prefix, padded") << "missing"
                                                    << "right variant" << true << "";
    QTest::newRow("wrong pin beats known_hosts")
        << "fixture"
        << "wrong" << false << "does not match the pinned fingerprint";
}

void SftpLoginTest::hostKeyChecks()
{
    QFETCH(QString, knownHosts);
    QFETCH(QString, pin);
    QFETCH(bool, accepted);
    QFETCH(QString, refusal);

    QString path = m_dir->filePath(QStringLiteral("missing_known_hosts"));
    // The fixture's own known_hosts line for its port, used as the good last line of the garbage
    // file and as the line that ssh-keygen hashes.
    const QByteArray line = m_sshd->knownHostsLine(m_sshd->port()).toLatin1() + '\n';
    if (knownHosts == QLatin1String("fixture")) {
        path = m_sshd->knownHostsFile();
    } else if (knownHosts == QLatin1String("other")) {
        path = m_sshd->otherKnownHostsFile();
    } else if (knownHosts == QLatin1String("empty")) {
        path = writeKnownHosts(QStringLiteral("empty"), QByteArray());
    } else if (knownHosts == QLatin1String("other port")) {
        // known_hosts ties a key to host and port, so a line for port + 1 (for example 2223 when
        // the fixture listens on 2222) must not vouch for the fixture.
        path = writeKnownHosts(QStringLiteral("port"),
                               m_sshd->knownHostsLine(quint16(m_sshd->port() + 1)).toLatin1()
                                   + '\n');
    } else if (knownHosts == QLatin1String("garbage")) {
        // Each line before the good one is one the reader must skip without refusing the whole
        // file: a comment, a blank line, plain text, a revoked marker and an unknown key type.
        path = writeKnownHosts(
            QStringLiteral("garbage"),
            "# comment\n\nnot a known_hosts line at all\n@revoked * ssh-rsa AAAA\n"
            "[127.0.0.1]:1 ssh-unknown-type AAAAB3\n"
                + line);
    } else if (knownHosts == QLatin1String("hashed")) {
        path = writeKnownHosts(QStringLiteral("hashed"), line);
        // ssh-keygen -H rewrites the file in place with hashed host names, which begin with "|1|";
        // the check makes sure the row really tests a hashed line.
        QProcess keygen;
        keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                     {QStringLiteral("-H"), QStringLiteral("-f"), path});
        QVERIFY(keygen.waitForFinished(10000) && keygen.exitCode() == 0);
        QVERIFY(sftptest::readFile(path).startsWith("|1|"));
    }

    CkSFtpW sftp;
    sftp.put_KnownHostsFile(path);
    const QString fingerprint = m_sshd->hostKeyFingerprint();
    // The pin is set only for the pin rows; the known_hosts path above is set in every row.
    if (pin == QLatin1String("right"))
        sftp.put_HostKeyPinSha256(fingerprint);
    else if (pin == QLatin1String("right variant"))
        sftp.put_HostKeyPinSha256(QStringLiteral("sha256:") + fingerprint.mid(7)
                                  + QLatin1Char('='));
    else if (pin == QLatin1String("wrong"))
        sftp.put_HostKeyPinSha256(m_sshd->otherHostKeyFingerprint());

    const bool connected = sftp.Connect(m_sshd->host(), m_sshd->port());
    const QString text = sftp.get_LastErrorText();
    QVERIFY2(connected == accepted, qPrintable(text));
    // An accepted host must also take the password, so a Connect that only looked successful fails
    // the row.
    if (accepted) {
        QVERIFY(sftp.AuthenticatePw(m_sshd->user(), m_sshd->password()));
        return;
    }
    // A refusal names what the server showed, so a user can compare it out of band.
    QVERIFY2(text.contains(refusal), qPrintable(text));
    // Even in the wrong-pin row the text must carry the fingerprint the server really showed, not
    // the pinned one.
    QVERIFY2(text.contains(fingerprint), qPrintable(text));
    QVERIFY(!sftp.get_IsConnected());
    // After a refused host key, no login may go through on what is left of the link.
    QVERIFY(!sftp.AuthenticatePw(m_sshd->user(), m_sshd->password()));
}

void SftpLoginTest::environmentOverridesTheSettings_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("pin over an empty known_hosts") << "PARVOX_SFTP_HOSTKEY_SHA256"
                                                   << "fingerprint"
                                                   << "empty" << true;
    QTest::newRow("wrong pin over the right known_hosts") << "PARVOX_SFTP_HOSTKEY_SHA256"
                                                          << "other fingerprint"
                                                          << "fixture" << false;
    QTest::newRow("known_hosts over an empty one") << "PARVOX_SFTP_KNOWN_HOSTS"
                                                   << "fixture"
                                                   << "empty" << true;
    QTest::newRow("changed-key known_hosts over the right one") << "PARVOX_SFTP_KNOWN_HOSTS"
                                                                << "other"
                                                                << "fixture" << false;
}

void SftpLoginTest::environmentOverridesTheSettings()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, setting);
    QFETCH(bool, accepted);

    const QString empty = writeKnownHosts(QStringLiteral("empty"), QByteArray());
    // Maps the words in the data rows to real fingerprints or known_hosts paths; any other word
    // gives the empty known_hosts written just above.
    const auto pick = [&](const QString &word) {
        if (word == QLatin1String("fingerprint"))
            return m_sshd->hostKeyFingerprint();
        if (word == QLatin1String("other fingerprint"))
            return m_sshd->otherHostKeyFingerprint();
        if (word == QLatin1String("fixture"))
            return m_sshd->knownHostsFile();
        if (word == QLatin1String("other"))
            return m_sshd->otherKnownHostsFile();
        return empty;
    };
    qputenv(variable.toLatin1().constData(), pick(value).toUtf8());

    CkSFtpW sftp;
    // The setting and the variable point different ways in each row, so accepted tells which of
    // the two won.
    sftp.put_KnownHostsFile(pick(setting));
    QCOMPARE(sftp.Connect(m_sshd->host(), m_sshd->port()), accepted);
    if (!accepted)
        QVERIFY(sftp.get_LastErrorText().contains(m_sshd->hostKeyFingerprint()));
}

void SftpLoginTest::defaultKnownHostsFiles_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("application data folder") << "application" << true;
    QTest::newRow("~/.ssh/known_hosts") << "home" << true;
    QTest::newRow("neither") << "" << false;
}

void SftpLoginTest::defaultKnownHostsFiles()
{
    QFETCH(QString, where);
    QFETCH(bool, accepted);

    // The test runner gives this process its own HOME and XDG folders.
    const QString application
        = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
              .filePath(QStringLiteral("known_hosts"));
    const QString home = QDir::home().filePath(QStringLiteral(".ssh/known_hosts"));
    // Both default files are removed first and at most one is written back, so that a file left by
    // an earlier row cannot decide this one; the "neither" row only removes.
    for (const QString &path : {application, home}) {
        QFile::remove(path);
        if ((path == application && where == QLatin1String("application"))
            || (path == home && where == QLatin1String("home"))) {
            QDir().mkpath(QFileInfo(path).path());
            QVERIFY(m_sshd->writeKnownHosts(path, {m_sshd->port()}));
        }
    }

    CkSFtpW sftp;
    const bool connected = sftp.Connect(m_sshd->host(), m_sshd->port());
    QVERIFY2(connected == accepted, qPrintable(sftp.get_LastErrorText()));
    // Removed again after Connect so that no later test meets a default known_hosts it did not
    // write.
    QFile::remove(application);
    QFile::remove(home);
}

void SftpLoginTest::keyboardInteractiveIsAnsweredWithThePassword()
{
    SshdFixture interactive;
    SshdFixture::Options options;
    options.keyboardInteractiveOnly = true;
    QVERIFY2(interactive.start(options), qPrintable(interactive.errorString()));

    CkSFtpW refused;
    // This CkSFtpW is given no known_hosts file, so the pin alone has to vouch for the second
    // fixture's key.
    refused.put_HostKeyPinSha256(interactive.hostKeyFingerprint());
    QVERIFY(refused.Connect(interactive.host(), interactive.port()));
    QVERIFY(!refused.AuthenticatePw(interactive.user(), QStringLiteral("not-the-password")));
    QVERIFY2(refused.get_LastErrorText().contains(QStringLiteral("keyboard-interactive")),
             qPrintable(refused.get_LastErrorText()));

    CkSFtpW sftp;
    QString error;
    // On failure the fixture's own log is added to the message, since the server side is where
    // keyboard-interactive problems show.
    QVERIFY2(sftptest::open(sftp, interactive, interactive.port(), &error),
             qPrintable(error + QLatin1Char('\n') + QString::fromLocal8Bit(interactive.log())));
}

void SftpLoginTest::serverDisconnectIsReported()
{
    CkSFtpW sftp;
    sftp.put_HostKeyPinSha256(m_sshd->hostKeyFingerprint());
    QVERIFY(sftp.Connect(m_sshd->host(), m_sshd->port()));
    // sshd ends the link after too many failed logins, with a disconnect message.
    for (int attempt = 0; attempt < 10 && sftp.get_IsConnected(); ++attempt)
        QVERIFY(!sftp.AuthenticatePw(m_sshd->user(), QStringLiteral("wrong-%1").arg(attempt)));
    QVERIFY(!sftp.get_IsConnected());
    QVERIFY2(
        sftp.get_DisconnectReason().contains(QStringLiteral("Too many authentication failures")),
        qPrintable(sftp.get_DisconnectReason()));
    QCOMPARE(sftp.get_DisconnectCode(), 2); // SSH_DISCONNECT_PROTOCOL_ERROR
    // Once the server has disconnected, a login with the right password fails and says the link is
    // gone.
    QVERIFY(!sftp.AuthenticatePw(m_sshd->user(), m_sshd->password()));
    QVERIFY(sftp.get_LastErrorText().contains(QStringLiteral("not connected")));
}

void SftpLoginTest::recordedKeyTypeIsAskedFor()
{
    // libssh2 would take the server's ECDSA key first; known_hosts only vouches for ed25519.
    SshdFixture twoKeys;
    SshdFixture::Options options;
    options.alsoEcdsaHostKey = true;
    QVERIFY2(twoKeys.start(options), qPrintable(twoKeys.errorString()));

    CkSFtpW sftp;
    sftp.put_KnownHostsFile(twoKeys.knownHostsFile());
    // Connect must succeed with a known_hosts that holds only the ed25519 line, which it can do
    // only by asking the server for that key type.
    QVERIFY2(sftp.Connect(twoKeys.host(), twoKeys.port()), qPrintable(sftp.get_LastErrorText()));
    QCOMPARE(sftp.get_HostKeyAlg(), QStringLiteral("ssh-ed25519"));
    QCOMPARE(sftp.get_HostKeyFingerprint(), twoKeys.hostKeyFingerprint());
}

void SftpLoginTest::callsWithoutALinkFail()
{
    CkSFtpW sftp;
    QVERIFY(!sftp.get_IsConnected());
    QVERIFY(!sftp.AuthenticatePw(m_sshd->user(), m_sshd->password()));
    QVERIFY(sftp.get_LastErrorText().contains(QStringLiteral("not connected")));
    QVERIFY(sftp.OpenDir(QStringLiteral("/data")).isNull());
    // GetFileSize64 reports failure as -1, not as a size.
    QCOMPARE(sftp.GetFileSize64(QStringLiteral("/data"), true, false), qint64(-1));
    QVERIFY(!sftp.SendIgnore());

    // Port "abc" reads as 0 upstream: a readable refusal, no connection attempt.
    QVERIFY(!sftp.Connect(m_sshd->host(), 0));
    QVERIFY2(sftp.get_LastErrorText().contains(QStringLiteral("invalid port 0")),
             qPrintable(sftp.get_LastErrorText()));

    // Logged in but SFTP not started.
    sftp.put_HostKeyPinSha256(m_sshd->hostKeyFingerprint());
    QVERIFY(sftp.Connect(m_sshd->host(), m_sshd->port()));
    // InitializeSftp before login fails, yet the link stays up: the login that follows on it
    // succeeds.
    QVERIFY(!sftp.InitializeSftp());
    QVERIFY(sftp.AuthenticatePw(m_sshd->user(), m_sshd->password()));
    QVERIFY(sftp.OpenDir(QStringLiteral("/data")).isNull());
    // An SFTP call made before InitializeSftp fails and its reason names the missing step.
    QVERIFY(sftp.get_LastErrorText().contains(QStringLiteral("InitializeSftp")));
}

void SftpLoginTest::opensshClientLogsInWithTheFixtureKey()
{
    QProcess sftp;
    sftp.setProcessChannelMode(QProcess::MergedChannels);
    // With "-b -" the OpenSSH client reads its commands from standard input and stops with a
    // non-zero exit at the first one that fails, so exit code 0 means both commands ran.
    sftp.start(QStringLiteral("/usr/bin/sftp"),
               QStringList{QStringLiteral("-b"), QStringLiteral("-")} + m_sshd->opensshOptions()
                   + QStringList{m_sshd->host()});
    QVERIFY(sftp.waitForStarted());
    sftp.write("ls /data\npwd\n");
    sftp.closeWriteChannel();
    QVERIFY(sftp.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(sftp.readAll());
    QVERIFY2(sftp.exitCode() == 0, qPrintable(output));
    // pwd shows that the account starts at "/" inside its chroot, the same root CkSFtpW sees.
    QVERIFY2(output.contains(QStringLiteral("Remote working directory: /")), qPrintable(output));
}

PARVOX_TEST_CLASS(SftpLoginTest)
#include "tst_sftplogin.moc"
