#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QDir;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QSemaphore;
class QThread;

/**
 * The download of a new version's installer into the current folder.
 *
 * A worker thread calls run() and waits there; the request and its reply
 * live on the thread of this object (the GUI thread, which owns the network
 * manager). The download has its own reply, so requests sent meanwhile on
 * that thread do not disturb it. The body streams into a QSaveFile that is
 * committed only after a complete 2xx transfer, under a name that was free
 * when the download started and still is at its end.
 *
 * Before the network manager goes, the owner calls abandon(): it stops the
 * download (no file is left), waits for every download thread and deletes
 * it; later downloads do not start.
 */
class InstallerDownload : public QObject
{
    Q_OBJECT

signals:
    /** Bytes received and expected (-1: size unknown). */
    void progress(qint64 received, qint64 total);
    /**
     * The download ended: `file` is the saved file's absolute path, empty
     * when nothing was saved; `error` says why, in words for the user (empty
     * after a success or an abandon).
     */
    void finished(const QString &file, const QString &error);

public:
    /** Borrows the network manager: its owner calls abandon() before deleting it. */
    explicit InstallerDownload(QNetworkAccessManager *network);
    ~InstallerDownload() override;

    /**
     * Downloads `url` (worker thread only) and returns once the download has
     * ended or was abandoned. One download at a time: a call while one runs
     * returns at once.
     */
    void run(const QUrl &url);
    /** True from a download's request until its end. */
    bool isRunning() const;
    /** Deletes the thread once finished; abandon() waits for it. This object's thread only. */
    void trackThread(QThread *thread);
    /** Safe to call twice. */
    void abandon();

    /**
     * Appends what `source` holds to the file being downloaded, creating it
     * (as a QSaveFile named `name`) on the first call. False when the file
     * cannot be created or written, or no download runs.
     */
    bool appendToFile(const QString &name, QIODevice *source);
    /** Ends the download in flight when its reply has finished. */
    void finishIfReplyEnded();

    /**
     * Whether an update link may be followed: https (certificates are
     * checked), or plain http to a loopback host when the service origin
     * itself is on loopback.
     */
    static bool isLinkAccepted(const QUrl &link, const QUrl &serviceOrigin);
    /**
     * A free local name for the link in `folder`: the last component of the
     * decoded path; "download" when it is empty, ".", "..", starts with "." or
     * holds a control character; when taken, "(N)" before the last "." for
     * the first free N.
     */
    static QString freeFileName(const QUrl &url, const QDir &folder);

private:
    struct Transfer;

    void startOnOwnThread(const QUrl &url, const std::shared_ptr<QSemaphore> &done);
    void readReply(QNetworkReply *reply);
    void replyFinished(QNetworkReply *reply);
    void finish(QString error, bool abandoned = false);

    /** Owned by the application module, which calls abandon() before deleting it. */
    QNetworkAccessManager *m_network = nullptr;
    /** The download in flight; this object's thread only. */
    std::unique_ptr<Transfer> m_transfer;
    /** Download threads not yet deleted; this object's thread only. */
    QList<QPointer<QThread>> m_threads;
    /** Guards the two members below, shared with the download threads. */
    mutable QMutex m_lock;
    bool m_abandoned = false;
    /** One per waiting run() call, released at its download's end. */
    QList<std::shared_ptr<QSemaphore>> m_waiting;
};
