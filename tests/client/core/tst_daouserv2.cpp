/*
 * Checks DaoUserV2 against a scripted fake service: how the reply parser reads each field, that
 * failed requests leave the session untouched, and when the token is adopted, stored, loaded or
 * cleared. WatchedDaoUserV2 hooks the parser to record the token store while a reply is being
 * read. Snapshot captures every field a request may change, so failedRequestsChangeNothing can
 * compare before and after field by field. Before each test, init forgets the stored token and
 * builds a fresh Service and DAO. Cleanup drops the DAO before the service and restores the
 * transfer timeout.
 */
#include "client/core/daouserv2.h"
#include "client/core/mycontact.h"
#include "client/core/mydossier.h"
#include "client/core/myfichier.h"

#include "daotestkit.h"
#include "testrunner.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace daotest;

namespace {

/** Reads the token store from inside the parser, before the request returns. */
class WatchedDaoUserV2 : public DaoUserV2
{
public:
    using DaoUserV2::DaoUserV2;

    // Runs the real parser first and then reads the store, so storedDuringReply shows what the
    // parser saved before the request call returned.
    void OnResponseUser() override
    {
        DaoUserV2::OnResponseUser();
        ++repliesRead;
        storedDuringReply = storedToken();
    }

    // Counts parser runs; one doLogin should give exactly one.
    int repliesRead = 0;
    QString storedDuringReply;
};

// QByteArray built from a C string stops at the first NUL, so the NUL is appended as a single char
// with the tail after it.
QByteArray withNul(const char *head, const char *tail)
{
    return QByteArray(head) + '\0' + QByteArray(tail);
}

// Seven option flags as '0'/'1' characters, from accuserTelechargement to cryptageForceTousEnvois.
// For example, "1010110" means the first, third, fifth and sixth are set.
QString flags(const DaoUser &dao)
{
    QString out;
    for (bool flag :
         {dao.accuserTelechargement, dao.autoriserUtilisateursAuthentifier, dao.recevoirCopieMail,
          dao.supprimerFichierApresTelechargement, dao.protegerEnvoiPassword,
          dao.crypterNouveauxFichiers, dao.cryptageForceTousEnvois})
        out += flag ? QLatin1Char('1') : QLatin1Char('0');
    return out;
}

/** Everything a request may change, compared field by field; secrets are compared, never shown. */
struct Snapshot
{
    // Copies each value into maps when built, so a later diff compares against the state at that
    // moment. Lists are stored as comma-joined ids, so their order counts too.
    explicit Snapshot(DaoUserV2 &dao)
    {
        const MyUser *u = dao.getUser();
        values = {
            {"user.id", u->getId()},
            {"user.idClient", u->getIdClient()},
            {"user.email", u->getEmail()},
            {"user.nom", u->getNom()},
            {"user.hash", u->getHash()},
            {"user.dureeVieFichier", u->getDureeVieFichier()},
            {"user.dureeVieEnvoi", u->getDureeVieEnvoi()},
            {"client.id", dao.getClient()->getId()},
            {"messageErreur", dao.getMessageErreur()},
            {"libOffre", dao.getLibOffre()},
            {"flags", flags(dao)},
            {"tailleMaxFichier", dao.tailleMaxFichier},
            {"quotaUtilise", dao.getQuotaUtilise()},
            {"quotaTotal", dao.getQuotaTotal()},
            {"totalEnvoi", dao.totalEnvoi},
            {"limiteMensuelle", dao.limiteMensuelle},
            {"contacts",
             ids(*dao.getListeContacts(), [](const MyContact *c) { return c->getId(); })},
            {"fichiers",
             ids(dao.getListeFichiers(), [](const MyFichier *f) { return f->getId(); })},
            {"dossiers",
             ids(dao.getListeDossiers(), [](const MyDossier *d) { return d->getIdDossier(); })},
            {"fichiersDossier",
             ids(dao.listeFichiersDossier, [](const MyFichier *f) { return f->getId(); })},
            {"sousDossiers",
             ids(dao.listeSousDossiers, [](const MyDossier *d) { return d->getIdDossier(); })},
            {"tokenOtp", dao.getTokenOtp()},
            {"trusted", dao.getTrusted()},
            {"trustedOtp", dao.getTrustedOtp()},
        };
        // Kept apart from values so diff can name a changed secret without printing it.
        secrets = {
            {"token", dao.token}, {"stored token", storedToken()}, {"password", u->getPassword()}};
    }

