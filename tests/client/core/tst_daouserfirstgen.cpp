/*
 * Drives DaoUser's sign-in through /login and /loginToken against a scripted fake service, then
 * checks what each reply leaves in the shared MyUser, the client, the offer, the option flags, the
 * stored token and the lists. Before each test, init forgets any stored token and builds a fresh
 * Service and DaoUser, so no test sees another's session. Cleanup destroys the DAO before the
 * service it points into and restores the transfer timeout. Paths not scripted with scriptReply
 * get the fake service's usual reply. All checks read state after doLogin or checkToken returns.
 */
#include "client/core/daouser.h"
#include "client/core/mycontact.h"
#include "client/core/mydossier.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/core/mygroupe.h"
#include "client/core/myoffre.h"
#include "client/core/mypays.h"

#include "daotestkit.h"
#include "testrunner.h"

#include <QJsonArray>
#include <QTest>

using namespace daotest;

namespace {

// Joins six list sizes into one string in a fixed order: contacts, sendings, groups, files,
// folders, countries. One QCOMPARE then covers them all; "4 4 2 5 7 2" means 4 contacts, 4
// sendings, 2 groups, 5 files, 7 folders and 2 countries.
QString listSizes(DaoUser &dao)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(dao.getListeContacts()->size())
        .arg(dao.getListeEnvois()->size())
        .arg(dao.getListeGroupes()->size())
        .arg(dao.getListeFichiers().size())
        .arg(dao.getListeDossiers().size())
        .arg(dao.getListePays().size());
}

} // namespace

/** The older sign-in ("/login", "/loginToken") through a plain DaoUser. */
class FirstGenerationSignInTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signInFillsTheAccount();
    void twoRepliesDoubleEveryList();
    void sendingsNewestFirst();
    void contactsAndCountries();
    void userJsonNullCounts();
    void replyWithoutTokenKeepsTheSession_data();
    void replyWithoutTokenKeepsTheSession();
    void tokenSignInWire();

private:
    std::unique_ptr<Service> m_service;
    // Holds pointers into m_service's user, client and network, so it must be destroyed before
    // m_service; cleanup resets it first.
    std::unique_ptr<DaoUser> m_dao;
};

void FirstGenerationSignInTest::init()
{
    // Clearing the store first keeps a token saved by an earlier test out of this one, which the
    // storedToken checks depend on.
    forgetStoredToken();
    m_service = std::make_unique<Service>();
    // A service that did not start would make every request fail, so the test stops here instead.
    QVERIFY(m_service->started);
    m_dao
        = std::make_unique<DaoUser>(&m_service->user, &m_service->client, m_service->network.get());
}

void FirstGenerationSignInTest::cleanup()
{
    m_dao.reset();
    m_service.reset();
    // replyWithoutTokenKeepsTheSession sets this to 300 before its token check; putting it back to
    // 0 keeps that from reaching the next test.
    ServiceRequest::setTransferTimeout(0);
}

