#pragma once

#include "uploadresult.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <memory>

class DaoFichier;
class MyClient;
class MyFichier;
class MyUser;
class PercentWorker;

/**
 * Uploads the files of a sending (or of the personal space) to the SFTP
 * front-end on its own thread, one after the other, through the file DAO:
 * checksum, optional encryption, put, announcement. The run ends with
 * uploaded() (or uploaded2()) unless it was stopped, then finished().
 *
 * The file pointers, the user id and the customer id are copied when the
 * thread is made; the records themselves get their remote name, checksum and
 * key during the run, so the window leaves them alone until finished().
 *
 * stopUpload() stops the run at its next step: a running put or encryption
 * is abandoned within about a second, a pending announcement is given up.
 * arreterEtAttendre() stops and returns once the thread has ended; the
 * destructor does the same.
 */
class UpLoadThread : public QThread
{
    Q_OBJECT

signals:
    void uploaded();
    void uploaded2();
    void aborted();

public slots:
    /**
     * Stops the run: the final signal loses its receivers, the new-file ids
     * are emptied, aborted() is emitted (once). GUI thread.
     */
    void stopUpload();

public:
    /** Empties the DAO's new-file ids: an upload starts. GUI thread. */
    UpLoadThread(bool useUploaded2, QVector<MyFichier *> *files, MyUser *user, MyClient *client,
                 DaoFichier *dao, bool crypt, const QString &key, QObject *parent);
    ~UpLoadThread() override;

    /** The window's progress figure, whose file index the run moves on; not owned. */
    void setPercentWorker(PercentWorker *worker) { m_percentWorker = worker; }

    /** stopUpload, then returns once the thread has ended. GUI thread. */
    void arreterEtAttendre();

    /** What the run did; complete once finished() was emitted. */
    UploadResult resultat() const;

protected:
    void run() override;

private:
    bool useUploaded2;
    QVector<MyFichier *> files; // the window's records; not owned
    int m_idUser = 0;
    int m_idClient = 0;
    DaoFichier *dao; // the window's file DAO, which outlives the run; not owned
    bool crypt;
    QString key;
    PercentWorker *m_percentWorker = nullptr; // owned by the window

    std::shared_ptr<std::atomic<bool>> m_stop;
    bool m_abortedSent = false;
    mutable QMutex m_resultMutex;
    UploadResult m_result; // guarded by m_resultMutex
};
