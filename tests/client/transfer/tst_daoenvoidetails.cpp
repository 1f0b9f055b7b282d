/*
 * Checks how the details request for one sending fills that sending's downloads, events and
 * options in the user DAO's list. Records are pre-filled with old details, so each row shows
 * whether the reply was applied, which replaces all three lists, or ignored. Every reply, even a
 * failed or silent one, must emit sigNewDetailsReceived once, show the dialog once and hide the
 * label. Further tests check the request on the wire, the fake's demo data, the base DaoEnvoi, and
 * a dialog destroyed before the reply.
 */
#include "client/core/myenvoi.h"
#include "client/transfer/daoenvoi.h"

#include "addressbookkit.h"
#include "testrunner.h"

#include <QSignalSpy>
#include <QTest>

using namespace addressbook;
using namespace daotest;

namespace {

// Sending 10 as a former details reply left it.
MyEnvoi *sendingWithOldDetails(int id)
{
    auto *envoi = new MyEnvoi;
    envoi->setIdEnvoi(id);
    envoi->getListeTelechargements()->append(MyTelechargement(1, id, 9, 9, QDateTime()));
    envoi->getListeEvenements().append(MyEvenement(1, id, 9, "old", "x@y", QDateTime(), ""));
    envoi->options = QStringList{"old"};
    return envoi;
}

// "d:<file>/<contact>[!]... e:<event>... o:<option>,...", "!" marking an invalid date.
QString summary(const MyEnvoi *envoi)
{
    QStringList downloads;
    for (const MyTelechargement &t : *envoi->getListeTelechargements())
        downloads << QStringLiteral("%1/%2%3")
                         .arg(t.getIdFichier())
                         .arg(t.getIdContact())
                         .arg(t.getDateTelechargement().isValid() ? "" : "!");
    QStringList events;
    for (const MyEvenement &e : envoi->getListeEvenements())
        events << e.getEvent() + "/" + e.getEmail() + (e.getDateCreation().isValid() ? "" : "!");
    return "d:" + downloads.join(' ') + " e:" + events.join(' ') + " o:" + envoi->options.join(',');
}

// This is what sendingWithOldDetails prints; each ! marks the invalid QDateTime given to both old
// entries.
const QString kUntouched = QStringLiteral("d:9/9! e:old/x@y! o:old");

// id_envoi is a parameter, so a row can send one that differs from the top-level idEnvoi.
QJsonObject download(int envoi, int fichier, int contact, const QString &date)
{
    return {{"id", 1},
            {"id_envoi", envoi},
            {"id_fichier", fichier},
            {"id_contact", contact},
            {"date_telechargement", date}};
}

// One sendgridEvents element, always for sending 10 and contact 501.
QJsonObject mailEvent(const QString &name, const QString &email, const QString &date)
{
    return {{"id", 4},        {"id_envoi", 10},     {"id_contact", 501}, {"event", name},
            {"email", email}, {"created_at", date}, {"reason", ""}};
}

} // namespace

/** The details of one sending ("/detailsEnvoi") read into its record. */
class SendingDetailsDaoTest : public QObject
{
    Q_OBJECT

private slots:
    // The transfer time-out is a static setting that the time-out row changes, so it is reset
    // after every row.
    void cleanup() { ServiceRequest::setTransferTimeout(0); }

    void replies_data();
    void replies();
    void wire();
    void demoDetailsOnTheFake();
    void baseClassLeavesTheOptions();
    void dialogClosedBeforeTheReply();
};

