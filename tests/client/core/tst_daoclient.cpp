/*
 * Exercises DaoClient::getClient against a fake service that is started anew for each test.
 * summary reduces each record to a pipe-joined string of a few fields, showing the four secrets
 * only as set or unset. Each result is compared with kFilled, the record the fake first serves, or
 * with kFallbacks, every field at its empty value. The reply table shows which replies leave an
 * already filled record as it was and which overwrite it. The wire test checks the request
 * getClient sends, with and without a token.
 */
#include "client/core/daoclient.h"

#include "daotestkit.h"
#include "testrunner.h"

#include <QTest>

using namespace daotest;

namespace {

/** A few fields of the record, secrets reduced to whether they are set. */
QString summary(const MyClient &c)
{
    // The field order here fixes what each position in kFilled and kFallbacks means, so both
    // constants must change along with it.
    return QStringList{QString::number(c.getId()),
                       QString::number(c.getIdTyp()),
                       c.getSociete(),
                       c.getVille(),
                       c.getIdPays(),
                       QString::number(c.getDateInscription()),
                       QString::number(double(c.getSolde())),
                       QString::number(double(c.getScoring())),
                       QString::number(c.getIdOffre()),
                       QString::number(c.getDemo()),
                       c.getPassword().isEmpty() ? "-" : "secret",
                       c.getCleApi().isEmpty() ? "-" : "secret",
                       c.getLoginApi().isEmpty() ? "-" : "secret",
                       c.getPasswordApi().isEmpty() ? "-" : "secret"}
        .join(QLatin1Char('|'));
}

const QString kFilled = QStringLiteral("56|1|Atelier Martin|Lyon|1|1609459200|12.5|0.75|2|1|"
                                       "secret|secret|secret|secret");
// Every number at zero, every text empty and every secret reported unset.
const QString kFallbacks = QStringLiteral("0|0||||0|0|0|0|0|-|-|-|-");

} // namespace

class DaoClientTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replies_data();
    void replies();
    void wire_data();
    void wire();
    void recordBelongsToTheDao();

private:
    std::unique_ptr<Service> m_service;
};

void DaoClientTest::init()
{
    m_service = std::make_unique<Service>();
    QVERIFY(m_service->started);
}

void DaoClientTest::cleanup()
{
    m_service.reset();
    // The transfer timeout is a static of ServiceRequest, so it is reset here so that a value set
    // in one test does not carry into the next.
    ServiceRequest::setTransferTimeout(0);
}

void DaoClientTest::replies_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("expected");

    QTest::newRow("service account") << FakeReply() << kFilled;
    QTest::newRow("{}") << FakeReply::raw(200, "{}") << kFilled;
    QTest::newRow("empty body") << FakeReply::raw(200, "") << kFilled;
    QTest::newRow("html") << FakeReply::html(500, "<html/>") << kFilled;
    QTest::newRow("no reply") << FakeReply::silence() << kFilled;
    QTest::newRow("id only") << FakeReply::raw(200, R"({"id":56})")
                             << QStringLiteral("56|0||||0|0|0|0|0|-|-|-|-");
    QTest::newRow("error object") << fakeUnauthorized() << kFallbacks;
    // Values of the wrong type read as empty, like missing keys, so even the id sent as a string
    // falls to 0. Only the numeric "solde" survives.
    QTest::newRow("wrong types") << FakeReply::raw(
        200, R"({"id":"56","date_inscription":"2021-01-01 00:00:00","solde":12.5,"ville":5})")
                                 << QStringLiteral("0|0||||0|12.5|0|0|0|-|-|-|-");
}

void DaoClientTest::replies()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, expected);

    // A first call against the unscripted fake fills the record. The pointer getClient returns is
    // the same one the DAO keeps.
    DaoClient dao(m_service->network.get());
    dao.setToken(QString::fromLatin1(kDemoToken));
    MyClient *record = dao.getClient(1234);
    QVERIFY(record == dao.getMonClient());
    QCOMPARE(summary(*record), kFilled);

    // A short timeout lets the "no reply" row end quickly instead of waiting on an answer that
    // never comes.
    ServiceRequest::setTransferTimeout(300);
    // Replies with no body that do not stay silent script nothing, as with the default and "empty
    // body" rows. In those rows the fake serves its own answer again and the record stays filled.
    if (!reply.body.isEmpty() || reply.neverAnswer)
        m_service->fake.scriptReply(m_service->path("/getClient"), reply);
    dao.getClient(1234);
    QCOMPARE(summary(*dao.getMonClient()), expected);
}

void DaoClientTest::wire_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");

    QTest::newRow("with the session") << QString::fromLatin1(kDemoToken) << kFilled;
    // Without a credential the service gives nothing, and its error object
    // overwrites every field.
    QTest::newRow("without a token") << QString() << kFallbacks;
}

void DaoClientTest::wire()
{
    QFETCH(QString, token);
    QFETCH(QString, expected);

    DaoClient dao(m_service->network.get());
    dao.setToken(token);
    dao.getClient(1234);

    const FakeRequest request = m_service->last("/getClient");
    QCOMPARE(request.method, QByteArray("GET"));
    // The id travels only in the query as idUser; a GET carries no form headers.
    QCOMPARE(request.rawQuery, QByteArray("idUser=1234"));
    QCOMPARE(request.hasHeader("Authorization"), !token.isEmpty());
    QVERIFY(request.header("Authorization") == token.toUtf8());
    QVERIFY(!request.hasHeader("Content-Type"));
    QVERIFY(!request.hasHeader("X-Requested-With"));
    QCOMPARE(summary(*dao.getMonClient()), expected);
    // An answer, even an error object, is not counted as a network failure.
    QVERIFY(!dao.lastRequestNetworkFailure());
}

void DaoClientTest::recordBelongsToTheDao()
{
    DaoClient dao(m_service->network.get());
    MyClient *own = dao.getMonClient();
    QVERIFY(own != nullptr);
    dao.setMonClient(own); // the same record: kept
    QVERIFY(dao.getMonClient() == own);
    auto *other = new MyClient;
    dao.setMonClient(other); // the former one is deleted (AddressSanitizer watches)
    QVERIFY(dao.getMonClient() == other);
    dao.setMonClient(nullptr);
    QVERIFY(dao.getMonClient() == nullptr);
    dao.getClient(1234); // no record: the reply is read into nothing
}

PARVOX_TEST_CLASS(DaoClientTest)
#include "tst_daoclient.moc"
