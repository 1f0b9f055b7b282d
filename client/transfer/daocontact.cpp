/*
 * Sends the contact requests to the service (add, update, bulk import, delete, full list, list per
 * group) and handles each reply in a slot chosen through replyTo(). Replies are merged into the
 * current contact list by id: the DaoUser's list when a user is available, otherwise the list
 * given at construction. A contact is appended only when its id is non-zero and not yet in the
 * list. The per-group result is kept apart in contactsGroupe, which this object frees on
 * destruction.
 */
#include "daocontact.h"

#include "client/core/constapi.h"
#include "client/core/daouser.h"
#include "client/core/jsonread.h"
#include "client/core/mycontact.h"
#include "client/core/recordlist.h"
#include "client/core/recordreaders.h"

#include <QStringList>

#include <algorithm>

namespace {

// Joins the ids as decimal text, for example {3, 7} with ';' gives "3;7"; an empty list gives an
// empty string.
QString joinedIds(const QList<int> &ids, QChar separator)
{
    QStringList texts;
    for (int id : ids)
        texts << QString::number(id);
    return texts.join(separator);
}

// The import separates fields with "," and contacts with ";": a value keeps
// neither, or the service would read shifted fields.
QString champImport(QString value)
{
    // For example "Dupont, fils; SA" becomes "Dupont  fils  SA": each separator becomes one space,
    // so the field count stays the same.
    value.replace(QLatin1Char(','), QLatin1Char(' '));
    value.replace(QLatin1Char(';'), QLatin1Char(' '));
    return value;
}

// The fields shared by add and update; the groups here are joined with ';', while the bulk import
// joins them with ','.
ServiceParameters champsContact(const MyContact &c, int idUser)
{
    return {
        {QStringLiteral("nom"), c.getNom()},
        {QStringLiteral("prenom"), c.getPrenom()},
        {QStringLiteral("email"), c.getEmail()},
        {QStringLiteral("societe"), c.getSociete()},
        {QStringLiteral("telephone"), c.getTelephone()},
        {QStringLiteral("portable"), c.getPortable()},
        {QStringLiteral("indicatifPays"), c.getIndicatifPays()},
        {QStringLiteral("idUser"), QString::number(idUser)},
        {QStringLiteral("listeIdGroupes"), joinedIds(c.getListeIdGroupes(), QLatin1Char(';'))},
        {QStringLiteral("id_pays"), c.getIdPays()},
        {QStringLiteral("id_lang"), QString::number(c.getIdLang())},
        {QStringLiteral("externe"), QString::number(c.getExterne())},
    };
}

// A linear search that returns the first contact with that id, or nullptr when there is none.
MyContact *contactAvecId(const QList<MyContact *> &liste, int id)
{
    const auto found = std::find_if(liste.cbegin(), liste.cend(),
                                    [id](const MyContact *c) { return c->getId() == id; });
    return found == liste.cend() ? nullptr : *found;
}

} // namespace

DaoContact::DaoContact(QObject *window, QNetworkAccessManager *manager,
                       QList<MyContact *> *contacts)
    : DaoService(window, manager, nullptr)
    , contacts(contacts)
{
    connecterFenetre(SIGNAL(sigListeContactsUpdated()), SLOT(OnListeContactsUpdated()));
    connecterFenetre(SIGNAL(sigContactSupprime(bool, long)), SLOT(OnContactSupprime(bool, long)));
    connecterFenetre(SIGNAL(sigRefreshContacts(int, int)), SLOT(OnGroupeSelected(int, int)));
}

DaoContact::~DaoContact()
{
    // contactsGroupe is set only by feedListContactPerGroupResponse(), so it is null until a
    // non-empty per-group reply has arrived.
    if (contactsGroupe)
        RecordList::deleteAll(*contactsGroupe);
}

QList<MyContact *> *DaoContact::m_contactsCourants() const
{
    // The user's list wins whenever daoUser() returns one; the result can still be null, and every
    // caller checks it.
    DaoUser *user = daoUser();
    return user ? user->getListeContacts() : contacts;
}

