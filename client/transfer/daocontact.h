#pragma once

#include "daoservice.h"

#include "client/core/editioncontacts.h"

#include <QList>
#include <QString>

#include <memory>

class MyContact;
class QNetworkAccessManager;

/**
 * The contact DAO: adds, updates, imports and deletes contacts of the user's
 * address book, and merges each reply into the user DAO's contact list, which
 * owns every contact record. The main window learns of changes through three
 * signals connected by signature text at construction.
 *
 * Created only as the base of DaoContactV2, without parent: the window
 * deletes it.
 */
class DaoContact : public DaoService, public EditionContacts
{
    Q_OBJECT

signals:
    void sigListeContactsUpdated();
    /** Whether the service deleted the contact, and its id. */
    void sigContactSupprime(bool, long);
    /** Row and column of the window's group table to show again (always 0, 0). */
    void sigRefreshContacts(int, int);

public slots:
    void OnContactAdded();
    void OnReponseSuppressionContact();
    void OnReponseContact();
    void ListeContactsAdded();
    QString feedListContactResponse();
    QString feedListContactPerGroupResponse();

public:
    /**
     * `window` (not owned) receives the three signals; `contacts` is the user
     * DAO's contact list, used when the window offers no user DAO.
     */
    DaoContact(QObject *window, QNetworkAccessManager *manager, QList<MyContact *> *contacts);
    ~DaoContact() override;

    /** Creates a contact from the record's fields; the caller keeps the record. */
    void addContact(MyContact *contact) override;
    /** Sends the record's fields for the contact with its id; the caller keeps the record. */
    void updateContact(MyContact *contact) override;
    /** The import: the contacts' main fields, and the first contact's groups for all. */
    void addListeContacts(QList<MyContact *> contacts) override;
    void deleteContact(int idUser, int idContact);
    /** The user listing (nothing in the client sends it). */
    void listeContacts(int idUser);
    /** The contacts of one group (nothing in the client sends it). */
    void listeContactsGroupe(int idUser, int idGroup);

    /** The contacts of the last group listing; null before one. Owned. */
    QList<MyContact *> *getContactsGroupe() const { return contactsGroupe.get(); }

protected:
    /** The user DAO's contact list, reached through the window when it can be. */
    QList<MyContact *> *m_contactsCourants() const;
    /** Accept, Authorization, content type and X-Requested-With, in that order. */
    ServiceRequest m_requeteFormulaire(const QString &url) const;

    /** Not owned: the user DAO's list given at construction. */
    QList<MyContact *> *contacts = nullptr;
    std::unique_ptr<QList<MyContact *>> contactsGroupe;
};
