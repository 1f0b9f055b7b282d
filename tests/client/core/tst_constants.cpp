/*
 * Checks the client's fixed texts. Every REST endpoint constant must be the API origin, then
 * "/api_rest", then its own path. The application texts must hold their expected values.
 * ServiceOrigins::fromEnvironment must read the origins from a supplied process environment. The
 * environment check runs as a data table, so an unset, empty or slash-ended override can each be
 * compared with the origin actually kept.
 */
#include "client/core/constapi.h"
#include "client/core/constapplication.h"
#include "client/core/constoffre.h"
#include "client/core/constsysteme.h"
#include "client/core/serviceorigins.h"

#include "testrunner.h"

#include <QTest>

class ConstantsTest : public QObject
{
    Q_OBJECT

private slots:
    void endpointAddresses_data();
    void endpointAddresses();
    void applicationTexts();
    void originsFromEnvironment_data();
    void originsFromEnvironment();
};

void ConstantsTest::endpointAddresses_data()
{
    QTest::addColumn<QString>("constant");
    QTest::addColumn<QString>("path");

    // Each pair joins an endpoint constant to the path it must end with. The path also names the
    // data row, so a failing row points straight at its endpoint.
    const QList<QPair<QString, QString>> endpoints = {
        {URL_GET_CLIENT, "/getClient"},
        {URL_LOGIN, "/login"},
        {URL_LOGOUT, "/logout"},
        {URL_LOGIN_TOKEN, "/loginToken"},
        {URL_DO_LOGIN, "/doLogin"},
        {URL_DO_LOGIN_INVITE, "/doLoginInvite"},
        {URL_CHECK_TOKEN, "/checkToken"},
        {URL_CHILDREN_FOLDER, "/childrenFolder"},
        {URL_GET_ESPACE_UTILISE, "/getEspaceUtilise"},
        {URL_VERIFICATION_OTP, "/verificationOTP"},
        {URL_GET_VERSION, "/getVersionParvoxDesktop"},
        {URL_ENVOI_DESKTOP, "/envoiDesktop"},
        {URL_UPLOAD_FILE_SFTP, "/uploadFileSftp"},
        {URL_DO_UPLOAD, "/doUpload"},
        {URL_DOWNLOAD_FILE, "/downloadFile"},
        {URL_RENAME_FILE, "/renameFile"},
        {URL_CREATE_NEW_FOLDER, "/createNewFolder"},
        {URL_LIST_DOWNLOAD, "/listDownload"},
        {URL_LIST_DOWNLOAD_INVITE, "/listDownloadInvite"},
        {URL_STREAM_FILE, "/streamFile"},
        {URL_ADD_CONTACT, "/addContact"},
        {URL_UPDATE_CONTACT, "/updateContact"},
        {URL_DELETE_CONTACT, "/deleteContact"},
        {URL_ADD_LISTE_CONTACTS, "/addListeContacts"},
        {URL_LISTE_CONTACTS, "/listeContacts"},
        {URL_GET_LISTE_CONTACTS, "/GetListeContacts"},
        {URL_LISTE_CONTACTS_GROUPE, "/listeContacts/groupe"},
        {URL_GET_LISTE_GROUPE_CONTACTS, "/getListeGroupeContacts"},
        {URL_GET_LISTE_PAYS, "/getListePays"},
        {URL_ADD_GROUP, "/addGroup"},
        {URL_RENAME_GROUP, "/renameGroup"},
        {URL_DELETE_GROUP, "/deleteGroup"},
        {URL_MAJ_ENVOIS, "/majEnvois"},
        {URL_DELETE_UN_ENVOI, "/deleteUnEnvoi"},
        {URL_DETAILS_ENVOI, "/detailsEnvoi"},
        {URL_GET_LISTE_ENVOIS, "/getListeEnvois"},
        {URL_GET_INFOS_POUR_ENVOI, "/getInfosPourEnvoi"},
        {URL_LIST_MY_FILES, "/listMyFiles"},
    };
    // Guards the table itself: adding or dropping an endpoint without updating this count fails
    // here, before any row runs.
    QCOMPARE(endpoints.size(), 38);
    for (const auto &endpoint : endpoints)
        QTest::newRow(qPrintable(endpoint.second)) << endpoint.first << endpoint.second;
}