    /** Names of the fields that differ. */
    QStringList diff(const Snapshot &other) const
    {
        QStringList names;
        // Walks this snapshot's keys only. A key missing from other reads as an invalid QVariant
        // and so shows up as a difference.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (other.values.value(it.key()) != it.value())
                names << QStringLiteral("%1: %2 -> %3")
                             .arg(it.key(), it.value().toString(),
                                  other.values.value(it.key()).toString());
        // Secrets report their name only, never the old or new value.
        for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
            if (other.secrets.value(it.key()) != it.value())
                names << it.key();
        return names;
    }

    QMap<QString, QVariant> values;
    QMap<QString, QString> secrets;
};

} // namespace

class DaoUserV2Test : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parser_data();
    void parser();
    void failedRequestsChangeNothing_data();
    void failedRequestsChangeNothing();
    void tokenIsStoredBeforeDoLoginReturns();
    void checkedTokenIsCarriedOn();
    void checkedTokenRefused();
    void storedTokenIsLoadedWhenEmpty();
    void logoutAgainst500();
    void doLoginWire();
    void checkTokenWire();
    void guest();
    void fullListsAreReplaced();

private:
    std::unique_ptr<Service> m_service;
    // The watched subclass, so the parser hook is active in every test.
    std::unique_ptr<WatchedDaoUserV2> m_dao;
};

void DaoUserV2Test::init()
{
    forgetStoredToken();
    m_service = std::make_unique<Service>();
    QVERIFY(m_service->started);
    m_dao = std::make_unique<WatchedDaoUserV2>(&m_service->user, &m_service->client,
                                               m_service->network.get());
}

void DaoUserV2Test::cleanup()
{
    m_dao.reset();
    m_service.reset();
    ServiceRequest::setTransferTimeout(0);
}