void FirstGenerationSignInTest::signInFillsTheAccount()
{
    // No reply is scripted, so the fake service answers /login with its usual account, and the
    // figures below are that account's.
    MyUser *user = m_dao->doLogin(kDemoEmail, kDemoPassword);

    const FakeRequest request = m_service->last("/login");
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Compared as raw bytes: the fields go email, password, then idPlatform, and the '@' is left
    // unescaped.
    QVERIFY(request.body == "email=demo@parvox.example&password=demo-parvox&idPlatform=1");

    // doLogin fills and returns the MyUser the DAO was built on, not a separate object.
    QVERIFY(user == &m_service->user);
    QCOMPARE(user->getId(), 1234);
    QCOMPARE(user->getDureeVieFichier(), 30);
    QCOMPARE(user->getDureeVieEnvoi(), 15);
    QCOMPARE(user->getExpiration(), QDateTime(QDate(2030, 12, 31), QTime(23, 59, 59)));
    QCOMPARE(m_service->client.getId(), 56);
    QCOMPARE(m_service->client.getIdOffre(), 2);
    QVERIFY(m_service->client.getCleApi() == QLatin1String("demo-api-key"));
    QCOMPARE(m_dao->offre->getId(), 2);
    QCOMPARE(m_dao->offre->getPrixParMois(), 9.9);
    QCOMPARE(m_dao->tailleMaxFichier, 2048.0 * 1024);
    QVERIFY(m_dao->accuserTelechargement && m_dao->recevoirCopieMail);
    // The label joins the user's e-mail and the offer name with " - ".
    QCOMPARE(m_dao->getLibOffre(), QStringLiteral("demo@parvox.example - Parvox Pro"));
    QVERIFY(storedToken().toUtf8() == kDemoToken);
    QCOMPARE(listSizes(*m_dao), QStringLiteral("4 4 2 5 7 2"));

    const MyFichier *file = m_dao->getListeFichiers().first();
    QCOMPARE(file->getNom(), QStringLiteral("rapport-annuel.pdf"));
    QCOMPARE(file->getIdDossier(), 7);
    QCOMPARE(file->getIdNas(), 1);
    const MyGroupe *groupe = m_dao->getListeGroupes()->first();
    QCOMPARE(groupe->getDateAjout(), QDateTime(QDate(2021, 3, 1), QTime(10, 0)));
    // Sendings are ordered by descending id, not by their order in the reply.
    QCOMPARE(ids(*m_dao->getListeEnvois(), [](const MyEnvoi *e) { return e->getIdEnvoi(); }),
             QStringLiteral("100,12,10,9"));
    // at(1) is sending 12, with one recipient and one file; at(2) is sending 10, with three of
    // each.
    const MyEnvoi *envoi = m_dao->getListeEnvois()->at(1);
    QCOMPARE(envoi->getListeDestinataires(), QStringList{"louis.durand@example.org"});
    QCOMPARE(envoi->getListeFichiers()->size(), 1);
    const MyEnvoi *dix = m_dao->getListeEnvois()->at(2);
    QCOMPARE(dix->getListeDestinataires().size(), 3);
    QCOMPARE(dix->getListeFichiers()->size(), 3);
}

void FirstGenerationSignInTest::twoRepliesDoubleEveryList()
{
    m_dao->doLogin(kDemoEmail, kDemoPassword);
    m_dao->doLogin(kDemoEmail, kDemoPassword);
    // A second reply appends to every list instead of replacing it, so each count doubles, e.g. 7
    // folders become 14.
    QCOMPARE(listSizes(*m_dao), QStringLiteral("8 8 4 10 14 4"));
}

