/*
 * Tests the Connection's three form POSTs to the backup service: copy, deleted-files sync and
 * quota. They run against a local FakeService whose reply per path each test scripts. init starts
 * the fake, points serviceurl at its origin and opens a LogTool on a temporary log.dat. attach
 * gives each ScriptedConnection that log, a task module and a user, and actions reads back the
 * rows it logged. Tests check exact bodies and headers, how each reply becomes log rows or
 * sigUpdateSpace signals, and that network or TLS failures are logged.
 */
#include "engine/cloud/connection.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "fakeservice.h"
#include "scriptedconnection.h"
#include "testcertificate.h"
#include "testrunner.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

/** The three form POSTs to the backup service and how their replies are read. */
class ServiceRequestsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void copyBodyIsExact();
    void valuesAreEncoded_data();
    void valuesAreEncoded();
    void copyReplies_data();
    void copyReplies();
    void syncReplies_data();
    void syncReplies();
    void quotaReplies_data();
    void quotaReplies();
    void failuresAreNetworkErrors_data();
    void failuresAreNetworkErrors();
    void untrustedCertificateFails();

private:
    void attach(Connection &connection);
    QStringList actions() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<ConfigGuard> m_config;
    // Closed through DeleteLogTool in cleanup.
    LogTool *m_log = nullptr;
};

void ServiceRequestsTest::init()
{
    // Made first, because the log file lives inside it.
    m_dir = std::make_unique<QTemporaryDir>();
    m_log = new LogTool(m_dir->filePath("log.dat"), true, nullptr);
    m_fake = std::make_unique<FakeService>();
    QVERIFY(m_fake->start());
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->serviceurl = m_fake->origin();
}

void ServiceRequestsTest::cleanup()
{
    // The reverse of init: guard, fake server, log, then the folder holding the log file.
    m_config.reset();
    m_fake.reset();
    DeleteLogTool(m_log);
    m_log = nullptr;
    m_dir.reset();
}

void ServiceRequestsTest::attach(Connection &connection)
{
    // With logging enabled, every request and reply leaves rows that actions reads.
    connection.logTool = m_log;
    connection.logEnabled = true;
    connection.taskModule = QStringLiteral("docs");
    connection.user = QStringLiteral("u");
}

QStringList ServiceRequestsTest::actions() const
{
    QStringList result;
    for (const QVariantMap &row :
         sqlitecli::rows(m_dir->filePath("log.dat"), "select action, desc from actif order by id"))
        result << row.value("action").toString() + "|" + row.value("desc").toString();
    return result;
}