void DaoUserV2Test::parser_data()
{
    QTest::addColumn<QByteArray>("before"); // an earlier reply, or nothing
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    // Each row names the field to read after the reply and its expected value as text. A non-empty
    // "before" is sent first, so a row can check what a later reply keeps or clears.
    auto row = [](const char *name, const QByteArray &before, const QByteArray &body,
                  const QString &field, const QVariant &expected) {
        QTest::newRow(name) << before << body << field << expected;
    };
    // When both are present, user_json's id wins over id_user.
    row("user_json id over id_user", "", R"({"id_user":5,"user_json":{"id":7}})", "user.id", 7);
    // A fractional id_user is truncated (5.9 gives 5), while the text "5" is not read at all and
    // leaves 0.
    row("id_user alone", "", R"({"id_user":5.9})", "user.id", 5);
    row("id_user as text", "", R"({"id_user":"5"})", "user.id", 0);
    // One id_client sets both the user's client id and the client's own id.
    row("id_client fills both", "", R"({"id_client":56})", "user.idClient+client.id", "56/56");
    row("user_json email over email_user", "",
        R"({"email_user":"a@x.example","user_json":{"email":"b@x.example"}})", "user.email",
        "b@x.example");
    // An empty user_json clears a hash an earlier reply set, but a reply with only id_user leaves
    // it.
    row("user_json without hash empties it", R"({"user_json":{"hash":"h1","nom":"N"}})",
        R"({"user_json":{}})", "user.hash", "");
    row("id_user keeps the names", R"({"user_json":{"hash":"h1"}})", R"({"id_user":9})",
        "user.hash", "h1");
    row("user_json null", R"({"user_json":{"nom":"N"}})", R"({"user_json":null})", "user.nom", "");
    row("nbDaysExpiration over duree_vie_fichier", "",
        R"({"duree_vie_fichier":10,"nbDaysExpiration":20})", "user.dureeVieFichier", 20);
    row("duree_vie_fichier alone", "", R"({"duree_vie_fichier":10})", "user.dureeVieFichier", 10);
    row("valeurs over duree_vie_envoi", "", R"({"duree_vie_envoi":3,"valeurs":4})",
        "user.dureeVieEnvoi", 4);
    // When both objects exist, tabOption is ignored entirely and only accuserTelechargement is
    // set.
    row("tab_options over tabOption", "",
        R"({"tabOption":{"recevoirCopieMail":true},"tab_options":{"accuserTelechargement":true}})",
        "flags", "1000000");
    row("tabOption alone", "", R"({"tabOption":{"recevoirCopieMail":true}})", "flags", "0010000");
    // A true cryptageForceTousEnvois also turns on the two flags before it, giving 0000111 though
    // protegerEnvoiPassword is false. When it is false, the others keep their own values.
    row("forcing flag", "",
        R"({"tab_options":{"cryptageForceTousEnvois":true,"protegerEnvoiPassword":false}})",
        "flags", "0000111");
    row("forcing flag false", "",
        R"({"tab_options":{"cryptageForceTousEnvois":false,"protegerEnvoiPassword":true}})",
        "flags", "0000100");
    // An empty tab_options clears the other flags but keeps the earlier forcing flag: 0000001,
    // where the earlier reply alone gave 0000111.
    row("forcing flag absent keeps it", R"({"tab_options":{"cryptageForceTousEnvois":true}})",
        R"({"tab_options":{}})", "flags", "0000001");
    // Only JSON booleans count; the number 1 leaves the flag off.
    row("flags are booleans only", "", R"({"tab_options":{"accuserTelechargement":1}})", "flags",
        "0000000");
    // trusted is read as a number, unlike the flags: true gives 0 and 1 gives 1.
    row("trusted true", "", R"({"trusted":true})", "trusted", 0);
    row("trusted 1", "", R"({"trusted":1})", "trusted", 1);
    // The figure is multiplied by 1024: 2.5 gives 2560.
    row("taille_max_fichier_Mo 2.5", "", R"({"taille_max_fichier_Mo":2.5})", "tailleMaxFichier",
        2560.0);
    row("lib_offre", "", R"({"lib_offre":"Pro"})", "libOffre", "Pro");
    row("second-factor fields", "",
        R"({"token_otp":"h","envoi_sms":"06 ** ** ** 78","envoi_email":"d***@x.example"})", "otp",
        "h|06 ** ** ** 78|d***@x.example");
    // statut 3 is stored as 1, idDossier 7.9 becomes 7, and the "yyyy-MM-dd hh:mm:ss" text is
    // compared in ISO form.
    row("file statut 3 becomes 1", "",
        R"({"tab_fichiers":[{"id":4,"statut":3,"nom":"a.txt","nom_interne":"i","tailleKo":1.5,)"
        R"("dateUpload":"2021-03-01 10:00:00","idDossier":7.9,"crypted":1,"checksum":"c0",)"
        R"("nbTelechargement":2}]})",
        "fichier", "4|1|a.txt|i|1.5|2021-03-01T10:00:00|7|1|c0|2");
    // A non-object element still adds a file, with defaults: id 0, statut 1, size 0, no names,
    // date or checksum.
    row("element not an object", "", R"({"tab_fichiers":[5]})", "fichier", "0|1|||0||0|0||0");
    row("tab_dossiers fields", "",
        R"({"tab_dossiers":[{"id":3,"idUser":4,"nom":"A","dossierParent":2,)"
        R"("dateAjout":"2020-01-01 00:00:00"}]})",
        "dossier", "3|4|A|2|2020-01-01T00:00:00");
    // id_contact appends to the contact list instead of replacing it: 5 then 6 gives "5,6".
    row("id_contact appends", R"({"id_contact":5})", R"({"id_contact":6})", "contacts", "5,6");
    // The body is searched as text for the doctype marker. Even inside a JSON string it makes the
    // reply a refusal, so id_user is not read.
    row("html marker inside JSON", "", R"({"id_user":5,"note":"<!DOCTYPE html PUBLIC"})", "user.id",
        0);
    row("wording marker", "", R"({"id_user":5,"m":"Identifiants de connexion incorrects"})",
        "user.id", 0);
    // The marker match is case-sensitive; the lower-case form is ignored and id_user 5 is read.
    row("marker is case-sensitive", "", R"({"id_user":5,"note":"<!doctype html public"})",
        "user.id", 5);
    // An error object sets only the message and skips the reply's other fields, so the id stays 0.
    // A non-object error sets nothing.
    row("error only sets the message", "", R"({"error":{"message":"Compte bloqué"},"id_user":5})",
        "messageErreur+user.id", "Compte bloqué/0");
    row("error not an object", "", R"({"error":"x"})", "messageErreur+user.id", "/0");
    // A later successful reply does not clear an earlier error message.
    row("error message kept by a success", R"({"error":{"message":"Compte bloqué"}})",
        R"({"id_user":5})", "messageErreur+user.id", "Compte bloqué/5");
    // Text after a NUL byte is not read, so the second object's id 6 never applies.
    row("NUL ends the text", "", withNul(R"({"id_user":5})", R"({"id_user":6})"), "user.id", 5);
    // A non-string token_user empties the DAO's token and writes an empty value over the stored
    // one; "1/1" means both happened.
    row("token_user not a string", "", R"({"token_user":12})", "token empty+stored", "1/1");
}

