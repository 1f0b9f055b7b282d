/*
 * Runs one connection per data row through a CuttingRelay acting as an HTTP CONNECT, SOCKS5 or
 * SOCKS4 proxy, with or without the credentials it demands. The test configures the client's proxy
 * settings from the row's type column and opens a session to the test server. It then reads what
 * the relay recorded: the proxy request text, the target and the bytes that passed. Rows with an
 * empty complaint must connect and serve a listing. The others must fail with the complaint in the
 * error text, pass no client bytes and never echo a password.
 */
#include "sftptestsupport.h"
#include "sshdtest.h"
#include "testrunner.h"

#include "platform/kit/cksftpw.h"

#include "cuttingrelay.h"
#include "sshdfixture.h"

#include <QTest>

#include <memory>

// Needed so the relay's Front enum can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(CuttingRelay::Front)

/** Reaching the server through HTTP and SOCKS proxies (the relay plays the proxy). */
class SftpProxyTest : public SshdTest
{
    Q_OBJECT

private slots:
    void throughProxy_data();
    void throughProxy();

private:
};

void SftpProxyTest::throughProxy_data()
{
    // front, proxyUser and proxyPassword set up the relay, while type, user and password set up
    // the client. seen is text that the relay's recorded proxy request must contain.
    QTest::addColumn<CuttingRelay::Front>("front");
    QTest::addColumn<QString>("proxyUser");
    QTest::addColumn<QString>("proxyPassword");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("seen");
    /** Empty when the client gets through; else part of its error text. */
    QTest::addColumn<QString>("complaint");

    // Most rows give the same user name to both sides. The wrong-password rows keep the relay's
    // password and give the client another.
    const QString user = QStringLiteral("proxy-user");
    const QString secret = QStringLiteral("Pr0xy:secret%");
    using F = CuttingRelay::Front;
    QTest::newRow("http connect, good credentials")
        << F::HttpConnect << user << secret << "http" << user << secret
        << "Proxy-Authorization: Basic"
        << "";
    QTest::newRow("http connect, wrong password")
        << F::HttpConnect << user << secret << "http" << user << "not-it"
        << "Proxy-Authorization: Basic"
        << "407 Proxy Authentication Required";
    // No user name, so the client sends no proxy authorization at all, and only the request line
    // can be checked.
    QTest::newRow("http connect, no credentials given")
        << F::HttpConnect << user << secret << "http"
        << ""
        << ""
        << "CONNECT 127.0.0.1:"
        << "asks for a user name and password";
    // Empty relay credentials mean the proxy asks for none.
    QTest::newRow("http connect, open proxy") << F::HttpConnect << ""
                                              << ""
                                              << "http"
                                              << ""
                                              << ""
                                              << "Host: 127.0.0.1:"
                                              << "";
    QTest::newRow("socks5 without login") << F::Socks5 << ""
                                          << ""
                                          << "socks5"
                                          << ""
                                          << ""
                                          << "by name"
                                          << "";
    QTest::newRow("socks5 user and password")
        << F::Socks5 << user << secret << "socks5" << user << secret << "by name"
        << "";
    QTest::newRow("socks5 wrong password")
        << F::Socks5 << user << secret << "socks5" << user << "not-it"
        << "login refused"
        << "refused the user name or password";
    QTest::newRow("socks4") << F::Socks4 << ""
                            << ""
                            << "socks4"
                            << ""
                            << ""
                            << "SOCKS4 CONNECT 127.0.0.1:"
                            << "";
    // SOCKS4 carries only a user id, so both password columns stay empty.
    QTest::newRow("socks4 with user id") << F::Socks4 << user << ""
                                         << "socks4" << user << ""
                                         << "user proxy-user"
                                         << "";
    // The front does not matter here: with version 0 the client must not contact the relay, and
    // the session goes straight to the server.
    QTest::newRow("socks version 0 goes direct") << F::Socks5 << ""
                                                 << ""
                                                 << "socks0"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "";
}

void SftpProxyTest::throughProxy()
{
    QFETCH(CuttingRelay::Front, front);
    QFETCH(QString, proxyUser);
    QFETCH(QString, proxyPassword);
    QFETCH(QString, type);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, seen);
    QFETCH(QString, complaint);
    // A row expects success exactly when it names no complaint.
    const bool connects = complaint.isEmpty();

    CuttingRelay relay(0);
    QVERIFY(relay.start());
    relay.setFront(front, proxyUser, proxyPassword);

    CkSFtpW sftp;
    sftp.put_ConnectTimeoutMs(10000);
    if (type == QLatin1String("http")) {
        sftp.put_HttpProxyHostname(QStringLiteral("127.0.0.1"));
        sftp.put_HttpProxyPort(relay.port());
        // Basic credentials are set only when the row names a user; otherwise the client sends
        // none.
        if (!user.isEmpty()) {
            sftp.put_HttpProxyAuthMethod(QStringLiteral("Basic"));
            sftp.put_HttpProxyUsername(user);
            sftp.put_HttpProxyPassword(password);
        }
    } else {
        sftp.put_SocksHostname(QStringLiteral("127.0.0.1"));
        sftp.put_SocksPort(relay.port());
        // SOCKS credentials are always set, whether empty or not.
        sftp.put_SocksUsername(user);
        sftp.put_SocksPassword(password);
        // The version is the last character of the type: socks5 gives 5, socks4 gives 4 and socks0
        // gives 0.
        sftp.put_SocksVersion(type.right(1).toInt());
    }

    // The host key is the server's, at the address asked of the proxy.
    QString error;
    // The server's own port is passed, not the relay's, so the proxy settings decide the route.
    const bool ok = sftptest::open(sftp, *m_sshd, m_sshd->port(), &error);
    QVERIFY2(ok == connects, qPrintable(error));
    if (type == QLatin1String("socks0")) {
        // No connection may reach the relay, and the open above must have succeeded.
        QCOMPARE(relay.connectionCount(), 0);
        return;
    }
    // QTRY_COMPARE retries until the relay has recorded the connection, which need not have
    // happened by the time open returns.
    QTRY_COMPARE(relay.connectionCount(), 1);
    const CuttingRelay::Connection seenByProxy = relay.connections().first();
    QVERIFY2(seenByProxy.proxyRequest.contains(seen), qPrintable(seenByProxy.proxyRequest));
    if (connects) {
        // Some SSH bytes passed, and the target the client asked for is the server's address and
        // port.
        QVERIFY(seenByProxy.clientToServer > 0);
        QCOMPARE(seenByProxy.target, QStringLiteral("127.0.0.1:%1").arg(m_sshd->port()));
        QVERIFY(sftp.SendIgnore());
        const QString handle = sftp.OpenDir(QStringLiteral("/data"));
        QVERIFY2(!handle.isEmpty(), qPrintable(sftp.get_LastErrorText()));
        QVERIFY(sftp.CloseHandle(handle));
        return;
    }
    // A refused proxy handshake must let no bytes through to the server.
    QCOMPARE(seenByProxy.clientToServer, qint64(0));
    QVERIFY2(error.contains(complaint), qPrintable(error));
    // A non-empty password must not appear in the error text, whichever side it was set on.
    QVERIFY(password.isEmpty() || !error.contains(password));
    QVERIFY(proxyPassword.isEmpty() || !error.contains(proxyPassword));
    QVERIFY(!sftp.get_IsConnected());
}

PARVOX_TEST_CLASS(SftpProxyTest)
#include "tst_sftpproxy.moc"
