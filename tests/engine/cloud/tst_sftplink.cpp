/*
 * Drives the SFTP back-end through a CuttingRelay placed in front of the test sshd, to check proxy
 * handling and how a link that hangs, stalls or is cut ends and recovers. Each test gets a fresh
 * relay aimed at the sshd port and a ConfigGuard. Both are made in init after the base fixture and
 * torn down in reverse order in cleanup. The proxy rows point the tool at the sshd port and the
 * proxy settings at the relay, so the relay's connection count shows whether the proxy was used.
 * The other tests connect to the relay port itself and set its fault before or after connecting.
 */
#include "engine/cloud/sftptool.h"
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"

#include "configguard.h"
#include "cuttingrelay.h"
#include "sftpsession.h"
#include "sshdtest.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

/** Proxies and a link that goes wrong, through the cutting relay in front of sshd. */
class SftpLinkTest : public SshdTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void proxies_data();
    void proxies();
    void blackHoleEndsAtTheConnectTimeout();
    void stallEndsAtTheIdleTimeout();
    void cutUploadResumes();

private:
    std::unique_ptr<CuttingRelay> m_relay;
    std::unique_ptr<ConfigGuard> m_config;
};

void SftpLinkTest::init()
{
    // The base init runs first because the relay is built from m_sshd's port.
    SshdTest::init();
    m_config = std::make_unique<ConfigGuard>();
    m_relay = std::make_unique<CuttingRelay>(m_sshd->port());
    // A relay that fails to start ends the test here, before any case relies on it.
    QVERIFY(m_relay->start());
}

void SftpLinkTest::cleanup()
{
    // Teardown runs in the reverse order of init, so the sshd outlives the relay that forwards to
    // it.
    m_config.reset();
    m_relay.reset();
    SshdTest::cleanup();
}

void SftpLinkTest::proxies_data()
{
    // front is a CuttingRelay::Front stored as int. frontUser and frontPassword are what the relay
    // demands. type, ignore, auth and password go into the configuration. connected is the
    // expected Connect result, and throughRelay says whether the relay should see any connection.
    QTest::addColumn<int>("front");
    QTest::addColumn<QString>("frontUser");
    QTest::addColumn<QString>("frontPassword");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("ignore");
    QTest::addColumn<int>("auth");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("throughRelay");

    // The enum is stored as int to fit the column, and proxies casts it back.
    const int http = int(CuttingRelay::Front::HttpConnect);
    const int socks4 = int(CuttingRelay::Front::Socks4);
    const int socks5 = int(CuttingRelay::Front::Socks5);
    QTest::newRow("CONNECT, good login") << http << "pu"
                                         << "pp"
                                         << "WEBPROXY" << 0 << 1 << "pp" << true << true;
    // The relay wants "pp" but the configuration sends "wrong", so Connect must fail with a 407 in
    // the error.
    QTest::newRow("CONNECT, bad login") << http << "pu"
                                        << "pp"
                                        << "WEBPROXY" << 0 << 1 << "wrong" << false << true;
    QTest::newRow("SOCKS5, no login") << socks5 << ""
                                      << ""
                                      << "SOCKS5" << 0 << 0 << "" << true << true;
    QTest::newRow("SOCKS5, login") << socks5 << "su"
                                   << "sp"
                                   << "SOCKS5" << 0 << 1 << "sp" << true << true;
    QTest::newRow("SOCKS4") << socks4 << ""
                            << ""
                            << "SOCKS4" << 0 << 0 << "" << true << true;
    // The row expects a lower-case type not to select the web proxy, so no relay connection is
    // made.
    QTest::newRow("webproxy in lower case goes direct")
        << http << ""
        << ""
        << "webproxy" << 0 << 0 << "" << true << false;
    // With proxyignore set, the row expects a direct link even though the type is WEBPROXY.
    QTest::newRow("proxyignore goes direct") << http << ""
                                             << ""
                                             << "WEBPROXY" << 1 << 0 << "" << true << false;
}

void SftpLinkTest::proxies()
{
    QFETCH(int, front);
    QFETCH(QString, frontUser);
    QFETCH(QString, frontPassword);
    QFETCH(QString, type);
    QFETCH(int, ignore);
    QFETCH(int, auth);
    QFETCH(QString, password);
    QFETCH(bool, connected);
    QFETCH(bool, throughRelay);

    // The relay's front is set before connecting, so the first connection meets that protocol.
    m_relay->setFront(CuttingRelay::Front(front), frontUser, frontPassword);
    ConfigXML *config = GetConfig();
    config->proxy = 1;
    config->proxyignore = ignore;
    config->proxytype = type;
    config->proxyserver = QStringLiteral("127.0.0.1");
    config->proxyport = QString::number(m_relay->port());
    config->proxyauth = auth;
    config->proxyusername = frontUser;
    config->proxypassword = password;

    // The tool targets the sshd port, so the relay only counts a connection if the back-end goes
    // through the proxy.
    auto sftp = sftpsession::tool(*m_sshd, m_sshd->port());
    QCOMPARE(sftp->Connect(), connected);
    if (!connected) {
        QVERIFY2(sftp->GetLastErrorText().contains("407"), qPrintable(sftp->GetLastErrorText()));
        // The refused password must not leak into the error text.
        QVERIFY(!sftp->GetLastErrorText().contains(password));
    }
    QCOMPARE(m_relay->connectionCount() > 0, throughRelay);
    if (throughRelay && connected)
        QCOMPARE(m_relay->connections().first().target,
                 QStringLiteral("127.0.0.1:%1").arg(m_sshd->port()));
}

