/*
 * Tests DaoUser against a fake service created anew for each test; init sets user id 1234 and the
 * demo token. The tests cover folder listing through childrenFolder, logout clearing session
 * state, and quota figures from getEspaceUtilise. They also cover the second-factor check,
 * ownership of the lists the DAO deletes, and the main-window seam reached through a token
 * property and a slot. The last test checks when a request counts as a network failure. Helpers
 * build JSON file and folder records and render lists as one string of ids or names, so each
 * expectation is a single comparison.
 */
#include "client/core/daouser.h"
#include "client/core/mydossier.h"
#include "client/core/myfichier.h"
#include "client/core/myoffre.h"
#include "client/core/mypays.h"

#include "daotestkit.h"
#include "testrunner.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextCodec>

using namespace daotest;

namespace {

QString fileIds(const QList<MyFichier *> &list)
{
    // Reduces a file list to its ids through the kit's ids helper, keeping list order.
    return ids(list, [](const MyFichier *f) { return f->getId(); });
}

QString folderNames(const QList<MyDossier *> &list)
{
    QStringList names;
    for (const MyDossier *d : list)
        names << d->getNom();
    return names.join(QLatin1Char(','));
}

// Builds one file record in the service's shape. Only the id, upload date and folder vary; the
// other values are fixed, so field checks can rely on them.
QJsonObject fichier(int id, const QString &date, int idDossier = 7)
{
    return {{"id", id},
            {"nom_symbolique_ext", QStringLiteral("f%1.txt").arg(id)},
            {"taille", 12.5},
            {"statut", 1},
            {"date", date},
            {"expiration", "2030-01-01 00:00:00"},
            {"idDossier", idDossier},
            {"cryptage", 1},
            {"idNas", 2}};
}

// Builds one folder record with the owner fixed at 1234 and a fixed date, which currentFolderModel
// reads back.
QJsonObject dossier(int id, const QString &nom, int parent = 7)
{
    return {{"id", id},
            {"idUser", 1234},
            {"nom", nom},
            {"dossierParent", parent},
            {"date", "2020-05-05 05:05:05"}};
}

/**
 * Stands in for the main window: the DAO knows the window only by its
 * `token` property and its OnRefreshMesFichiers(long) slot.
 */
class WindowStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString token MEMBER token)

public slots:
    // Records the folder the DAO asked to show, so a test can see the slot was reached; -1 means
    // it never was.
    void OnRefreshMesFichiers(long iddossier) { m_dossierAffiche = iddossier; }

public:
    long dossierAffiche() const { return m_dossierAffiche; }

    QString token;

private:
    long m_dossierAffiche = -1;
};

} // namespace

class DaoUserTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsEmpty();
    void currentFolderModel();
    void childrenFolderReplies_data();
    void childrenFolderReplies();
    void childrenFolderWire();
    void logout_data();
    void logout();
    void quota_data();
    void quota();
    void quotaWire();
    void secondFactor();
    void secondFactorWire();
    void countriesHaveOneOwner();
    void listSettersKeepOneOwner();
    void mainWindowSeam();
    void networkFailureIsTold_data();
    void networkFailureIsTold();

private:
    std::unique_ptr<Service> m_service;
    std::unique_ptr<DaoUser> m_dao;
};

void DaoUserTest::init()
{
    // Clears any token saved by an earlier test, so storedToken and tokenKeyPresent start from
    // nothing.
    forgetStoredToken();
    m_service = std::make_unique<Service>();
    QVERIFY(m_service->started);
    // This id is the one requests send as idUser, as the wire tests check.
    m_service->user.setId(1234);
    m_dao
        = std::make_unique<DaoUser>(&m_service->user, &m_service->client, m_service->network.get());
    // Every test starts logged in with the demo token; secondFactor clears it to check that a good
    // code installs a new one.
    m_dao->token = QString::fromLatin1(kDemoToken);
}

void DaoUserTest::cleanup()
{
    // The DAO goes first, because it holds pointers to the user, client and network the service
    // owns.
    m_dao.reset();
    m_service.reset();
    ServiceRequest::setTransferTimeout(0);
}

