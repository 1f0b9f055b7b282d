/*
 * Sends the contact, contact-group and country list requests with a token the caller gives, and
 * reads every reply with one parser. The parser looks up each top-level key of the reply in a
 * static table and runs the matching reader. Contacts are merged into the user DAO's contact list,
 * groups replace the attached group list, countries replace the user DAO's country list, and a
 * renewed token is passed to the user DAO, the settings and the window's DAOs. m_contactsRecus is
 * cleared before the keys are read, so sigListeContactsUpdated is emitted only when this reply's
 * contacts reader stored something. Every record created here goes into a list owned elsewhere.
 */
#include "daocontactv2.h"

#include "client/core/constapi.h"
#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/jsonread.h"
#include "client/core/mycontact.h"
#include "client/core/mygroupe.h"
#include "client/core/mypays.h"
#include "client/core/recordlist.h"
#include "client/core/recordreaders.h"
#include "client/core/tokenstore.h"

#include <algorithm>

DaoContactV2::DaoContactV2(QObject *window, QNetworkAccessManager *manager,
                           QList<MyContact *> *contacts)
    : DaoContact(window, manager, contacts)
{
}

DaoContactV2::~DaoContactV2() = default;

void DaoContactV2::getListeContacts(const QString &jeton)
{
    // All three requests share one post and one parser, so the readers that run depend only on the
    // keys the reply holds, not on which list was asked for.
    m_posterListe(URL_GET_LISTE_CONTACTS, jeton);
}

void DaoContactV2::getListeGroupeContacts(const QString &jeton)
{
    m_posterListe(URL_GET_LISTE_GROUPE_CONTACTS, jeton);
}

void DaoContactV2::getListePays(const QString &jeton)
{
    m_posterListe(URL_GET_LISTE_PAYS, jeton);
}

void DaoContactV2::m_posterListe(const QString &url, const QString &jeton)
{
    // The token given, not the DAO's own: the window passes its copy.
    const ServiceRequest request = ServiceRequest(url).withToken(jeton);
    posterEtAttendre(request.networkRequest(), request.body());
}

void DaoContactV2::posterEtAttendre(const QNetworkRequest &request, const QByteArray &body)
{
    // replyTo binds parseApiReply as the handler of this request's reply.
    ServiceRequest::send(manager, ServiceRequest::Method::Post, request, body,
                         replyTo(&DaoContactV2::parseApiReply));
}

QList<MyPays *> DaoContactV2::copieListePays() const
{
    DaoUser *user = daoUser();
    // The list holds the user DAO's own record pointers, so the caller must not delete them.
    // Without a user DAO the result is an empty list.
    return user ? user->getListePays() : QList<MyPays *>();
}

void DaoContactV2::setListePays(const QList<MyPays *> &liste)
{
    // Stored only when the window offers a user DAO.
    if (DaoUser *user = daoUser())
        user->setListePays(liste);
}

const QVector<DaoContactV2::LecteurCle> &DaoContactV2::lecteursCles()
{
    // Built once, on the first call. Captureless lambdas convert to the plain function pointers of
    // LecteurCle. Keys missing from the table are skipped. The order of the table plays no part,
    // because the readers run in the order of the reply's keys.
    static const QVector<LecteurCle> lecteurs = {
        {QStringLiteral("liste_contacts"),
         [](DaoContactV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.m_fusionnerContacts(o, cle);
         }},
        {QStringLiteral("liste_groupe_contacts"),
         [](DaoContactV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.m_remplacerGroupes(o, cle);
         }},
        {QStringLiteral("token_user"),
         [](DaoContactV2 &dao, const QJsonObject &o, const QString &cle) {
             // A value that is not a text reads as empty and is then dropped by m_renouvelerToken.
             dao.m_renouvelerToken(jsonText(o, cle));
         }},
        {QStringLiteral("tousLesPays"),
         [](DaoContactV2 &dao, const QJsonObject &o, const QString &cle) {
             dao.m_remplacerPays(o, cle);
         }},
    };
    return lecteurs;
}

void DaoContactV2::parseApiReply()
{
    const QJsonObject object = replyObject();
    // A top-level "code" drops the whole reply, even contacts or a token it also carries.
    if (object.contains(QStringLiteral("code")))
        return;

    // Cleared first, so a flag left by an earlier reply cannot trigger the signal for this one.
    m_contactsRecus = false;
    // keys() is sorted: the contacts are merged before "tousLesPays" replaces
    // the countries, so their calling codes come from the countries held before.
    const QVector<LecteurCle> &lecteurs = lecteursCles();
    const QStringList cles = object.keys();
    for (const QString &cle : cles) {
        // A linear search over the four table entries for each key of the reply.
        const auto lecteur = std::find_if(lecteurs.cbegin(), lecteurs.cend(),
                                          [&](const LecteurCle &l) { return l.cle == cle; });
        if (lecteur != lecteurs.cend())
            lecteur->lire(*this, object, cle);
    }
    // The flag is read and cleared in one step, so it is false between replies. Example: a reply
    // holding "liste_contacts" with two elements and "tousLesPays" merges the contacts, then
    // replaces the countries, then emits the signal once.
    if (std::exchange(m_contactsRecus, false))
        emit sigListeContactsUpdated();
}