// first is the summary expected on the first sending with id 10 once the request ends.
void SendingDetailsDaoTest::replies_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("first");

    const QString d = QStringLiteral("2026-11-21 09:12:00");
    // Options are read as strings, so the number 7 leaves an empty entry between Accusé and Copie.
    QTest::newRow("three downloads, two events")
        << FakeReply::json(
               {{"idEnvoi", 10},
                {"downloadFichiers",
                 QJsonArray{download(10, 105, 501, d), download(10, 106, 501, d),
                            download(10, 105, 502, d)}},
                {"sendgridEvents",
                 QJsonArray{mailEvent("open", "a@x", d), mailEvent("delivered", "b@x", d)}},
                {"optionsEnvoi", QJsonArray{"Accusé", 7, "Copie"}}})
        << "d:105/501 106/501 105/502 e:open/a@x delivered/b@x o:Accusé,,Copie";
    QTest::newRow("empty arrays") << FakeReply::json({{"idEnvoi", 10},
                                                      {"downloadFichiers", QJsonArray()},
                                                      {"sendgridEvents", QJsonArray()},
                                                      {"optionsEnvoi", QJsonArray()}})
                                  << "d: e: o:";
    // Missing arrays clear the old details just as empty ones do.
    QTest::newRow("missing arrays") << FakeReply::json({{"idEnvoi", 10}}) << "d: e: o:";
    // Elements are attached by the top-level idEnvoi, whatever their own id_envoi says.
    QTest::newRow("other id_envoi still attached") << FakeReply::json(
        {{"idEnvoi", 10}, {"downloadFichiers", QJsonArray{download(55, 105, 501, d)}}})
                                                   << "d:105/501 e: o:";
    // Unparseable or empty dates are stored as invalid; the entry itself is kept.
    QTest::newRow("invalid date stored")
        << FakeReply::json({{"idEnvoi", 10},
                            {"downloadFichiers", QJsonArray{download(10, 105, 501, "21/11/2026")}},
                            {"sendgridEvents", QJsonArray{mailEvent("open", "a@x", "")}}})
        << "d:105/501! e:open/a@x! o:";
    // Non-object elements still add entries, with zero ids, empty text and invalid dates.
    QTest::newRow("elements not objects")
        << FakeReply::json({{"idEnvoi", 10},
                            {"downloadFichiers", QJsonArray{5, "x"}},
                            {"sendgridEvents", QJsonArray{QJsonValue()}}})
        << "d:0/0! 0/0! e:/! o:";
    // The reply is ignored when idEnvoi matches no sending, is 0, or is not a number.
    QTest::newRow("unknown id") << FakeReply::json(
        {{"idEnvoi", 77}, {"downloadFichiers", QJsonArray{download(77, 1, 1, d)}}})
                                << kUntouched;
    QTest::newRow("id 0") << FakeReply::json({{"idEnvoi", 0}}) << kUntouched;
    QTest::newRow("id as text") << FakeReply::json({{"idEnvoi", "10"}}) << kUntouched;
    QTest::newRow("not JSON") << FakeReply::html(200, "<h1>Erreur</h1>") << kUntouched;
    // An HTTP 500 with a JSON body is still applied; with an HTML body, or with no answer before
    // the time-out, nothing is written.
    QTest::newRow("500") << FakeReply::json({{"idEnvoi", 10}}, 500) << "d: e: o:";
    QTest::newRow("500 HTML") << FakeReply::html(500, "<h1>Erreur</h1>") << kUntouched;
    QTest::newRow("time-out") << FakeReply::silence() << kUntouched;
}

void SendingDetailsDaoTest::replies()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, first);

    Session session;
    TestWindow &window = session.window;
    // Two sendings with id 10: only the one nearer the head is written.
    window.daoUser.getListeEnvois()->append(
        {sendingWithOldDetails(10), sendingWithOldDetails(11), sendingWithOldDetails(10)});
    // The recorder counts how often the dialog is asked to display details.
    DetailsRecorder dialog;
    window.detailsDialog = &dialog;
    window.detailsLabel->show();
    session.service.fake.scriptReply(session.service.path("/detailsEnvoi"), reply);
    // Only the time-out row sets a transfer time-out, which the silent reply needs to end the
    // request.
    if (QTest::currentDataTag() == QLatin1String("time-out"))
        ServiceRequest::setTransferTimeout(300);
    QSignalSpy received(window.daoEnvoi, &DaoEnvoi::sigNewDetailsReceived);

    window.daoEnvoi->detailsEnvoi(1234, 10);

    const QList<MyEnvoi *> &envois = *window.daoUser.getListeEnvois();
    QCOMPARE(summary(envois.at(0)), first);
    QCOMPARE(summary(envois.at(1)), kUntouched);
    QCOMPARE(summary(envois.at(2)), kUntouched);
    // However the reply went, the signal fires once, the dialog displays once and the label is
    // hidden.
    QCOMPARE(received.count(), 1);
    QCOMPARE(dialog.displays, 1);
    QVERIFY(window.detailsLabel->isHidden());
}

