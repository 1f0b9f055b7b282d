/*
 * Exercises the link operations of the SFTP back-end against the loopback sshd of SftpBackendTest.
 * It covers connecting and describing the link, and host key checks from a known_hosts file, a
 * pin, the configuration file and an environment variable. It also covers keeping a rejected
 * password out of every output, whole and resumed transfers, rename and error texts. Most tests
 * build the tool with sftpsession::tool, while the host key and password tests build SFTPTool
 * directly to choose the key source themselves. Transfers are checked against the bytes on the
 * server's disk, read through m_sshd->serverPath.
 */
#include "engine/cloud/sftptool.h"
#include "engine/common/util.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

/** Link operations of the SFTP back-end against a real sshd on loopback. */
class SftpSessionTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void connectsAndDescribesTheLink();
    void hostKeys_data();
    void hostKeys();
    void hostKeySettings_data();
    void hostKeySettings();
    void wrongPasswordIsNeverWritten();
    void badPortIsReported();
    void wholeFileTransfers();
    void resumedTransfers();
    void renameRefusesAnExistingTarget();
    void errorTextsOfAFailedCall();
};

void SftpSessionTest::connectsAndDescribesTheLink()
{
    auto sftp = sftpsession::tool(*m_sshd, m_sshd->port());
    QVERIFY(!sftp->IsConnected());
    // A tool that was never connected must come up through Reconnect alone.
    QVERIFY2(sftp->Reconnect("thread connect", 3, 1), qPrintable(sftp->GetLastErrorText()));
    QVERIFY(sftp->IsConnected());
    QVERIFY(sftp->KeepAlive());
    QVERIFY(sftp->LastMethodSuccess());

    const QStringList lines = sftp->GetConnectionInfo().split('\n');
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.at(1), m_sshd->hostKeyFingerprint());
    QCOMPARE(lines.at(2), QStringLiteral("ssh-ed25519"));
    QCOMPARE(lines.at(5), QStringLiteral("0"));
    QCOMPARE(lines.at(6), QStringLiteral("3"));
    QVERIFY(lines.at(7) == "compress" || lines.at(7) == "no compress");

    sftp->Disconnect();
    QVERIFY(!sftp->IsConnected());
    // The disconnect description must end with ", disconnect code : " followed by digits.
    QVERIFY2(sftp->GetDisconnectInfo().contains(QRegularExpression(", disconnect code : \\d+$")),
             qPrintable(sftp->GetDisconnectInfo()));
    // EnsureConnected must restore the link after an explicit Disconnect.
    QVERIFY(sftp->EnsureConnected("after zip", 1, 1));
    QVERIFY(sftp->IsConnected());
}

void SftpSessionTest::hostKeys_data()
{
    // knownHosts picks the file: "good" has the sshd key, "other" a different key, and "empty" a
    // zero-length file. "" leaves the path empty. pinned adds the sshd fingerprint as a pin.
    QTest::addColumn<QString>("knownHosts");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("recorded key") << "good" << false << true;
    QTest::newRow("empty known_hosts") << "empty" << false << false;
    QTest::newRow("changed key") << "other" << false << false;
    QTest::newRow("defaults hold nothing") << "" << false << false;
    // A pin alone is enough, even when known_hosts is empty or holds another key.
    QTest::newRow("pin alone") << "empty" << true << true;
    QTest::newRow("pin over a changed key") << "other" << true << true;
}

