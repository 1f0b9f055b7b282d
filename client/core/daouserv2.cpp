/*
 * Signs the user in and fetches account data by posting form requests to the service and reading
 * each JSON reply with one parser. Every request goes through posterEtAttendre, which routes the
 * reply to OnResponseUser. OnResponseUser drops HTML or refused-credential pages and records an
 * "error" message; otherwise it hands each known key to the handler that lecteursCles pairs with
 * it. The handlers write into the DAO's state: token, user, client, contact list, folder and file
 * lists, and option values. doLoginInvite and checkToken read that state once the post has
 * returned, and m_idUtilisateurRecu carries the result of the id handlers from the parser back to
 * checkToken.
 */
#include "daouserv2.h"

#include "constapi.h"
#include "jsonread.h"
#include "myclient.h"
#include "mycontact.h"
#include "mydossier.h"
#include "myfichier.h"
#include "myuser.h"
#include "recordreaders.h"
#include "tokenstore.h"

#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace {

// Sent as idPlatform with both sign-in forms.
const QString kIdPlatform = QStringLiteral("1");
// Pages of the service that mean "not signed in", whatever else they hold.
const QString kMarqueurPageHtml = QStringLiteral("<!DOCTYPE html PUBLIC");
const QString kMarqueurIdentifiants = QStringLiteral("Identifiants de connexion incorrects");

} // namespace

DaoUserV2::DaoUserV2(MyUser *user, MyClient *client, QNetworkAccessManager *manager)
    : DaoUser(user, client, manager)
{
}

void DaoUserV2::posterEtAttendre(const QNetworkRequest &request, const QByteArray &body)
{
    // The reply is dispatched through DaoUser::OnResponseUser, but the slot is virtual, so the
    // override in this class runs.
    noteResult(ServiceRequest::send(manager, ServiceRequest::Method::Post, request, body,
                                    replyTo(&DaoUser::OnResponseUser, true)));
}

MyUser *DaoUserV2::doLogin(const QString &email, const QString &password)
{
    // The email and password are stored on the user before the post, so they stay there even when
    // the reply is refused.
    user->setEmail(email);
    user->setPassword(password);
    const ServiceRequest request = ServiceRequest(URL_DO_LOGIN)
                                       .withFormHeaders()
                                       .withFormBody({{QStringLiteral("email"), email},
                                                      {QStringLiteral("password"), password},
                                                      {QStringLiteral("idPlatform"), kIdPlatform}});
    // The returned pointer is the DAO's own user, filled in place by the reply's keys.
    posterEtAttendre(request.networkRequest(), request.body());
    return user;
}

bool DaoUserV2::doLoginInvite(const QString &email)
{
    user->setEmail(email);
    const ServiceRequest request = ServiceRequest(URL_DO_LOGIN_INVITE)
                                       .withFormHeaders()
                                       .withFormBody({{QStringLiteral("email"), email},
                                                      {QStringLiteral("idPlatform"), kIdPlatform}});
    // Counted before the post because the id_contact handler appends one contact per reply. With 3
    // contacts before and a reply holding id_contact, the list holds 4 and the call returns true.
    // An error reply or a refused page adds none, so the call returns false.
    const int avant = listeContacts->size();
    posterEtAttendre(request.networkRequest(), request.body());
    // A contact left by an earlier reply says nothing about this one.
    return listeContacts->size() > avant;
}

void DaoUserV2::checkToken(const QString &tokenAVerifier)
{
    const ServiceRequest request = ServiceRequest(URL_CHECK_TOKEN).withToken(tokenAVerifier);
    // Reset here as well as in the parser, so a post whose reply never reaches the parser cannot
    // leave a true from an earlier request.
    m_idUtilisateurRecu = false;
    // When the reply itself holds token_user, its handler sets token first, so the test below
    // keeps the reply's token rather than the checked one.
    posterEtAttendre(request.networkRequest(), request.body());
    // The checked token is the session's from now on: the requests that
    // follow must carry it. It is already the stored one.
    if (m_idUtilisateurRecu && user->getId() != 0 && token.isEmpty())
        token = tokenAVerifier;
}

MyUser *DaoUserV2::getInfosPourEnvoi()
{
    posterAvecJeton(URL_GET_INFOS_POUR_ENVOI);
    return user;
}

void DaoUserV2::listMyFiles()
{
    // The folder and file lists change only when the reply holds tab_dossiers or tab_fichiers as
    // an array; otherwise they keep their old content.
    posterAvecJeton(URL_LIST_MY_FILES);
}

void DaoUserV2::posterAvecJeton(const QString &url)
{
    // With no token held yet, chargerToken fills it from the settings before the request is built.
    if (token.isEmpty())
        chargerToken(token, settings.get());
    const ServiceRequest request = ServiceRequest(url).withToken(token);
    posterEtAttendre(request.networkRequest(), request.body());
}