void DaoUserV2Test::parser()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, body);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    // Seeds the store with a value so the token row can see it overwritten with an empty one.
    sauverToken(QStringLiteral("earlier"), m_dao->settings.get());
    // getInfosPourEnvoi's reply goes through the user parser, so it is used to feed the parser any
    // body.
    const QString path = m_service->path("/getInfosPourEnvoi");
    if (!before.isEmpty()) {
        m_service->fake.scriptReply(path, FakeReply::raw(200, before));
        m_dao->getInfosPourEnvoi();
    }
    m_service->fake.scriptReply(path, FakeReply::raw(200, body));
    m_dao->getInfosPourEnvoi();

    const MyUser &u = m_service->user;
    QVariant actual;
    if (field == QLatin1String("user.id"))
        actual = u.getId();
    else if (field == QLatin1String("user.idClient+client.id"))
        actual = QStringLiteral("%1/%2").arg(u.getIdClient()).arg(m_service->client.getId());
    else if (field == QLatin1String("user.email"))
        actual = u.getEmail();
    else if (field == QLatin1String("user.hash"))
        actual = u.getHash();
    else if (field == QLatin1String("user.nom"))
        actual = u.getNom();
    else if (field == QLatin1String("user.dureeVieFichier"))
        actual = u.getDureeVieFichier();
    else if (field == QLatin1String("user.dureeVieEnvoi"))
        actual = u.getDureeVieEnvoi();
    else if (field == QLatin1String("flags"))
        actual = flags(*m_dao);
    else if (field == QLatin1String("trusted"))
        actual = m_dao->getTrusted();
    else if (field == QLatin1String("tailleMaxFichier"))
        actual = m_dao->tailleMaxFichier;
    else if (field == QLatin1String("libOffre"))
        actual = m_dao->getLibOffre();
    else if (field == QLatin1String("otp"))
        actual
            = QStringList{m_dao->getTokenOtp(), m_dao->getEnvoiSms(), m_dao->getEnvoiEmail()}.join(
                QLatin1Char('|'));
    else if (field == QLatin1String("fichier")) {
        // The row fails if the reply left more or fewer than one file.
        QCOMPARE(m_dao->getListeFichiers().size(), 1);
        const MyFichier *f = m_dao->getListeFichiers().first();
        actual = QStringList{QString::number(f->getId()),
                             QString::number(f->getStatut()),
                             f->getNom(),
                             f->getNomInterne(),
                             QString::number(f->getTaille()),
                             f->getDateUpload().toString(Qt::ISODate),
                             QString::number(f->getIdDossier()),
                             QString::number(f->getCrypted()),
                             f->getChecksum(),
                             QString::number(f->getNbTelechargement())}
                     .join(QLatin1Char('|'));
    } else if (field == QLatin1String("dossier")) {
        QCOMPARE(m_dao->getListeDossiers().size(), 1);
        const MyDossier *d = m_dao->getListeDossiers().first();
        actual = QStringList{QString::number(d->getIdDossier()), QString::number(d->getIdUser()),
                             d->getNom(), QString::number(d->getDossierParent()),
                             d->getDateAjout().toString(Qt::ISODate)}
                     .join(QLatin1Char('|'));
    } else if (field == QLatin1String("contacts"))
        actual = ids(*m_dao->getListeContacts(), [](const MyContact *c) { return c->getId(); });
    else if (field == QLatin1String("messageErreur+user.id"))
        actual = QStringLiteral("%1/%2").arg(m_dao->getMessageErreur()).arg(u.getId());
    else if (field == QLatin1String("token empty+stored"))
        actual = QStringLiteral("%1/%2")
                     .arg(int(m_dao->token.isEmpty()))
                     .arg(int(tokenKeyPresent() && storedToken().isEmpty()));
    else
        QFAIL("unknown field");

    // Both sides are compared as text, so int, double and string expectations can share one
    // column.
    QCOMPARE(actual.toString(), expected.toString());
}

