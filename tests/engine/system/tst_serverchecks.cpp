/*
 * Tests the engine's version check, server check, update-page opening, server-check timer and
 * connection test against a local fake HTTP service. init starts a fresh fake service, points the
 * guarded config's serviceurl at it with login "u", resets the process-wide VERSION_REPLY_*
 * globals and opens the trace file. cleanup closes and deletes that trace file before releasing
 * the config guard and then the fake service. Each test scripts a reply per path on the fake,
 * calls one engine function, and then checks three things: the requests the fake recorded, the
 * globals or config fields that were set, and the trace text read back from disk.
 */
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/tracefile.h"
#include "engine/common/util.h"
#include "engine/system/enginestartup.h"
#include "engine/system/systemglobal.h"

#include "sshd/sshdfixture.h"

#include "configguard.h"
#include "fakeservice.h"
#include "testcertificate.h"
#include "testrunner.h"
#include "tests/engine/common/fakethread.h"

#include <QDesktopServices>
#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

/** Records the addresses the desktop services were asked to open. */
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Every address handed to open, in call order, so a test can count the launches and compare
    // the address.
    QList<QUrl> opened;

public slots:
    // Registered with QDesktopServices under the slot name "open", so it records the address
    // instead of launching anything.
    void open(const QUrl &url) { opened << url; }
};

