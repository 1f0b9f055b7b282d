/*
 * Runs whole sessions of the demo account against the fake Service, through DaoUserV2 for sign-in,
 * files, folders and quota, and through DaoClient for the customer record. init clears any stored
 * token and starts a fresh Service for each test, and cleanup drops it. Both tests share the
 * service's user object with the DAOs. The tests read results there as well as on the DAO,
 * resetting its id to 0 beforehand so that a later value of 1234 shows which call set it.
 */
#include "client/core/daoclient.h"
#include "client/core/daouserv2.h"
#include "client/core/mydossier.h"
#include "client/core/myfichier.h"

#include "daotestkit.h"
#include "testrunner.h"

#include <QTest>

using namespace daotest;

/** A whole session against the fake service's demo account, as the demo run meets it. */
class DemoAccountTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sessionFromSignInToLogout();
    void storedSessionAfterRestart();

private:
    std::unique_ptr<Service> m_service;
};

void DemoAccountTest::init()
{
    // Without this, a token saved by an earlier test would be found on disk and would change what
    // checkToken and storedToken() see.
    forgetStoredToken();
    m_service = std::make_unique<Service>();
    QVERIFY(m_service->started);
}

void DemoAccountTest::cleanup()
{
    m_service.reset();
}

void DemoAccountTest::sessionFromSignInToLogout()
{
    DaoUserV2 dao(&m_service->user, &m_service->client, m_service->network.get());
    // A refused password is expected to come back as a user with id 0 plus an error message, not
    // as a failure of the call.
    QCOMPARE(dao.doLogin(kDemoEmail, QStringLiteral("wrong"))->getId(), 0);
    QVERIFY(!dao.getMessageErreur().isEmpty());

    QCOMPARE(dao.doLogin(kDemoEmail, kDemoPassword)->getId(), 1234);
    // getInfosPourEnvoi fills the shared m_service->user, so the result is read there and not on
    // the DAO.
    dao.getInfosPourEnvoi();
    QCOMPARE(m_service->user.getDureeVieEnvoi(), 15);
    dao.listMyFiles();
    QCOMPARE(dao.getListeFichiers().size(), 5);
    QCOMPARE(dao.getListeDossiers().size(), 7);

    // Two roots: "My files" over Projets and Photos, and "Inbox".
    dao.childrenFolder(0);
    // Each childrenFolder call refills listeSousDossiers and listeFichiersDossier; the counts here
    // are those the fake demo tree gives for folders 0, 5 and 7.
    QCOMPARE(dao.listeSousDossiers.size(), 2);
    QCOMPARE(dao.listeSousDossiers.first()->getNom(), QStringLiteral("My files"));
    QCOMPARE(dao.listeFichiersDossier.size(), 0);
    dao.childrenFolder(5);
    QCOMPARE(dao.listeSousDossiers.size(), 4);
    QCOMPARE(dao.listeFichiersDossier.size(), 0);
    dao.childrenFolder(7);
    QCOMPARE(dao.listeSousDossiers.size(), 5);
    QCOMPARE(dao.listeFichiersDossier.size(), 2);

    dao.getEspaceUtilise(m_service->user.getId());
    QCOMPARE(dao.getQuotaTotal(), 10737418240.0);

    DaoClient customer(m_service->network.get());
    // DaoClient shares only the network with dao, so the session token has to be handed over by
    // hand.
    customer.setToken(dao.token);
    QCOMPARE(customer.getClient(m_service->user.getId())->getId(), 56);

    const QString oldToken = dao.token;
    dao.logout();
    QVERIFY(dao.token.isEmpty());

    // The service no longer knows the old session; a new sign-in opens another.
    DaoUserV2 restarted(&m_service->user, &m_service->client, m_service->network.get());
    // With the id at 0, an id still at 0 after checkToken shows that the old token was refused.
    m_service->user.setId(0);
    restarted.checkToken(oldToken);
    QCOMPARE(m_service->user.getId(), 0);
    restarted.doLogin(kDemoEmail, kDemoPassword);
    QCOMPARE(m_service->user.getId(), 1234);
    QVERIFY(!restarted.token.isEmpty());
    QVERIFY(restarted.token != oldToken);
    // Signing in again is expected to persist the new token, the one storedToken() reads back.
    QVERIFY(storedToken() == restarted.token);
}

void DemoAccountTest::storedSessionAfterRestart()
{
    {
        // Scoping this DAO ends it like a closed app; only the token it saved is meant to outlive
        // it.
        DaoUserV2 first(&m_service->user, &m_service->client, m_service->network.get());
        first.doLogin(kDemoEmail, kDemoPassword);
    }
    m_service->user.setId(0);

    // The next start checks the stored token, then carries it on.
    DaoUserV2 dao(&m_service->user, &m_service->client, m_service->network.get());
    QString stored;
    // Reads from the new DAO's settings, the same store the first DAO wrote to.
    chargerToken(stored, dao.settings.get());
    dao.checkToken(stored);
    QCOMPARE(m_service->user.getId(), 1234);
    dao.getEspaceUtilise(1234);
    QCOMPARE(dao.getQuotaUtilise(), 1048576.0);
    // The stored token is the demo account's fixed token and must be sent unchanged on later
    // requests.
    QVERIFY(m_service->last("/getEspaceUtilise").header("Authorization") == kDemoToken);
}

PARVOX_TEST_CLASS(DemoAccountTest)
#include "tst_demoaccount.moc"