void DaoUserV2Test::failedRequestsChangeNothing_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("fault");

    const QStringList requests{"doLogin",           "doLoginInvite",    "checkToken",
                               "getInfosPourEnvoi", "listMyFiles",      "logout",
                               "childrenFolder",    "getEspaceUtilise", "verificationOTP"};
    // Six faults for each of the nine requests, 54 rows.
    const QStringList faults{"500 html", "401 json", "empty", "nul", "refused", "no reply"};
    for (const QString &request : requests)
        for (const QString &fault : faults)
            QTest::newRow(qPrintable(request + QLatin1Char(' ') + fault)) << request << fault;
    // Pages that mean "not signed in", for the requests read by the sign-in parser.
    for (const QString &request : requests.mid(0, 5))
        for (const char *fault : {"html marker", "wording marker"})
            QTest::newRow(qPrintable(request + QLatin1Char(' ') + QLatin1String(fault)))
                << request << QString::fromLatin1(fault);
}

void DaoUserV2Test::failedRequestsChangeNothing()
{
    QFETCH(QString, request);
    QFETCH(QString, fault);

    // A signed-in session with its lists, figures and current folder.
    m_dao->doLogin(kDemoEmail, kDemoPassword);
    QCOMPARE(m_service->user.getId(), 1234);
    // Loads figures and the current folder's lists too, so the snapshot holds values a bad reply
    // could wipe.
    m_dao->getEspaceUtilise(1234);
    m_dao->childrenFolder(7);
    const Snapshot before(*m_dao);

    // Shortened so the silent rows end quickly.
    ServiceRequest::setTransferTimeout(300);
    const QString path = m_service->path(QLatin1Char('/') + request);
    if (fault == QLatin1String("500 html"))
        m_service->fake.scriptReply(path, FakeReply::html(500, "<html><body>Fatal</body></html>"));
    else if (fault == QLatin1String("401 json"))
        m_service->fake.scriptReply(path, fakeUnauthorized());
    else if (fault == QLatin1String("empty"))
        m_service->fake.scriptReply(path, FakeReply::raw(200, ""));
    else if (fault == QLatin1String("nul"))
        m_service->fake.scriptReply(
            path,
            FakeReply::raw(200,
                           withNul(R"({"id_user":99,"tok)", R"(en_user":"x","espaceTotal":1})")));
    else if (fault == QLatin1String("html marker"))
        m_service->fake.scriptReply(
            path,
            FakeReply::html(200,
                            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\">"
                            "<html><body>Connexion</body></html>"));
    else if (fault == QLatin1String("wording marker"))
        m_service->fake.scriptReply(
            path,
            FakeReply::raw(200,
                           R"({"id_user":99,"token_user":"x","error":{"message":"m"},)"
                           R"("note":"Identifiants de connexion incorrects"})"));
    else if (fault == QLatin1String("refused"))
        m_service->refuseConnections();
    else
        m_service->fake.scriptReply(path, FakeReply::silence());

    // The spies start after the setup calls, so only signals from the failing request are counted.
    QSignalSpy folderSpy(m_dao.get(), &DaoUser::sigRefreshMesFichiers);
    QSignalSpy spaceSpy(m_dao.get(), &DaoUser::sigDiskSpace);
    if (request == QLatin1String("doLogin"))
        m_dao->doLogin(kDemoEmail, kDemoPassword);
    else if (request == QLatin1String("doLoginInvite"))
        QVERIFY(!m_dao->doLoginInvite(kDemoEmail));
    else if (request == QLatin1String("checkToken"))
        m_dao->checkToken(QString::fromLatin1(kDemoToken));
    else if (request == QLatin1String("getInfosPourEnvoi"))
        m_dao->getInfosPourEnvoi();
    else if (request == QLatin1String("listMyFiles"))
        m_dao->listMyFiles();
    else if (request == QLatin1String("logout"))
        m_dao->logout();
    else if (request == QLatin1String("childrenFolder"))
        m_dao->childrenFolder(7);
    else if (request == QLatin1String("getEspaceUtilise"))
        m_dao->getEspaceUtilise(1234);
    else
        m_dao->verificationOTP(QStringLiteral("246810"), QStringLiteral("demo-otp-handle"), 1);

    // What the documented behaviour changes, and nothing else.
    Snapshot expected = before;
    // Only the parser that reads sign-in replies turns a 401 JSON reply into "Session expirée";
    // the other four requests keep the message.
    const bool parsedByUserParser = request != QLatin1String("logout")
        && request != QLatin1String("childrenFolder")
        && request != QLatin1String("getEspaceUtilise")
        && request != QLatin1String("verificationOTP");
    if (fault == QLatin1String("401 json") && parsedByUserParser)
        expected.values["messageErreur"] = QStringLiteral("Session expirée");
    // Whatever the reply, logout clears the token, the stored token, the password and the current
    // folder's lists, so those are expected to change.
    if (request == QLatin1String("logout")) {
        expected.secrets["token"] = QString();
        expected.secrets["stored token"] = QString();
        expected.secrets["password"] = QString();
        expected.values["fichiersDossier"] = QString();
        expected.values["sousDossiers"] = QString();
    }
    // Differences are listed by field name, so a failing row says what changed.
    const QStringList differences = expected.diff(Snapshot(*m_dao));
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1String("; "))));

    // childrenFolder emits sigRefreshMesFichiers once even when its request fails; no failed
    // request emits sigDiskSpace.
    QCOMPARE(folderSpy.size(), request == QLatin1String("childrenFolder") ? 1 : 0);
    QCOMPARE(spaceSpy.size(), 0);
    const bool networkFault
        = fault == QLatin1String("refused") || fault == QLatin1String("no reply");
    // Only refused connections and silence count as network failures. HTTP errors and empty or
    // broken bodies do not.
    QCOMPARE(m_dao->lastRequestNetworkFailure(), networkFault);
}