void SftpSessionTest::hostKeys()
{
    QFETCH(QString, knownHosts);
    QFETCH(bool, pinned);
    QFETCH(bool, accepted);

    QString file;
    if (knownHosts == "good")
        file = m_sshd->knownHostsFile();
    else if (knownHosts == "other")
        file = m_sshd->otherKnownHostsFile();
    else if (knownHosts == "empty")
        file = m_dir->filePath("known_hosts");
    // The file is written so that the "empty" path exists and has no entries.
    if (knownHosts == "empty")
        QVERIFY(sftpsession::writeFile(file, QByteArray()));

    // With no pin set here, only the chosen file and the optional pin decide the outcome.
    SFTPTool sftp(m_sshd->host(), QString::number(m_sshd->port()), m_sshd->user(),
                  m_sshd->password(), QString());
    sftp.SetKnownHostsFile(file);
    if (pinned)
        sftp.SetHostKeyPin(m_sshd->hostKeyFingerprint());
    QCOMPARE(sftp.Connect(), accepted);
    if (!accepted) {
        // A rejection must name the fingerprint the server offered.
        QVERIFY2(sftp.GetLastErrorText().contains(m_sshd->hostKeyFingerprint()),
                 qPrintable(sftp.GetLastErrorText()));
        QVERIFY(!sftp.IsConnected());
    }
}

void SftpSessionTest::hostKeySettings_data()
{
    // knownHosts and pin go into the configuration file. override adds a source that should beat
    // it: "setter" calls SetKnownHostsFile with the good file, and "environment" sets
    // PARVOX_SFTP_HOSTKEY_SHA256 to the good fingerprint.
    QTest::addColumn<QString>("knownHosts");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("override");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("pin of the file, empty known_hosts") << "empty"
                                                        << "good"
                                                        << "" << true;
    QTest::newRow("known_hosts of the file") << "good"
                                             << ""
                                             << "" << true;
    QTest::newRow("known_hosts of the file, changed key") << "other"
                                                          << ""
                                                          << "" << false;
    QTest::newRow("setter over the file") << "other"
                                          << ""
                                          << "setter" << true;
    // The file pins the other key and gives an empty known_hosts, so only the environment
    // fingerprint can let this row connect.
    QTest::newRow("environment over the file") << "empty"
                                               << "other"
                                               << "environment" << true;
}

void SftpSessionTest::hostKeySettings()
{
    QFETCH(QString, knownHosts);
    QFETCH(QString, pin);
    QFETCH(QString, override);
    QFETCH(bool, accepted);

    // The settings come from the engine's configuration file, read before
    // the back-end is made.
    const ConfigGuard guard;
    const QString empty = m_dir->filePath("empty_known_hosts");
    QVERIFY(sftpsession::writeFile(empty, QByteArray()));
    // Any knownHosts value other than "good" or "other" falls back to the empty file.
    const QString file = knownHosts == "good" ? m_sshd->knownHostsFile()
        : knownHosts == "other"               ? m_sshd->otherKnownHostsFile()
                                              : empty;
    const QString fingerprint = pin == "good" ? m_sshd->hostKeyFingerprint()
        : pin == "other"                      ? m_sshd->otherHostKeyFingerprint()
                                              : QString();
    const QString config = m_dir->filePath("korbu.cfg");
    // The configuration holds both elements in every row; an empty pin leaves hostkeypin empty.
    QVERIFY(sftpsession::writeFile(config,
                                   "<config><knownhosts>" + file.toUtf8()
                                       + "</knownhosts><hostkeypin>" + fingerprint.toUtf8()
                                       + "</hostkeypin></config>"));
    ConfigXML loaded;
    // The configuration must load before the SFTPTool is built, which the comment above requires.
    QVERIFY(loaded.LoadConfig(config, false));

    if (override == "environment")
        qputenv("PARVOX_SFTP_HOSTKEY_SHA256", m_sshd->hostKeyFingerprint().toUtf8());
    SFTPTool sftp(m_sshd->host(), QString::number(m_sshd->port()), m_sshd->user(),
                  m_sshd->password(), QString());
    if (override == "setter")
        sftp.SetKnownHostsFile(m_sshd->knownHostsFile());
    const bool connected = sftp.Connect();
    // The variable is cleared before the QCOMPARE, so a failing row cannot leave it set for later
    // rows.
    qunsetenv("PARVOX_SFTP_HOSTKEY_SHA256");
    QCOMPARE(connected, accepted);
    if (!accepted)
        QVERIFY2(sftp.GetLastErrorText().contains(m_sshd->hostKeyFingerprint()),
                 qPrintable(sftp.GetLastErrorText()));
}

