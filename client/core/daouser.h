#pragma once

#include "servicereply.h"
#include "servicerequest.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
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
class QNetworkAccessManager;
class QSettings;

/**
 * The client's session object: the token, the account's options, the quota
 * figures, the offer, and the lists of contacts, sendings, groups, files,
 * folders and countries that the replies deliver. It sends the session's own
 * requests (logout, quota, folder content, second-factor check) and carries
 * the first generation of the sign-in; DaoUserV2 replaces the sign-in with the
 * current protocol.
 *
 * Every request waits for its reply in a nested event loop and runs its reply
 * slot with that request's own reply before it returns (see ServiceRequest),
 * so callers read the result from the DAO right away. GUI thread only; never
 * start a second request of the same DAO from inside a wait.
 *
 * The DAO owns `offre`, `settings`, the three heap lists, and every record of
 * the eight record lists. Setting a list keeps one owner per record: records
 * of the replaced list that the new one does not hold are deleted.
 */
class DaoUser : public QObject
{
    Q_OBJECT

signals:
    /** Used and total space in Ko, after a usable quota reply. */
    void sigDiskSpace(double, double);
    /** The folder asked for by childrenFolder, once its reply has been read. */
    void sigRefreshMesFichiers(long);

public slots:
    /** Reply parser of the sign-in requests (first generation here). */
    virtual void OnResponseUser();
    void OnResponseAuth();
    void traiteErreur(QNetworkReply::NetworkError);
    void OnReponseSpace();
    void OnGetListFiles();
    void OnConnctionToken();
    void OnDeconnexion();

public:
    /** Borrows the user and customer records and the network manager: the application module owns
     * them. */
    DaoUser(MyUser *user, MyClient *client, QNetworkAccessManager *manager);
    ~DaoUser() override;

    /** First-generation sign-in ("/login"); returns the user record. */
    virtual MyUser *doLogin(const QString &email, const QString &password);
    /** Second-factor check; `trustedOtp` tells the result (-1: refused). */
    virtual void verificationOTP(const QString &code, const QString &tokenOtpHandle,
                                 int trustedFlag);
    /** First-generation token sign-in ("/loginToken"). */
    virtual void checkToken(const QString &tokenAVerifier);

    /** Tells the service, then forgets the session token and the typed password. */
    void logout();
    /** Adds the content of one folder of the personal space to the current-folder lists. */
    void childrenFolder(long idDossier);
    /** Refreshes the quota figures; a failed request changes none of them. */
    void getEspaceUtilise(long idUser);

    /**
     * True when the last request of this DAO failed before an HTTP answer
     * came back (refused or unknown host, dropped link, time-out, TLS); an
     * HTTP error status is not a network failure.
     */
    bool lastRequestNetworkFailure() const { return m_lastNetworkFailure; }

    /**
     * Stores the window and connects sigRefreshMesFichiers(long) to its slot
     * OnRefreshMesFichiers(long); false (with a warning) when the window has
     * no such slot.
     */
    bool setMainWindow(QObject *window);
    QObject *getMainWindow() const { return mainWindow; }
    /** Copies `token` into the main window's token; nothing without a window. */
    void transmettreToken();

    MyUser *getUser() const { return user; }
    void setUser(MyUser *value) { user = value; }
    MyClient *getClient() const { return client; }
    void setClient(MyClient *value) { client = value; }
    QObject *getObjet() const { return objet; }
    void setObjet(QObject *value) { objet = value; }
    QString getLibOffre() const { return libOffre; }
    void setLibOffre(const QString &value) { libOffre = value; }
    QString getMessageErreur() const { return messageErreur; }
    void setMessageErreur(const QString &value) { messageErreur = value; }
    double getQuotaUtilise() const { return quotaUtilise; }
    void setQuotaUtilise(double value) { quotaUtilise = value; }
    double getQuotaTotal() const { return quotaTotal; }
    void setQuotaTotal(double value) { quotaTotal = value; }
    QString getTokenOtp() const { return tokenOtp; }
    void setTokenOtp(const QString &value) { tokenOtp = value; }
    QString getEnvoiSms() const { return envoiSms; }
    void setEnvoiSms(const QString &value) { envoiSms = value; }
    QString getEnvoiEmail() const { return envoiEmail; }
    void setEnvoiEmail(const QString &value) { envoiEmail = value; }
    int getTrusted() const { return trusted; }
    void setTrusted(int value) { trusted = value; }
    int getTrustedOtp() const { return trustedOtp; }
    void setTrustedOtp(int value) { trustedOtp = value; }

    /** Never null; the DAO owns the list and its records. */
    QList<MyContact *> *getListeContacts() const { return listeContacts.get(); }
    QList<MyEnvoi *> *getListeEnvois() const { return listeEnvois.get(); }
    QList<MyGroupe *> *getListeGroupes() const { return listeGroupes.get(); }
    /**
     * Take ownership of the list given (null: a new empty list) and delete the
     * replaced list with those of its records that the new one does not hold.
     */
    void setListeContacts(QList<MyContact *> *value);
    void setListeEnvois(QList<MyEnvoi *> *value);
    void setListeGroupes(QList<MyGroupe *> *value);