void DaoUserV2Test::tokenIsStoredBeforeDoLoginReturns()
{
    // One doLogin must run the parser exactly once, with the token already in the store while it
    // runs.
    MyUser *returned = m_dao->doLogin(kDemoEmail, kDemoPassword);

    QVERIFY(returned == &m_service->user);
    QCOMPARE(m_dao->repliesRead, 1);
    QVERIFY(m_dao->storedDuringReply.toUtf8() == kDemoToken);
    QVERIFY(m_dao->token.toUtf8() == kDemoToken);
    QCOMPARE(returned->getId(), 1234);
    QCOMPARE(returned->getIdClient(), 56);
    QCOMPARE(m_service->client.getId(), 56);
    QVERIFY(returned->getPassword() == kDemoPassword);
    QCOMPARE(returned->getNom(), QStringLiteral("Martin"));
    QCOMPARE(returned->getDureeVieFichier(), 30);
    // The label here is the offer name alone, with no e-mail before it.
    QCOMPARE(m_dao->getLibOffre(), QStringLiteral("Parvox Pro"));
    // accuserTelechargement, recevoirCopieMail, protegerEnvoiPassword and crypterNouveauxFichiers
    // are set.
    QCOMPARE(flags(*m_dao), QStringLiteral("1010110"));
    QCOMPARE(m_dao->getListeFichiers().size(), 5);
    QCOMPARE(m_dao->getListeDossiers().size(), 7);
    QVERIFY(!m_dao->lastRequestNetworkFailure());
}