void DaoUserTest::startsEmpty()
{
    // A fresh DAO, apart from the fixture whose token init has already set.
    const DaoUser dao(&m_service->user, &m_service->client, m_service->network.get());
    QVERIFY(dao.token.isEmpty());
    QVERIFY(!dao.token.isNull());
    QVERIFY(dao.getLibOffre().isNull());
    QVERIFY(dao.getMessageErreur().isNull());
    QCOMPARE(dao.getTrusted(), -1);
    QCOMPARE(dao.getTrustedOtp(), -1);
    QCOMPARE(dao.offre->getId(), 0);
    QVERIFY(dao.getListeContacts() && dao.getListeContacts()->isEmpty());
    QVERIFY(dao.getListeEnvois() && dao.getListeGroupes());
    QVERIFY(dao.getMainWindow() == nullptr);
    QCOMPARE(dao.settings->iniCodec()->name(), QByteArray("UTF-8"));
    QCOMPARE(dao.settings->organizationName(), NOM_EDITEUR);
    QCOMPARE(dao.settings->applicationName(), NOM_APPLICATION);
}

void DaoUserTest::currentFolderModel()
{
    // Folder 7 first, then 9: the second reply repeats file 1 and folder 20.
    m_service->fake.scriptReply(
        m_service->path("/childrenFolder"),
        FakeReply::json(
            {{"tousMesFichiers",
              QJsonArray{fichier(1, "2021-03-01 10:00:00"), fichier(2, "2020-01-15 08:30:00"),
                         fichier(2, "2019-01-01 00:00:00")}},
             {"tousMesDossiers", QJsonArray{dossier(20, "beta"), dossier(21, "Alpha")}}}));
    // Two replies are queued for the same path, one for each childrenFolder call below, in order.
    m_service->fake.scriptReply(
        m_service->path("/childrenFolder"),
        FakeReply::json(
            {{"tousMesFichiers",
              QJsonArray{fichier(1, "1999-01-01 00:00:00", 9),
                         fichier(3, "2020-06-01 00:00:00", 9)}},
             {"tousMesDossiers", QJsonArray{dossier(22, "gamma", 9), dossier(20, "zeta", 9)}}}));

    auto *full = new MyFichier;
    full->setId(500);
    m_dao->setListeFichiers({full});
    QSignalSpy spy(m_dao.get(), &DaoUser::sigRefreshMesFichiers);

    m_dao->childrenFolder(7);
    // File 2 arrives twice, and the first of the two is the one kept, as its upload date shows.
    // Files are ordered by rising upload date, so 2 comes before 1.
    QCOMPARE(fileIds(m_dao->listeFichiersDossier), QStringLiteral("2,1"));
    MyFichier *kept = m_dao->listeFichiersDossier.at(0);
    QCOMPARE(kept->getDateUpload(), QDateTime(QDate(2020, 1, 15), QTime(8, 30)));

    m_dao->childrenFolder(9);
    // Both folders' records, each id once, the listed record kept as it was.
    QCOMPARE(fileIds(m_dao->listeFichiersDossier), QStringLiteral("2,3,1"));
    // Folder 20 from the second reply repeats a listed id, so "zeta" is dropped and "beta" stays.
    // In these rows folder names come out in descending order.
    QCOMPARE(folderNames(m_dao->listeSousDossiers), QStringLiteral("gamma,beta,Alpha"));
    QCOMPARE(kept->getId(), 2); // still valid (AddressSanitizer watches)
    const MyFichier *first = m_dao->listeFichiersDossier.last();
    // These fields match the fixed values the fichier helper sends, showing that each key is read
    // into its own field.
    QCOMPARE(first->getNom(), QStringLiteral("f1.txt"));
    QCOMPARE(first->getIdDossier(), 7);
    QCOMPARE(first->getTaille(), 12.5);
    QCOMPARE(first->getCrypted(), 1);
    QCOMPARE(first->getIdNas(), 2);
    QCOMPARE(first->getDateExpiration(), QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    QCOMPARE(m_dao->listeSousDossiers.first()->getDossierParent(), 9);
    QCOMPARE(m_dao->listeSousDossiers.last()->getDateAjout(),
             QDateTime(QDate(2020, 5, 5), QTime(5, 5, 5)));

    // One signal is sent for each call, carrying the folder id that was asked for.
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).value<long>(), 7L);
    QCOMPARE(spy.at(1).at(0).value<long>(), 9L);
    // The full list is not the current folder's business.
    QCOMPARE(fileIds(m_dao->getListeFichiers()), QStringLiteral("500"));
}

