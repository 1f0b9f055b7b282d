/*
 * Checks the sending DAO's list request, its last-sending refresh and the deletion of one sending,
 * against scripted replies and the fake's fixture. The list request writes only into a list
 * attached with setListeEnvois. A status-200 reply rebuilds that list in descending id order and
 * hangs each file on its sending, while any other reply keeps the old records alive. majEnvois
 * puts one new sending at the head of the user DAO's list and then tells the window. sendingIds
 * and fileIds print ids in list order.
 */
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"

#include "addressbookkit.h"
#include "testrunner.h"

#include <QTest>

using namespace addressbook;
using namespace daotest;

namespace {

MyEnvoi *newSending(int id)
{
    auto *envoi = new MyEnvoi;
    envoi->setIdEnvoi(id);
    return envoi;
}

// Lists one sending's file ids in stored order, e.g. "1,4" for sending 9 in filesAndRecipients.
QString fileIds(const MyEnvoi *envoi)
{
    return ids(*envoi->getListeFichiers(), [](const MyFichier *f) { return f->getId(); });
}

} // namespace

/** The sendings list, the sending just created and the deletion of a sending. */
class SendingDaoTest : public QObject
{
    Q_OBJECT

private slots:
    void listReplies_data();
    void listReplies();
    void filesAndRecipients();
    void listWithoutAttachedList();
    void lastSendingGoesFirst();
    void lastSendingReplies_data();
    void lastSendingReplies();
    void deletion_data();
    void deletion();
};

// Only an integer statut of 200 is accepted; every refused row expects the seeded sendings 1,2 to
// survive.
void SendingDaoTest::listReplies_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("sendings");

    // Ids 5, 9, 7 come back as 9,7,5 because the rebuilt list is sorted by descending id.
    QTest::newRow("statut 200") << FakeReply::json(
        {{"statut", 200},
         {"tab_mes_envois",
          QJsonArray{QJsonObject{{"id", 5}}, QJsonObject{{"id", 9}}, QJsonObject{{"id", 7}}}},
         {"tab_fichiers_par_envoi", QJsonArray()}})
                                << "9,7,5";
    // An accepted reply with no sendings empties the list.
    QTest::newRow("statut 200, empty arrays")
        << FakeReply::json({{"statut", 200},
                            {"tab_mes_envois", QJsonArray()},
                            {"tab_fichiers_par_envoi", QJsonArray()}})
        << "";
    QTest::newRow("statut 404") << FakeReply::json(
        {{"statut", 404}, {"tab_mes_envois", QJsonArray{QJsonObject{{"id", 5}}}}})
                                << "1,2";
    QTest::newRow("statut as text") << FakeReply::json(
        {{"statut", "200"}, {"tab_mes_envois", QJsonArray{QJsonObject{{"id", 5}}}}})
                                    << "1,2";
    QTest::newRow("not JSON") << FakeReply::html(500, "<h1>Erreur</h1>") << "1,2";
}

void SendingDaoTest::listReplies()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, sendings);

    Session session;
    DaoUser &dao = session.window.daoUser;
    dao.getListeEnvois()->append({newSending(1), newSending(2)});
    // The QPointer turns null when the first seeded record is deleted, which shows whether the
    // list was rebuilt.
    const QPointer<MyEnvoi> old = dao.getListeEnvois()->first();
    // Attaching the user DAO's list is what lets the reply write into it.
    session.window.daoEnvoi->setListeEnvois(dao.getListeEnvois());
    session.service.fake.scriptReply(session.service.path("/getListeEnvois"), reply);

    session.window.daoEnvoi->getListeEnvois(session.window.token, 0);

    QCOMPARE(sendingIds(dao), sendings);
    // A rebuild frees every former record; a refused reply keeps them all.
    QCOMPARE(old.isNull(), sendings != QLatin1String("1,2"));
}