// Reads this week's trace file from the data folder, which is the same path cleanup deletes.
// Returns an empty string when the file cannot be opened.
QString readTrace()
{
    QFile file(Util::JoinPath(Util::DataDir(), "service" + Util::WeekStamp() + ".txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

/** The version and server checks against the fake service, and the connection test. */
class ServerChecksTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void versionBody_data();
    void versionBody();
    void versionReplies_data();
    void versionReplies();
    void versionFailures_data();
    void versionFailures();
    void serverReplies_data();
    void serverReplies();
    void runningTaskSkipsCheck();
    void updatePage_data();
    void updatePage();
    void timer();
    void connectionTest_data();
    void connectionTest();

private:
    // Created in init and destroyed in cleanup, so every test row gets its own port and an empty
    // request log.
    std::unique_ptr<FakeService> m_fake;
    // Dereferenced to reach the config fields. cleanup resets it before m_fake.
    std::unique_ptr<ConfigGuard> m_config;
};

void ServerChecksTest::init()
{
    m_fake = std::make_unique<FakeService>();
    // Must succeed before origin() is read for serviceurl.
    QVERIFY(m_fake->start());
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->serviceurl = m_fake->origin();
    (*m_config)->login = "u";
    // These globals outlive a single test, so each row starts from OK set to true and empty text,
    // url and message.
    VERSION_REPLY_OK = true;
    VERSION_REPLY_TEXT.clear();
    VERSION_REPLY_URL.clear();
    VERSION_REPLY_MESSAGE.clear();
    // Opens the trace that the engine calls write to and that readTrace reads back.
    OpenTraceFile(false);
}

void ServerChecksTest::cleanup()
{
    // Closed before the file is removed, so the next init opens the trace afresh.
    CloseTraceFile();
    QFile::remove(Util::JoinPath(Util::DataDir(), "service" + Util::WeekStamp() + ".txt"));
    m_config.reset();
    m_fake.reset();
}

// Each row sets login and servicekey and gives the exact urlencoded body expected. The third row
// shows the encoding: '&' becomes %26, '=' becomes %3D, the space becomes %20, and 'é' becomes its
// UTF-8 bytes %C3%A9. Every other field is the same in all rows.
void ServerChecksTest::versionBody_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("plain") << "u"
                           << "vartolin"
                           << QByteArray(
                                  "login=u&version=2.12&os=windows&key=vartolin&bits=64&oem=0"
                                  "&source=logiciel");
    QTest::newRow("key from the settings")
        << "u"
        << "k-setting"
        << QByteArray(
               "login=u&version=2.12&os=windows&key=k-setting&bits=64&oem=0&source=logiciel");
    QTest::newRow("login with separators")
        << "a&b=c é"
        << "vartolin"
        << QByteArray("login=a%26b%3Dc%20%C3%A9&version=2.12&os=windows&key=vartolin&bits=64&oem=0"
                      "&source=logiciel");
}

void ServerChecksTest::versionBody()
{
    QFETCH(QString, login);
    QFETCH(QString, key);
    QFETCH(QByteArray, body);
    (*m_config)->login = login;
    (*m_config)->servicekey = key;
    // Only the request matters here; any 200 reply lets GetSoftVersion finish.
    m_fake->scriptReply("/api_check_version_new.php",
                        FakeReply::raw(200, "OK\nx\ny", "text/plain"));
    SystemGlobal::GetSoftVersion();
    const QList<FakeRequest> sent = m_fake->requestsTo("/api_check_version_new.php");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().method, QByteArray("POST"));
    QCOMPARE(sent.first().body, body);
    // The header must give the body's byte count. For the first row that is 74.
    QCOMPARE(sent.first().header("Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // formValue decodes, so the login read back equals the one set, separators included.
    QCOMPARE(sent.first().formValue("login"), login);
    // The service key must not be written to the trace.
    QVERIFY(!readTrace().contains(key));
}

// Rows give a raw reply and the globals expected after it. The first line must be exactly "OK" to
// set ok, the second is the text, the third is the url, and lines four onward form the message.
// With CRLF, "OK\r" is not OK and the text keeps its "\r". A zero byte ends the reading, so "zero
// byte" leaves the url empty. An empty body clears everything, and a byte 0xE9 is read as Latin-1.
void ServerChecksTest::versionReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    QTest::newRow("three lines, OK") << QByteArray("OK\nnew\nhttps://h/p") << true << "new"
                                     << "https://h/p"
                                     << "";
    QTest::newRow("five lines, not OK")
        << QByteArray("UPDATE\nt\nu\nline 4\nline 5") << false << "t"
        << "u"
        << "line 4\nline 5";
    QTest::newRow("CRLF") << QByteArray("OK\r\nt\r\nu\r\n") << false << "t\r"
                          << "u\r"
                          << "";
    // The length is explicit so the bytes after the embedded zero stay in the body. The 14 bytes
    // include the literal's closing zero.
    QTest::newRow("zero byte") << QByteArray("OK\nt\0hidden\nu", 14) << true << "t"
                               << ""
                               << "";
    QTest::newRow("empty") << QByteArray() << false << ""
                           << ""
                           << "";
    QTest::newRow("Latin-1") << QByteArray("OK\n\xe9t\xe9") << true << "été"
                             << ""
                             << "";
}

void ServerChecksTest::versionReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(QString, message);
    // Starting from the opposite of the expected value proves that SendVersionCheck wrote OK,
    // rather than leaving the value from init.
    VERSION_REPLY_OK = !ok;
    m_fake->scriptReply("/api_check_version_new.php", FakeReply::raw(200, body, "text/plain"));
    SendVersionCheck("u");
    QCOMPARE(VERSION_REPLY_OK, ok);
    QCOMPARE(VERSION_REPLY_TEXT, text);
    QCOMPARE(VERSION_REPLY_URL, url);
    QCOMPARE(VERSION_REPLY_MESSAGE, message);
    const QString trace = readTrace();
    // Trace lines are indented by four spaces and end in CRLF.
    QVERIFY(trace.contains("    test str=" + text + "\r\n"));
    QVERIFY(trace.contains("    test url=" + url + "\r\n"));
}

// Four ways the second check fails: nothing listening, no reply within a shortened time-out, a
// dropped connection, and a TLS certificate that is not trusted.
void ServerChecksTest::versionFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("refused") << "refused";
    QTest::newRow("silent, shortened time-out") << "silent";
    QTest::newRow("dropped") << "dropped";
    QTest::newRow("untrusted TLS") << "tls";
}

