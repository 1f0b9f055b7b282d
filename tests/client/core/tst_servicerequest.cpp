/*
 * Tests ServiceRequest, which builds a request and then waits for its reply while the event loop
 * keeps running. The requests go to FakeService through LoopbackNetworkManager, or to two local
 * network classes that end replies in chosen ways. initTestCase starts the fake once and builds
 * the shared manager. init clears what the fake recorded and scripted, so each test sees only its
 * own requests. cleanup puts the transfer timeout back. The tests check headers and their order,
 * form and query encoding, and how many kinds of reply body are parsed into an object. They also
 * check how dropped links, refused connections, silence and untrusted certificates show up as
 * network failures. ProbeDao acts as a caller: its slot records each reply, and with a journal it
 * records the order of reads and returns.
 */
#include "client/core/constapi.h"
#include "client/core/servicerequest.h"

#include "fakeservice.h"
#include "loopbacknetworkmanager.h"
#include "testcertificate.h"
#include "testrunner.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

/** The smallest DAO there is: one request, a reply slot, the parsed result. */
class ProbeDao : public QObject
{
    Q_OBJECT

public:
    ProbeDao(QNetworkAccessManager *network, QString name)
        : m_network(network)
        , m_name(std::move(name))
    {
    }

    // Only the latest reply is kept. repliesRead counts calls to OnResponse, so a test can check
    // that the handler ran exactly once, whatever the fault.
    QJsonObject lastObject;
    ServiceReply lastReply;
    int repliesRead = 0;
    // Not owned. When set, fetch and OnResponse append lines to this shared list, and the nested
    // test reads from it the order in which handlers ran and fetches returned.
    QStringList *journal = nullptr;

    // Posts with form headers and no body. post hands the reply to OnResponse before it returns,
    // so this probe's "read" line comes before its "returned" line.
    void fetch(const QString &url)
    {
        ServiceRequest(url).withFormHeaders().post(
            m_network, [this](const ServiceReply &reply) { OnResponse(reply); });
        if (journal)
            *journal << m_name + " returned";
    }

public slots:
    void OnResponse(const ServiceReply &reply)
    {
        ++repliesRead;
        lastReply = reply;
        // The tests expect an empty object here whenever the body is not a JSON object, whatever
        // the status.
        lastObject = reply.object();
        if (journal)
            *journal << m_name + " read " + lastObject.value("who").toString();
    }

private:
    QNetworkAccessManager *m_network;
    QString m_name;
};

/**
 * A reply as Qt may end one whose link dropped while its body was read: the
 * status and Content-Length came, then part of the body, then the end, with
 * no error. Its last progress, given just before it finishes, says so.
 */
class EndedReply : public QNetworkReply
{
public:
    // The status and the optional Content-Length are set before open, so a reader sees them at
    // once. A negative announced value sends no Content-Length header, which the "no length
    // announced" row needs.
    EndedReply(const QNetworkRequest &request, const QByteArray &body, qint64 announced,
               QObject *parent)
        : QNetworkReply(parent)
        , m_body(body)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::PostOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        if (announced >= 0)
            setHeader(QNetworkRequest::ContentLengthHeader, announced);
        open(QIODevice::ReadOnly);
        // Queued on the event loop, so the caller has connected to the reply before progress and
        // finished are emitted. With 5 bytes and 21 announced, the last progress reads 5 of 21.
        QTimer::singleShot(0, this, [this, announced] {
            emit downloadProgress(m_body.size(), announced);
            setFinished(true);
            emit finished();
        });
    }

    // Does nothing: the reply ends on its own from the queued timer.
    void abort() override { }
    qint64 bytesAvailable() const override
    {
        // Counts the unread part of m_body plus whatever the base class holds. With a 5-byte body
        // and 2 bytes read, the body part is 3.
        return m_body.size() - m_read + QNetworkReply::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Copies no more than maxSize of the bytes not yet read, then advances m_read. Once the
        // body is used up, it returns 0.
        const qint64 size = qMin(maxSize, qint64(m_body.size()) - m_read);
        std::copy_n(m_body.constData() + m_read, size, data);
        m_read += size;
        return size;
    }