ServiceRequest DaoContact::m_requeteFormulaire(const QString &url) const
{
    // The form requests carry the token and ask for a JSON reply.
    return ServiceRequest(url)
        .withHeader("Accept", "application/json, text/javascript ")
        .withToken(token)
        .withFormContentType()
        .withHeader("X-Requested-With", "XMLHttpRequest");
}

// Requests ------------------------------------------------------------------

void DaoContact::addContact(MyContact *contact)
{
    // A null contact sends nothing, so no reply slot runs and no refresh is emitted.
    if (!contact)
        return;
    m_requeteFormulaire(URL_ADD_CONTACT)
        .withFormBody(champsContact(*contact, idUtilisateur()))
        .post(manager, replyTo(&DaoContact::OnContactAdded));
}

void DaoContact::updateContact(MyContact *contact)
{
    if (!contact)
        return;
    // idContact comes first, followed by the same fields that an add sends.
    ServiceParameters champs{{QStringLiteral("idContact"), QString::number(contact->getId())}};
    champs.append(champsContact(*contact, idUtilisateur()));
    m_requeteFormulaire(URL_UPDATE_CONTACT)
        .withFormBody(champs)
        .post(manager, replyTo(&DaoContact::OnReponseContact));
}

void DaoContact::addListeContacts(QList<MyContact *> liste)
{
    // Each contact becomes "email,nom,prenom,societe,portable;": two contacts give
    // "a@x,A,B,C,06;b@y,D,E,F,07;".
    QString lignes;
    for (const MyContact *c : qAsConst(liste)) {
        const QStringList champs{champImport(c->getEmail()), champImport(c->getNom()),
                                 champImport(c->getPrenom()), champImport(c->getSociete()),
                                 champImport(c->getPortable())};
        lignes += champs.join(QLatin1Char(',')) + QLatin1Char(';');
    }
    // The groups are taken from the first contact only and sent once for the whole import; an
    // empty list sends empty contacts and empty groups.
    const QString groupes
        = liste.isEmpty() ? QString() : joinedIds(liste.first()->getListeIdGroupes(), ',');
    m_requeteFormulaire(URL_ADD_LISTE_CONTACTS)
        .withFormBody({{QStringLiteral("listeContacts"), lignes},
                       {QStringLiteral("listeIdGroupes"), groupes},
                       {QStringLiteral("idUser"), QString::number(idUtilisateur())}})
        .post(manager, replyTo(&DaoContact::ListeContactsAdded));
}

void DaoContact::deleteContact(int idUser, int idContact)
{
    // The ids travel in the query of a DELETE request, not in a form body.
    ServiceRequest(URL_DELETE_CONTACT)
        .withToken(token)
        .withQuery({{QStringLiteral("idUser"), QString::number(idUser)},
                    {QStringLiteral("idContact"), QString::number(idContact)}})
        .deleteResource(manager, replyTo(&DaoContact::OnReponseSuppressionContact));
}

void DaoContact::listeContacts(int idUser)
{
    ServiceRequest(URL_LISTE_CONTACTS)
        .withToken(token)
        .withQuery({{QStringLiteral("idUser"), QString::number(idUser)}})
        .get(manager, replyTo(&DaoContact::feedListContactResponse));
}

void DaoContact::listeContactsGroupe(int idUser, int idGroup)
{
    ServiceRequest(URL_LISTE_CONTACTS_GROUPE)
        .withToken(token)
        .withQuery({{QStringLiteral("idUser"), QString::number(idUser)},
                    {QStringLiteral("idGroup"), QString::number(idGroup)}})
        .get(manager, replyTo(&DaoContact::feedListContactPerGroupResponse));
}

// Reply slots ---------------------------------------------------------------

void DaoContact::OnContactAdded()
{
    const QJsonObject object = replyObject();
    // The contact is built before the list check, so when it is not appended the unique_ptr frees
    // it on return.
    auto nouveau = std::make_unique<MyContact>();
    RecordReaders::lireContactEdite(*nouveau, jsonObject(object, QStringLiteral("contact")),
                                    jsonText(object, QStringLiteral("listeIdGroupes")));
    QList<MyContact *> *liste = m_contactsCourants();
    // An id of 0 means the reply held no usable contact; an id already present is not added twice.
    // The refresh is emitted in every case.
    if (liste && nouveau->getId() != 0 && !contactAvecId(*liste, nouveau->getId()))
        liste->append(nouveau.release());
    emit sigRefreshContacts(0, 0);
}