void DaoContactV2::m_renouvelerToken(const QString &nouveau)
{
    // A token that is not a text would end the session: keep the one we have.
    if (nouveau.isEmpty())
        return;
    // The DAO's own copy is updated even when no user DAO is reachable.
    token = nouveau;
    DaoUser *user = daoUser();
    if (!user)
        return;
    // The user DAO gets the token, the settings store it, and only then is it passed on.
    user->token = nouveau;
    sauverToken(nouveau, user->settings.get());
    user->transmettreToken();
    // The window passes the token on to its DAOs.
    if (DaoWindow *services = fenetre())
        services->transmettreTokenAuxDaos();
}

void DaoContactV2::m_fusionnerContacts(const QJsonObject &object, const QString &cle)
{
    QList<MyContact *> *liste = m_contactsCourants();
    const QList<QJsonObject> elements = jsonObjects(object, cle);
    // When there is no list, or the key is missing, not an array or empty, nothing changes and the
    // flag stays false.
    if (!liste || elements.isEmpty())
        return;
    m_contactsRecus = true;
    DaoUser *user = daoUser();
    // A snapshot taken before the loop. Because keys are sorted, these are the countries held
    // before this reply's "tousLesPays" is read.
    const QList<MyPays *> pays = user ? user->getListePays() : QList<MyPays *>();
    const QString cleGroupes = QStringLiteral("tab_id_group");
    const QString cleIndicatif = QStringLiteral("indicatifPays");

    for (const QJsonObject &element : elements) {
        const int id = jsonTruncated(element, QStringLiteral("id"));
        // The first contact with this id is the one updated. An id that is not yet in the list
        // creates a record.
        const auto trouve = std::find_if(liste->cbegin(), liste->cend(),
                                         [id](const MyContact *c) { return c->getId() == id; });
        MyContact *contact = trouve == liste->cend() ? nullptr : *trouve;
        if (contact) {
            // Group ids are merged: known ids stay, new ones are appended, none are removed.
            // Example: held {3, 5} and reply [5, 7] give {3, 5, 7}.
            QList<int> ids = contact->getListeIdGroupes();
            for (int idGroupe : jsonTruncatedList(element, cleGroupes))
                if (!ids.contains(idGroupe))
                    ids.append(idGroupe);
            contact->setListeIdGroupes(ids);
        } else {
            // Id, hash and groups are set only on a new record. The list owns the record once
            // release() hands it over.
            auto nouveau = std::make_unique<MyContact>();
            nouveau->setId(id);
            nouveau->setHash(jsonText(element, QStringLiteral("hash")));
            nouveau->setListeIdGroupes(jsonTruncatedList(element, cleGroupes));
            contact = nouveau.get();
            liste->append(nouveau.release());
        }
        // The shared contact fields are read for new and known contacts alike.
        RecordReaders::lireChampsContactListe(*contact, element);

        // A calling code carried by the element wins over the country lookup.
        if (!jsonAbsent(element, cleIndicatif)) {
            contact->setIndicatifPays(jsonIntegerText(element, cleIndicatif));
            continue;
        }
        // The code comes from the country whose id matches the contact's country id. With no
        // match, the contact keeps the code it already had.
        const auto paysDuContact = std::find_if(pays.cbegin(), pays.cend(), [&](const MyPays *p) {
            return p->getId() == contact->getIdPays();
        });
        if (paysDuContact != pays.cend())
            contact->setIndicatifPays((*paysDuContact)->getIndicatif());
    }
}

void DaoContactV2::m_remplacerGroupes(const QJsonObject &object, const QString &cle)
{
    // Nothing happens before a list is attached or when the value is not an array. An empty array
    // is accepted and leaves the group list empty.
    if (!groupes || !jsonIsArray(object, cle))
        return;
    QList<MyGroupe *> nouveaux;
    for (const QJsonObject &element : jsonObjects(object, cle))
        nouveaux.append(RecordReaders::lireGroupeContacts(element).release());
    // The attached list takes the new group records in place of its former content.
    RecordList::replace(*groupes, nouveaux);
}

void DaoContactV2::m_remplacerPays(const QJsonObject &object, const QString &cle)
{
    DaoUser *user = daoUser();
    const QList<QJsonObject> elements = jsonObjects(object, cle);
    // Unlike groups, a missing or empty country array leaves the countries unchanged.
    if (!user || elements.isEmpty())
        return;
    QList<MyPays *> nouveaux;
    for (const QJsonObject &element : elements)
        nouveaux.append(RecordReaders::lirePays(element).release());
    // From here on the user DAO owns the new country records.
    user->setListePays(nouveaux);
}