private:
    QByteArray m_body;
    qint64 m_read = 0;
};

/** Answers every request with an EndedReply of body and announced length. */
class EndingNetwork : public QNetworkAccessManager
{
public:
    EndingNetwork(const QByteArray &body, qint64 announced)
        : m_body(body)
        , m_announced(announced)
    {
    }

protected:
    // Every operation gets a new EndedReply parented to this manager, so the manager owns it. The
    // outgoing data is ignored.
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        return new EndedReply(request, m_body, m_announced, this);
    }

private:
    QByteArray m_body;
    qint64 m_announced;
};

// Asks the system for a free local port, then frees it when the server is destroyed on return, so
// a connection to that port is expected to be refused.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // closed again when the server goes
}

} // namespace

class ServiceRequestTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formHeadersAndToken();
    void formBodyEncoding_data();
    void formBodyEncoding();
    void fieldsKeepTheirOrder();
    void queryForms_data();
    void queryForms();
    void replyBodies_data();
    void replyBodies();
    void bodyShortOfItsLength_data();
    void bodyShortOfItsLength();
    void refusedConnection();
    void silentServerTimesOut();
    void nestedRequestsReturnInnerFirst();
    void untrustedCertificateFails();
    void sentHandlerSeesTheReplyDuringTheWait();

private:
    FakeService m_fake;
    // Built in initTestCase with the API base URL and the fake's origin, and shared by every test
    // that doesn't make its own manager.
    std::unique_ptr<LoopbackNetworkManager> m_network;
};

void ServiceRequestTest::initTestCase()
{
    // If start fails, initTestCase fails and QtTest runs none of the tests.
    QVERIFY(m_fake.start());
    m_network = std::make_unique<LoopbackNetworkManager>(URL_SERVEUR_API, m_fake.origin());
}

void ServiceRequestTest::init()
{
    // Without this, requests from an earlier test would shift requests().value(0), and an earlier
    // script could answer this test.
    m_fake.clearRequests();
    m_fake.clearScripts();
}

void ServiceRequestTest::cleanup()
{
    ServiceRequest::setTransferTimeout(0); // back to the default
}

void ServiceRequestTest::formHeadersAndToken()
{
    // post with no handler still waits for the reply, so the fake has recorded the request by the
    // next check.
    ServiceRequest(URL_DO_LOGIN)
        .withFormHeaders()
        .withToken(QStringLiteral("abc.DEF+é"))
        .withFormBody({{"email", "a@b.example"}})
        .post(m_network.get());

    QCOMPARE(m_fake.requests().size(), 1);
    const FakeRequest request = m_fake.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/api_rest/doLogin"));
    QVERIFY(request.rawQuery.isEmpty());
    // The trailing blank of "Accept" is part of the value the server sees.
    QCOMPARE(request.header("Accept"), QByteArray("application/json, text/javascript "));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
    // The token goes out as its UTF-8 bytes, unchanged and with no scheme prefix.
    QCOMPARE(request.header("Authorization"), QStringLiteral("abc.DEF+é").toUtf8());

    // The names come back in lower case and in the order sent. The three checks fix the order
    // Accept, Content-Type, X-Requested-With, Authorization.
    const QList<QByteArray> names = request.headerNames();
    QVERIFY(names.indexOf("accept") < names.indexOf("content-type"));
    QVERIFY(names.indexOf("content-type") < names.indexOf("x-requested-with"));
    QVERIFY(names.indexOf("x-requested-with") < names.indexOf("authorization"));
}

void ServiceRequestTest::formBodyEncoding_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("wire");

    // Each row pairs a value with its exact body bytes. "+" and "%" are escaped so a form decoder
    // reads neither as a blank nor as an escape. A blank becomes %20, not "+". "@" and the
    // reserved characters of the last row go through as they are.
    QTest::newRow("plus") << "a+b" << QByteArray("v=a%2Bb");
    QTest::newRow("percent") << "100%" << QByteArray("v=100%25");
    QTest::newRow("escape-like") << "a%41" << QByteArray("v=a%2541");
    QTest::newRow("separators") << "&=" << QByteArray("v=%26%3D");
    QTest::newRow("accent") << "é" << QByteArray("v=%C3%A9");
    QTest::newRow("blank") << " " << QByteArray("v=%20");
    QTest::newRow("empty") << "" << QByteArray("v=");
    QTest::newRow("e-mail") << "jo+tag@x.example" << QByteArray("v=jo%2Btag@x.example");
    QTest::newRow("reserved kept") << "a/b:c;d?e!f" << QByteArray("v=a/b:c;d?e!f");
}

