#pragma once

#include "daocontact.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QVector>

class MyGroupe;
class MyPays;

/**
 * The contact DAO the main window creates: the contact edits of DaoContact
 * plus the contact, group and country lists, all three read by one parser
 * driven by the reply's keys, in their sorted order:
 *
 *  - "code" anywhere: the whole reply is ignored;
 *  - "liste_contacts": merged into the user DAO's contact list (new ids
 *    appended, known ones updated, their group ids only added to);
 *  - "liste_groupe_contacts": replaces the attached group list, once one is
 *    attached (setListeGroupes);
 *  - "token_user": the renewed session token, for the user DAO, the window,
 *    every DAO of the window and the settings;
 *  - "tousLesPays": a non-empty array becomes the user DAO's country list.
 *
 * It owns no record: contacts, groups and countries belong to the user DAO.
 * No QObject parent; the window deletes it.
 */
class DaoContactV2 : public DaoContact
{
    Q_OBJECT

public slots:
    /** The parser of every reply of the three list requests. */
    virtual void parseApiReply();

public:
    DaoContactV2(QObject *window, QNetworkAccessManager *manager, QList<MyContact *> *contacts);
    ~DaoContactV2() override;

    virtual void getListeContacts(const QString &token);
    virtual void getListeGroupeContacts(const QString &token);
    virtual void getListePays(const QString &token);
    /** Posts the body and waits until parseApiReply has read the reply. */
    void posterEtAttendre(const QNetworkRequest &request, const QByteArray &body);

    /** Attaches the group list that "liste_groupe_contacts" rebuilds (the user DAO's). */
    void setListeGroupes(QList<MyGroupe *> *liste) { groupes = liste; }
    /** The user DAO's country list (the same record pointers); empty without one. */
    QList<MyPays *> copieListePays() const;
    /** Hands the countries to the user DAO, which owns them from then on. */
    void setListePays(const QList<MyPays *> &liste);

private:
    /** What the parser does with one key of the reply. */
    struct LecteurCle
    {
        QString cle;
        void (*lire)(DaoContactV2 &dao, const QJsonObject &object, const QString &cle);
    };
    static const QVector<LecteurCle> &lecteursCles();

    void m_posterListe(const QString &url, const QString &jeton);
    void m_renouvelerToken(const QString &nouveau);
    void m_fusionnerContacts(const QJsonObject &object, const QString &cle);
    void m_remplacerGroupes(const QJsonObject &object, const QString &cle);
    void m_remplacerPays(const QJsonObject &object, const QString &cle);

    /** The user DAO's group list; not owned; null until attached. */
    QList<MyGroupe *> *groupes = nullptr;
    /** Set while a reply is parsed when its "liste_contacts" held an element. */
    bool m_contactsRecus = false;
};
