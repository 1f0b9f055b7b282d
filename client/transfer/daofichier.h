#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class Connection;
class MyDossier;
class MyFichier;
class QNetworkAccessManager;

/**
 * The file DAO: keeps the ids of the files announced during an upload and
 * creates a sending of them on the service ("/envoiDesktop").
 *
 * It also holds the SFTP back-end of the running upload. The upload thread
 * creates and deletes that back-end while the GUI thread may stop it, so the
 * back-end is only reached through installBackEnd / takeBackEnd /
 * stopBackEnd, which share one mutex: a stop never meets a half-built or
 * deleted back-end.
 */
class DaoFichier : public QObject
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

signals:
    void error(QString message);
    void sigChangeProgess(qlonglong a, qlonglong b);
    void sigNouveauDossier(MyDossier *dossier);

public slots:
    // The reply and transfer slots below belong to the upload of a sending's
    // files and to the personal space; they do nothing yet.
    void TraiterReponse();
    void TraiterReponse_old();
    void uploadError(QNetworkReply::NetworkError code);
    void ResetChamps();
    void OnUploadProgress(qlonglong a, qlonglong b);
    void UrlTelechargeFichier();
    void OnDownloadFinished();
    void ResponseRenommerFichier();
    void ResponseNouveauDossier();

protected:
    QNetworkAccessManager *networkManager() const { return m_manager; }

private:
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
    mutable QMutex m_backEndMutex;
    std::unique_ptr<Connection> m_backEnd; // guarded by m_backEndMutex
};