void ServiceRequestTest::formBodyEncoding()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, wire);

    ServiceRequest(URL_LOGIN).withFormHeaders().withFormBody({{"v", value}}).post(m_network.get());

    // value(0) gives an empty FakeRequest when nothing arrived, so a missing request fails the
    // comparison instead of crashing.
    const FakeRequest request = m_fake.requests().value(0);
    QCOMPARE(request.body, wire);
    // A standard form decoder reads back exactly what was sent.
    QCOMPARE(request.form.size(), 1);
    QCOMPARE(request.formValue("v"), value);
}

void ServiceRequestTest::fieldsKeepTheirOrder()
{
    ServiceRequest(URL_VERIFICATION_OTP)
        .withFormHeaders()
        .withFormBody({{"auth_code", "12 34"},
                       {"id_user", QString::number(1234)},
                       {"trusted", "0"},
                       {"token_otp", "x+y"}})
        .post(m_network.get());

    // The fields stay in the given order, not sorted: sorting would put token_otp before trusted.
    QCOMPARE(m_fake.requests().value(0).body,
             QByteArray("auth_code=12%2034&id_user=1234&trusted=0&token_otp=x%2By"));
}

void ServiceRequestTest::queryForms_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("verb");

    QTest::newRow("post") << int(ServiceRequest::Method::Post) << QByteArray("POST");
    QTest::newRow("get") << int(ServiceRequest::Method::Get) << QByteArray("GET");
    QTest::newRow("delete") << int(ServiceRequest::Method::Delete) << QByteArray("DELETE");
}

void ServiceRequestTest::queryForms()
{
    QFETCH(int, method);
    QFETCH(QByteArray, verb);

    // Built once with a token and a query, then sent through the static send with the row's
    // method. The query always goes in the URL as idUser=1234&nom=a%2Bb%20c, and the body stays
    // empty.
    const ServiceRequest request = ServiceRequest(URL_CHILDREN_FOLDER)
                                       .withToken("tok")
                                       .withQuery({{"idUser", "1234"}, {"nom", "a+b c"}});
    ServiceRequest::send(m_network.get(), ServiceRequest::Method(method), request.networkRequest(),
                         request.body());

    const FakeRequest seen = m_fake.requests().value(0);
    QCOMPARE(seen.method, verb);
    QCOMPARE(seen.path, QStringLiteral("/api_rest/childrenFolder"));
    QCOMPARE(seen.rawQuery, QByteArray("idUser=1234&nom=a%2Bb%20c"));
    QCOMPARE(seen.queryValue("nom"), QStringLiteral("a+b c"));
    QVERIFY(seen.body.isEmpty());
    // Without withFormHeaders no X-Requested-With header goes out, even when a token is set.
    QVERIFY(!seen.hasHeader("X-Requested-With"));
}