void FirstGenerationSignInTest::sendingsNewestFirst()
{
    // Builds one sending from an id and a recipients string split on ';'; the subject is only
    // filler.
    auto envoi = [](int id, const QString &mail) {
        return QJsonObject{
            {"id", id}, {"sujet", QStringLiteral("s%1").arg(id)}, {"mailContact", mail}};
    };
    // Links a file to a sending through idEnvoi.
    auto fichier = [](int idEnvoi, int idFichier) {
        return QJsonObject{{"idEnvoi", idEnvoi}, {"idFichier", idFichier}, {"nomSymbolique", "f"}};
    };
    // The sendings arrive out of id order (12, 40, 7). There are two files for sending 12 and one
    // for sending 99, which does not exist.
    m_service->fake.scriptReply(
        m_service->path("/login"),
        FakeReply::json(
            {{"myEnvois", QJsonArray{envoi(12, "a@x;b@x;"), envoi(40, "a@x;;b@x"), envoi(7, "")}},
             {"mesFichiersParEnvoi",
              QJsonArray{fichier(12, 1), fichier(99, 2), fichier(40, 3), fichier(12, 4)}},
             {"user_json", QJsonObject{{"id", 5}}}}));
    m_dao->doLogin(kDemoEmail, kDemoPassword);

    const QList<MyEnvoi *> &envois = *m_dao->getListeEnvois();
    // Sorted by descending id: 40, 12, 7.
    QCOMPARE(ids(envois, [](const MyEnvoi *e) { return e->getIdEnvoi(); }),
             QStringLiteral("40,12,7"));
    QCOMPARE(ids(*envois.at(0)->getListeFichiers(), [](const MyFichier *f) { return f->getId(); }),
             QStringLiteral("3"));
    // Within a sending, files keep the reply's order: 1 before 4.
    QCOMPARE(ids(*envois.at(1)->getListeFichiers(), [](const MyFichier *f) { return f->getId(); }),
             QStringLiteral("1,4"));
    QVERIFY(envois.at(2)->getListeFichiers()->isEmpty()); // file of sending 99 ignored
    // The trailing ';' of "a@x;b@x;" adds no recipient, but the ";;" in sending 40 gives an empty
    // one between its two addresses.
    QCOMPARE(envois.at(1)->getListeDestinataires().size(), 2);
    QCOMPARE(envois.at(0)->getListeDestinataires(), QStringList({"a@x", "", "b@x"}));
}

void FirstGenerationSignInTest::contactsAndCountries()
{
    // A country whose id is the text "1" and code 33. One contact is in groups 3 and 5 and in that
    // country; the other has no group and country 9, which matches none.
    m_service->fake.scriptReply(
        m_service->path("/login"),
        FakeReply::json({{"tousLesPays", QJsonArray{QJsonObject{{"id", "1"}, {"indicatif", 33}}}},
                         {"liste",
                          QJsonArray{QJsonObject{{"id", 1}, {"idGroupe", "3;5"}, {"id_pays", "1"}},
                                     QJsonObject{{"id", 2}, {"idGroupe", ""}, {"id_pays", "9"}}}},
                         {"user_json", QJsonObject{{"id", 5}}}}));
    m_dao->doLogin(kDemoEmail, kDemoPassword);

    const QList<MyContact *> &contacts = *m_dao->getListeContacts();
    QCOMPARE(contacts.size(), 2);
    QCOMPARE(contacts.at(0)->getListeIdGroupes(), QList<int>({3, 5}));
    // The dialling code is found through the contact's id_pays in the country list and comes back
    // as text.
    QCOMPARE(contacts.at(0)->getIndicatifPays(), QStringLiteral("33"));
    QVERIFY(contacts.at(1)->getListeIdGroupes().isEmpty());
    // An unknown country gives an empty code rather than an error.
    QVERIFY(contacts.at(1)->getIndicatifPays().isEmpty());
    QCOMPARE(m_dao->getListePays().first()->getIndicatif(), QStringLiteral("33"));
}

void FirstGenerationSignInTest::userJsonNullCounts()
{
    // Seeded so the checks can tell whether the reply clears or keeps each value.
    m_dao->setMessageErreur(QStringLiteral("earlier"));
    m_service->user.setNom(QStringLiteral("Martin"));
    m_service->user.setId(1234);
    m_service->fake.scriptReply(m_service->path("/login"),
                                FakeReply::json({{"user_json", QJsonValue::Null},
                                                 {"error", QJsonObject{{"message", "not read"}}},
                                                 {"libelleOffre", "Pro"}}));
    m_dao->doLogin(QStringLiteral("x@y.example"), QStringLiteral("p"));

    // With user_json present, even null, the error object is not read, so the earlier message
    // stays.
    QCOMPARE(m_dao->getMessageErreur(), QStringLiteral("earlier"));
    // A null user_json resets the user: id 0 and no name.
    QCOMPARE(m_service->user.getId(), 0);
    QVERIFY(m_service->user.getNom().isEmpty());
    QCOMPARE(m_dao->getLibOffre(), QStringLiteral(" - Pro")); // the e-mail came from user_json

    // Without user_json, the error's message.
    m_service->fake.scriptReply(m_service->path("/login"),
                                FakeReply::json({{"error", QJsonObject{{"message", "Refusé"}}}}));
    // Without user_json the error's message is used, and the e-mail typed at sign-in fills the
    // label. The offer name is empty because the reply has no libelleOffre.
    m_dao->doLogin(QStringLiteral("x@y.example"), QStringLiteral("p"));
    QCOMPARE(m_dao->getMessageErreur(), QStringLiteral("Refusé"));
    QCOMPARE(m_dao->getLibOffre(), QStringLiteral("x@y.example - "));
}

