#pragma once

#include "myevenement.h"
#include "mytelechargement.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

class MyClient;
class MyContact;
class MyDossier;
class MyEnvoi;
class MyFichier;
class MyGroupe;
class MyOffre;
class MyPays;
class MyUser;

/**
 * The readers of the records the service's replies carry: one function per
 * reply shape, each naming the keys it reads (through jsonread.h, so a missing
 * or mistyped value gives its fallback). A DAO sends the request, then hands
 * each object of the reply to the reader of its shape.
 *
 * A reader of a new record returns it for the caller to own (a DAO puts it in
 * one of its lists, see RecordList); a reader of a record the DAO borrows
 * fills the record given.
 *
 *     for (const QJsonObject &g : jsonObjects(reply, "mesGroupes"))
 *         listeGroupes->append(RecordReaders::lireGroupe(g).release());
 */
namespace RecordReaders {

// Records the DAO borrows or keeps: filled in place -------------------------

/** The sign-in reply's "user_json" (sixteen fields). */
void lireUtilisateur(MyUser &user, const QJsonObject &userJson);
/** The whole customer account ("/getClient"), the account's secrets included. */
void lireClient(MyClient &client, const QJsonObject &clientJson);
/** The first-generation sign-in reply's "client_json" (ten fields, id truncated). */
void lireClientConnexion(MyClient &client, const QJsonObject &clientJson);
/** The sign-in reply's "offre". */
void lireOffre(MyOffre &offre, const QJsonObject &offreJson);

// New records, for the caller to own ----------------------------------------

/** A folder; its creation date under `cleDate` ("date" or "dateAjout"). */
std::unique_ptr<MyDossier> lireDossier(const QJsonObject &element, const QString &cleDate);
/** A sent file (name, size, state, dates, downloads); its id under `cleId`. */
std::unique_ptr<MyFichier> lireFichierEnvoye(const QJsonObject &element, const QString &cleId);
/** A file of the first-generation sign-in's "tousMesFichiers": a sent file with its folder. */
std::unique_ptr<MyFichier> lireFichierEspace(const QJsonObject &element);
/** A file of a folder's content ("tousMesFichiers" of "/childrenFolder"). */
std::unique_ptr<MyFichier> lireFichierDossier(const QJsonObject &element);
/** A file of the full list ("tab_fichiers"); every such file can be sent again (state 1). */
std::unique_ptr<MyFichier> lireFichierListe(const QJsonObject &element);
/**
 * A sending of "myEnvois", with those files of `fichiersParEnvoi`
 * ("mesFichiersParEnvoi") whose "idEnvoi" is its id, in their order.
 */
std::unique_ptr<MyEnvoi> lireEnvoi(const QJsonObject &element,
                                   const QList<QJsonObject> &fichiersParEnvoi);
/** A download event of a sending's details ("downloadFichiers"). */
MyTelechargement lireTelechargement(const QJsonObject &element);
/** An e-mail event of a sending's details ("sendgridEvents"). */
MyEvenement lireEvenement(const QJsonObject &element);
/** A country of "tousLesPays". */
std::unique_ptr<MyPays> lirePays(const QJsonObject &element);
/** A contact of "liste"; its calling code is that of its country in `pays`, if listed. */
std::unique_ptr<MyContact> lireContact(const QJsonObject &element, const QList<MyPays *> &pays);
/** A contact group of "mesGroupes". */
std::unique_ptr<MyGroupe> lireGroupe(const QJsonObject &element);
/** A contact group of "liste_groupe_contacts" (whole-number ids, dates "yyyy-MM-dd HH:mm:ss"). */
std::unique_ptr<MyGroupe> lireGroupeContacts(const QJsonObject &element);
/**
 * A contact created by the import ("listeContacts" of "/addListeContacts"):
 * its id under "idContact", its mobile under "mobile", its groups in a text
 * separated by ",".
 */
std::unique_ptr<MyContact> lireContactImporte(const QJsonObject &element);

// Contact fields written on a record the caller holds --------------------------

/**
 * The fields of a "liste_contacts" element other than its id, hash, groups
 * and calling code: names, e-mail, company, phones, country, language and
 * external flag.
 */
void lireChampsContactListe(MyContact &contact, const QJsonObject &element);
/**
 * The contact of an add or update reply: the keys of its "contact" object and
 * the group ids of `listeIdGroupes` (separated by ";"). The hash and the
 * external flag stay as they were.
 */
void lireContactEdite(MyContact &contact, const QJsonObject &contactJson,
                      const QString &listeIdGroupes);

} // namespace RecordReaders