// One reply with four sendings and four files. Files are attached by idEnvoi, the file for the
// unknown sending 99 is dropped, and mailContact is split on ';'.
void SendingDaoTest::filesAndRecipients()
{
    Session session;
    DaoUser &dao = session.window.daoUser;
    session.window.daoEnvoi->setListeEnvois(dao.getListeEnvois());
    auto envoi = [](int id, const char *mail) {
        return QJsonObject{{"id", id}, {"mailContact", mail}, {"date", "2021-03-01 10:05:00"}};
    };
    auto fichier = [](int idEnvoi, int idFichier) {
        return QJsonObject{
            {"idEnvoi", idEnvoi}, {"idFichier", idFichier}, {"dateUpload", "2021-03-01 10:00:00"}};
    };
    session.service.fake.scriptReply(
        session.service.path("/getListeEnvois"),
        FakeReply::json(
            {{"statut", 200},
             {"tab_mes_envois",
              QJsonArray{envoi(5, "a;b"), envoi(9, "a;b;"), envoi(7, "a;;b"), envoi(8, "")}},
             {"tab_fichiers_par_envoi",
              QJsonArray{fichier(9, 1), fichier(5, 2), fichier(99, 3), fichier(9, 4)}}}));

    session.window.daoEnvoi->getListeEnvois(session.window.token, 0);

    const QList<MyEnvoi *> &envois = *dao.getListeEnvois();
    // Sorted as 9,8,7,5; files keep reply order within a sending (1 then 4 for sending 9).
    QCOMPARE(sendingIds(dao), QStringLiteral("9,8,7,5"));
    QCOMPARE(fileIds(envois.at(0)), QStringLiteral("1,4"));
    QCOMPARE(fileIds(envois.at(1)), QString());
    QCOMPARE(fileIds(envois.at(3)), QStringLiteral("2"));
    // Splitting drops a trailing empty item ("a;b;") and gives nothing for "", but keeps an empty
    // one in the middle ("a;;b").
    QCOMPARE(envois.at(0)->getListeDestinataires(), QStringList({"a", "b"}));
    QCOMPARE(envois.at(1)->getListeDestinataires(), QStringList());
    QCOMPARE(envois.at(2)->getListeDestinataires(), QStringList({"a", "", "b"}));
    QCOMPARE(envois.at(3)->getListeDestinataires(), QStringList({"a", "b"}));
    // The upload date text is parsed into a full QDateTime.
    QCOMPARE(envois.at(0)->getListeFichiers()->first()->getDateUpload(),
             QDateTime(QDate(2021, 3, 1), QTime(10, 0)));
}

// With no list attached, the request writes nothing, so the seeded sending 1 remains.
void SendingDaoTest::listWithoutAttachedList()
{
    Session session;
    DaoUser &dao = session.window.daoUser;
    dao.getListeEnvois()->append(newSending(1));
    session.window.daoEnvoi->getListeEnvois(session.window.token, 0);
    QCOMPARE(sendingIds(dao), QStringLiteral("1"));

    // The fixture's sending, once the list is attached.
    session.window.daoEnvoi->setListeEnvois(dao.getListeEnvois());
    session.window.daoEnvoi->getListeEnvois(session.window.token, 0);
    QCOMPARE(sendingIds(dao), QStringLiteral("100,12,10,9"));
    QCOMPARE(fileIds(dao.getListeEnvois()->at(1)), QStringLiteral("101"));
    QCOMPARE(fileIds(dao.getListeEnvois()->at(2)), QStringLiteral("105,106,107"));
}

// majEnvois puts the fixture's newest sending ahead of the existing one, and the window must see
// it at the head when notified.
void SendingDaoTest::lastSendingGoesFirst()
{
    Session session;
    TestWindow &window = session.window;
    window.daoUser.getListeEnvois()->append(newSending(3));

    window.daoEnvoi->majEnvois(1234);

    // The fixture's sending of highest id.
    QCOMPARE(sendingIds(window.daoUser), QStringLiteral("100,3"));
    MyEnvoi *head = window.daoUser.getListeEnvois()->first();
    QCOMPARE(window.calls, QStringList{"OnRefreshEnvois 100"});
    // refreshed is the record the window was told about, and headWhenRefreshed is the list head at
    // that moment. Both must be the new record, so it is inserted before the notification.
    QCOMPARE(window.refreshed, head);
    QCOMPARE(window.headWhenRefreshed, head);
    QCOMPARE(window.daoEnvoi->getDernierEnvoi(), head);
    QCOMPARE(fileIds(head), QStringLiteral("108"));
    QCOMPARE(head->getListeDestinataires(), QStringList{"hugo.lambert@example.org"});
}