void SftpSessionTest::wrongPasswordIsNeverWritten()
{
    // A random number makes the secret unique, so a match in any output can only come from the
    // password.
    const QString secret = QStringLiteral("Pw-%1-zq8").arg(QRandomGenerator::global()->generate());
    {
        SFTPTool sftp(m_sshd->host(), QString::number(m_sshd->port()), m_sshd->user(), secret,
                      QString());
        sftp.SetHostKeyPin(m_sshd->hostKeyFingerprint());
        // Both the task log and the kit log are switched on, so every output that could carry the
        // password gets written.
        sftp.logTool = m_log;
        sftp.logEnabled = true;
        sftp.taskName = "Docs";
        sftp.SetLogFile(QString());
        sftp.EnableKitLog(true);
        QVERIFY(!sftp.Reconnect("thread connect", 2, 1));

        const QString error = sftp.GetLastErrorText();
        QVERIFY(!error.isEmpty());
        QVERIFY(!error.contains(secret));
        QVERIFY(!sftp.GetDisconnectInfo().contains(secret));
        const QString saved = m_dir->filePath("Error-Docs.txt");
        QVERIFY(sftp.SaveLastErrorLog(saved));
        QVERIFY(!sftpsession::readFile(saved).isEmpty());
        QVERIFY(!sftpsession::readFile(saved).contains(secret.toUtf8()));
        // The saved error log must not be readable by group or others.
        QCOMPARE(QFile(saved).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        const QByteArray kitLog = sftpsession::readFile(sftp.logFilePath);
        QVERIFY2(!kitLog.isEmpty(), qPrintable(sftp.logFilePath));
        QVERIFY(!kitLog.contains(secret.toUtf8()));
        // An empty SetLogFile puts the kit log under Util::DebugDir, named after taskName.
        QVERIFY(sftp.logFilePath.startsWith(Util::DebugDir() + "/Docs-"));
    }
    // The log database is read after the tool's scope has ended. At least 3 rows are expected, and
    // no column may hold the secret.
    const QList<QVariantMap> rows
        = sqlitecli::rows(m_dir->filePath("log.dat"), "select * from actif");
    QVERIFY(rows.size() >= 3);
    for (const QVariantMap &row : rows)
        for (const QVariant &value : row)
            QVERIFY(!value.toString().contains(secret));
    // Removes the kit log folder that this test filled.
    QDir(Util::DebugDir()).removeRecursively();
}

void SftpSessionTest::badPortIsReported()
{
    // A non-numeric port must fail Connect with an error text rather than a silent false.
    SFTPTool sftp(m_sshd->host(), "abc", m_sshd->user(), m_sshd->password(), QString());
    sftp.SetHostKeyPin(m_sshd->hostKeyFingerprint());
    QVERIFY(!sftp.Connect());
    QVERIFY(!sftp.GetLastErrorText().isEmpty());
}

void SftpSessionTest::wholeFileTransfers()
{
    auto sftp = sftpsession::tool(*m_sshd, m_sshd->port());
    QVERIFY(sftp->Connect());
    // 3 MiB + 17 bytes, so the size is not a round block count.
    const QByteArray content = sftpsession::randomBytes(3 * 1024 * 1024 + 17, 5);
    const QString local = m_dir->filePath("up.bin");
    QVERIFY(sftpsession::writeFile(local, content));

    QVERIFY2(sftp->UploadFileByHandle("/data/handle.bin", local),
             qPrintable(sftp->GetLastErrorText()));
    // The second upload uses a relative path, which serverPath resolves the same way.
    QVERIFY2(sftp->UploadFileByName("votrecompte/name.bin", local),
             qPrintable(sftp->GetLastErrorText()));
    QCOMPARE(sftpsession::readFile(m_sshd->serverPath("/data/handle.bin")), content);
    QCOMPARE(sftpsession::readFile(m_sshd->serverPath("votrecompte/name.bin")), content);

    const QString byHandle = m_dir->filePath("down-handle.bin");
    const QString byName = m_dir->filePath("down-name.bin");
    QVERIFY(sftp->DownloadFileByHandle("/data/handle.bin", byHandle));
    QVERIFY(sftp->DownloadFileByName("votrecompte/name.bin", byName));
    QCOMPARE(sftpsession::readFile(byHandle), content);
    QCOMPARE(sftpsession::readFile(byName), content);

    // A download by handle reconnects a lost link first.
    sftp->Disconnect();
    // The download must work without an explicit reconnect, as the comment above says.
    QVERIFY(sftp->DownloadFileByHandle("/data/handle.bin", byHandle));
    QCOMPARE(sftpsession::readFile(byHandle), content);
}

void SftpSessionTest::resumedTransfers()
{
    auto sftp = sftpsession::tool(*m_sshd, m_sshd->port());
    QVERIFY(sftp->Connect());
    const QByteArray content = sftpsession::randomBytes(2 * 1024 * 1024 + 3, 9);
    const QString local = m_dir->filePath("whole.bin");
    QVERIFY(sftpsession::writeFile(local, content));

    // Half of it is on the server already.
    const QString server = m_sshd->serverPath("/data/resume.bin");
    // The server copy starts as the first half, 1048577 of 2097155 bytes. giveToAccount makes it
    // the account's, so the resume can append to it.
    QVERIFY(sftpsession::writeFile(server, content.left(content.size() / 2)));
    QVERIFY(m_sshd->giveToAccount(server));
    QVERIFY(sftp->ResumeUploadFileByName("/data/resume.bin", local));
    QCOMPARE(sftpsession::readFile(server), content);

    const QString partial = m_dir->filePath("partial.bin");
    // The local copy holds the first 1000 bytes, and the resumed download must fill in the rest.
    QVERIFY(sftpsession::writeFile(partial, content.left(1000)));
    QVERIFY(sftp->ResumeDownloadFileByName("/data/resume.bin", partial));
    QCOMPARE(sftpsession::readFile(partial), content);
}

void SftpSessionTest::renameRefusesAnExistingTarget()
{
    auto sftp = sftpsession::tool(*m_sshd, m_sshd->port());
    QVERIFY(sftp->Connect());
    const QString local = m_dir->filePath("r.txt");
    QVERIFY(sftpsession::writeFile(local, "one"));
    QVERIFY(sftp->UploadFileByName("/data/a.txt", local));
    QVERIFY(sftp->UploadFileByName("/data/b.txt", local));
    // The rename onto an existing b.txt must fail and leave a.txt in place, so the rename to c.txt
    // can still succeed.
    QVERIFY(!sftp->RenameFileOrDir("/data/a.txt", "/data/b.txt"));
    QVERIFY(sftp->RenameFileOrDir("/data/a.txt", "/data/c.txt"));
    QVERIFY(QFile::exists(m_sshd->serverPath("/data/c.txt")));
    QVERIFY(!QFile::exists(m_sshd->serverPath("/data/a.txt")));
}

void SftpSessionTest::errorTextsOfAFailedCall()
{
    auto sftp = sftpsession::tool(*m_sshd, m_sshd->port());
    QVERIFY(sftp->Connect());
    // The path holds double quotes to check how they show up in the error text.
    QVERIFY(!sftp->DownloadFileByHandle("/data/no \"such\" file", m_dir->filePath("x")));
    QVERIFY(!sftp->LastMethodSuccess());
    const QString text = sftp->GetLastErrorText();
    QVERIFY2(text.contains("SSH_FX_NO_SUCH_FILE"), qPrintable(text));
    // Each quote becomes a space: `no "such" file` reads "no  such  file", and no '"' is left.
    QVERIFY2(text.contains("no  such  file"), qPrintable(text));
    QVERIFY(!text.contains('"'));
}

PARVOX_TEST_CLASS(SftpSessionTest)
#include "tst_sftpsession.moc"
