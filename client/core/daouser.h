#pragma once

#include "recordlist.h"
#include "servicereply.h"
#include "servicerequest.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class InstallerDownload;
class MyClient;
class MyContact;
class MyDossier;
class MyEnvoi;
class MyFichier;
class MyGroupe;
class MyOffre;
class MyPays;
class MyUser;
class QDir;
class QIODevice;
class QNetworkAccessManager;
class QSettings;
class QThread;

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
 * A request method names the endpoint, the headers and the parameters, sends
 * through ServiceRequest, and its reply slot hands the reply's objects to the
 * readers of their shapes (RecordReaders):
 *
 *     ServiceRequest(URL_CHILDREN_FOLDER)
 *         .withToken(token)
 *         .withQuery({{"idUser", ...}, {"idDossier", ...}})
 *         .get(manager, replyTo(&DaoUser::OnGetListFiles, false));
 *
 * The DAO owns `offre`, `settings`, the three heap lists, and every record of
 * the eight record lists. Setting a list keeps one owner per record: records
 * of the replaced list that the new one does not hold are deleted
 * (RecordList).
 *
 * It also checks for a newer version (getVersion) and downloads the installer
 * (telechargerMiseAJour, run by an upgradethread; the work is done by its
 * InstallerDownload). The download has its own reply, so requests sent
 * meanwhile on the GUI thread do not disturb it; the body streams into a
 * QSaveFile that is committed only after a complete 2xx transfer. Before the
 * network manager goes, the owner calls abandonnerTelechargement(), which
 * stops the download and waits for its thread.
 */
class DaoUser : public QObject
{
    Q_OBJECT

signals:
    /** Used and total space in Ko, after a usable quota reply. */
    void sigDiskSpace(double, double);
    /** The folder asked for by childrenFolder, once its reply has been read. */
    void sigRefreshMesFichiers(long);
    /**
     * A newer version exists at `lien`. Connect it with a direct connection
     * only: the link is a non-const reference and cannot be queued.
     */
    void sigUpgrade(QString &lien, int vmaj, int vmin);
    /** Bytes received and expected (-1: size unknown) of the installer download; GUI thread. */
    void sigProgressionTelechargement(qint64 recus, qint64 total);
    /**
     * The installer download ended. `fichier`: the saved file's absolute path,
     * empty when nothing was saved; `erreur`: why, in words for the user
     * (empty after a success or an abandon). GUI thread.
     */
    void sigTelechargementTermine(const QString &fichier, const QString &erreur);

public slots:
    /** Reply parser of the sign-in requests (first generation here). */
    virtual void OnResponseUser();
    void OnResponseAuth();
    void traiteErreur(QNetworkReply::NetworkError);
    void OnReponseSpace();
    void OnGetListFiles();
    void OnConnctionToken();
    void OnDeconnexion();
    /** Reply of getVersion: emits sigUpgrade when the service names an acceptable link. */
    void OnReponseVersion();
    /** End of the installer download: commits or discards the file. */
    void OnDownloadFinished();

public:
    /** What the application runs when a newer version is offered. */
    using GestionnaireMiseAJour = std::function<void(const QString &lien, int vmaj, int vmin)>;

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

    // Version check and installer download ---------------------------------

    /**
     * Asks the service whether a newer version than vmaj.vmin exists
     * (anonymous form request); returns once the reply has been read. When
     * the reply names a link the DAO accepts (lienMiseAJourAccepte), it emits
     * sigUpgrade, which runs the handler given to setGestionnaireMiseAJour.
     */
    void getVersion(int vmaj, int vmin, const QString &os, int platform);
    /**
     * The handler sigUpgrade runs (through one direct connection the DAO
     * makes at the first offered link); an empty function runs nothing.
     */
    void setGestionnaireMiseAJour(GestionnaireMiseAJour gestionnaire);

    /**
     * Whether an update link may be followed: https (certificates are
     * checked), or plain http to a loopback host when the service origin
     * itself is on loopback (tests and the demo run).
     */
    static bool lienMiseAJourAccepte(const QUrl &lien, const QUrl &origineApi);
    /** The same against this run's service origin. */
    static bool lienMiseAJourAccepte(const QUrl &lien);

    /**
     * Downloads the installer at `url` into a free name of the current
     * folder (nomFichierTelechargement). Called on a worker thread (an
     * upgradethread), never on the GUI thread: the request and its reply run
     * on the GUI thread, and this call returns once the download has ended
     * (sigTelechargementTermine) or was abandoned. One download at a time: a
     * call while one runs returns at once.
     */
    void telechargerMiseAJour(const QUrl &url);
    /**
     * A free local name for the link, in `dossier` (the current folder by
     * default): the last component of the decoded path; "download" when it is
     * empty, ".", "..", starts with "." or holds a control character; when
     * the name is taken, "(N)" before the last "." for the first free N.
     */
    static QString nomFichierTelechargement(const QUrl &url);
    static QString nomFichierTelechargement(const QUrl &url, const QDir &dossier);
    /**
     * Appends what `reponse` holds to the download file being written,
     * creating it (as a QSaveFile named `nom`) on the first call. False when
     * the file cannot be created or written, or no download runs.
     */
    bool enregistrerFichier(const QString &nom, QIODevice *reponse);

    /**
     * Keeps track of a download thread (GUI thread, before it starts): it is
     * deleted once finished, and abandonnerTelechargement waits for it.
     * upgradethread registers itself.
     */
    void suivreThreadTelechargement(QThread *thread);
    /** True from a download's request until its end. */
    bool telechargementEnCours() const;
    /**
     * For the teardown, before the network manager is deleted: stops a
     * running download (no file is left), waits for every download thread
     * and deletes it. Later downloads do not start. Safe to call twice.
     */
    void abandonnerTelechargement();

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
    /** The shared network manager the requests go through (borrowed, see the constructor). */
    QNetworkAccessManager *getManager() const { return manager; }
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
        RecordList::deleteAll(liste);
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
    /** The six option flags of "tabOption" / "tab_options". */
    void lireOptions(const QJsonObject &options);
    /** A folder record from a reply element; the creation date under `cleDate`. */
    static MyDossier *lireDossier(const QJsonObject &element, const QString &cleDate);
    /** A sent file's record (name, size, state, dates, downloads), its id under cleId. */
    static MyFichier *lireFichierEnvoye(const QJsonObject &element, const QString &cleId);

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

private:
    GestionnaireMiseAJour m_gestionnaireMiseAJour;
    QMetaObject::Connection m_connexionMiseAJour;
    /** The installer download, its threads and its file. */
    std::unique_ptr<InstallerDownload> m_installerDownload;
};