void DaoUserTest::childrenFolderReplies_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("files");
    QTest::addColumn<QString>("folders");

    // The same file and folder arrays serve several rows, so leaving out one key shows that the
    // other is still read on its own.
    const QJsonArray twoFiles{fichier(7, "2021-01-01 00:00:00"), fichier(7, "2020-01-01 00:00:00"),
                              fichier(8, "2020-06-01 00:00:00")};
    const QJsonArray folders{dossier(30, "b"), dossier(31, "A"), dossier(30, "c")};
    QTest::newRow("duplicate ids")
        << FakeReply::json({{"tousMesFichiers", twoFiles}, {"tousMesDossiers", folders}}) << "8,7"
        << "b,A";
    QTest::newRow("files only") << FakeReply::json({{"tousMesFichiers", twoFiles}}) << "8,7"
                                << "";
    QTest::newRow("folders only") << FakeReply::json({{"tousMesDossiers", folders}}) << ""
                                  << "b,A";
    QTest::newRow("neither") << FakeReply::json({{"autre", 1}}) << ""
                             << "";
    // Keys present with non-array values are read as if absent.
    QTest::newRow("not arrays") << FakeReply::json(
        {{"tousMesFichiers", 5}, {"tousMesDossiers", "x"}})
                                << ""
                                << "";
    QTest::newRow("500 html") << FakeReply::html(500, "<html>Fatal error</html>") << ""
                              << "";
    QTest::newRow("empty") << FakeReply::raw(200, "") << ""
                           << "";
    QTest::newRow("no reply") << FakeReply::silence() << ""
                              << "";
}

void DaoUserTest::childrenFolderReplies()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, files);
    QFETCH(QString, folders);

    // A short timeout lets the "no reply" row give up quickly.
    ServiceRequest::setTransferTimeout(300);
    m_service->fake.scriptReply(m_service->path("/childrenFolder"), reply);
    QSignalSpy spy(m_dao.get(), &DaoUser::sigRefreshMesFichiers);
    // The lists are read right after the call, so childrenFolder has its answer before it returns.
    m_dao->childrenFolder(42);

    QCOMPARE(fileIds(m_dao->listeFichiersDossier), files);
    QCOMPARE(folderNames(m_dao->listeSousDossiers), folders);
    // The id asked for, also when the reply brought nothing usable.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<long>(), 42L);
}

void DaoUserTest::childrenFolderWire()
{
    m_dao->childrenFolder(7);

    const FakeRequest request = m_service->last("/childrenFolder");
    QCOMPARE(request.method, QByteArray("GET"));
    // The user id from init comes before the folder id from the call; nothing is sent in a body.
    QCOMPARE(request.rawQuery, QByteArray("idUser=1234&idDossier=7"));
    QVERIFY(request.header("Authorization") == kDemoToken);
    QVERIFY(!request.hasHeader("Content-Type"));
    QVERIFY(!request.hasHeader("X-Requested-With"));
    QVERIFY(request.body.isEmpty());
    // The demo account's folder 7 holds two files and one sub-folder.
    QCOMPARE(fileIds(m_dao->listeFichiersDossier), QStringLiteral("102,101"));
    QCOMPARE(folderNames(m_dao->listeSousDossiers), QStringLiteral("archives 2020"));
}

void DaoUserTest::logout_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("200") << "";
    QTest::newRow("500") << "500";
    QTest::newRow("refused") << "refused";
}

