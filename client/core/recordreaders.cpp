/*
 * Turns the JSON objects of service replies into records, one function per reply shape, each
 * reading fixed keys through the jsonread helpers and passing each value to one setter. Readers of
 * borrowed records (user, client, offer, edited contact) write into the reference given; the
 * others build a record with make_unique and return it for the caller to release into a list it
 * owns. Some readers build on others: lireFichierEspace extends lireFichierEnvoye, and lireEnvoi
 * reads its files with lireFichierEnvoye. lireContact takes the country records already read, so a
 * contact gets its calling code only when countries were loaded first.
 */
#include "recordreaders.h"

#include "jsonread.h"
#include "myclient.h"
#include "mycontact.h"
#include "mydossier.h"
#include "myenvoi.h"
#include "myfichier.h"
#include "mygroupe.h"
#include "myoffre.h"
#include "mypays.h"
#include "myuser.h"

namespace RecordReaders {

// Whatever keys u holds, all sixteen setters run, so each field is overwritten and nothing from
// before is kept. The ids (id, idClient) go through jsonTruncated, flags and codes through
// jsonInteger, and text through jsonText.
void lireUtilisateur(MyUser &user, const QJsonObject &u)
{
    user.setId(jsonTruncated(u, QStringLiteral("id")));
    user.setIdClient(jsonTruncated(u, QStringLiteral("idClient")));
    user.setDel(jsonInteger(u, QStringLiteral("del")));
    user.setNom(jsonText(u, QStringLiteral("nom")));
    user.setPrenom(jsonText(u, QStringLiteral("prenom")));
    user.setEmail(jsonText(u, QStringLiteral("email")));
    user.setIndicatif(jsonInteger(u, QStringLiteral("indicatif")));
    user.setMobile(jsonText(u, QStringLiteral("mobile")));
    user.setTitre(jsonText(u, QStringLiteral("titre")));
    user.setExterne(jsonInteger(u, QStringLiteral("externe")));
    // Key spellings mix snake case and camel case as the reply names them; each must match the
    // service's key exactly.
    user.setIdCreator(jsonInteger(u, QStringLiteral("id_creator")));
    user.setIdRole(jsonInteger(u, QStringLiteral("id_role")));
    user.setHash(jsonText(u, QStringLiteral("hash")));
    user.setTelephone(jsonText(u, QStringLiteral("telephone")));
    user.setSignupToken(jsonText(u, QStringLiteral("signupToken")));
    user.setIdLang(jsonInteger(u, QStringLiteral("idLang")));
}

// Writes forty-nine fields, every one on each call. Unlike lireClientConnexion, the id is read
// with jsonInteger rather than jsonTruncated.
void lireClient(MyClient &c, const QJsonObject &o)
{
    c.setId(jsonInteger(o, QStringLiteral("id")));
    c.setIdTyp(jsonInteger(o, QStringLiteral("id_typ")));
    c.setIdCategorie(jsonInteger(o, QStringLiteral("id_categorie")));
    c.setAutorisationPrelevement(jsonText(o, QStringLiteral("autorisation_prelevement")));
    c.setSociete(jsonText(o, QStringLiteral("societe")));
    c.setTitre(jsonText(o, QStringLiteral("titre")));
    c.setNom(jsonText(o, QStringLiteral("nom")));
    c.setPrenom(jsonText(o, QStringLiteral("prenom")));
    c.setEmail(jsonText(o, QStringLiteral("email")));
    c.setEmail2(jsonText(o, QStringLiteral("email2")));
    c.setAdresse(jsonText(o, QStringLiteral("adresse")));
    c.setAdresseBis(jsonText(o, QStringLiteral("adressebis")));
    c.setCp(jsonText(o, QStringLiteral("cp")));
    c.setVille(jsonText(o, QStringLiteral("ville")));
    // The country id is kept as text, like a contact's id_pays and a country's id as lirePays
    // reads them.
    c.setIdPays(jsonText(o, QStringLiteral("id_pays")));
    c.setTelephone(jsonText(o, QStringLiteral("telephone")));
    c.setTelephone2(jsonText(o, QStringLiteral("telephone2")));
    c.setFax(jsonText(o, QStringLiteral("fax")));
    c.setMobile(jsonText(o, QStringLiteral("mobile")));
    c.setIdSource(jsonInteger(o, QStringLiteral("id_source")));
    c.setSiret(jsonText(o, QStringLiteral("siret")));
    c.setApe(jsonText(o, QStringLiteral("ape")));
    c.setTva(jsonText(o, QStringLiteral("tva")));
    c.setAPaye(jsonInteger(o, QStringLiteral("a_paye")));
    c.setEmailingKorbu(jsonText(o, QStringLiteral("emailing_korbu")));
    c.setEmailingPartenaire(jsonText(o, QStringLiteral("emailing_partenaire")));
    c.setPassword(jsonText(o, QStringLiteral("password")));
    c.setIdFai(jsonInteger(o, QStringLiteral("id_fai")));
    c.setIdConnexion(jsonInteger(o, QStringLiteral("id_connexion")));
    c.setDateInscription(jsonInteger(o, QStringLiteral("date_inscription")));
    c.setActif(jsonText(o, QStringLiteral("actif")));
    c.setBloque(jsonText(o, QStringLiteral("bloque")));
    // Balance and scoring go through jsonShortReal, while the offer's monthly price and file sizes
    // use jsonReal.
    c.setSolde(jsonShortReal(o, QStringLiteral("solde")));
    c.setIdParrain(jsonInteger(o, QStringLiteral("id_parrain")));
    c.setIdDevise(jsonInteger(o, QStringLiteral("id_devise")));
    c.setIdAffiliation(jsonText(o, QStringLiteral("id_affiliation")));
    c.setIdCommercial(jsonText(o, QStringLiteral("id_commercial")));
    c.setEmailingMailSec(jsonText(o, QStringLiteral("emailing_mail_sec")));
    c.setScoring(jsonShortReal(o, QStringLiteral("scoring")));
    c.setDelaiAffichage(jsonInteger(o, QStringLiteral("delai_affichage")));
    c.setPrelevementAnnuel(jsonText(o, QStringLiteral("prelevement_annuel")));
    c.setOrigine(jsonText(o, QStringLiteral("origine")));
    c.setIdNas(jsonInteger(o, QStringLiteral("id_nas")));
    c.setIdOffre(jsonInteger(o, QStringLiteral("id_offre")));
    c.setCleApi(jsonText(o, QStringLiteral("cle_api")));
    c.setLoginApi(jsonText(o, QStringLiteral("login_api")));
    c.setPasswordApi(jsonText(o, QStringLiteral("password_api")));
    c.setIdDeclination(jsonInteger(o, QStringLiteral("id_declination")));
    c.setDemo(jsonInteger(o, QStringLiteral("demo")));
}

// Writes only these ten fields; every other field of client keeps what it held before, so running
// this after lireClient leaves the account details in place.
void lireClientConnexion(MyClient &client, const QJsonObject &clientJson)
{
    client.setId(jsonTruncated(clientJson, QStringLiteral("id")));
    client.setIdTyp(jsonInteger(clientJson, QStringLiteral("id_typ")));
    client.setIdCategorie(jsonInteger(clientJson, QStringLiteral("id_categorie")));
    client.setIdNas(jsonInteger(clientJson, QStringLiteral("id_nas")));
    client.setIdOffre(jsonInteger(clientJson, QStringLiteral("id_offre")));
    client.setCleApi(jsonText(clientJson, QStringLiteral("cle_api")));
    client.setLoginApi(jsonText(clientJson, QStringLiteral("login_api")));
    client.setPasswordApi(jsonText(clientJson, QStringLiteral("password_api")));
    client.setIdDeclination(jsonInteger(clientJson, QStringLiteral("id_declination")));
    client.setDemo(jsonInteger(clientJson, QStringLiteral("demo")));
}

// Five fields; the monthly price is read with jsonReal.
void lireOffre(MyOffre &offre, const QJsonObject &offreJson)
{
    offre.setId(jsonTruncated(offreJson, QStringLiteral("id")));
    offre.setPrixParMois(jsonReal(offreJson, QStringLiteral("prixParMois")));
    offre.setIdTypeOffre(jsonInteger(offreJson, QStringLiteral("idTypeOffre")));
    offre.setDefaultNas(jsonInteger(offreJson, QStringLiteral("defaultNas")));
    offre.setStatus(jsonInteger(offreJson, QStringLiteral("status")));
}

// Only the date's key varies with the caller (cleDate); the other keys are fixed. The returned
// record is new and unowned until the caller releases it into a list.
std::unique_ptr<MyDossier> lireDossier(const QJsonObject &element, const QString &cleDate)
{
    auto dossier = std::make_unique<MyDossier>();
    dossier->setIdDossier(jsonTruncated(element, QStringLiteral("id")));
    dossier->setIdUser(jsonTruncated(element, QStringLiteral("idUser")));
    dossier->setNom(jsonText(element, QStringLiteral("nom")));
    dossier->setDossierParent(jsonTruncated(element, QStringLiteral("dossierParent")));
    dossier->setDateAjout(jsonDate(element, cleDate));
    return dossier;
}

// Shared by lireEnvoi, which passes "idFichier", and lireFichierEspace, which passes "id". The
// folder id, encryption flag and storage id are left unset here.
std::unique_ptr<MyFichier> lireFichierEnvoye(const QJsonObject &element, const QString &cleId)
{
    auto fichier = std::make_unique<MyFichier>();
    fichier->setId(jsonTruncated(element, cleId));
    fichier->setNom(jsonText(element, QStringLiteral("nomSymbolique")));
    fichier->setTaille(jsonReal(element, QStringLiteral("taille")));
    fichier->setStatut(jsonInteger(element, QStringLiteral("statut")));
    fichier->setDateUpload(jsonDate(element, QStringLiteral("dateUpload")));
    fichier->setDateExpiration(jsonDate(element, QStringLiteral("dateExpiration")));
    fichier->setNbTelechargement(jsonInteger(element, QStringLiteral("nbTelechargement")));
    return fichier;
}

std::unique_ptr<MyFichier> lireFichierEspace(const QJsonObject &element)
{
    // Starts from the sent-file reading with its id under "id", then adds the three fields
    // lireFichierEnvoye leaves unset.
    std::unique_ptr<MyFichier> fichier = lireFichierEnvoye(element, QStringLiteral("id"));
    fichier->setIdDossier(jsonTruncated(element, QStringLiteral("idDossier")));
    // The encryption flag is under "cryptage" here and in lireFichierDossier, but under "crypted"
    // in lireFichierListe.
    fichier->setCrypted(jsonInteger(element, QStringLiteral("cryptage")));
    fichier->setIdNas(jsonInteger(element, QStringLiteral("idNas")));
    return fichier;
}

// Same fields as lireFichierEspace but under other keys: the name from "nom_symbolique_ext", the
// dates from "date" and "expiration"; the download count is not read.
std::unique_ptr<MyFichier> lireFichierDossier(const QJsonObject &element)
{
    auto fichier = std::make_unique<MyFichier>();
    fichier->setId(jsonTruncated(element, QStringLiteral("id")));
    fichier->setNom(jsonText(element, QStringLiteral("nom_symbolique_ext")));
    fichier->setTaille(jsonReal(element, QStringLiteral("taille")));
    fichier->setStatut(jsonInteger(element, QStringLiteral("statut")));
    fichier->setDateUpload(jsonDate(element, QStringLiteral("date")));
    fichier->setDateExpiration(jsonDate(element, QStringLiteral("expiration")));
    fichier->setIdDossier(jsonTruncated(element, QStringLiteral("idDossier")));
    fichier->setCrypted(jsonInteger(element, QStringLiteral("cryptage")));
    fichier->setIdNas(jsonInteger(element, QStringLiteral("idNas")));
    return fichier;
}

// The only reader here that sets nomInterne and checksum; the size comes from "tailleKo".
std::unique_ptr<MyFichier> lireFichierListe(const QJsonObject &element)
{
    auto fichier = std::make_unique<MyFichier>();
    fichier->setId(jsonTruncated(element, QStringLiteral("id")));
    fichier->setNomInterne(jsonText(element, QStringLiteral("nom_interne")));
    fichier->setNom(jsonText(element, QStringLiteral("nom")));
    fichier->setTaille(jsonReal(element, QStringLiteral("tailleKo")));
    fichier->setDateUpload(jsonDate(element, QStringLiteral("dateUpload")));
    fichier->setDateExpiration(jsonDate(element, QStringLiteral("dateExpiration")));
    fichier->setNbTelechargement(jsonInteger(element, QStringLiteral("nbTelechargement")));
    fichier->setIdDossier(jsonTruncated(element, QStringLiteral("idDossier")));
    fichier->setCrypted(jsonInteger(element, QStringLiteral("crypted")));
    fichier->setChecksum(jsonText(element, QStringLiteral("checksum")));
    // The state is forced to 1 instead of read, so any "statut" key in the object is ignored.
    fichier->setStatut(1);
    return fichier;
}

// Each call scans the whole fichiersParEnvoi list, so reading n sendings against m files costs n
// times m comparisons.
std::unique_ptr<MyEnvoi> lireEnvoi(const QJsonObject &e, const QList<QJsonObject> &fichiersParEnvoi)
{
    auto envoi = std::make_unique<MyEnvoi>();
    envoi->setIdEnvoi(jsonTruncated(e, QStringLiteral("id")));
    envoi->setIdUser(jsonTruncated(e, QStringLiteral("id_user")));
    envoi->setHash(jsonText(e, QStringLiteral("hash")));
    envoi->setDate(jsonDate(e, QStringLiteral("date")));
    envoi->setStatut(jsonInteger(e, QStringLiteral("statut")));
    envoi->setDateExpiration(jsonDate(e, QStringLiteral("expired_at")));
    envoi->setSujet(jsonText(e, QStringLiteral("sujet")));
    envoi->setMessage(jsonText(e, QStringLiteral("message")));
    // Recipients arrive as one text under "mailContact", split into the list by splitRecipients.
    envoi->setListeDestinataires(splitRecipients(jsonText(e, QStringLiteral("mailContact"))));
    for (const QJsonObject &f : fichiersParEnvoi) {
        // Both ids pass through jsonTruncated, so they are compared in the same form. Example: for
        // sending 7 and files whose idEnvoi is 7, 8, 7, the first and third are appended in that
        // order and the second is skipped.
        if (jsonTruncated(f, QStringLiteral("idEnvoi")) != envoi->getIdEnvoi())
            continue;
        // release() hands each new file to the sending's list, whose owner then deletes it under
        // the RecordList rule.
        envoi->getListeFichiers()->append(
            lireFichierEnvoye(f, QStringLiteral("idFichier")).release());
    }
    return envoi;
}

MyTelechargement lireTelechargement(const QJsonObject &t)
{
    // Built by value; the constructor takes id, sending id, file id, contact id and date in that
    // order, so the arguments must stay in that order.
    return MyTelechargement(jsonTruncated(t, QStringLiteral("id")),
                            jsonTruncated(t, QStringLiteral("id_envoi")),
                            jsonTruncated(t, QStringLiteral("id_fichier")),
                            jsonTruncated(t, QStringLiteral("id_contact")),
                            jsonDate(t, QStringLiteral("date_telechargement")));
}

MyEvenement lireEvenement(const QJsonObject &e)
{
    // Argument order is id, sending id, contact id, event name, e-mail, creation date, reason.
    return MyEvenement(
        jsonTruncated(e, QStringLiteral("id")), jsonTruncated(e, QStringLiteral("id_envoi")),
        jsonTruncated(e, QStringLiteral("id_contact")), jsonText(e, QStringLiteral("event")),
        jsonText(e, QStringLiteral("email")), jsonDate(e, QStringLiteral("created_at")),
        jsonText(e, QStringLiteral("reason")));
}

std::unique_ptr<MyPays> lirePays(const QJsonObject &element)
{
    auto pays = std::make_unique<MyPays>();
    // The id is text, compared as text by lireContact against each contact's id_pays.
    pays->setId(jsonText(element, QStringLiteral("id")));
    pays->setLibelle(jsonText(element, QStringLiteral("libelle")));
    // The calling code goes through jsonIntegerText and is kept as text.
    pays->setIndicatif(jsonIntegerText(element, QStringLiteral("indicatif")));
    pays->setLangue(jsonText(element, QStringLiteral("langue")));
    return pays;
}

// Reads the contact's fields, then copies the calling code from the first country in pays whose id
// equals the contact's id_pays. Every entry of pays is dereferenced, so the list must hold no
// null.
std::unique_ptr<MyContact> lireContact(const QJsonObject &c, const QList<MyPays *> &pays)
{
    auto contact = std::make_unique<MyContact>();
    contact->setId(jsonTruncated(c, QStringLiteral("id")));
    contact->setNom(jsonText(c, QStringLiteral("nom")));
    contact->setPrenom(jsonText(c, QStringLiteral("prenom")));
    contact->setEmail(jsonText(c, QStringLiteral("email")));
    contact->setSociete(jsonText(c, QStringLiteral("societe")));
    contact->setTelephone(jsonText(c, QStringLiteral("telephone")));
    contact->setPortable(jsonText(c, QStringLiteral("portable")));
    // Groups arrive as one text separated by ";", turned into a list by splitGroupIds.
    contact->setListeIdGroupes(
        splitGroupIds(jsonText(c, QStringLiteral("idGroupe")), QLatin1Char(';')));
    contact->setIdPays(jsonText(c, QStringLiteral("id_pays")));
    contact->setIdLang(jsonInteger(c, QStringLiteral("id_lang")));
    // Linear search that stops at the first match. Example: a contact with id_pays "12" gets the
    // code of the first country whose id is "12"; with no such country, or an empty pays, the code
    // is not set and stays at MyContact's own value.
    for (const MyPays *p : pays)
        if (p->getId() == contact->getIdPays()) {
            contact->setIndicatifPays(p->getIndicatif());
            break;
        }
    return contact;
}

// Ids go through jsonTruncated and the date through jsonTextDate, where lireGroupeContacts uses
// jsonInteger and jsonDate for the same keys; the reader must match the reply's shape.
std::unique_ptr<MyGroupe> lireGroupe(const QJsonObject &g)
{
    auto groupe = std::make_unique<MyGroupe>();
    groupe->setIdGroupe(jsonTruncated(g, QStringLiteral("id")));
    groupe->setIdUser(jsonTruncated(g, QStringLiteral("id_user")));
    groupe->setHash(jsonText(g, QStringLiteral("hash")));
    groupe->setLibelle(jsonText(g, QStringLiteral("libelle")));
    groupe->setDateAjout(jsonTextDate(g, QStringLiteral("date_ajout")));
    groupe->setNbCredit(jsonInteger(g, QStringLiteral("nb_credit")));
    return groupe;
}

std::unique_ptr<MyGroupe> lireGroupeContacts(const QJsonObject &g)
{
    auto groupe = std::make_unique<MyGroupe>();
    groupe->setIdGroupe(jsonInteger(g, QStringLiteral("id")));
    groupe->setIdUser(jsonInteger(g, QStringLiteral("id_user")));
    groupe->setHash(jsonText(g, QStringLiteral("hash")));
    groupe->setLibelle(jsonText(g, QStringLiteral("libelle")));
    groupe->setDateAjout(jsonDate(g, QStringLiteral("date_ajout")));
    groupe->setNbCredit(jsonInteger(g, QStringLiteral("nb_credit")));
    return groupe;
}

// The import reply uses its own keys: the id under "idContact", the mobile under "mobile" (stored
// as portable), groups separated by ",". Telephone, country, language and calling code are not
// set.
std::unique_ptr<MyContact> lireContactImporte(const QJsonObject &c)
{
    auto contact = std::make_unique<MyContact>();
    contact->setEmail(jsonText(c, QStringLiteral("email")));
    contact->setId(jsonTruncated(c, QStringLiteral("idContact")));
    contact->setNom(jsonText(c, QStringLiteral("nom")));
    contact->setPrenom(jsonText(c, QStringLiteral("prenom")));
    contact->setSociete(jsonText(c, QStringLiteral("societe")));
    contact->setPortable(jsonText(c, QStringLiteral("mobile")));
    contact->setIdUser(jsonTruncated(c, QStringLiteral("idUser")));
    contact->setListeIdGroupes(
        splitGroupIds(jsonText(c, QStringLiteral("listeIdGroupes")), QLatin1Char(',')));
    return contact;
}

// Leaves the id, owner id, groups and calling code of contact as they were, so the caller sets
// those itself; this is the only contact reader here that sets the external flag.
void lireChampsContactListe(MyContact &contact, const QJsonObject &c)
{
    contact.setNom(jsonText(c, QStringLiteral("nom")));
    contact.setPrenom(jsonText(c, QStringLiteral("prenom")));
    contact.setEmail(jsonText(c, QStringLiteral("email")));
    contact.setSociete(jsonText(c, QStringLiteral("societe")));
    contact.setTelephone(jsonText(c, QStringLiteral("telephone")));
    contact.setPortable(jsonText(c, QStringLiteral("portable")));
    contact.setIdPays(jsonText(c, QStringLiteral("id_pays")));
    contact.setIdLang(jsonInteger(c, QStringLiteral("id_lang")));
    contact.setExterne(jsonInteger(c, QStringLiteral("externe")));
}

// The group ids come from listeIdGroupes, not from c. The calling code is read straight from c's
// "indicatifPays" rather than looked up among countries as lireContact does.
void lireContactEdite(MyContact &contact, const QJsonObject &c, const QString &listeIdGroupes)
{
    contact.setId(jsonTruncated(c, QStringLiteral("id")));
    contact.setIdUser(jsonTruncated(c, QStringLiteral("idUser")));
    contact.setEmail(jsonText(c, QStringLiteral("email")));
    contact.setNom(jsonText(c, QStringLiteral("nom")));
    contact.setPrenom(jsonText(c, QStringLiteral("prenom")));
    contact.setSociete(jsonText(c, QStringLiteral("societe")));
    contact.setTelephone(jsonText(c, QStringLiteral("telephone")));
    contact.setPortable(jsonText(c, QStringLiteral("portable")));
    contact.setListeIdGroupes(splitGroupIds(listeIdGroupes, QLatin1Char(';')));
    contact.setIdPays(jsonText(c, QStringLiteral("id_pays")));
    contact.setIdLang(jsonInteger(c, QStringLiteral("id_lang")));
    contact.setIndicatifPays(jsonText(c, QStringLiteral("indicatifPays")));
}

} // namespace RecordReaders