void ServiceRequestTest::replyBodies_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("expectedWho"); // "" means an empty object
    QTest::addColumn<bool>("networkFailure");

    // Only whether the body is a JSON object decides the parse. The 401 row is still read, while
    // HTML, an empty body, truncated JSON and a top-level array all give an empty object.
    QTest::newRow("200 json") << FakeReply::raw(200, R"({"who":"ok"})") << "ok" << false;
    QTest::newRow("401 json parsed") << FakeReply::raw(401, R"({"who":"401"})") << "401" << false;
    QTest::newRow("500 html") << FakeReply::html(500, "<html><body>Fatal error</body></html>") << ""
                              << false;
    // 22 bytes: the 13 of the JSON text, a zero byte, then 8 more. The object is still read from
    // the part before the zero.
    QTest::newRow("nul inside") << FakeReply::raw(200,
                                                  QByteArray(R"({"who":"nul"})"
                                                             "\0trailing",
                                                             22))
                                << "nul" << false;
    QTest::newRow("empty") << FakeReply::raw(200, "") << "" << false;
    QTest::newRow("truncated json") << FakeReply::raw(200, R"({"who":"tr)") << "" << false;
    QTest::newRow("array") << FakeReply::raw(200, R"([{"who":"array"}])") << "" << false;
    // Each byte that isn't valid UTF-8 becomes one U+FFFD instead of spoiling the whole object.
    QTest::newRow("invalid utf-8")
        << FakeReply::raw(200, "{\"who\":\"\xff\xfe\"}") << "\uFFFD\uFFFD" << false;
    QTest::newRow("slow chunks") << FakeReply::raw(200, R"({"who":"slow"})").inChunks(3, 20)
                                 << "slow" << false;
    // These last two rows, a body cut short and a link dropped before any status, give an empty
    // object and are the only rows flagged as network failures.
    QTest::newRow("cut in body") << FakeReply::raw(200, R"({"who":"cut-in-body"})").cutAfter(100)
                                 << "" << true;
    QTest::newRow("no status line") << FakeReply::dropped() << "" << true;
}

void ServiceRequestTest::replyBodies()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, expectedWho);
    QFETCH(bool, networkFailure);

    // Persistent: Qt sends a request once more when a kept-alive link drops
    // before any answer, and that second try must meet the same fault.
    m_fake.setReply("/api_rest/getClient", reply);
    ProbeDao dao(m_network.get(), "dao");
    dao.fetch(URL_GET_CLIENT);

    // For an empty expectedWho, the whole object must be empty, not just lacking "who".
    QCOMPARE(dao.repliesRead, 1);
    QCOMPARE(dao.lastObject.value("who").toString(), expectedWho);
    if (expectedWho.isEmpty())
        QVERIFY(dao.lastObject.isEmpty());
    QCOMPARE(dao.lastReply.networkFailure(), networkFailure);
}

void ServiceRequestTest::bodyShortOfItsLength_data()
{
    QTest::addColumn<int>("received");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<bool>("networkFailure");

    // The whole body is 21 bytes. 5 of 21 means the link dropped, and 21 of 21 is a whole reply.
    // With no length announced, 5 bytes cannot be told from a whole body, so they count as whole.
    QTest::newRow("short of its length") << 5 << qint64(21) << true;
    QTest::newRow("whole") << 21 << qint64(21) << false;
    QTest::newRow("no length announced") << 5 << qint64(-1) << false;
}

// A body that ends short of its Content-Length came over a link that dropped, whatever
// Qt made of the end: a network failure, never a whole reply.
void ServiceRequestTest::bodyShortOfItsLength()
{
    QFETCH(int, received);
    QFETCH(qint64, announced);
    QFETCH(bool, networkFailure);

    const QByteArray whole(R"({"who":"cut-in-body"})");
    EndingNetwork network(whole.left(received), announced);
    const ServiceReply reply = ServiceRequest(URL_GET_CLIENT).withFormHeaders().post(&network);

    // The partial body and the 200 status are still handed back; only networkFailure shows that
    // the body was cut.
    QCOMPARE(reply.body, whole.left(received));
    QCOMPARE(reply.httpStatus, 200);
    QCOMPARE(reply.networkFailure(), networkFailure);
}

