#pragma once

#include "daofichier.h"

#include <QByteArray>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>

class Item;
class ReceptionTableModel;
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

    QByteArray m_listBody; // body of the latest list reply
    bool m_busy = false;
};