void FirstGenerationSignInTest::replyWithoutTokenKeepsTheSession_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("refused");

    // Only this row's body starts with '{'; the test picks its branch on that.
    QTest::newRow("without token_user")
        << FakeReply::json({{"user_json", QJsonObject{{"id", 5}}}, {"libelleOffre", "x"}}) << false;
    QTest::newRow("empty") << FakeReply::raw(200, "") << false;
    QTest::newRow("500 html") << FakeReply::html(500, "<html/>") << false;
    // Nothing is sent back, so the request ends on the shortened transfer timeout.
    QTest::newRow("no reply") << FakeReply::silence() << false;
    // The reply is unused here: the flag makes the service refuse connections instead.
    QTest::newRow("refused") << FakeReply() << true;
}

void FirstGenerationSignInTest::replyWithoutTokenKeepsTheSession()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, refused);

    m_dao->doLogin(kDemoEmail, kDemoPassword);
    // Taken after a full sign-in so the failed check can be compared with it.
    const QString sizes = listSizes(*m_dao);
    // Shortened so the silent row does not wait for the usual timeout; cleanup restores it.
    ServiceRequest::setTransferTimeout(300);
    if (refused)
        m_service->refuseConnections();
    else
        m_service->fake.scriptReply(m_service->path("/loginToken"), reply);

    m_dao->checkToken(QString::fromLatin1(kDemoToken));

    // Whatever the reply, neither the stored token nor the DAO's token changes.
    QVERIFY(storedToken().toUtf8() == kDemoToken);
    QVERIFY(m_dao->token.toUtf8() == kDemoToken);
    // Only a JSON body is read: user_json's id 5 replaces 1234.
    if (reply.body.startsWith('{')) {
        QCOMPARE(m_service->user.getId(), 5);
    } else {
        // Nothing usable: the account stays as it was.
        QCOMPARE(m_service->user.getId(), 1234);
        QCOMPARE(m_dao->offre->getId(), 2);
        QCOMPARE(m_dao->getLibOffre(), QStringLiteral("demo@parvox.example - Parvox Pro"));
        QCOMPARE(listSizes(*m_dao), sizes);
    }
}

void FirstGenerationSignInTest::tokenSignInWire()
{
    // No doLogin comes first, so the account checked below comes only from the /loginToken reply.
    m_dao->checkToken(QString::fromLatin1(kDemoToken));

    const FakeRequest request = m_service->last("/loginToken");
    QCOMPARE(request.method, QByteArray("POST"));
    // The value ends with a space and is compared exactly.
    QCOMPARE(request.header("Accept"), QByteArray("application/json, text/javascript "));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The token is the whole Authorization header, with no scheme before it.
    QVERIFY(request.header("Authorization") == kDemoToken);
    QCOMPARE(request.body, QByteArray("idPlatform=1"));
    // Read by the first-generation parser through OnConnctionToken.
    QCOMPARE(m_service->user.getId(), 1234);
    QCOMPARE(m_dao->getListeEnvois()->size(), 4);
}

// Registers the class with the shared runner. The moc include is needed because Q_OBJECT is
// declared in this .cpp file.
PARVOX_TEST_CLASS(FirstGenerationSignInTest)
#include "tst_daouserfirstgen.moc"