void DaoContact::OnReponseContact()
{
    const QJsonObject object = replyObject();
    // A null "contact" returns before the refresh signal, so the window is not told.
    if (object.value(QStringLiteral("contact")).isNull())
        return;
    const QJsonObject contactJson = jsonObject(object, QStringLiteral("contact"));
    const QList<MyContact *> *liste = m_contactsCourants();
    MyContact *contact
        = liste ? contactAvecId(*liste, jsonTruncated(contactJson, QStringLiteral("id"))) : nullptr;
    if (contact)
        RecordReaders::lireContactEdite(*contact, contactJson,
                                        jsonText(object, QStringLiteral("listeIdGroupes")));
    emit sigRefreshContacts(0, 0);
}

void DaoContact::ListeContactsAdded()
{
    QList<MyContact *> *liste = m_contactsCourants();
    // With no current list, the reply is not read at all and the imported contacts are dropped.
    if (!liste)
        return;
    for (const QJsonObject &element : jsonObjects(replyObject(), QStringLiteral("listeContacts"))) {
        std::unique_ptr<MyContact> contact = RecordReaders::lireContactImporte(element);
        // The service may list a contact twice, or one it did not create.
        if (contact->getId() != 0 && !contactAvecId(*liste, contact->getId()))
            liste->append(contact.release());
    }
}

void DaoContact::OnReponseSuppressionContact()
{
    const QJsonObject object = replyObject();
    // The window gets the service's own answer: the deletion flag and the id it names, which need
    // not match the id that was sent.
    emit sigContactSupprime(jsonFlag(object, QStringLiteral("isDeleted")),
                            jsonTruncated(object, QStringLiteral("idContact")));
}

QString DaoContact::feedListContactResponse()
{
    // Merges the reply into the list: a known id is updated in place, an unknown id is appended,
    // and contacts absent from the reply stay as they were.
    QList<MyContact *> *liste = m_contactsCourants();
    if (liste) {
        for (const QJsonObject &e : jsonObjects(replyObject(), QStringLiteral("tabMesContact"))) {
            const int id = jsonTruncated(e, QStringLiteral("id"));
            MyContact *contact = contactAvecId(*liste, id);
            if (!contact) {
                auto nouveau = std::make_unique<MyContact>();
                nouveau->setId(id);
                contact = nouveau.get();
                liste->append(nouveau.release());
            }
            contact->setNom(jsonText(e, QStringLiteral("nom")));
            contact->setPrenom(jsonText(e, QStringLiteral("prenom")));
            contact->setEmail(jsonText(e, QStringLiteral("email")));
            contact->setSociete(jsonText(e, QStringLiteral("societe")));
            contact->setTelephone(jsonText(e, QStringLiteral("telephone")));
            contact->setPortable(jsonText(e, QStringLiteral("portable")));
        }
    }
    // Emitted even when there is no list; the returned text is always empty.
    emit sigListeContactsUpdated();
    return QString();
}

QString DaoContact::feedListContactPerGroupResponse()
{
    const QJsonObject object = replyObject();
    const QList<QJsonObject> elements = jsonObjects(object, QStringLiteral("mesGroupes"));
    // An empty "mesGroupes" leaves the previous contactsGroupe in place, so a group with no
    // contacts still shows the last group's contacts.
    if (!elements.isEmpty()) {
        auto liste = std::make_unique<QList<MyContact *>>();
        for (const QJsonObject &e : elements) {
            auto contact = std::make_unique<MyContact>();
            contact->setId(jsonInteger(e, QStringLiteral("id")));
            contact->setNom(jsonText(e, QStringLiteral("nom")));
            contact->setPrenom(jsonText(e, QStringLiteral("prenom")));
            contact->setEmail(jsonText(e, QStringLiteral("email")));
            contact->setSociete(jsonText(e, QStringLiteral("societe")));
            liste->append(contact.release());
        }
        // The new list is handed over only after every element is built; contactsGroupe then owns
        // it and its contacts.
        RecordList::replace(contactsGroupe, liste.release());
    }
    // The result is the reply's "ok" text, whatever the list held.
    return jsonText(object, QStringLiteral("ok"));
}