void SftpLinkTest::blackHoleEndsAtTheConnectTimeout()
{
    m_relay->setBlackHole(true);
    auto sftp = sftpsession::tool(*m_sshd, m_relay->port());
    // These are the connect and idle time-outs that this file's log lines name: 2000 ms and 5000
    // ms.
    sftp->Init(true, 2000, 5000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!sftp->Connect());
    const qint64 elapsed = clock.elapsed();
    qInfo("black hole: no link after %lld ms (connect time-out 2000 ms)", elapsed);
    // Only an upper bound is checked: the 2000 ms time-out plus 10 s of slack. Failing at 2100 ms
    // passes and failing at 12500 ms does not.
    QVERIFY2(elapsed < 2000 + 10000, qPrintable(QString::number(elapsed)));
    QVERIFY(!sftp->IsConnected());
}

void SftpLinkTest::stallEndsAtTheIdleTimeout()
{
    const QString local = m_dir->filePath("stall.bin");
    // The 8 MiB file is far more than the 256 KiB let through before the stall, so the upload must
    // meet it.
    QVERIFY(sftpsession::writeFile(local, sftpsession::randomBytes(8 << 20, 3)));
    auto sftp = sftpsession::tool(*m_sshd, m_relay->port());
    sftp->Init(true, 2000, 5000);
    QVERIFY(sftp->Connect());
    // The stall point is what the client has already sent (handshake and login) plus 256 KiB, so
    // the upload starts before the traffic stops.
    m_relay->stallAfter(m_relay->connections().first().clientToServer + 256 * 1024);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!sftp->UploadFileByName("/data/stall.bin", local));
    const qint64 elapsed = clock.elapsed();
    qInfo("stall: the upload failed after %lld ms (idle time-out 5000 ms)", elapsed);
    // The failure must come near the 5000 ms idle time-out: no earlier than 4000 ms and before
    // 15000 ms.
    QVERIFY2(elapsed >= 4000 && elapsed < 5000 + 10000, qPrintable(QString::number(elapsed)));
    QVERIFY(!sftp->IsConnected());
}

void SftpLinkTest::cutUploadResumes()
{
    // The extra 99 bytes keep the size off a round boundary.
    const qint64 size = (8 << 20) + 99;
    const QByteArray content = sftpsession::randomBytes(size, 4);
    const QString local = m_dir->filePath("cut.bin");
    QVERIFY(sftpsession::writeFile(local, content));
    const QString remote = QStringLiteral("/data/cut.bin");

    // Cutting after 3 << 20 bytes (3 MiB) ends the first link mid-upload.
    m_relay->cutAfter(3 << 20);
    auto sftp = sftpsession::tool(*m_sshd, m_relay->port());
    sftp->Init(true, 2000, 5000);
    QVERIFY(sftp->Connect());
    QVERIFY(!sftp->UploadFileByName(remote, local));
    QVERIFY(!sftp->IsConnected());
    const qint64 partial = testfiles::settledSize(m_sshd->serverPath(remote));
    // The server copy must be partial: e.g. a cut near 3 MiB leaves between 0 and 8 MiB + 99.
    QVERIFY2(partial > 0 && partial < size, qPrintable(QString::number(partial)));

    // EnsureConnected brings the lost link back, which makes the relay's second connection.
    QVERIFY(sftp->EnsureConnected("resume", 1, 1));
    QVERIFY2(sftp->ResumeUploadFileByName(remote, local), qPrintable(sftp->GetLastErrorText()));
    sftp->Disconnect();
    QCOMPARE(sftpsession::readFile(m_sshd->serverPath(remote)), content);
    // QTRY waits in case the relay records the second connection after the call returns.
    QTRY_COMPARE(m_relay->connectionCount(), 2);
    const qint64 sent = m_relay->connections().at(1).clientToServer;
    qInfo("resume: %lld bytes sent for the %lld missing", sent, size - partial);
    // Bytes on the second link must cover the missing part but exceed it by under 256 KiB. With
    // partial = 3 MiB, the missing part is 5 MiB + 99, so sent must lie in [5 MiB + 99, 5.25 MiB +
    // 99).
    QVERIFY2(sent >= size - partial && sent < size - partial + 256 * 1024,
             qPrintable(QString::number(sent)));
}

PARVOX_TEST_CLASS(SftpLinkTest)
#include "tst_sftplink.moc"