// Rows that should change nothing expect just "3"; a sending is added only when monDernierEnvoi is
// an object with a non-zero id.
void SendingDaoTest::lastSendingReplies_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("sendings");

    const QJsonArray files{QJsonObject{{"idFichier", 4}}, QJsonObject{{"idFichier", 5}}};
    // Files alone, without a sending, add nothing.
    QTest::newRow("no monDernierEnvoi") << QJsonObject{{"tabMesFichierDeLenvoi", files}} << "3";
    QTest::newRow("id 0") << QJsonObject{{"monDernierEnvoi", QJsonObject{{"id", 0}}}} << "3";
    QTest::newRow("not an object") << QJsonObject{{"monDernierEnvoi", "40"}} << "3";
    // Sending 40 is put first and given the files from tabMesFichierDeLenvoi.
    QTest::newRow("id 40 with files") << QJsonObject{{"monDernierEnvoi", QJsonObject{{"id", 40}}},
                                                     {"tabMesFichierDeLenvoi", files}}
                                      << "40,3";
}

void SendingDaoTest::lastSendingReplies()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, sendings);

    Session session;
    TestWindow &window = session.window;
    window.daoUser.getListeEnvois()->append(newSending(3));
    session.service.fake.scriptReply(session.service.path("/majEnvois"), FakeReply::json(reply));

    window.daoEnvoi->majEnvois(1234);

    QCOMPARE(sendingIds(window.daoUser), sendings);
    // A reply that adds nothing must not notify the window either.
    if (sendings == QLatin1String("3")) {
        QVERIFY(window.calls.isEmpty());
    } else {
        QCOMPARE(window.calls, QStringList{"OnRefreshEnvois 40"});
        QCOMPARE(fileIds(window.daoUser.getListeEnvois()->first()), QStringLiteral("4,5"));
    }
}

// Covers the fake's own answer for sending 12 and two scripted ones; the reported id comes from
// the reply's idEnvoi, not from the request.
void SendingDaoTest::deletion_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: the fake service answers
    QTest::addColumn<QString>("call");

    QTest::newRow("on the fake") << QByteArray() << "OnReponseSuppressionEnvoi 1 12";
    QTest::newRow("isDeleted true")
        << QByteArray(R"({"isDeleted":true,"idEnvoi":42})") << "OnReponseSuppressionEnvoi 1 42";
    // Only a JSON true counts: the number 1 reports 0.
    QTest::newRow("isDeleted 1") << QByteArray(R"({"isDeleted":1,"idEnvoi":42,"message":"ok"})")
                                 << "OnReponseSuppressionEnvoi 0 42";
}

void SendingDaoTest::deletion()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, call);

    Session session;
    if (!reply.isEmpty())
        session.service.fake.scriptReply(session.service.path("/deleteUnEnvoi"),
                                         FakeReply::raw(200, reply));
    session.window.daoEnvoi->deleteUnEnvoi(1234, 12);
    QCOMPARE(session.window.calls, QStringList{call});
    // On the fake, sending 12 is gone from its state while 9, 10 and 100 remain.
    if (reply.isEmpty()) {
        QStringList left;
        for (const QJsonValue &envoi : session.service.fake.state().value("envois").toArray())
            left << QString::number(envoi.toObject().value("id").toInt());
        QCOMPARE(left, QStringList({"9", "10", "100"}));
    }
}

PARVOX_TEST_CLASS(SendingDaoTest)
#include "tst_daoenvoi.moc"