// The details request is a bare GET: the ids go in the query, the token goes in Authorization, and
// no body or content headers are sent.
void SendingDetailsDaoTest::wire()
{
    Session session;
    session.window.daoEnvoi->detailsEnvoi(1234, 10);

    const FakeRequest request = session.service.last("/detailsEnvoi");
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.rawQuery, QByteArray("idUser=1234&idEnvoi=10"));
    QVERIFY(request.header("Authorization") == kDemoToken);
    for (const char *absent : {"Content-Type", "Accept", "X-Requested-With", "type_envoi"})
        QVERIFY2(!request.hasHeader(absent), absent);
    QVERIFY(request.body.isEmpty());
}

// Against the fake's data, sending 10 (third in the sorted list) gets 3 downloads, 6 events and 2
// options.
void SendingDetailsDaoTest::demoDetailsOnTheFake()
{
    Session session;
    TestWindow &window = session.window;
    window.daoEnvoi->setListeEnvois(window.daoUser.getListeEnvois());
    window.daoEnvoi->getListeEnvois(window.token, 0);
    QCOMPARE(sendingIds(window.daoUser), QStringLiteral("100,12,10,9"));

    window.daoEnvoi->detailsEnvoi(1234, 10);
    const MyEnvoi *dix = window.daoUser.getListeEnvois()->at(2);
    QCOMPARE(dix->getListeTelechargements()->size(), 3);
    QCOMPARE(dix->getListeEvenements().size(), 6);
    QCOMPARE(dix->options.size(), 2);

    // Another user's id in the query: refused, nothing written.
    window.daoEnvoi->detailsEnvoi(4321, 12);
    QCOMPARE(window.daoUser.getListeEnvois()->at(1)->getListeEvenements().size(), 0);
    // The refused request was still sent, so two requests reached /detailsEnvoi.
    QCOMPARE(session.service.fake.requestsTo(session.service.path("/detailsEnvoi")).size(), 2);
}

// A plain DaoEnvoi applies downloads and events but keeps the old options even when the reply
// carries new ones, whereas the window's DAO writes them.
void SendingDetailsDaoTest::baseClassLeavesTheOptions()
{
    Session session;
    TestWindow &window = session.window;
    window.daoUser.getListeEnvois()->append(sendingWithOldDetails(10));
    DaoEnvoi base(session.service.network.get(), &window);
    // Gives this extra DAO the window's token for its Authorization header.
    base.setToken(window.token);
    session.service.fake.scriptReply(
        session.service.path("/detailsEnvoi"),
        FakeReply::json({{"idEnvoi", 10}, {"optionsEnvoi", QJsonArray{"new"}}}));

    base.detailsEnvoi(1234, 10);

    QCOMPARE(summary(window.daoUser.getListeEnvois()->first()), QStringLiteral("d: e: o:old"));
}

// A dialog destroyed before the request must not be shown. A dialog set afterwards must not react
// to a signal from a request it did not make.
void SendingDetailsDaoTest::dialogClosedBeforeTheReply()
{
    Session session;
    TestWindow &window = session.window;
    window.daoUser.getListeEnvois()->append(sendingWithOldDetails(10));
    auto *closed = new DetailsRecorder;
    window.detailsDialog = closed;
    delete closed;
    DetailsRecorder later;
    QSignalSpy received(window.daoEnvoi, &DaoEnvoi::sigNewDetailsReceived);

    window.daoEnvoi->detailsEnvoi(1234, 10);
    // The next dialog is connected by its own request only.
    window.detailsDialog = &later;
    // A manual emit reaches the spy but not the later dialog.
    emit window.daoEnvoi->sigNewDetailsReceived();

    // The spy counts two signals: the one from the request and the manual one.
    QCOMPARE(received.count(), 2);
    QCOMPARE(later.displays, 0);
    QVERIFY(window.detailsLabel->isHidden());
}

PARVOX_TEST_CLASS(SendingDetailsDaoTest)
#include "tst_daoenvoidetails.moc"
