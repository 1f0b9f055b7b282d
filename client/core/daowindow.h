#pragma once

#include <QtPlugin>

#include <QString>

class CreationDossiers;
class DaoUser;
class EditionContacts;
class EditionGroupes;
class MyEnvoi;
class MyFichier;
class MyUser;
class QLabel;
class QMovie;
class QObject;

/**
 * The main window as the DAOs of contacts, groups and sendings, the groups
 * dialog and the details dialog reach it. They hold the window as a plain QObject and find these
 * services with qobject_cast, so nothing below the window includes it.
 *
 * The window also carries, with these exact signatures, the slots the DAOs
 * connect by signature text: OnListeContactsUpdated(),
 * OnContactSupprime(bool,long), OnGroupeSelected(int,int),
 * OnRefreshEnvois(MyEnvoi*), OnReponseSuppressionEnvoi(bool,long),
 * OnGroupAdded(MyGroupe*), OnGroupRenamed(MyGroupe*) and
 * OnGroupeSupprime(bool,long).
 */
class DaoWindow
{
public:
    virtual ~DaoWindow() = default;

    /** The signed-in user; owned by the application module. */
    virtual MyUser *getUser() const = 0;
    /** The user DAO, owner of the contact, group, sending and country lists. */
    virtual DaoUser *getDaoUser() const = 0;
    /** The groups dialog open now (its QObject), null when none is. */
    virtual QObject *getGestionGroupesDialog() const = 0;
    /** The contact DAO, for the contact dialogs; null when the window has none. */
    virtual EditionContacts *getDaoContact() const { return nullptr; }
    /** The group DAO, for the groups dialog; null when the window has none. */
    virtual EditionGroupes *getDaoGroupe() const { return nullptr; }
    /** Copies the window's token into every DAO the window holds. */
    virtual void transmettreTokenAuxDaos() = 0;

    // The send list, as the drop area feeds it.
    /**
     * Takes `fichier` over: lists it (with a row when `avecLigne`), or keeps
     * it among the refused when the free space lacks; false when refused.
     * A window without a send list deletes it.
     */
    virtual bool ajouterFichierEnvoi(MyFichier *fichier, bool avecLigne);
    /** Lists every file below the folder `chemin`, recording `nomDossier` on each. */
    virtual void ajouterDossierEnvoi(QString chemin, QString nomDossier);
    /** Reports the files refused since the last report, then forgets them. */
    virtual void verifierEspaceLibre() { }

    /**
     * The details dialog being filled (its QObject, with the slot
     * DetailsDisplay()); null when none is open.
     */
    virtual QObject *getDetailsDialog() const { return nullptr; }
    /** The animation shown while a sending's details are fetched; null before the first. */
    virtual QMovie *getDetailsLoaderMovie() const { return nullptr; }
    virtual QLabel *getDetailsLoaderLabel() const { return nullptr; }
    /** Puts the sending's resendable files and its recipients back on the send page. */
    virtual void renvoyerEnvoi(MyEnvoi *envoi) { static_cast<void>(envoi); }

    /** The file DAO, for the create-folder dialog; null when the window has none. */
    virtual CreationDossiers *getDaoFichier() const { return nullptr; }
};

Q_DECLARE_INTERFACE(DaoWindow, "DaoWindow")
