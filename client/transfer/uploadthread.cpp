/*
 * Sends a list of file records through the file DAO on a worker thread and collects an
 * UploadResult of announced files and failures. run() builds an UploadRun context that shares
 * m_stop, connects, sends each file in order and then publishes the result under m_resultMutex.
 * stopUpload() sets that flag from the GUI thread, and run() then lists every file it did not
 * reach as stopped.
 */
#include "uploadthread.h"

#include "daofichier.h"
#include "daofichierv2.h"
#include "logging.h"
#include "opensslcmdline.h"
#include "percentworker.h"
#include "uploadrun.h"

#include "client/core/myclient.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"

#include <QDir>
#include <QTemporaryDir>

UpLoadThread::UpLoadThread(bool useUploaded2, QVector<MyFichier *> *files, MyUser *user,
                           MyClient *client, DaoFichier *dao, bool crypt, const QString &key,
                           QObject *parent)
    : QThread(parent)
    , useUploaded2(useUploaded2)
    , files(files ? *files : QVector<MyFichier *>())
    , m_idUser(user ? user->getId() : 0)
    , m_idClient(client ? client->getId() : 0)
    , dao(dao)
    , crypt(crypt)
    , key(key)
    , m_stop(std::make_shared<std::atomic<bool>>(false))
{
    if (dao)
        dao->viderListeIdNewFile();
}

UpLoadThread::~UpLoadThread()
{
    // Stopping first keeps the destructor from waiting out a whole upload.
    arreterEtAttendre();
}

void UpLoadThread::stopUpload()
{
    // Anything run() emits after this reaches no receiver.
    disconnect(this, &UpLoadThread::uploaded, nullptr, nullptr);
    disconnect(this, &UpLoadThread::uploaded2, nullptr, nullptr);
    // The flag first: a back-end installed after this look is stopped by the run itself.
    m_stop->store(true);
    if (dao) {
        // A V2 DAO has its own stop for the recording in progress.
        if (auto *v2 = qobject_cast<DaoFichierV2 *>(dao))
            v2->stopEnregistreFichier();
        else
            dao->stopBackEnd();
        dao->viderListeIdNewFile();
    }
    // aborted() fires once, however often the stop is called.
    if (m_abortedSent)
        return;
    m_abortedSent = true;
    emit aborted();
}

void UpLoadThread::arreterEtAttendre()
{
    if (isRunning())
        stopUpload();
    wait();
}

UploadResult UpLoadThread::resultat() const
{
    // run() writes m_result on the worker thread, so reads take the same mutex and return a copy.
    QMutexLocker locker(&m_resultMutex);
    return m_result;
}

void UpLoadThread::run()
{
    using Reason = UploadResult::Reason;
    UploadResult result;
    // Encrypted copies go to a folder of our own, never beside the user's files.
    std::unique_ptr<QTemporaryDir> privateFolder;
    std::unique_ptr<OpensslCmdLine> openssl;
    if (crypt) {
        // QTemporaryDir replaces XXXXXX with random characters and removes the folder and its
        // contents when reset.
        privateFolder = std::make_unique<QTemporaryDir>(
            QDir(QDir::tempPath()).filePath(QStringLiteral("parvox-upload-XXXXXX")));
        openssl = std::make_unique<OpensslCmdLine>();
        // Each run gets its own helper; only the folder setting is taken from the member.
        openssl->setRepertoire(opensslCmdLine.getRepertoire());
    }
    UploadRun context;
    context.stop = m_stop;
    context.openssl = openssl.get();
    if (privateFolder && privateFolder->isValid())
        context.privateFolder = privateFolder->path();

    // next carries over to the second loop. With 5 files and a stop seen at index 3, indices 3 and
    // 4 are listed as Stopped.
    int next = 0;
    // Without a DAO or a connection, every file becomes a failure carrying context.detail.
    if (!dao) {
        context.fail(Reason::Connection, tr("Pas de DAO des fichiers"));
    } else if (dao->connecterSftp(context)) {
        for (; next < files.size(); ++next) {
            if (m_stop->load())
                break;
            MyFichier *f = files.at(next);
            if (m_percentWorker)
                m_percentWorker->setCurrentIndex(next);
            // The context is reused for every file, so its fileId, reason and detail are read
            // right after each call.
            if (dao->televerserFichier(f, m_idUser, m_idClient, crypt, key, context))
                result.announced.append({f, context.fileId});
            else
                result.failures.append({f->getNom(), context.reason, context.detail});
        }
    }
    // Files never reached: the run was stopped, or it found no connection.
    const bool stopped = m_stop->load();
    // A stop takes precedence over a failed connection.
    const Reason rest = stopped ? Reason::Stopped : Reason::Connection;
    const QString why = stopped ? tr("Envoi arrêté") : context.detail;
    for (; next < files.size(); ++next)
        result.failures.append({files.at(next)->getNom(), rest, why});
    for (const UploadResult::Failure &failure : qAsConst(result.failures))
        qCInfo(lcTransfer) << "not sent:" << failure.nom << int(failure.reason) << failure.detail;
    {
        QMutexLocker locker(&m_resultMutex);
        // Stored before the final signal, so a receiver can already read a complete result.
        m_result = result;
    }

    if (!stopped) {
        if (useUploaded2)
            emit uploaded2();
        else
            emit uploaded();
    }
    if (dao)
        dao->deconnecterSftp();
    openssl.reset();
    // Removes the private folder and the encrypted copies in it.
    privateFolder.reset();
}