void ServerChecksTest::versionFailures()
{
    QFETCH(QString, failure);
    // This first, successful check stores text and url for the failure to leave in place. The
    // reply is "UPDATE", so OK ends false.
    m_fake->scriptReply("/api_check_version_new.php",
                        FakeReply::raw(200, "UPDATE\nkept\nhttps://kept/", "text/plain"));
    SendVersionCheck("u");
    QVERIFY(!VERSION_REPLY_OK);

    std::unique_ptr<FakeService> tls;
    if (failure == "refused") {
        // Listening just to get a free port and then closing means the later connection to that
        // port is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        (*m_config)->serviceurl = "http://127.0.0.1:" + QString::number(closed.serverPort());
        closed.close();
    } else if (failure == "silent") {
        (*m_config)->servicetimeout = 500;
        m_fake->scriptReply("/api_check_version_new.php", FakeReply::silence());
    } else if (failure == "dropped") {
        m_fake->scriptReply("/api_check_version_new.php", FakeReply::dropped());
    } else {
        // A freshly made certificate is not trusted, so the handshake fails before any request
        // reaches the TLS service, as the last check confirms.
        const TestCertificate certificate = TestCertificate::make();
        tls = std::make_unique<FakeService>();
        QVERIFY(tls->startTls(certificate.certificate, certificate.key));
        tls->scriptReply("/api_check_version_new.php",
                         FakeReply::raw(200, "UPDATE\nx\ny", "text/plain"));
        (*m_config)->serviceurl = tls->origin();
    }
    SendVersionCheck("u");
    // After any of these failures OK turns true and the message reads "error of connection", while
    // the text and url from the first reply stay.
    QVERIFY(VERSION_REPLY_OK);
    QCOMPARE(VERSION_REPLY_MESSAGE, QStringLiteral("error of connection"));
    QCOMPARE(VERSION_REPLY_TEXT, QStringLiteral("kept"));
    QCOMPARE(VERSION_REPLY_URL, QStringLiteral("https://kept/"));
    if (tls)
        QCOMPARE(tls->requestsTo("/api_check_version_new.php").size(), 0);
}

// Rows give a reply and the expected server, fullHost and beneficiaire, starting from "old",
// "old.host" and "ben". A name without a dot gets SERVER_DOMAIN_SUFFIX, so "sftp7" becomes "sftp7"
// plus the suffix, and a dotted name is kept as it is. A missing beneficiary clears that field. An
// empty server, non-XML text or a name with a space or ';' changes nothing. The same server "old"
// still rewrites fullHost with the suffix.
void ServerChecksTest::serverReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("beneficiary");

    const QString suffix = SERVER_DOMAIN_SUFFIX;
    QTest::newRow("short name") << QByteArray(
        "<r><serveur>sftp7</serveur><beneficiaire>b2</beneficiaire></r>")
                                << "sftp7"
                                << "sftp7" + suffix << "b2";
    QTest::newRow("dotted name") << QByteArray(
        "<r><serveur>s.example</serveur><beneficiaire>b3</beneficiaire></r>")
                                 << "s.example"
                                 << "s.example"
                                 << "b3";
    QTest::newRow("no beneficiary") << QByteArray("<r><serveur>sftp8</serveur></r>") << "sftp8"
                                    << "sftp8" + suffix << "";
    QTest::newRow("empty server") << QByteArray(
        "<r><serveur></serveur><beneficiaire>x</beneficiaire></r>")
                                  << "old"
                                  << "old.host"
                                  << "ben";
    QTest::newRow("not xml") << QByteArray("not xml") << "old"
                             << "old.host"
                             << "ben";
    QTest::newRow("not a host name")
        << QByteArray("<r><serveur>a b;rm</serveur><beneficiaire>x</beneficiaire></r>") << "old"
        << "old.host"
        << "ben";
    QTest::newRow("same server") << QByteArray(
        "<r><serveur>old</serveur><beneficiaire>ben</beneficiaire></r>")
                                 << "old"
                                 << "old" + suffix << "ben";
}

void ServerChecksTest::serverReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(QString, beneficiary);
    ConfigXML *config = GetConfig();
    config->server = "old";
    config->fullHost = "old.host";
    config->beneficiaire = "ben";
    m_fake->scriptReply("/api_check_server.php", FakeReply::raw(200, body, "text/plain"));
    // Posts the login, the configured key and the source once, then applies the reply to the
    // config.
    CheckServerNow();
    const QList<FakeRequest> sent = m_fake->requestsTo("/api_check_server.php");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().body, QByteArray("login=u&key=vartolin&source=logiciel"));
    QCOMPARE(config->server, server);
    QCOMPARE(config->fullHost, host);
    QCOMPARE(config->beneficiaire, beneficiary);
    const QString trace = readTrace();
    QVERIFY(trace.contains("    server=" + server + "\r\n"));
    // The change line is written only when the new server differs from "old".
    QCOMPARE(trace.contains("old was change server to " + server), server != "old");
}

