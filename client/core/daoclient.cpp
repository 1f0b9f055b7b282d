#include "daoclient.h"

#include "constapi.h"
#include "jsonread.h"
#include "myclient.h"
#include "servicerequest.h"

DaoClient::DaoClient(QNetworkAccessManager *manager)
    : monClient(std::make_unique<MyClient>())
    , manager(manager)
{
}

DaoClient::~DaoClient() = default;

void DaoClient::setMonClient(MyClient *value)
{
    if (monClient.get() != value)
        monClient.reset(value);
}

MyClient *DaoClient::getClient(int idUser)
{
    ServiceRequest request(URL_GET_CLIENT);
    request.withQuery({{QStringLiteral("idUser"), QString::number(idUser)}});
    // The reply holds the account's secrets: ask for it with the session only.
    if (!m_token.isEmpty())
        request.withToken(m_token);
    const ServiceReply result = request.get(manager, [this](const ServiceReply &reply) {
        m_reply = reply;
        reponse = reply.reply;
        getClientResponse();
        reponse = nullptr;
        m_reply = ServiceReply();
    });
    m_lastNetworkFailure = result.networkFailure();
    return monClient.get();
}

void DaoClient::getClientResponse()
{
    const QJsonObject o = m_reply.object();
    if (o.isEmpty() || !monClient)
        return;

    MyClient *c = monClient.get();
    c->setId(jsonInteger(o, QStringLiteral("id")));
    c->setIdTyp(jsonInteger(o, QStringLiteral("id_typ")));
    c->setIdCategorie(jsonInteger(o, QStringLiteral("id_categorie")));
    c->setAutorisationPrelevement(jsonText(o, QStringLiteral("autorisation_prelevement")));
    c->setSociete(jsonText(o, QStringLiteral("societe")));
    c->setTitre(jsonText(o, QStringLiteral("titre")));
    c->setNom(jsonText(o, QStringLiteral("nom")));
    c->setPrenom(jsonText(o, QStringLiteral("prenom")));
    c->setEmail(jsonText(o, QStringLiteral("email")));
    c->setEmail2(jsonText(o, QStringLiteral("email2")));
    c->setAdresse(jsonText(o, QStringLiteral("adresse")));
    c->setAdresseBis(jsonText(o, QStringLiteral("adressebis")));
    c->setCp(jsonText(o, QStringLiteral("cp")));
    c->setVille(jsonText(o, QStringLiteral("ville")));
    c->setIdPays(jsonText(o, QStringLiteral("id_pays")));
    c->setTelephone(jsonText(o, QStringLiteral("telephone")));
    c->setTelephone2(jsonText(o, QStringLiteral("telephone2")));
    c->setFax(jsonText(o, QStringLiteral("fax")));
    c->setMobile(jsonText(o, QStringLiteral("mobile")));
    c->setIdSource(jsonInteger(o, QStringLiteral("id_source")));
    c->setSiret(jsonText(o, QStringLiteral("siret")));
    c->setApe(jsonText(o, QStringLiteral("ape")));
    c->setTva(jsonText(o, QStringLiteral("tva")));
    c->setAPaye(jsonInteger(o, QStringLiteral("a_paye")));
    c->setEmailingKorbu(jsonText(o, QStringLiteral("emailing_korbu")));
    c->setEmailingPartenaire(jsonText(o, QStringLiteral("emailing_partenaire")));
    c->setPassword(jsonText(o, QStringLiteral("password")));
    c->setIdFai(jsonInteger(o, QStringLiteral("id_fai")));
    c->setIdConnexion(jsonInteger(o, QStringLiteral("id_connexion")));
    c->setDateInscription(jsonInteger(o, QStringLiteral("date_inscription")));
    c->setActif(jsonText(o, QStringLiteral("actif")));
    c->setBloque(jsonText(o, QStringLiteral("bloque")));
    c->setSolde(jsonShortReal(o, QStringLiteral("solde")));
    c->setIdParrain(jsonInteger(o, QStringLiteral("id_parrain")));
    c->setIdDevise(jsonInteger(o, QStringLiteral("id_devise")));
    c->setIdAffiliation(jsonText(o, QStringLiteral("id_affiliation")));
    c->setIdCommercial(jsonText(o, QStringLiteral("id_commercial")));
    c->setEmailingMailSec(jsonText(o, QStringLiteral("emailing_mail_sec")));
    c->setScoring(jsonShortReal(o, QStringLiteral("scoring")));
    c->setDelaiAffichage(jsonInteger(o, QStringLiteral("delai_affichage")));
    c->setPrelevementAnnuel(jsonText(o, QStringLiteral("prelevement_annuel")));
    c->setOrigine(jsonText(o, QStringLiteral("origine")));
    c->setIdNas(jsonInteger(o, QStringLiteral("id_nas")));
    c->setIdOffre(jsonInteger(o, QStringLiteral("id_offre")));
    c->setCleApi(jsonText(o, QStringLiteral("cle_api")));
    c->setLoginApi(jsonText(o, QStringLiteral("login_api")));
    c->setPasswordApi(jsonText(o, QStringLiteral("password_api")));
    c->setIdDeclination(jsonInteger(o, QStringLiteral("id_declination")));
    c->setDemo(jsonInteger(o, QStringLiteral("demo")));
}