void DaoUserTest::logout()
{
    QFETCH(QString, fault);

    // The token is saved first, so the test can see that logout empties the stored value too.
    sauverToken(m_dao->token, m_dao->settings.get());
    m_service->user.setPassword(QStringLiteral("secret typed"));
    m_dao->childrenFolder(7);
    QVERIFY(!m_dao->listeFichiersDossier.isEmpty());
    auto *pays = new MyPays;
    pays->setId(QStringLiteral("1"));
    m_dao->setListePays({pays});
    auto *full = new MyFichier;
    m_dao->setListeFichiers({full});

    // In the 500 row logout's request gets an error page. In the refused row the service refuses
    // connections. Every row must still end with the same local clearing.
    if (fault == QLatin1String("500"))
        m_service->fake.scriptReply(m_service->path("/logout"), FakeReply::html(500, "<b>x</b>"));
    else if (fault == QLatin1String("refused"))
        m_service->refuseConnections();

    m_dao->logout();

    QVERIFY(m_dao->token.isEmpty());
    // The key stays in the settings while its value is emptied.
    QVERIFY(tokenKeyPresent());
    QVERIFY(storedToken().isEmpty());
    QVERIFY(m_service->user.getPassword().isEmpty());
    QVERIFY(m_dao->listeFichiersDossier.isEmpty());
    QVERIFY(m_dao->listeSousDossiers.isEmpty());
    // Countries, the full lists and the user id are the tray's business.
    QCOMPARE(m_dao->getListePays().size(), 1);
    QCOMPARE(m_dao->getListeFichiers().size(), 1);
    QCOMPARE(m_service->user.getId(), 1234);

    // Only the row that reaches the service has a recorded logout request to inspect.
    if (fault.isEmpty()) {
        const FakeRequest request = m_service->last("/logout");
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json, text/javascript "));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
        QVERIFY(request.header("Authorization") == kDemoToken);
        QVERIFY(request.body.isEmpty());
        QVERIFY(request.rawQuery.isEmpty());
    }
}

void DaoUserTest::quota_data()
{
    QTest::addColumn<int>("offre");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QList<double>>("figures"); // used, total, totalEnvoi, limiteMensuelle
    QTest::addColumn<QList<double>>("signal");  // empty: no signal

    // The figures set before each call. Rows whose reply is unusable expect these back unchanged
    // and no signal.
    const QList<double> before{5, 6, 7, 8};
    const QJsonObject unlimited{
        {"espaceUtilise", 100}, {"espaceTotal", -1}, {"totalEnvoi", 3}, {"limiteMensuelle", 50}};
    // With offer 0, an espaceTotal of -1 is stored as 1073741824 while the signal carries 100 and
    // -1, and 7 and 8 stay. With offer 1 the total stays -1 and the monthly figures come from the
    // reply. The signal then carries 3 and 50 instead of the space figures.
    QTest::newRow("unlimited") << 0 << FakeReply::json(unlimited) << false
                               << QList<double>{100, 1073741824.0, 7, 8} << QList<double>{100, -1};
    QTest::newRow("unlimited, monthly offer")
        << 1 << FakeReply::json(unlimited) << false << QList<double>{100, -1, 3, 50}
        << QList<double>{3, 50};
    // A missing espaceTotal reads as 0, and the signal is still sent.
    QTest::newRow("total missing") << 0 << FakeReply::json({{"espaceUtilise", 100}}) << false
                                   << QList<double>{100, 0, 7, 8} << QList<double>{100, 0};
    QTest::newRow("stateful demo")
        << 0 << FakeReply() << false << QList<double>{1048576, 10737418240.0, 7, 8}
        << QList<double>{1048576, 10737418240.0};
    QTest::newRow("500 html") << 0 << FakeReply::html(500, "<html>down</html>") << false << before
                              << QList<double>();
    QTest::newRow("500 json") << 0 << FakeReply::json(unlimited, 500) << false << before
                              << QList<double>();
    // A body that is not JSON, an empty object or any 500 status, even with a valid JSON body,
    // leaves every figure untouched.
    QTest::newRow("non-JSON") << 0 << FakeReply::raw(200, "Fatal error: quota") << false << before
                              << QList<double>();
    QTest::newRow("empty object") << 0 << FakeReply::raw(200, "{}") << false << before
                                  << QList<double>();
    QTest::newRow("refused") << 0 << FakeReply() << true << before << QList<double>();
}

void DaoUserTest::quota()
{
    QFETCH(int, offre);
    QFETCH(FakeReply, reply);
    QFETCH(bool, refused);
    QFETCH(QList<double>, figures);
    QFETCH(QList<double>, signal);

    m_dao->offre->setId(offre);
    m_dao->setQuotaUtilise(5);
    m_dao->setQuotaTotal(6);
    m_dao->totalEnvoi = 7;
    m_dao->limiteMensuelle = 8;
    // The default reply has an empty body and status 200, so it scripts nothing. The fake's own
    // figures, or the refused connection, then decide the outcome.
    if (!reply.body.isEmpty() || reply.status != 200)
        m_service->fake.scriptReply(m_service->path("/getEspaceUtilise"), reply);
    if (refused)
        m_service->refuseConnections();
    QSignalSpy spy(m_dao.get(), &DaoUser::sigDiskSpace);

    m_dao->getEspaceUtilise(1234);

    QCOMPARE(m_dao->getQuotaUtilise(), figures.at(0));
    QCOMPARE(m_dao->getQuotaTotal(), figures.at(1));
    QCOMPARE(m_dao->totalEnvoi, figures.at(2));
    QCOMPARE(m_dao->limiteMensuelle, figures.at(3));
    QCOMPARE(spy.size(), signal.isEmpty() ? 0 : 1);
    if (!signal.isEmpty()) {
        QCOMPARE(spy.at(0).at(0).toDouble(), signal.at(0));
        QCOMPARE(spy.at(0).at(1).toDouble(), signal.at(1));
    }
}