void ServerChecksTest::runningTaskSkipsCheck()
{
    ConfigXML *config = GetConfig();
    config->server = "old";
    // A registered running task under the name "docs" must make CheckServerNow give up before
    // sending anything.
    FakeThread running("docs");
    config->AddRunningTask(&running);
    CheckServerNow();
    // The task is removed straight after the call, so a failing check below does not leave it
    // registered for later tests.
    QVERIFY(config->RemoveRunningTask("docs"));
    QCOMPARE(m_fake->requestsTo("/api_check_server.php").size(), 0);
    QCOMPARE(config->server, QStringLiteral("old"));
    QVERIFY(readTrace().contains("    Task is running, cannot changer server now!\r\n"));
    QVERIFY(!readTrace().contains("server="));
}

// Only http and https addresses with a host are opened. file, javascript, a bare path and a
// host-less URL are refused.
void ServerChecksTest::updatePage_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://example.test/update" << true;
    QTest::newRow("http") << "http://example.test/update" << true;
    QTest::newRow("file") << "file:///bin/sh" << false;
    QTest::newRow("program path") << "/usr/bin/x" << false;
    QTest::newRow("javascript") << "javascript:x" << false;
    QTest::newRow("no host") << "https:///x" << false;
}

void ServerChecksTest::updatePage()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    UrlRecorder recorder;
    // The recorder handles every scheme tested, including the empty scheme of a bare path, so
    // nothing real is launched.
    for (const char *scheme : {"http", "https", "file", "javascript", ""})
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    // OpenUpdatePage reads the address from this global.
    VERSION_REPLY_URL = address;
    OpenUpdatePage();
    // Handlers are removed before the checks, so a failing check does not leave them pointing at
    // the stack recorder.
    for (const char *scheme : {"http", "https", "file", "javascript", ""})
        QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(recorder.opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(recorder.opened.first(), QUrl(address));
}

void ServerChecksTest::timer()
{
    // The interval of 43200000 ms is 12 hours and the timer repeats. A second call must reuse the
    // same timer, and processing events must not trigger an immediate check.
    StartServerCheckTimer();
    QTimer *timer = SERVER_CHECK_TIMER;
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 43200000);
    QVERIFY(!timer->isSingleShot());
    QVERIFY(timer->isActive());
    StartServerCheckTimer();
    QCOMPARE(SERVER_CHECK_TIMER, timer);
    QCoreApplication::processEvents();
    QCOMPARE(m_fake->requestsTo("/api_check_server.php").size(), 0);
    // Freeing the globals must delete the timer and null the pointer.
    FreeEngineGlobals();
    QVERIFY(!SERVER_CHECK_TIMER);
}

// setting names the one field to break: the password, the port, the protocol, or none for a
// working login.
void ServerChecksTest::connectionTest_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("result");
    QTest::newRow("sshd") << "" << true;
    QTest::newRow("wrong password") << "password" << false;
    QTest::newRow("closed port") << "port" << false;
    QTest::newRow("unknown protocol") << "protocol" << false;
}

void ServerChecksTest::connectionTest()
{
    QFETCH(QString, setting);
    QFETCH(bool, result);
    // Without a usable sshd the test is skipped rather than failed.
    if (!SshdFixture::unavailableReason().isEmpty())
        QSKIP(qPrintable(SshdFixture::unavailableReason()));
    SshdFixture sshd;
    QVERIFY2(sshd.start(), qPrintable(sshd.errorString()));
    ConfigXML *config = GetConfig();
    config->protocol = "sftp";
    config->fullHost = sshd.host();
    config->port = QString::number(sshd.port());
    config->login = sshd.user();
    config->passwd = sshd.password();
    // Pinning the fixture's host key lets a correct setup connect, so only the broken field can
    // cause a false result.
    config->hostkeypin = sshd.hostKeyFingerprint();
    if (setting == "password") {
        config->passwd = "wrong";
    } else if (setting == "port") {
        // The server is destroyed at the end of this block, so the port is closed when
        // TestServerConnection runs.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        config->port = QString::number(closed.serverPort());
    } else if (setting == "protocol") {
        config->protocol = "carrier-pigeon";
    }
    QCOMPARE(TestServerConnection(), result);
}

PARVOX_TEST_CLASS(ServerChecksTest)
#include "tst_serverchecks.moc"