    /** Full lists of the personal space, replaced by "tab_fichiers" / "tab_dossiers". */
    QList<MyFichier *> &getListeFichiers() { return listeFichiers; }
    QList<MyDossier *> &getListeDossiers() { return listeDossiers; }
    QList<MyPays *> &getListePays() { return listePays; }
    /**
     * Replace a list; the DAO owns the records of the new list, and deletes
     * those of the replaced list that the new one does not hold (setting the
     * same list changes nothing).
     */
    void setListeFichiers(const QList<MyFichier *> &value);
    void setListeDossiers(const QList<MyDossier *> &value);
    void setListePays(const QList<MyPays *> &value);

    QList<MyFichier *> &getListeFichiersDossier() { return listeFichiersDossier; }
    QList<MyDossier *> &getListeSousDossiers() { return listeSousDossiers; }

    /**
     * Deletes every record of the list once (even one listed twice) and
     * empties the list: for whoever empties one of the DAO's lists.
     */
    template<typename T> static void supprimerRecords(QList<T *> &liste)
    {
        const QList<T *> records = liste;
        liste.clear();
        QSet<T *> vus;
        for (T *record : records)
            if (record && !vus.contains(record)) {
                vus.insert(record);
                delete record;
            }
    }

    // Read directly by the main window and the other DAOs.

    bool accuserTelechargement = false;
    bool autoriserUtilisateursAuthentifier = false;
    bool recevoirCopieMail = false;
    bool supprimerFichierApresTelechargement = false;
    bool protegerEnvoiPassword = false;
    bool crypterNouveauxFichiers = false;
    bool cryptageForceTousEnvois = false;

    /** The subscription offer; owned. Its id is 0 unless the first-generation reply filled it. */
    std::unique_ptr<MyOffre> offre;
    /** The session token sent as "Authorization"; never logged. */
    QString token;
    /** Ko sent this month and the monthly allowance in Ko (offer 1 only). */
    double totalEnvoi = 0;
    double limiteMensuelle = 0;
    /** The token store: QSettings(NOM_EDITEUR, NOM_APPLICATION), INI codec "UTF-8"; owned. */
    std::unique_ptr<QSettings> settings;
    /** Largest file the user may send, in Ko. */
    double tailleMaxFichier = 0;

    /**
     * Every file and sub-folder that childrenFolder received for the folders
     * opened so far, each id once; owned. Emptied by logout.
     */
    QList<MyFichier *> listeFichiersDossier;
    QList<MyDossier *> listeSousDossiers;

protected:
    /**
     * A reply handler that runs `slot` with this request's reply: `reponse`
     * (or the member named) and m_reply hold it while the slot runs. The slot
     * is called through the pointer, so an override of a virtual slot runs.
     */
    ServiceRequest::ReplyHandler replyTo(void (DaoUser::*slot)(), bool watchErrors,
                                         QNetworkReply *DaoUser::*member = &DaoUser::reponse);
    /** Remembers whether the request that just returned failed at the network level. */
    void noteResult(const ServiceReply &result) { m_lastNetworkFailure = result.networkFailure(); }

    /** The user record from the object "user_json" (sixteen fields, each read whatever it holds).
     */
    void lireUtilisateur(const QJsonObject &userJson);

    /** Not owned: the main window; cleared when the window goes. */
    QPointer<QObject> mainWindow;
    /** Borrowed from the application module. */
    QNetworkAccessManager *manager = nullptr;
    MyUser *user = nullptr;
    MyClient *client = nullptr;
    /** The reply being read; valid only while its reply slot runs, null otherwise. */
    QNetworkReply *reponse = nullptr;
    QString libOffre;
    QString libelleOffre;
    /** Nothing in the client gives or reads it. */
    QObject *objet = nullptr;
    std::unique_ptr<QList<MyContact *>> listeContacts;
    std::unique_ptr<QList<MyEnvoi *>> listeEnvois;
    /** Work list of the first-generation parser; empty between replies. */
    QList<MyEnvoi *> envoisTries;
    std::unique_ptr<QList<MyGroupe *>> listeGroupes;
    QList<MyFichier *> listeFichiers;
    QList<MyDossier *> listeDossiers;
    QList<MyPays *> listePays;
    QString messageErreur;
    double quotaUtilise = 0;
    double quotaTotal = 0;
    int dossierCourant = 0;
    /** The second-factor reply being read; valid only while OnResponseAuth runs. */
    QNetworkReply *reponseOtp = nullptr;
    QString tokenOtp;
    QString envoiSms;
    QString envoiEmail;
    int trusted = -1;
    int trustedOtp = -1;

    /** The reply of the request whose slot is running (empty between requests). */
    ServiceReply m_reply;
    bool m_lastNetworkFailure = false;
    QMetaObject::Connection m_windowConnection;
};