// A function-local static, built on the first call and shared by every instance; each handler
// receives the DAO by reference. The parser's find_if takes the first entry whose spellings hold
// the key, so each key reaches at most one handler.
const QVector<DaoUserV2::LecteurCle> &DaoUserV2::lecteursCles()
{
    // Each key appears once; the reply's sorted keys, not this order, decide what runs first.
    static const QVector<LecteurCle> lecteurs = {
        {{"token_user"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.token = jsonText(o, cle);
             // Saved at once, so a later posterAvecJeton that starts with an empty token can load
             // this one from the settings.
             sauverToken(dao.token, dao.settings.get());
         }},
        {{"id_user"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.user->setId(jsonTruncated(o, cle));
             // The flag is true only for a non-zero id; a reply with id_user 0 leaves it false.
             dao.m_idUtilisateurRecu = dao.user->getId() != 0;
         }},
        {{"email_user"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.user->setEmail(jsonText(o, cle));
         }},
        {{"id_client"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             const int idClient = jsonTruncated(o, cle);
             dao.user->setIdClient(idClient);
             // The same id is stored on both the user and the client record.
             dao.client->setId(idClient);
         }},
        {{"token_otp"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.tokenOtp = jsonText(o, cle);
         }},
        {{"envoi_sms"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.envoiSms = jsonText(o, cle);
         }},
        {{"envoi_email"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.envoiEmail = jsonText(o, cle);
         }},
        {{"trusted"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.trusted = jsonInteger(o, cle);
         }},
        {{"lib_offre"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.libOffre = jsonText(o, cle);
         }},
        {{"user_json"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.lireUtilisateur(jsonObject(o, cle));
             // "user_json" sorts after "id_user", so the id read from the user object overrides
             // the plain key. The flag is then recomputed from whatever id the user holds
             // afterwards.
             dao.m_idUtilisateurRecu = dao.user->getId() != 0;
         }},
        {{"nbDaysExpiration", "duree_vie_fichier"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.user->setDureeVieFichier(jsonInteger(o, cle));
         }},
        {{"valeurs", "duree_vie_envoi"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             // Both spellings go to the same setter: "duree_vie_envoi" sorts first and "valeurs"
             // then overwrites it. For example, duree_vie_envoi 7 and valeurs 14 leave 14.
             dao.user->setDureeVieEnvoi(jsonInteger(o, cle));
         }},
        {{"taille_max_fichier_Mo"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             // The value is read in Mo and multiplied by 1024, so 2.5 gives 2560.
             dao.tailleMaxFichier = jsonReal(o, cle) * 1024;
         }},
        {{"tabOption", "tab_options"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.lireOptionsEnvoi(jsonObject(o, cle));
         }},
        {{"tab_dossiers"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &) {
             // The key is ignored here because lireDossiers looks up "tab_dossiers" in the whole
             // object itself; the same holds for the files handler below.
             dao.lireDossiers(o);
         }},
        {{"tab_fichiers"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &) {
             dao.lireFichiers(o);
         }},
        {{"id_contact"},
         [](DaoUserV2 &dao, const QJsonObject &o, const QString &cle) {
             auto contact = std::make_unique<MyContact>();
             contact->setId(jsonTruncated(o, cle));
             // release hands the pointer to listeContacts. The unique_ptr only covers the time
             // between creation and append.
             dao.listeContacts->append(contact.release());
         }},
    };
    return lecteurs;
}

void DaoUserV2::OnResponseUser()
{
    // Cleared for every reply, so only an id from this reply can set it.
    m_idUtilisateurRecu = false;
    const QByteArray &body = m_reply.body;
    const int nul = body.indexOf('\0');
    // The text is cut at the first NUL byte for the marker search only: a body "abc\0def" is
    // searched as "abc". The JSON parse below still gets the full body.
    const QString texte = QString::fromUtf8(nul < 0 ? body : body.left(nul));
    // A marker anywhere in the text drops the reply before any key is read, so the token, id and
    // lists stay as they were.
    if (texte.contains(kMarqueurPageHtml) || texte.contains(kMarqueurIdentifiants))
        return;

    const QJsonObject object = parseServiceObject(body);
    if (object.contains(QStringLiteral("error"))) {
        messageErreur
            = jsonText(jsonObject(object, QStringLiteral("error")), QStringLiteral("message"));
        // When "error" is present, no other key of the same reply is read, not even a token or an
        // id.
        return;
    }

    // keys() is sorted: of two spellings of a value, the later key wins.
    const QVector<LecteurCle> &lecteurs = lecteursCles();
    // Each key is matched by a linear search over the table; keys without a handler are skipped.
    const QStringList cles = object.keys();
    for (const QString &cle : cles) {
        const auto lecteur
            = std::find_if(lecteurs.cbegin(), lecteurs.cend(),
                           [&](const LecteurCle &l) { return l.cles.contains(cle); });
        if (lecteur != lecteurs.cend())
            lecteur->lire(*this, object, cle);
    }
}

void DaoUserV2::lireOptionsEnvoi(const QJsonObject &options)
{
    lireOptions(options);
    // This runs after lireOptions, so a true flag leaves the two forced values true whatever
    // lireOptions set. A false flag, or a missing key, leaves them untouched.
    if (options.contains(QStringLiteral("cryptageForceTousEnvois"))) {
        cryptageForceTousEnvois = jsonFlag(options, QStringLiteral("cryptageForceTousEnvois"));
        if (cryptageForceTousEnvois) {
            protegerEnvoiPassword = true;
            crypterNouveauxFichiers = true;
        }
    }
}

void DaoUserV2::lireDossiers(const QJsonObject &object)
{
    // When the key is missing or is not an array, the current folder list is kept as it is.
    if (!jsonIsArray(object, QStringLiteral("tab_dossiers")))
        return;
    QList<MyDossier *> dossiers;
    for (const QJsonObject &d : jsonObjects(object, QStringLiteral("tab_dossiers")))
        dossiers.append(lireDossier(d, QStringLiteral("dateAjout")));
    // The whole list is replaced by the folders of this reply, in the reply's order.
    RecordList::replace(listeDossiers, dossiers);
}

void DaoUserV2::lireFichiers(const QJsonObject &object)
{
    if (!jsonIsArray(object, QStringLiteral("tab_fichiers")))
        return;
    QList<MyFichier *> fichiers;
    for (const QJsonObject &f : jsonObjects(object, QStringLiteral("tab_fichiers")))
        fichiers.append(RecordReaders::lireFichierListe(f).release());
    RecordList::replace(listeFichiers, fichiers);
}
