#pragma once

#include "client/core/creationdossiers.h"
#include "client/core/servicerequest.h"
#include "client/core/sftpsettings.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <memory>
#include <optional>

class Connection;
class MyDossier;
class MyClient;
class MyFichier;
class MyUser;
class QNetworkAccessManager;
class QTemporaryFile;
struct UploadRun;

/**
 * The file DAO: keeps the ids of the files announced during an upload and
 * creates a sending of them on the service ("/envoiDesktop").
 *
 * The upload of a sending's files runs on an UpLoadThread, which calls
 * connecterSftp, televerserFichier for each file and deconnecterSftp on its
 * own thread. The announcement of an uploaded file ("/uploadFileSftp"), its
 * reply and its error box run on this object's thread (the GUI thread): the
 * upload thread posts the call and waits for it, and gives up waiting when
 * its run is stopped. An abandoned announcement records nothing.
 *
 * It also holds the SFTP back-end of the running upload. The upload thread
 * creates and deletes that back-end while the GUI thread may stop it, so the
 * back-end is only reached through installBackEnd / takeBackEnd /
 * stopBackEnd, which share one mutex: a stop never meets a half-built or
 * deleted back-end.
 */
class DaoFichier : public QObject, public CreationDossiers
{
    Q_OBJECT

public:
    /** `receiver` (the main window, not owned) gets the new-folder signal when it has the slot. */
    DaoFichier(QObject *receiver, QNetworkAccessManager *manager);
    ~DaoFichier() override;

    /**
     * Creates a sending of the new files; true when the service accepted it.
     * Without new files nothing is sent. Once the request is sent the list of
     * new file ids is emptied, whatever the answer; on failure
     * getMessageErreur() says why.
     */
    bool envoiDesktop(QStringList recipients, QMap<QString, bool> options, QString sendingLifetime,
                      QString duree, QString password, QString encryptPassword,
                      QString typeOptionPassword, QString typePasswordCryptage, QString objet,
                      QString message);

    /** The list of new file ids becomes the ids of these files, in order. */
    void setListeIdNewFile(const QVector<MyFichier *> &files);
    QList<int> *getListeIdNewFile() const { return m_listeIdNewFile.get(); }
    /** Names of the announced files by their id. */
    const QMap<int, QString> &getNomsFichiers() const { return m_nomsFichiers; }
    /** Empties the list of new file ids (at an upload's start and on its cancel). GUI thread. */
    void viderListeIdNewFile();
    QString getMessageErreur() const { return m_messageErreur; }

    /** The session token, handed over by the main window. */
    void setToken(const QString &token) { m_token = token; }

    /** Holds `backEnd` for the running upload; returns the one held before, if any. */
    std::unique_ptr<Connection> installBackEnd(std::unique_ptr<Connection> backEnd);
    /** Gives the held back-end back to the caller, who deletes it on its own thread. */
    std::unique_ptr<Connection> takeBackEnd();
    /** Sets the stop flag of the held back-end; nothing when none is held. Any thread. */
    void stopBackEnd();
    bool hasBackEnd() const;

    /** Replaces the SFTP settings (host, port, account, host-key check) of later uploads. */
    void setSftpSettings(const SftpSettings &settings);
    /** Attempts and pause of the upload's connection (3 and 15 s unless a test shortens them). */
    void setConnectAttempts(int tries, int pauseSeconds);

    // The upload of a sending's files, on the upload thread; `run` carries the
    // run's stop flag and gets each file's outcome.
    /** Makes (or reuses) the held back-end and connects it; false (run.detail says why) when not.
     */
    bool connecterSftp(UploadRun &run);
    /** Deletes the held back-end, which closes its connection. */
    void deconnecterSftp();
    /**
     * Checksum, optional encryption into the run's private folder, put and
     * announcement of one file; the record gets its remote name, checksum and
     * key. True when the file was announced (run.fileId holds its id).
     */
    bool televerserFichier(MyFichier *f, int idUser, int idClient, bool crypt, const QString &key,
                           UploadRun &run);
    /** Announces a stored file on the GUI thread and waits for the answer; true with an id. */
    bool uploadFileSftp(MyFichier *f, int idUser, int idClient, bool crypted, UploadRun &run);