void DaoUserTest::quotaWire()
{
    // Unlike logout, this POST sends the id in the query, with no body and no Accept or
    // X-Requested-With header.
    m_dao->getEspaceUtilise(1234);

    const FakeRequest request = m_service->last("/getEspaceUtilise");
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.rawQuery, QByteArray("idUser=1234"));
    QVERIFY(request.header("Authorization") == kDemoToken);
    QVERIFY(!request.hasHeader("X-Requested-With"));
    QVERIFY(!request.hasHeader("Accept"));
    QVERIFY(request.body.isEmpty());
}

void DaoUserTest::secondFactor()
{
    // Starting without a token shows that an accepted code installs one.
    m_dao->token = QString();
    // A distinct client id, so an unwanted write from id_client would show.
    m_service->client.setId(77);
    const QString path = m_service->path("/verificationOTP");
    const QJsonObject accepted{
        {"token_user", "otp-session"}, {"trusted", 1}, {"id_user", 1234}, {"id_client", 56}};

    m_service->fake.scriptReply(path, FakeReply::json(accepted));
    m_dao->verificationOTP(QStringLiteral("111111"), QStringLiteral("h"), 1);
    QCOMPARE(m_dao->getTrustedOtp(), 1);
    QCOMPARE(m_service->user.getId(), 1234);
    QCOMPARE(m_service->user.getIdClient(), 56);
    QVERIFY(m_dao->token == QLatin1String("otp-session"));
    QVERIFY(m_service->user.getSignupToken() == QLatin1String("otp-session"));
    QCOMPARE(m_service->client.getId(), 77); // the customer record is not touched
    QVERIFY(!tokenKeyPresent());             // nor the stored session

    // A wrong code after a good one is refused.
    m_service->fake.scriptReply(path, FakeReply::json({{"message", "code incorrect"}}));
    m_dao->verificationOTP(QStringLiteral("000000"), QStringLiteral("h"), 1);
    QCOMPARE(m_dao->getTrustedOtp(), -1);

    // An empty token_user is refused even with trusted set.
    m_service->fake.scriptReply(path, FakeReply::json({{"token_user", ""}, {"trusted", 1}}));
    m_dao->verificationOTP(QStringLiteral("000000"), QStringLiteral("h"), 1);
    QCOMPARE(m_dao->getTrustedOtp(), -1);

    m_service->fake.scriptReply(path, FakeReply::raw(200, ""));
    m_dao->verificationOTP(QStringLiteral("000000"), QStringLiteral("h"), 0);
    QCOMPARE(m_dao->getTrustedOtp(), -1);

    // The demo account's code, checked by the service itself.
    m_dao->verificationOTP(QStringLiteral("246810"), QStringLiteral("demo-otp-handle"), 0);
    QCOMPARE(m_dao->getTrustedOtp(), 0);
    QVERIFY(m_dao->token.toUtf8() == kDemoToken);
}

void DaoUserTest::secondFactorWire()
{
    // The code and handle contain a blank, a "+" and an accented letter, so the form encoding can
    // be checked.
    m_dao->verificationOTP(QStringLiteral("12 34+"), QStringLiteral("h+é"), 1);

    const FakeRequest request = m_service->last("/verificationOTP");
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // No Authorization header is sent here, even though init set a token.
    QVERIFY(!request.hasHeader("Authorization"));
    // Blanks become %20 rather than "+", and "+" and non-ASCII bytes are percent-encoded as UTF-8,
    // so decoding the form gives back the exact text.
    QCOMPARE(request.body,
             QByteArray("auth_code=12%2034%2B&id_user=1234&trusted=1&token_otp=h%2B%C3%A9"));
    QCOMPARE(request.formValue("token_otp"), QStringLiteral("h+é"));
}

