/*
 * Downloads a new installer into the current folder on behalf of a worker thread that blocks until
 * the download ends. run, called from another thread, registers a semaphore in m_waiting and
 * queues startOnOwnThread onto the object's thread, then waits. The reply's signals feed readReply
 * and replyFinished, which write through a QSaveFile. The paths that start a download end in
 * finish, which commits or cancels the file, releases the semaphore and emits finished. m_lock
 * guards m_waiting and m_abandoned, the only state read across threads, and abandon releases the
 * waiters, stops the transfer and joins the tracked threads.
 */
#include "installerdownload.h"

#include "constapi.h"
#include "logging.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSemaphore>
#include <QThread>

#include <algorithm>

namespace {

bool isLoopbackHost(const QString &host)
{
    // Accepts the name "localhost" or any loopback address. Any other name parses to a null
    // address, which is not loopback.
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(host).isLoopback();
}

bool isSuccess(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0, when the reply has no HTTP status, does not count as success.
    return status >= 200 && status <= 299;
}

// A name is taken when anything answers to it, a dangling link included.
bool isTaken(const QDir &folder, const QString &name)
{
    const QFileInfo info(folder.absoluteFilePath(name));
    // exists() follows links and so reports false for a dangling link; isSymLink catches that
    // case.
    return info.exists() || info.isSymLink();
}

} // namespace

/** The download in flight: its own reply and the file it fills. */
struct InstallerDownload::Transfer
{
    // Cleared automatically when the reply is deleted elsewhere, for example with its manager.
    QPointer<QNetworkReply> reply;
    /** Same reply, only compared: tells its `destroyed` apart after the QPointer cleared. */
    const QNetworkReply *trackedReply = nullptr;
    std::shared_ptr<QSemaphore> done;
    QString path;
    std::unique_ptr<QSaveFile> file;
    QString writeError;
    qint64 bytesWritten = 0;
};

InstallerDownload::InstallerDownload(QNetworkAccessManager *network)
    : m_network(network)
{
}

InstallerDownload::~InstallerDownload()
{
    abandon();
}

bool InstallerDownload::isLinkAccepted(const QUrl &link, const QUrl &serviceOrigin)
{
    // Relative links and links without a host are rejected whatever their scheme.
    if (!link.isValid() || link.isRelative() || link.host().isEmpty())
        return false;
    if (link.scheme() == QLatin1String("https"))
        return true;
    return link.scheme() == QLatin1String("http") && isLoopbackHost(link.host())
        && isLoopbackHost(serviceOrigin.host());
}