void ServiceRequestsTest::copyBodyIsExact()
{
    ScriptedConnection connection;
    attach(connection);
    m_fake->scriptReply("/api_copy_files_v6.php", FakeReply::raw(200, "1", "text/plain"));
    connection.SendRequestCopy("a/b.txt", "votrecompte/_delete/b.txt");
    const QList<FakeRequest> sent = m_fake->requestsTo("/api_copy_files_v6.php");
    QCOMPARE(sent.size(), 1);
    // Fields are joined with & in the order login, key, source, dest. The key is what the
    // connection sends before this test sets servicekey.
    const QByteArray body = "login=u&key=vartolin&source=a/b.txt&dest=votrecompte/_delete/b.txt";
    QCOMPARE(sent.first().method, QByteArray("POST"));
    QCOMPARE(sent.first().body, body);
    // Content-Length is the body's length in bytes.
    QCOMPARE(sent.first().header("Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The first logged row names the copy as source-- to --dest.
    QCOMPARE(actions().first(), QString("php-copy|a/b.txt-- to --votrecompte/_delete/b.txt"));

    (*m_config)->servicekey = "from-setting";
    m_fake->scriptReply("/api_check_quota.php", FakeReply::raw(200, "1\n500", "text/plain"));
    connection.SendRequestQuota();
    QCOMPARE(m_fake->requestsTo("/api_check_quota.php").first().body,
             QByteArray("login=u&key=from-setting&"));
    m_fake->scriptReply("/api_deleted_files_v6.php", FakeReply::raw(200, "ERROR", "text/plain"));
    connection.SendRequestSync();
    QCOMPARE(m_fake->requestsTo("/api_deleted_files_v6.php").first().body,
             QByteArray("login=u&key=from-setting&"));
    // The key value never appears in any logged row.
    for (const QString &row : actions())
        QVERIFY(!row.contains("from-setting"));
}

void ServiceRequestsTest::valuesAreEncoded_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("sent");
    // Reserved form characters and the blank are percent-encoded, while / stays as is; é goes out
    // as its two UTF-8 bytes.
    QTest::newRow("ampersand") << "a&b" << QByteArray("a%26b");
    QTest::newRow("equals") << "a=b" << QByteArray("a%3Db");
    QTest::newRow("plus") << "a+b" << QByteArray("a%2Bb");
    QTest::newRow("percent") << "100%" << QByteArray("100%25");
    QTest::newRow("blank") << "a b" << QByteArray("a%20b");
    QTest::newRow("accent") << "é/x" << QByteArray("%C3%A9/x");
}

void ServiceRequestsTest::valuesAreEncoded()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, sent);
    ScriptedConnection connection;
    attach(connection);
    // The user takes the same value, so login is checked along with source and dest.
    connection.user = value;
    m_fake->scriptReply("/api_copy_files_v6.php", FakeReply::raw(200, "1", "text/plain"));
    connection.SendRequestCopy(value, value);
    const FakeRequest request = m_fake->requestsTo("/api_copy_files_v6.php").first();
    QCOMPARE(request.body, "login=" + sent + "&key=vartolin&source=" + sent + "&dest=" + sent);
    // formValue decodes the body, so each field must round-trip to the original text.
    QCOMPARE(request.formValue("login"), value);
    QCOMPARE(request.formValue("source"), value);
    QCOMPARE(request.formValue("dest"), value);
}

void ServiceRequestsTest::copyReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("row");
    // Only exactly 1 or 0 gets a message. The zero-byte row shows the reply is read up to the
    // first NUL, while 1 with a line feed is logged verbatim.
    QTest::newRow("copied") << QByteArray("1") << "copy|original file was copied to recycle bin";
    QTest::newRow("not copied") << QByteArray("0") << "copy0|cannot copy original file";
    QTest::newRow("one and a line feed") << QByteArray("1\n") << "copy|1\n";
    QTest::newRow("up to a zero byte")
        << QByteArray("1\0junk", 6) << "copy|original file was copied to recycle bin";
    QTest::newRow("other") << QByteArray("nope") << "copy|nope";
}

void ServiceRequestsTest::copyReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, row);
    ScriptedConnection connection;
    attach(connection);
    m_fake->scriptReply("/api_copy_files_v6.php", FakeReply::raw(200, reply, "text/plain"));
    connection.SendRequestCopy("a", "b");
    // Row 0 is the php-copy request row; row 1 reports the reply.
    QCOMPARE(actions().value(1), row);
}

void ServiceRequestsTest::syncReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("space");
    QTest::addColumn<int>("quotaRequests");
    QTest::addColumn<QString>("lastAction");
    QTest::newRow("ok") << QByteArray("OK\n120\n500") << QStringList{"120", "500"} << 0 << "sync";
    // A total of 0 in an OK reply triggers one quota request, and its 7/900 reply is what gets
    // signalled.
    QTest::newRow("ok, total 0") << QByteArray("OK\n120\n0") << QStringList{"7", "900"} << 1
                                 << "sync";
    // An error reply logs sync-e1 and signals nothing; any other text only logs sync.
    QTest::newRow("error") << QByteArray("ERROR bad") << QStringList() << 0 << "sync-e1";
    QTest::newRow("other") << QByteArray("what") << QStringList() << 0 << "sync";
}