void DaoUserV2Test::checkedTokenIsCarriedOn()
{
    // A start from the stored token: the DAO holds none yet, the store is empty.
    m_dao->checkToken(QString::fromLatin1(kDemoToken));
    QCOMPARE(m_service->user.getId(), 1234);
    QVERIFY(m_dao->token.toUtf8() == kDemoToken);
    // An accepted token is adopted by the DAO but not saved again, so the store still has no key.
    QVERIFY(!tokenKeyPresent()); // not saved again

    m_dao->getInfosPourEnvoi();
    // Later requests send the checked token as Authorization.
    QVERIFY(m_service->last("/getInfosPourEnvoi").header("Authorization") == kDemoToken);
    QCOMPARE(m_dao->tailleMaxFichier, 2048.0 * 1024);

    // A check whose reply renews the token: the new one is the session's, stored at once.
    m_service->fake.scriptReply(m_service->path("/checkToken"),
                                FakeReply::json({{"id_user", 1234}, {"token_user", "renewed"}}));
    // A token_user in the check reply replaces the DAO's token and is saved at once.
    m_dao->checkToken(QString::fromLatin1(kDemoToken));
    QVERIFY(m_dao->token == QLatin1String("renewed"));
    QVERIFY(storedToken() == QLatin1String("renewed"));
}

void DaoUserV2Test::checkedTokenRefused()
{
    // Unscripted, the fake service refuses this token, so the DAO keeps none and shows "Session
    // expirée".
    m_dao->checkToken(QStringLiteral("unknown-token"));
    QCOMPARE(m_service->user.getId(), 0);
    QVERIFY(m_dao->token.isEmpty());
    QCOMPARE(m_dao->getMessageErreur(), QStringLiteral("Session expirée"));

    // A reply with a user id 0 does not adopt the token either.
    m_service->fake.scriptReply(m_service->path("/checkToken"), FakeReply::json({{"id_user", 0}}));
    // A user id of 0 means not signed in, so even a JSON reply does not make the DAO adopt the
    // token.
    m_dao->checkToken(QStringLiteral("unknown-token"));
    QVERIFY(m_dao->token.isEmpty());
}

void DaoUserV2Test::storedTokenIsLoadedWhenEmpty()
{
    // The token is only in the store; the DAO's field stays empty until a request needs it.
    sauverToken(QString::fromLatin1(kDemoToken), m_dao->settings.get());
    QVERIFY(m_dao->token.isEmpty());

    m_dao->listMyFiles();
    // With the DAO's token empty, the request loads the stored one.
    QVERIFY(m_service->last("/listMyFiles").header("Authorization") == kDemoToken);
    QCOMPARE(m_dao->getListeFichiers().size(), 5);
}

void DaoUserV2Test::logoutAgainst500()
{
    m_dao->doLogin(kDemoEmail, kDemoPassword);
    m_service->fake.scriptReply(m_service->path("/logout"), FakeReply::html(500, "<html/>"));
    m_dao->logout();

    // After logout the key is still present but holds an empty value, even though the server
    // answered 500.
    QVERIFY(tokenKeyPresent());
    QVERIFY(storedToken().isEmpty());
    QVERIFY(m_dao->token.isEmpty());
    QVERIFY(m_service->user.getPassword().isEmpty());
}

void DaoUserV2Test::doLoginWire()
{
    // Holds '+', a space, '&', '=' and a non-ASCII letter, to check that each is percent-encoded.
    const QString password = QStringLiteral("a+b c&d=é");
    m_dao->doLogin(QStringLiteral("jo+tag@x.example"), password);

    const FakeRequest request = m_service->last("/doLogin");
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json, text/javascript "));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
    QVERIFY(!request.hasHeader("Authorization"));
    QVERIFY(request.rawQuery.isEmpty());
    // '+' becomes %2B and a space %20, the letter is sent as UTF-8 bytes, and '@' stays as is.
    QVERIFY(request.body
            == "email=jo%2Btag@x.example&password=a%2Bb%20c%26d%3D%C3%A9&idPlatform=1");
    QCOMPARE(request.form.size(), 3);
    QCOMPARE(request.form.at(0).first, QStringLiteral("email"));
    QCOMPARE(request.form.at(1).first, QStringLiteral("password"));
    QCOMPARE(request.form.at(2), qMakePair(QStringLiteral("idPlatform"), QStringLiteral("1")));
    QCOMPARE(request.formValue("email"), QStringLiteral("jo+tag@x.example"));
    QVERIFY(request.formValue("password") == password);
    // Refused by the service: the user stays signed out, with the service's words.
    QCOMPARE(m_service->user.getId(), 0);
    QCOMPARE(m_dao->getMessageErreur(), QStringLiteral("Adresse e-mail ou mot de passe inconnu"));
}