void ConstantsTest::endpointAddresses()
{
    QFETCH(QString, constant);
    QFETCH(QString, path);

    // The expected address is rebuilt from URL_SERVEUR_API rather than written as a literal, so
    // the check holds whatever origin the run uses.
    QCOMPARE(constant, URL_SERVEUR_API + "/api_rest" + path);
    // Exactly one "/" between the host and "api_rest".
    QVERIFY(!URL_SERVEUR_API.endsWith('/'));
    QVERIFY(constant.indexOf("//api_rest") < 0);
}

void ConstantsTest::applicationTexts()
{
    QCOMPARE(TITRE_APPLICATION, QStringLiteral("Parvox Desktop 2.2"));
    QCOMPARE(VERSION, QStringLiteral("2.2"));
    QCOMPARE(NOM_EDITEUR, QStringLiteral("Tessaline"));
    // URL_CONTACT and URL_API are checked as derived from the site and API origins, not as fixed
    // literals.
    QCOMPARE(URL_CONTACT, URL_SITE + "/contact");
    QCOMPARE(URL_API, URL_SERVEUR_API + "/api_rest");
    QCOMPARE(OFFRE_LIBRE_ACCES, QStringLiteral("Libre accès"));
    QCOMPARE(NOM_SYSTEME, QStringLiteral("Windows"));
    // This run sets no override: the built-in hosts are reserved placeholders.
    QCOMPARE(URL_SERVEUR_API, QStringLiteral("https://api.parvox.example"));
    QVERIFY(HOTE_SITE.endsWith(".example") && !HOTE_SITE.contains("://"));
}

void ConstantsTest::originsFromEnvironment_data()
{
    QTest::addColumn<QString>("apiValue");
    QTest::addColumn<QString>("expectedApi");

    // Unset and empty overrides both fall back to the built-in API origin. A loopback value is
    // kept as given. Trailing slashes are trimmed, so the last row ends up equal to the loopback
    // row.
    QTest::newRow("unset") << QString() << "https://api.parvox.example";
    QTest::newRow("empty") << ""
                           << "https://api.parvox.example";
    QTest::newRow("loopback") << "http://127.0.0.1:8080"
                              << "http://127.0.0.1:8080";
    QTest::newRow("trailing slashes") << "http://127.0.0.1:8080//"
                                      << "http://127.0.0.1:8080";
}

void ConstantsTest::originsFromEnvironment()
{
    QFETCH(QString, apiValue);
    QFETCH(QString, expectedApi);

    QProcessEnvironment environment;
    // A null apiValue leaves the variable out entirely. This differs from the "empty" row, where
    // it is present but empty.
    if (!apiValue.isNull())
        environment.insert("PARVOX_API_URL", apiValue);
    // The site variables are the same in every row. The siteUrl comparison shows its trailing
    // slash is trimmed the same way as the API one.
    environment.insert("PARVOX_SITE_URL", "http://127.0.0.1:9/");
    environment.insert("PARVOX_SITE_HOST", "localhost");

    // The environment is passed in rather than read from the process, so the rows do not depend on
    // what the test run itself has set.
    const ServiceOrigins origins = ServiceOrigins::fromEnvironment(environment);
    QCOMPARE(origins.apiOrigin, expectedApi);
    QCOMPARE(origins.siteUrl, QStringLiteral("http://127.0.0.1:9"));
    QCOMPARE(origins.siteHost, QStringLiteral("localhost"));
}

PARVOX_TEST_CLASS(ConstantsTest)
#include "tst_constants.moc"