void ServiceRequestsTest::syncReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, space);
    QFETCH(int, quotaRequests);
    QFETCH(QString, lastAction);
    ScriptedConnection connection;
    attach(connection);
    m_fake->scriptReply("/api_deleted_files_v6.php", FakeReply::raw(200, reply, "text/plain"));
    m_fake->scriptReply("/api_check_quota.php", FakeReply::raw(200, "7\n900", "text/plain"));
    QSignalSpy spaces(&connection, &Connection::sigUpdateSpace);
    connection.SendRequestSync();
    QCOMPARE(m_fake->requestsTo("/api_check_quota.php").size(), quotaRequests);
    QCOMPARE(spaces.size(), space.isEmpty() ? 0 : 1);
    if (!space.isEmpty())
        QCOMPARE((QStringList{spaces.first().at(0).toString(), spaces.first().at(1).toString()}),
                 space);
    QVERIFY(actions().last().startsWith(lastAction + "|"));
}

void ServiceRequestsTest::quotaReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<QString>("row");
    // 120/500 signals without a row; 498 and 500 of 500 log account full instead of signalling.
    // 600/500 and 5/0 do neither, while a non-numeric reply still signals.
    QTest::newRow("120/500") << QByteArray("120\n500") << true << "";
    QTest::newRow("498/500") << QByteArray("498\n500") << false
                             << "space|account full space 498 / 500";
    QTest::newRow("500/500") << QByteArray("500\n500") << false
                             << "space|account full space 500 / 500";
    QTest::newRow("600/500") << QByteArray("600\n500") << false << "";
    QTest::newRow("5/0") << QByteArray("5\n0") << false << "";
    QTest::newRow("not numbers") << QByteArray("x\ny") << true << "";
}

void ServiceRequestsTest::quotaReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, signalled);
    QFETCH(QString, row);
    ScriptedConnection connection;
    attach(connection);
    m_fake->scriptReply("/api_check_quota.php", FakeReply::raw(200, reply, "text/plain"));
    QSignalSpy spaces(&connection, &Connection::sigUpdateSpace);
    connection.SendRequestQuota();
    QCOMPARE(spaces.size(), signalled ? 1 : 0);
    QCOMPARE(actions(), row.isEmpty() ? QStringList() : QStringList{row});
}

void ServiceRequestsTest::failuresAreNetworkErrors_data()
{
    QTest::addColumn<bool>("silent");
    // silence never replies, so the timeout ends it; dropped closes the socket unanswered.
    QTest::newRow("never answers") << true;
    QTest::newRow("closes without reply") << false;
}

void ServiceRequestsTest::failuresAreNetworkErrors()
{
    QFETCH(bool, silent);
    ScriptedConnection connection;
    attach(connection);
    (*m_config)->servicetimeout = 500;
    m_fake->scriptReply("/api_copy_files_v6.php",
                        silent ? FakeReply::silence() : FakeReply::dropped());
    connection.SendRequestCopy("a", "b");
    // Both failures produce the same copy-error row.
    QCOMPARE(actions().value(1), QString("copy-error|cannot copy original file"));
}

void ServiceRequestsTest::untrustedCertificateFails()
{
    // A freshly made certificate that the connection has no reason to trust.
    const TestCertificate certificate = TestCertificate::make();
    FakeService tls;
    QVERIFY(tls.startTls(certificate.certificate, certificate.key));
    ScriptedConnection connection;
    attach(connection);
    (*m_config)->serviceurl = tls.origin();
    QVERIFY(tls.origin().startsWith("https://"));
    tls.scriptReply("/api_check_quota.php", FakeReply::raw(200, "1\n500", "text/plain"));
    QSignalSpy spaces(&connection, &Connection::sigUpdateSpace);
    connection.SendRequestQuota();
    QCOMPARE(spaces.size(), 0);
    // The failed request is logged as a space row and sends no signal.
    QCOMPARE(actions(), QStringList{"space|cannot get quota"});
    // The fake never sees the request, because the handshake fails first.
    QCOMPARE(tls.requestsTo("/api_check_quota.php").size(), 0);
}

PARVOX_TEST_CLASS(ServiceRequestsTest)
#include "tst_servicerequests.moc"
