#pragma once

#include "daofichier.h"
#include "streamoutcome.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPointer>

#include <memory>

class Item;
class ItemGroup;
class ReceptionTableModel;
class QTemporaryFile;
class ServiceRequest;

/**
 * The main window's file DAO: it also fetches what others sent to the user
 * (or to a guest with a download code) as a tree of Item nodes, hands each
 * parsed tree to the reception model, and streams a received file to disk.
 *
 * One request at a time: while a file streams, the list requests and a second
 * stream are refused, since they would delete nodes or a reply in use.
 */
class DaoFichierV2 : public DaoFichier
{
    Q_OBJECT

public:
    DaoFichierV2(QObject *window, QNetworkAccessManager *manager);
    ~DaoFichierV2() override;

    void setReceptionModel(ReceptionTableModel *model) { modele = model; }
    ReceptionTableModel *getModele() const { return modele; }
    /** Root of the received-files tree; null after a failed listDownload. */
    Item *getRacine() const { return racine; }

    /** Replaces the tree with the signed-in user's received sendings. */
    void listDownload(const QString &token);
    /** Appends the sending of a download code (guest) to the tree. */
    void listDownloadInvite(const QString &token, qint32 code);

    /**
     * Downloads one received file (a node whose parent is its ItemGroup) into
     * `folder`, under its plain name, decrypting it with the node's
     * motDePasseSaisi when it is stored encrypted. Returns once the file has
     * ended. The body streams into a hidden temporary file of the folder, which
     * replaces the target only when complete: on any failure the target is
     * untouched and no temporary file is left. An error status shows the
     * service's message in a modal box.
     */
    StreamOutcome streamFile(const QString &token, Item *node, const QString &folder);
    /** Stops the running download or decryption: streamFile then returns a failure. GUI thread. */
    void arreterTelechargement();

    /** The name a received file gets in the chosen folder: no folder part, never "." or "..". */
    static QString nomLocal(const QString &nom);

    /** True while a file streams or decrypts: other requests are refused. */
    bool isBusy() const { return m_busy; }

signals:
    void sigStream_file_finished(ulong __file_id, ulong __envoi_id);
    void sig_update_progress(qlonglong, qlonglong);
    void sig_full_download_progress(qlonglong, qlonglong, int);

public slots:
    /** Stops the back-end of the running upload, if any. */
    void stopEnregistreFichier();
    /** Reads the latest list reply into the tree and hands the tree to the model. */
    void parse_response();
    void on_downloadProgress(qlonglong, qlonglong);

protected:
    Item *racine;                          // owned; may be null
    ReceptionTableModel *modele = nullptr; // the reception page's model; not owned
    quint32 idFichier = 0;
    quint32 idEnvoi = 0;
    bool ecritureAutorisee = false; // guarded by mutex
    QMutex mutex;
    QFile fichier;
    QDataStream flux;
    QElapsedTimer chrono;
    qint64 derniersOctets = 0;

private:
    void sendListRequest(const ServiceRequest &request);

    StreamOutcome m_streamBody(Item *node, ItemGroup *sending, const QString &target,
                               const QString &token);
    void m_onMetaData();
    void m_onReadyRead();
    /** Writes what has arrived; a failed write stops the transfer. */
    void m_writeAvailable(QNetworkReply *reply);
    /** Decrypts the download into a second temporary file; false with a text on failure. */
    bool m_decrypt(Item *node, const QString &target, std::unique_ptr<QTemporaryFile> &finalFile,
                   QString *error);
    QString m_hashOffThread(const QString &path);

    QByteArray m_listBody;                      // body of the latest list reply
    QPointer<QNetworkReply> m_streamReply;      // the running stream's reply; owned by the manager
    std::unique_ptr<QTemporaryFile> m_download; // the body as it arrives
    QCryptographicHash m_sha1{QCryptographicHash::Sha1};
    qint64 m_written = 0;
    bool m_writeFailed = false;
    bool m_finishAnnounced = false;
    bool m_abort = false;
    bool m_busy = false;
};
