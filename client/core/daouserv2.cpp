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

#include <memory>

namespace {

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
    noteResult(ServiceRequest::send(manager, ServiceRequest::Method::Post, request, body,
                                    replyTo(&DaoUser::OnResponseUser, true)));
}

MyUser *DaoUserV2::doLogin(const QString &email, const QString &password)
{
    user->setEmail(email);
    user->setPassword(password);
    const ServiceRequest request = ServiceRequest(URL_DO_LOGIN)
                                       .withFormHeaders()
                                       .withFormBody({{QStringLiteral("email"), email},
                                                      {QStringLiteral("password"), password},
                                                      {QStringLiteral("idPlatform"), kIdPlatform}});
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
    const int avant = listeContacts->size();
    posterEtAttendre(request.networkRequest(), request.body());
    // A contact left by an earlier reply says nothing about this one.
    return listeContacts->size() > avant;
}

void DaoUserV2::checkToken(const QString &tokenAVerifier)
{
    const ServiceRequest request = ServiceRequest(URL_CHECK_TOKEN).withToken(tokenAVerifier);
    m_idUtilisateurRecu = false;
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
    posterAvecJeton(URL_LIST_MY_FILES);
}

void DaoUserV2::posterAvecJeton(const QString &url)
{
    if (token.isEmpty())
        chargerToken(token, settings.get());
    const ServiceRequest request = ServiceRequest(url).withToken(token);
    posterEtAttendre(request.networkRequest(), request.body());
}

void DaoUserV2::OnResponseUser()
{
    m_idUtilisateurRecu = false;
    const QByteArray &body = m_reply.body;
    const int nul = body.indexOf('\0');
    const QString texte = QString::fromUtf8(nul < 0 ? body : body.left(nul));
    if (texte.contains(kMarqueurPageHtml) || texte.contains(kMarqueurIdentifiants))
        return;

    const QJsonObject object = parseServiceObject(body);
    if (object.contains(QStringLiteral("error"))) {
        messageErreur
            = jsonText(jsonObject(object, QStringLiteral("error")), QStringLiteral("message"));
        return;
    }

    // keys() is sorted: of two spellings of a value, the later key wins.
    const QStringList cles = object.keys();
    for (const QString &cle : cles) {
        if (cle == QLatin1String("token_user")) {
            token = jsonText(object, cle);
            sauverToken(token, settings.get());
        } else if (cle == QLatin1String("id_user")) {
            user->setId(jsonTruncated(object, cle));
            m_idUtilisateurRecu = user->getId() != 0;
        } else if (cle == QLatin1String("email_user")) {
            user->setEmail(jsonText(object, cle));
        } else if (cle == QLatin1String("id_client")) {
            const int idClient = jsonTruncated(object, cle);
            user->setIdClient(idClient);
            client->setId(idClient);
        } else if (cle == QLatin1String("token_otp")) {
            tokenOtp = jsonText(object, cle);
        } else if (cle == QLatin1String("envoi_sms")) {
            envoiSms = jsonText(object, cle);
        } else if (cle == QLatin1String("envoi_email")) {
            envoiEmail = jsonText(object, cle);
        } else if (cle == QLatin1String("trusted")) {
            trusted = jsonInteger(object, cle);
        } else if (cle == QLatin1String("lib_offre")) {
            libOffre = jsonText(object, cle);
        } else if (cle == QLatin1String("user_json")) {
            lireUtilisateur(jsonObject(object, cle));
            m_idUtilisateurRecu = user->getId() != 0;
        } else if (cle == QLatin1String("nbDaysExpiration")
                   || cle == QLatin1String("duree_vie_fichier")) {
            user->setDureeVieFichier(jsonInteger(object, cle));
        } else if (cle == QLatin1String("valeurs") || cle == QLatin1String("duree_vie_envoi")) {
            user->setDureeVieEnvoi(jsonInteger(object, cle));
        } else if (cle == QLatin1String("taille_max_fichier_Mo")) {
            tailleMaxFichier = jsonReal(object, cle) * 1024;
        } else if (cle == QLatin1String("tabOption") || cle == QLatin1String("tab_options")) {
            lireOptionsEnvoi(jsonObject(object, cle));
        } else if (cle == QLatin1String("tab_dossiers")) {
            lireDossiers(object);
        } else if (cle == QLatin1String("tab_fichiers")) {
            lireFichiers(object);
        } else if (cle == QLatin1String("id_contact")) {
            auto contact = std::make_unique<MyContact>();
            contact->setId(jsonTruncated(object, cle));
            listeContacts->append(contact.release());
        }
    }
}

void DaoUserV2::lireOptionsEnvoi(const QJsonObject &options)
{
    lireOptions(options);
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
    if (!jsonIsArray(object, QStringLiteral("tab_dossiers")))
        return;
    QList<MyDossier *> dossiers;
    for (const QJsonObject &d : jsonObjects(object, QStringLiteral("tab_dossiers")))
        dossiers.append(lireDossier(d, QStringLiteral("dateAjout")));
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