QString InstallerDownload::freeFileName(const QUrl &url, const QDir &folder)
{
    // The name is the decoded last segment of the URL path.
    QString name = QFileInfo(url.path(QUrl::FullyDecoded)).fileName();
    // Empty names, names starting with a dot (hidden files, "." and "..") and names holding
    // control characters fall back to "download".
    const bool safe = !name.isEmpty() && !name.startsWith(QLatin1Char('.'))
        && std::none_of(name.cbegin(), name.cend(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
    if (!safe)
        name = QStringLiteral("download");
    if (!isTaken(folder, name))
        return name;

    // The counter goes before the last dot. If "setup.exe" is taken, the tries are "setup(1).exe",
    // then "setup(2).exe". "archive.tar.gz" becomes "archive.tar(1).gz", and "download" becomes
    // "download(1)".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    // There is no upper bound: each try checks the disk until a name is free.
    for (int n = 1;; ++n) {
        const QString candidate
            = base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + extension;
        if (!isTaken(folder, candidate))
            return candidate;
    }
}

void InstallerDownload::trackThread(QThread *thread)
{
    if (!thread)
        return;
    // Entries whose thread was already deleted (null QPointers) are dropped before adding.
    m_threads.removeAll(QPointer<QThread>());
    m_threads.append(thread);
    // A finished thread deletes itself, which clears its entry; abandon skips such entries.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

bool InstallerDownload::isRunning() const
{
    QMutexLocker locker(&m_lock);
    // Running means a caller is registered and waiting, from run until finish or abandon.
    return !m_waiting.isEmpty();
}

void InstallerDownload::run(const QUrl &url)
{
    // Waiting here would block the very thread that must start the transfer, so the semaphore
    // would never be released.
    if (QThread::currentThread() == thread()) {
        qCWarning(lcClientCore) << "the installer download must wait on its own thread";
        return;
    }
    auto done = std::make_shared<QSemaphore>();
    {
        QMutexLocker locker(&m_lock);
        // Only one download at a time: a second run while one is registered returns at once
        // without downloading, and after abandon none starts.
        if (m_abandoned || !m_waiting.isEmpty())
            return;
        m_waiting.append(done);
    }
    // The network manager belongs to this object's thread: the request is
    // issued there, and this thread waits until the download's end releases it.
    QMetaObject::invokeMethod(
        this, [this, url, done] { startOnOwnThread(url, done); }, Qt::QueuedConnection);
    // Blocks until finish releases this semaphore or abandon releases it.
    done->acquire();
}

void InstallerDownload::startOnOwnThread(const QUrl &url, const std::shared_ptr<QSemaphore> &done)
{
    {
        QMutexLocker locker(&m_lock);
        // If abandon ran between the queueing and this call, it has already emptied m_waiting, so
        // nothing is started and the waiter is freed.
        if (m_abandoned || !m_waiting.contains(done)) {
            done->release();
            return;
        }
    }
    // The transfer is created before any check so that every early finish below has a semaphore to
    // release.
    m_transfer = std::make_unique<Transfer>();
    m_transfer->done = done;
    // The link is judged against the service's own origin, which decides whether plain http on
    // loopback is allowed.
    if (!m_network || !isLinkAccepted(url, QUrl(URL_SERVEUR_API))) {
        finish(tr("Le lien de la nouvelle version n'est pas sûr."));
        return;
    }
    // A current folder that was removed reads as "", which would resolve to "/".
    const QString folder = QDir::currentPath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        finish(tr("Impossible de créer le fichier : le dossier courant n'existe plus."));
        return;
    }
    // The name is free now; finish checks again, since the name may be taken while the download
    // runs.
    m_transfer->path = QDir(folder).absoluteFilePath(freeFileName(url, QDir(folder)));

    // No transfer time-out: an installer may take long; the teardown stops it.
    QNetworkReply *reply = m_network->get(QNetworkRequest(url));
    m_transfer->reply = reply;
    m_transfer->trackedReply = reply;
    // The lambdas capture the reply so each handler can compare it with trackedReply and ignore
    // signals from any other reply.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { readReply(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this, &InstallerDownload::progress);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
    // The manager deleted under a running download takes the reply with it.
    connect(reply, &QObject::destroyed, this, [this, reply] {
        if (m_transfer && m_transfer->trackedReply == reply)
            finish(tr("Le téléchargement de la nouvelle version a été interrompu."));
    });
}

void InstallerDownload::readReply(QNetworkReply *reply)
{
    if (!m_transfer || m_transfer->trackedReply != reply)
        return;
    // An error page is not the installer: read it, keep nothing.
    if (!isSuccess(reply) || !m_transfer->writeError.isEmpty()) {
        // The error body is drained so it does not pile up in the reply's buffer; nothing of it is
        // written.
        reply->readAll();
        return;
    }
    if (!appendToFile(m_transfer->path, reply)) {
        // Nothing more can be kept: stop the transfer, once back in the event loop.
        QPointer<QNetworkReply> toStop(reply);
        // The abort is deferred to the event loop instead of running inside the reply's own
        // signal, and the QPointer skips it if the reply is gone by then. The finished signal that
        // follows the abort reaches replyFinished, which reports the stored write error.
        QMetaObject::invokeMethod(
            this,
            [toStop] {
                if (toStop)
                    toStop->abort();
            },
            Qt::QueuedConnection);
    }
}

bool InstallerDownload::appendToFile(const QString &name, QIODevice *source)
{
    if (!m_transfer || !source)
        return false;
    Transfer &t = *m_transfer;
    if (!t.writeError.isEmpty())
        return false;
    if (!t.file) {
        t.file = std::make_unique<QSaveFile>(name);
        // QSaveFile writes to a temporary file that commit renames onto the path. Without the
        // direct-write fallback, open fails instead of writing straight into the target.
        t.file->setDirectWriteFallback(false);
        if (!t.file->open(QIODevice::WriteOnly)) {
            t.writeError = tr("Impossible de créer le fichier %1 : %2")
                               .arg(QFileInfo(name).fileName(), t.file->errorString());
            return false;
        }
    }
    const QByteArray bytes = source->readAll();
    // A short write counts as a failure, and the stored error makes every later chunk refuse to
    // write.
    if (t.file->write(bytes) != bytes.size()) {
        t.writeError = tr("Impossible d'écrire le fichier %1 : %2")
                           .arg(QFileInfo(name).fileName(), t.file->errorString());
        return false;
    }
    // The running total is compared with Content-Length once the reply ends.
    t.bytesWritten += bytes.size();
    return true;
}

void InstallerDownload::finishIfReplyEnded()
{
    // Completes a transfer whose reply has already finished. After finish has cleared m_transfer,
    // another call does nothing.
    if (m_transfer && m_transfer->reply && m_transfer->reply->isFinished())
        replyFinished(m_transfer->reply);
}

void InstallerDownload::replyFinished(QNetworkReply *reply)
{
    if (!m_transfer || m_transfer->trackedReply != reply)
        return;
    const Transfer &t = *m_transfer;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    QString error;
    // The write error is reported first, then a non-2xx HTTP status (e.g. 404 gives "répondu
    // 404"), then a network error. Status 0 skips the status test and is left to the network
    // check.
    if (!t.writeError.isEmpty()) {
        error = t.writeError;
    } else if (status != 0 && !isSuccess(reply)) {
        error = tr("Le serveur a répondu %1 au téléchargement de la nouvelle version.").arg(status);
    } else if (reply->error() != QNetworkReply::NoError) {
        error = tr("Le téléchargement de la nouvelle version a été interrompu (%1).")
                    .arg(reply->errorString());
    } else {
        // The last bytes; an empty body still makes an (empty) file.
        appendToFile(t.path, reply);
        bool lengthKnown = false;
        const qint64 length
            = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
        if (!t.writeError.isEmpty())
            error = t.writeError;
        else if (lengthKnown && length != t.bytesWritten)
            error = tr("Le téléchargement de la nouvelle version a été interrompu avant la fin.");
    }
    finish(error);
}

void InstallerDownload::finish(QString error, bool abandoned)
{
    // Moving m_transfer out first makes any later or nested call, such as the destroyed handler,
    // find nothing and return.
    std::unique_ptr<Transfer> t = std::move(m_transfer);
    if (!t)
        return;
    if (QNetworkReply *reply = t->reply.data()) {
        // The handlers are disconnected before the abort, so the finished signal the abort emits
        // does not come back into replyFinished.
        disconnect(reply, nullptr, this, nullptr);
        if (abandoned)
            reply->abort();
        reply->deleteLater();
    }

    QString file;
    if (!abandoned && error.isEmpty()) {
        const QFileInfo target(t->path);
        if (!t->file) {
            error = tr("Impossible de créer le fichier %1.").arg(target.fileName());
        } else if (target.exists() || target.isSymLink()) {
            // Taken while the download ran: never replace someone else's file.
            error = tr("Le fichier %1 existe déjà.").arg(target.fileName());
        } else if (!t->file->commit()) {
            error = tr("Impossible d'enregistrer le fichier %1 : %2")
                        .arg(target.fileName(), t->file->errorString());
        } else {
            file = t->path;
        }
    }
    // Without a commit, the partial download is discarded and the target path is never touched.
    if (file.isEmpty() && t->file)
        t->file->cancelWriting();
    t->file.reset(); // a cancelled save file removes its temporary file

    {
        QMutexLocker locker(&m_lock);
        // The waiter is removed before release, so isRunning is already false when the caller
        // wakes.
        m_waiting.removeAll(t->done);
    }
    t->done->release();
    if (!error.isEmpty())
        qCWarning(lcClientCore) << "installer download failed:" << error;
    // An abandoned download reports neither a file nor an error.
    emit finished(file, abandoned ? QString() : error);
}

void InstallerDownload::abandon()
{
    {
        QMutexLocker locker(&m_lock);
        // Set under the lock so that a run or startOnOwnThread racing with this call sees it.
        m_abandoned = true;
        // Threads still waiting for a download that will never start.
        const std::shared_ptr<QSemaphore> current
            = m_transfer ? m_transfer->done : std::shared_ptr<QSemaphore>();
        for (const std::shared_ptr<QSemaphore> &done : qAsConst(m_waiting))
            if (done != current)
                done->release();
        m_waiting.clear();
        if (current)
            m_waiting.append(current);
    }
    if (m_transfer)
        finish(QString(), true);

    // Each tracked thread is joined, then deleted; a thread that already deleted itself shows as
    // null and is skipped.
    const QList<QPointer<QThread>> threads = m_threads;
    m_threads.clear();
    for (const QPointer<QThread> &thread : threads) {
        if (!thread)
            continue;
        thread->wait();
        delete thread.data();
    }
}