void DaoUserV2Test::checkTokenWire()
{
    const QString token = QStringLiteral("tok+en é");
    // The token goes out unchanged as UTF-8 in the header, with '+', a space and a non-ASCII
    // letter in it.
    m_dao->checkToken(token);

    const FakeRequest request = m_service->last("/checkToken");
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(request.header("Authorization") == token.toUtf8());
    // No form headers: the DAO sets no content type (the network layer adds
    // its form default to every POST that has none).
    QVERIFY(!request.hasHeader("X-Requested-With"));
    QVERIFY(!request.hasHeader("Accept"));
    QVERIFY(request.body.isEmpty());
    QVERIFY(request.rawQuery.isEmpty());
}

void DaoUserV2Test::guest()
{
    // An accepted guest sign-in sets the user's e-mail and adds one contact.
    QVERIFY(m_dao->doLoginInvite(QStringLiteral("invite@example.org")));
    QCOMPARE(m_service->user.getEmail(), QStringLiteral("invite@example.org"));
    const FakeRequest request = m_service->last("/doLoginInvite");
    QCOMPARE(request.body, QByteArray("email=invite@example.org&idPlatform=1"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));

    // A later reply without a contact is a refusal, even with one left from before.
    m_service->fake.scriptReply(m_service->path("/doLoginInvite"),
                                FakeReply::json({{"email_user", "invite@example.org"}}));
    // A reply without a contact is a refusal even though the first call's contact is still listed;
    // the list is not cleared.
    QVERIFY(!m_dao->doLoginInvite(QStringLiteral("invite@example.org")));
    QCOMPARE(m_dao->getListeContacts()->size(), 1);

    QVERIFY(m_dao->doLoginInvite(QStringLiteral("invite@example.org")));
    // Each accepted guest sign-in appends its contact: 1 becomes 2.
    QCOMPARE(m_dao->getListeContacts()->size(), 2);
    // A string that is not an e-mail address is refused locally with its own message.
    QVERIFY(!m_dao->doLoginInvite(QStringLiteral("no address")));
    QCOMPARE(m_dao->getMessageErreur(), QStringLiteral("Adresse e-mail invalide"));
}

void DaoUserV2Test::fullListsAreReplaced()
{
    const QString path = m_service->path("/listMyFiles");
    // Set directly so listMyFiles runs as a signed-in user without a sign-in request.
    m_service->user.setId(1234);
    m_dao->token = QString::fromLatin1(kDemoToken);
    m_dao->listMyFiles();
    QCOMPARE(ids(m_dao->getListeFichiers(), [](const MyFichier *f) { return f->getId(); }),
             QStringLiteral("101,102,103,91,92"));
    m_dao->childrenFolder(7);
    // childrenFolder fills listeFichiersDossier, which is kept apart from the full file list.
    QCOMPARE(m_dao->listeFichiersDossier.size(), 2);
    const MyFichier *current = m_dao->listeFichiersDossier.first();

    // Fields of the wrong type are ignored, and the full lists stay as they were.
    m_service->fake.scriptReply(path,
                                FakeReply::json({{"tab_fichiers", 5}, {"tab_dossiers", "x"}}));
    m_dao->listMyFiles();
    QCOMPARE(m_dao->getListeFichiers().size(), 5);
    QCOMPARE(m_dao->getListeDossiers().size(), 7);

    // Empty arrays do replace the lists, leaving them empty.
    m_service->fake.scriptReply(
        path, FakeReply::json({{"tab_fichiers", QJsonArray()}, {"tab_dossiers", QJsonArray()}}));
    m_dao->listMyFiles();
    QVERIFY(m_dao->getListeFichiers().isEmpty());
    QVERIFY(m_dao->getListeDossiers().isEmpty());
    // The current folder's records are not the full lists': still valid.
    QCOMPARE(current->getId(), 102);
}

// Registers the class with the shared runner. The moc include is needed because Q_OBJECT is
// declared in this .cpp file.
PARVOX_TEST_CLASS(DaoUserV2Test)
#include "tst_daouserv2.moc"