void ServiceRequestTest::refusedConnection()
{
    LoopbackNetworkManager network(URL_SERVEUR_API,
                                   QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    ProbeDao dao(&network, "dao");
    dao.fetch(URL_GET_CLIENT);

    QCOMPARE(dao.repliesRead, 1);
    QVERIFY(dao.lastReply.body.isEmpty());
    // The refusal arrives as the reply's error. The handler still runs once, with an empty body.
    QCOMPARE(dao.lastReply.error, QNetworkReply::ConnectionRefusedError);
    QVERIFY(dao.lastReply.networkFailure());
}

void ServiceRequestTest::silentServerTimesOut()
{
    // 300 ms, and the scripted silence never answers, so the wait ends only through this timeout.
    ServiceRequest::setTransferTimeout(300);
    m_fake.scriptReply("/api_rest/getClient", FakeReply::silence());
    ProbeDao dao(m_network.get(), "dao");

    // The wait keeps the event loop running: a timer fires meanwhile.
    bool timerFired = false;
    // 50 ms is well inside the 300 ms wait, so the timer fires only if the wait runs the event
    // loop.
    QTimer::singleShot(50, [&] { timerFired = true; });
    dao.fetch(URL_GET_CLIENT);

    QVERIFY(timerFired);
    QCOMPARE(dao.repliesRead, 1);
    QVERIFY(dao.lastObject.isEmpty());
    QVERIFY(dao.lastReply.networkFailure());
    // One request reached the fake: the timed-out request was not sent again.
    QCOMPARE(m_fake.requestsTo("/api_rest/getClient").size(), 1);
}

void ServiceRequestTest::nestedRequestsReturnInnerFirst()
{
    QStringList journal;
    ProbeDao outer(m_network.get(), "outer");
    ProbeDao inner(m_network.get(), "inner");
    outer.journal = &journal;
    inner.journal = &journal;

    // The outer reply comes at once; the inner one, started from an event
    // handled inside the outer wait, takes its time.
    m_fake.scriptReply("/api_rest/getClient", FakeReply::raw(200, R"({"who":"outer"})"));
    m_fake.scriptReply("/api_rest/detailsEnvoi",
                       FakeReply::raw(200, R"({"who":"inner"})").inChunks(4, 40));
    // Queued with zero delay, so it runs from the event loop inside the outer post's wait. The
    // outer reply is read first, but the outer fetch cannot return until the inner fetch, nested
    // inside its wait, has returned.
    QTimer::singleShot(0, [&] { inner.fetch(URL_DETAILS_ENVOI); });
    outer.fetch(URL_GET_CLIENT);

    QCOMPARE(
        journal,
        QStringList({"outer read outer", "inner read inner", "inner returned", "outer returned"}));
}

void ServiceRequestTest::untrustedCertificateFails()
{
    // A certificate the client has no reason to trust. The handshake fails before any HTTP
    // request, so the fake records none.
    const TestCertificate certificate = TestCertificate::make();
    QVERIFY2(certificate.error.isEmpty(), qPrintable(certificate.error));
    FakeService tlsFake;
    QVERIFY(tlsFake.startTls(certificate.certificate, certificate.key));
    tlsFake.setReply("/api_rest/getClient", FakeReply::raw(200, R"({"who":"tls"})"));

    LoopbackNetworkManager network(URL_SERVEUR_API, tlsFake.origin());
    ProbeDao dao(&network, "dao");
    dao.fetch(URL_GET_CLIENT);

    QCOMPARE(dao.repliesRead, 1);
    QVERIFY(dao.lastObject.isEmpty());
    QCOMPARE(dao.lastReply.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(dao.lastReply.networkFailure());
    QVERIFY(tlsFake.requests().isEmpty());
}

void ServiceRequestTest::sentHandlerSeesTheReplyDuringTheWait()
{
    QStringList journal;
    qint64 lastSent = 0; // the largest figure: a last report may read 0 of 0
    // 3 << 20 is 3,145,728 characters, large enough that the upload reports progress more than
    // once.
    const QString large(3 << 20, QLatin1Char('x'));
    const ServiceRequest request
        = ServiceRequest(URL_GET_CLIENT)
              .withFormHeaders()
              .withFormBody({{"v", large}})
              .withSentHandler([&](QNetworkReply *reply) {
                  journal << "sent";
                  QObject::connect(reply, &QNetworkReply::uploadProgress, [&](qint64 sent, qint64) {
                      lastSent = qMax(lastSent, sent);
                      if (journal.last() != "progress")
                          journal << "progress";
                  });
              });
    request.post(m_network.get(), [&](const ServiceReply &) { journal << "replied"; });

    QCOMPARE(journal, QStringList({"sent", "progress", "replied"}));
    // The largest figure equals the whole encoded body, field name included, so the upload
    // finished before "replied".
    QCOMPARE(lastSent, qint64(request.body().size()));
}

PARVOX_TEST_CLASS(ServiceRequestTest)
#include "tst_servicerequest.moc"