void DaoUserTest::countriesHaveOneOwner()
{
    auto *france = new MyPays;
    auto *belgique = new MyPays;
    auto *suisse = new MyPays;
    // The DAO takes ownership of the countries it is given.
    m_dao->setListePays({france, belgique});
    // The same list, and a copy of it, change nothing.
    m_dao->setListePays(m_dao->getListePays());
    const QList<MyPays *> copy = m_dao->getListePays();
    m_dao->setListePays(copy);
    QCOMPARE(m_dao->getListePays().size(), 2);

    // Belgique goes (deleted: LeakSanitizer would report it otherwise), France stays valid.
    m_dao->setListePays({france, suisse});
    france->setLibelle(QStringLiteral("France"));
    QCOMPARE(m_dao->getListePays().size(), 2);

    m_dao->logout();
    QCOMPARE(m_dao->getListePays().size(), 2);
    // The DAO's destructor deletes each remaining country once.
}

void DaoUserTest::listSettersKeepOneOwner()
{
    auto *a = new MyFichier;
    auto *b = new MyFichier;
    m_dao->setListeFichiers({a, b, a}); // a listed twice: still deleted once
    // Replacing the list with {b} deletes only a; b is kept because the new list holds it.
    m_dao->setListeFichiers({b});
    QCOMPARE(m_dao->getListeFichiers().size(), 1);

    auto *contacts = new QList<MyContact *>;
    m_dao->setListeContacts(contacts);
    QVERIFY(m_dao->getListeContacts() == contacts);
    // Setting null leaves no null list behind: the getter then returns an empty list.
    m_dao->setListeContacts(nullptr);
    QVERIFY(m_dao->getListeContacts() != nullptr);
    QVERIFY(m_dao->getListeContacts()->isEmpty());
}

void DaoUserTest::mainWindowSeam()
{
    m_dao->transmettreToken(); // no window yet: nothing happens

    auto window = std::make_unique<WindowStandIn>();
    // setMainWindow returns whether the window could be connected.
    QVERIFY(m_dao->setMainWindow(window.get()));
    QVERIFY(m_dao->getMainWindow() == window.get());
    m_dao->transmettreToken();
    QVERIFY(window->token.toUtf8() == kDemoToken);

    // childrenFolder reaches the window's slot with the folder id.
    m_dao->childrenFolder(9);
    QCOMPARE(window->dossierAffiche(), 9L);

    // A window without the slot is refused, and the former one is let go.
    QObject other;
    // Connecting to an object without the slot makes Qt warn; both warnings are expected, so they
    // do not fail the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such slot"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("OnRefreshMesFichiers"));
    QVERIFY(!m_dao->setMainWindow(&other));
    m_dao->childrenFolder(7);
    QCOMPARE(window->dossierAffiche(), 9L);

    QVERIFY(m_dao->setMainWindow(window.get()));
    // Destroying the window clears the DAO's pointer, so the DAO sees the window go away.
    window.reset();
    QVERIFY(m_dao->getMainWindow() == nullptr);
    m_dao->transmettreToken(); // the window is gone: nothing happens
}

void DaoUserTest::networkFailureIsTold_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("failure");

    // Only transport failures count. An answer, a 500 and a JSON 401 are all answers, while
    // refusal, silence and a dropped link are failures.
    QTest::newRow("answered") << FakeReply::json({{"tousMesFichiers", QJsonArray()}}) << false
                              << false;
    QTest::newRow("500") << FakeReply::html(500, "<html/>") << false << false;
    QTest::newRow("401 json") << fakeUnauthorized() << false << false;
    QTest::newRow("refused") << FakeReply() << true << true;
    QTest::newRow("no reply") << FakeReply::silence() << false << true;
    QTest::newRow("dropped") << FakeReply::dropped() << false << true;
}

void DaoUserTest::networkFailureIsTold()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, refused);
    QFETCH(bool, failure);

    ServiceRequest::setTransferTimeout(300);
    // Persistent: Qt retries once a kept-alive link that drops before any answer.
    m_service->fake.setReply(m_service->path("/childrenFolder"), reply);
    if (refused)
        m_service->refuseConnections();
    m_dao->childrenFolder(7);
    QCOMPARE(m_dao->lastRequestNetworkFailure(), failure);
}

PARVOX_TEST_CLASS(DaoUserTest)
#include "tst_daouser.moc"