    // The personal space's requests; each returns once its reply has been handled.
    /**
     * Asks for a folder `nom` under `idParent`; a created folder comes back
     * as a new record by sigNouveauDossier, whose receiver takes it over.
     */
    void createNewFolder(int idUser, QString nom, int idParent) override;
    /**
     * Asks for a file's link, then fetches it from the service's own origin
     * into the download folder. The body streams into a temporary file there,
     * which takes its free name only after a complete 2xx transfer: on any
     * failure nothing is left. fichierTelecharge() then names the file.
     */
    void downloadFile(int idUser, int idFichier);
    /** Fetches `url` (no credential) into the download folder, as downloadFile does. */
    void telechargerUrl(const QUrl &url);
    /**
     * The name the file of `url` gets in the download folder: the last name
     * of the decoded path ("download" when empty, "." or ".."), followed by
     * ".N" for the smallest free N when that name is taken.
     */
    QString nomFichierTelechargement(const QUrl &url) const;
    /**
     * Ends the download in flight: its complete temporary file takes the free
     * name `nom`. False when nothing was written.
     */
    bool ecrireFichier(const QString &nom);
    /** Renames a file of the personal space; the reply changes nothing here. */
    void renameFile(int idUser, int idFichier, QString newName);
    /**
     * The older multipart upload of one file into the personal space; a
     * missing local file sends nothing and emits error().
     */
    void doUpload(MyFichier *fichier, MyUser *user, MyClient *client, bool crypted);
    /** Where downloads go: the user's download folder unless set. */
    QString dossierTelechargement() const;
    void setDossierTelechargement(const QString &dossier) { m_dossierTelechargement = dossier; }
    /** Absolute path of the file the last download wrote; empty when it wrote none. */
    QString fichierTelecharge() const { return m_fichierTelecharge; }
    /**
     * The link of a download reply on the service's origin, or an invalid URL
     * when it leads to another scheme, host or port, or carries a user name.
     */
    static QUrl urlTelechargement(const QString &lien);

signals:
    void error(QString message);
    void sigChangeProgess(qlonglong a, qlonglong b);
    void sigNouveauDossier(MyDossier *dossier);

public slots:
    /**
     * Reads the latest announcement reply: a file id of 1 or more is appended
     * to the new-file ids with its name in the file-name map; otherwise a
     * modal "Erreur" box shows the service's message. GUI thread.
     */
    void TraiterReponse();
    void TraiterReponse_old();
    /** The "Erreur lors de l'upload" box, whatever the code. GUI thread. */
    void uploadError(QNetworkReply::NetworkError code);
    // The transfer slots below belong to the personal space.
    void ResetChamps();
    void OnUploadProgress(qlonglong a, qlonglong b);
    void UrlTelechargeFichier();
    void OnDownloadFinished();
    void ResponseRenommerFichier();
    void ResponseNouveauDossier();

protected:
    QNetworkAccessManager *networkManager() const { return m_manager; }

private:
    struct AnnouncementTicket;

    /** The held back-end for the upload thread's own use; null when none is held. */
    Connection *m_heldBackEnd() const;
    /** Connects the back-end's progress to the receiver's slots, queued, once. */
    void m_connectProgress(Connection *backEnd);
    /** Sends the announcement and handles its reply; GUI thread. */
    void m_announce(const std::shared_ptr<AnnouncementTicket> &ticket);
    /** "DATET-<now>_<user>_<name>", never the same twice in this process. */
    static QString m_remoteName(int idUser, const QString &nom);
    /** Shows the modal "Erreur" box over the receiver window. */
    void m_showError(const QString &text);
    /** Keeps the sent request in m_reply, for as long as this DAO lives. */
    ServiceRequest::SentHandler m_retenirRequete();
    /** Keeps the reply's body, then runs suite; nothing once this DAO is gone. */
    ServiceRequest::ReplyHandler m_puis(void (DaoFichier::*suite)());

    QObject *m_receiver = nullptr; // the main window, which owns this DAO; not owned here
    QNetworkAccessManager *m_manager = nullptr; // the application's manager; not owned
    QPointer<QNetworkReply> m_reply;            // owned by the manager
    std::unique_ptr<QList<int>> m_listeIdNewFile;
    QMap<int, QString> m_nomsFichiers;
    QString m_messageErreur;
    QString m_token;
    QString m_protocole;
    QString m_hote;
    QString m_port;
    QString m_utilisateur;
    QString m_motDePasse;
    QString m_fichierCle;
    QString m_knownHostsFile;
    QString m_hostKeyPin;
    std::optional<SftpSettings> m_sftpSettings; // replaces SftpSettings::current() when set
    int m_connectTries = 3;
    int m_connectPauseSeconds = 15;
    QByteArray m_announceBody;                    // body of the latest announcement reply
    std::shared_ptr<AnnouncementTicket> m_ticket; // the announcement in hand; GUI thread
    mutable QMutex m_backEndMutex;
    std::unique_ptr<Connection> m_backEnd; // guarded by m_backEndMutex

    // The personal space's requests (GUI thread).
    QByteArray m_corpsReponse;       // body of the latest folder, link or rename reply
    QString m_dossierTelechargement; // empty: the user's download folder
    QUrl m_urlTelechargement;        // the file being fetched
    std::unique_ptr<QTemporaryFile> m_fichierEnCours; // the body received so far
    QString m_fichierTelecharge;
};
