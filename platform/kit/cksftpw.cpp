#include "cksftpw.h"

#include "hostkeypolicy.h"
#include "proxydialer.h"
#include "sshlink.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextDecoder>
#include <QThread>

#include <cstring>
#include <functional>
#include <limits>
#include <map>

#include <libssh2.h>
#include <libssh2_sftp.h>

using kit::monotonicMs;
using kit::SshLink;

namespace {

/**
 * Bytes handed to one libssh2_sftp_write: libssh2 cuts them into 30000-byte
 * requests and sends them all before it waits for the first answer, so about
 * this much is always in flight.
 */
const qint64 UPLOAD_WINDOW = 1024 * 1024;
/** Bytes asked of one libssh2_sftp_read; libssh2 reads up to four times that ahead. */
const int DOWNLOAD_BUFFER = 1024 * 1024;
/** Small reads and writes of the text and byte calls. */
const int SMALL_BUFFER = 32 * 1024;
/** A throttled upload may run this far ahead of its budget. */
const qint64 THROTTLE_BURST = 64 * 1024;
/** Longest sleep of a throttled upload; callbacks keep their pace in between. */
const int THROTTLE_SLICE_MS = 50;
/** How long the goodbye of a healthy session (closing handles, SFTP, SSH) may take. */
const int GOODBYE_MS = 2000;

QString statusName(unsigned long code)
{
    static const char *const names[] = {
        "SSH_FX_OK",
        "SSH_FX_EOF",
        "SSH_FX_NO_SUCH_FILE",
        "SSH_FX_PERMISSION_DENIED",
        "SSH_FX_FAILURE",
        "SSH_FX_BAD_MESSAGE",
        "SSH_FX_NO_CONNECTION",
        "SSH_FX_CONNECTION_LOST",
        "SSH_FX_OP_UNSUPPORTED",
        "SSH_FX_INVALID_HANDLE",
        "SSH_FX_NO_SUCH_PATH",
        "SSH_FX_FILE_ALREADY_EXISTS",
        "SSH_FX_WRITE_PROTECT",
        "SSH_FX_NO_MEDIA",
        "SSH_FX_NO_SPACE_ON_FILESYSTEM",
        "SSH_FX_QUOTA_EXCEEDED",
        "SSH_FX_UNKNOWN_PRINCIPAL",
        "SSH_FX_LOCK_CONFLICT",
        "SSH_FX_DIR_NOT_EMPTY",
        "SSH_FX_NOT_A_DIRECTORY",
        "SSH_FX_INVALID_FILENAME",
        "SSH_FX_LINK_LOOP",
    };
    if (code < sizeof(names) / sizeof(names[0]))
        return QString::fromLatin1(names[code]);
    return QStringLiteral("SSH_FX_%1").arg(code);
}

QString typeOf(const LIBSSH2_SFTP_ATTRIBUTES &attributes)
{
    if (!(attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS))
        return QStringLiteral("special");
    switch (attributes.permissions & LIBSSH2_SFTP_S_IFMT) {
    case LIBSSH2_SFTP_S_IFREG: return QStringLiteral("regular");
    case LIBSSH2_SFTP_S_IFDIR: return QStringLiteral("directory");
    case LIBSSH2_SFTP_S_IFLNK: return QStringLiteral("symLink");
    default: return QStringLiteral("special");
    }
}

QDateTime modifiedOf(const LIBSSH2_SFTP_ATTRIBUTES &attributes)
{
    if (!(attributes.flags & LIBSSH2_SFTP_ATTR_ACMODTIME))
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(qint64(attributes.mtime), Qt::UTC);
}

QString joinRemote(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QTextCodec *codecFor(const QString &charset)
{
    const QString name = charset.trimmed().toLower();
    if (name.isEmpty() || name == QLatin1String("utf-8") || name == QLatin1String("utf8"))
        return QTextCodec::codecForName("UTF-8");
    if (name == QLatin1String("ansi"))
        return QTextCodec::codecForLocale();
    return QTextCodec::codecForName(name.toLatin1());
}

/** The remote side of a handle text. */
struct OpenHandle
{
    LIBSSH2_SFTP_HANDLE *raw = nullptr;
    bool isDir = false;
    QString path;
    bool eof = false;
    QString charset;
    std::unique_ptr<QTextDecoder> decoder;
};

/** One running transfer, as the callbacks see it. */
struct Transfer
{
    bool upload = true;
    bool withCallbacks = false;
    /** Size the destination will have; 0 when unknown. */
    qint64 total = 0;
    /** Bytes now at the destination (acknowledged by the server on uploads). */
    qint64 position = 0;
    /** Where this transfer started (a resumed one starts on the existing bytes). */
    qint64 base = 0;
    qint64 startMs = 0;
    qint64 lastBeatMs = 0;
    int lastPercent = -1;
};

/**
 * The pipelined write of one upload: buffer[start, end) is read from the
 * source and not yet acknowledged; its first committed bytes are already in
 * libssh2's hands (sent or queued), so every later write must offer at least
 * those again.
 */
struct UploadPipe
{
    QString key;
    QByteArray buffer;
    qint64 start = 0;
    qint64 end = 0;
    qint64 committed = 0;
    Transfer *transfer = nullptr;
};

} // namespace

class CkSFtpW::Private
{
public:
    explicit Private(CkSFtpW *owner)
        : q(owner)
    {
    }

    CkSFtpW *q;

    bool enableCache = false;
    bool forceV3 = true;
    int connectTimeoutMs = 30000;
    int idleTimeoutMs = 60000;
    int heartbeatMs = 0;
    int throttleUp = 0;
    /** Borrowed from the caller. */
    CkSFtpProgressW *progress = nullptr;
    kit::ProxySettings proxy;
    QString knownHostsFile;
    QString pin;

    std::unique_ptr<SshLink> link;
    LIBSSH2_SFTP *sftp = nullptr;
    std::map<QString, OpenHandle> handles;
    quint64 handleCounter = 0;

    QString hostKeyAlg;
    QString hostKeyFingerprint;
    /** Kept after the link is gone, for get_DisconnectReason(). */
    QString disconnectReason;
    int disconnectCode = 0;

    /** Callbacks running between two completed steps. */
    int callbackDepth = 0;
    /** AbortCheck running while a step still waits on the link: no re-entry then. */
    int pendingDepth = 0;
    UploadPipe *activePipe = nullptr;

    static QString where(const char *method, const QString &path)
    {
        return path.isEmpty() ? QStringLiteral("%1: ").arg(QLatin1String(method))
                              : QStringLiteral("%1 %2: ").arg(QLatin1String(method), path);
    }

    bool enter(const char *method, const QString &path, bool needSftp = true)
    {
        if (pendingDepth > 0)
            return q->fail(where(method, path)
                           + QStringLiteral("refused: a transfer step is still waiting on the "
                                            "link (call from its progress callback)"));
        if (!link || !link->isUsable()) {
            releaseIfBroken();
            const QString reason = disconnectReason.isEmpty()
                ? QString()
                : QStringLiteral(" (%1)").arg(disconnectReason);
            return q->fail(where(method, path) + QStringLiteral("not connected") + reason);
        }
        if (needSftp && !sftp)
            return q->fail(where(method, path)
                           + QStringLiteral("SFTP is not initialised (InitializeSftp)"));
        if (activePipe && callbackDepth > 0 && !drainPipe(method, path))
            return false;
        return true;
    }

    bool failure(const char *method, const QString &path, long long rc, const QString &stepError)
    {
        QString reason;
        if (rc <= SshLink::IdleTimeout) {
            reason = stepError;
        } else if (link) {
            reason = link->lastLibraryError();
            if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp) {
                const unsigned long status = libssh2_sftp_last_error(sftp);
                reason
                    += QStringLiteral(", SFTP status %1 (%2)").arg(statusName(status)).arg(status);
            }
            if (SshLink::isTransportError(int(rc)))
                link->markBroken(reason);
        }
        q->fail(where(method, path) + reason);
        releaseIfBroken();
        return false;
    }

    /** A failure of the local side, or of the call's own rules. */
    bool refuse(const char *method, const QString &path, const QString &reason)
    {
        return q->fail(where(method, path) + reason);
    }

    void releaseIfBroken()
    {
        if (!link || !link->isBroken())
            return;
        disconnectReason
            = link->disconnectReason().isEmpty() ? link->brokenReason() : link->disconnectReason();
        disconnectCode = link->disconnectCode();
        q->logLine(QStringLiteral("session broken: %1").arg(link->brokenReason()));
        teardown();
    }

    /** Runs a step that frees libssh2 memory to its end, even on a dead link. */
    void finish(const std::function<long long()> &step)
    {
        if (!link->isUsable())
            link->shutdownSocket();
        QString ignored;
        long long rc = link->run(step, &ignored);
        for (int attempt = 0;
             attempt < 5 && (rc == LIBSSH2_ERROR_EAGAIN || rc <= SshLink::IdleTimeout); ++attempt) {
            link->shutdownSocket();
            rc = step();
        }
    }

    void teardown()
    {
        if (!link)
            return;
        if (link->isUsable())
            link->setDeadline(monotonicMs() + GOODBYE_MS);
        else
            link->shutdownSocket();
        link->clearPendingCheck();
        for (auto &entry : handles) {
            LIBSSH2_SFTP_HANDLE *raw = entry.second.raw;
            finish([raw] { return libssh2_sftp_close_handle(raw); });
        }
        handles.clear();
        if (sftp) {
            LIBSSH2_SFTP *session = sftp;
            finish([session] { return libssh2_sftp_shutdown(session); });
            sftp = nullptr;
        }
        link->setDeadline(0);
        link->close();
        link.reset();
    }

    QString addHandle(LIBSSH2_SFTP_HANDLE *raw, bool isDir, const QString &path)
    {
        const QString key = QStringLiteral("H%1").arg(++handleCounter);
        OpenHandle &entry = handles[key];
        entry.raw = raw;
        entry.isDir = isDir;
        entry.path = path;
        return key;
    }

    OpenHandle *handle(const QString &key)
    {
        const auto found = handles.find(key);
        return found == handles.end() ? nullptr : &found->second;
    }

    OpenHandle *fileHandle(const char *method, const QString &key)
    {
        OpenHandle *entry = handle(key);
        if (!entry) {
            refuse(method, key, QStringLiteral("unknown handle"));
            return nullptr;
        }
        if (entry->isDir) {
            refuse(method, key, QStringLiteral("a folder handle, not a file handle"));
            return nullptr;
        }
        return entry;
    }

    LIBSSH2_SFTP_HANDLE *openRaw(const char *method, const QString &path, unsigned long flags,
                                 bool isDir)
    {
        const QByteArray name = path.toUtf8();
        long long outcome = 0;
        QString error;
        void *raw = link->runPointer(
            [&] {
                return static_cast<void *>(
                    libssh2_sftp_open_ex(sftp, name.constData(), unsigned(name.size()), flags,
                                         LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR
                                             | LIBSSH2_SFTP_S_IRGRP | LIBSSH2_SFTP_S_IROTH,
                                         isDir ? LIBSSH2_SFTP_OPENDIR : LIBSSH2_SFTP_OPENFILE));
            },
            &outcome, &error);
        if (!raw)
            failure(method, path, outcome ? outcome : link->lastLibraryErrno(), error);
        return static_cast<LIBSSH2_SFTP_HANDLE *>(raw);
    }

    bool closeKey(const char *method, const QString &key)
    {
        OpenHandle *entry = handle(key);
        if (!entry)
            return refuse(method, key, QStringLiteral("unknown handle"));
        LIBSSH2_SFTP_HANDLE *raw = entry->raw;
        const QString path = entry->path;
        handles.erase(key);
        QString error;
        const long long rc = link->run([raw] { return libssh2_sftp_close_handle(raw); }, &error);
        if (rc != 0) {
            // libssh2 has freed the handle either way; a step given up half-way has not.
            if (rc <= SshLink::IdleTimeout)
                finish([raw] { return libssh2_sftp_close_handle(raw); });
            return failure(method, path, rc, error);
        }
        return true;
    }

    /** Attributes of a path (following links or not) or of a handle. */
    long long stat(const QString &pathOrHandle, bool followLinks, bool isHandle,
                   LIBSSH2_SFTP_ATTRIBUTES *attributes, QString *error)
    {
        std::memset(attributes, 0, sizeof(*attributes));
        if (isHandle) {
            OpenHandle *entry = handle(pathOrHandle);
            if (!entry) {
                *error = QStringLiteral("unknown handle");
                return SshLink::NotOpen;
            }
            LIBSSH2_SFTP_HANDLE *raw = entry->raw;
            return link->run([&] { return libssh2_sftp_fstat_ex(raw, attributes, 0); }, error);
        }
        const QByteArray name = pathOrHandle.toUtf8();
        return link->run(
            [&] {
                return libssh2_sftp_stat_ex(sftp, name.constData(), unsigned(name.size()),
                                            followLinks ? LIBSSH2_SFTP_STAT : LIBSSH2_SFTP_LSTAT,
                                            attributes);
            },
            error);
    }

    template<typename Callback> void callback(Callback call)
    {
        ++callbackDepth;
        call();
        --callbackDepth;
    }

    bool aborted(const char *method, const QString &path)
    {
        // Let the writes already in flight land, so the handle closes cleanly; when the
        // link fails meanwhile, the abort is still what the caller hears about.
        if (activePipe && link && activePipe->committed > 0)
            drainPipe(method, path);
        return refuse(method, path, QStringLiteral("aborted"));
    }

    bool lost(const char *method, const QString &path)
    {
        if (!link)
            return refuse(
                method, path,
                QStringLiteral("the session ended during the transfer (%1)").arg(disconnectReason));
        return refuse(method, path, QStringLiteral("the handle was closed during the transfer"));
    }

    /** The callbacks due after a completed step; false when they aborted or ended the transfer. */
    bool between(Transfer &t, const char *method, const QString &path, const QString &key)
    {
        if (!t.withCallbacks || callbackDepth > 0)
            return true;
        bool abort = false;
        if (progress && t.total > 0) {
            const int percent = int(qMin<qint64>(100, t.position * 100 / t.total));
            if (percent > t.lastPercent) {
                t.lastPercent = percent;
                CkSFtpProgressW *target = progress;
                callback([&] { target->PercentDone(percent, abort); });
                if (abort)
                    return aborted(method, path);
                if (!link || !handle(key))
                    return lost(method, path);
            }
        }
        const qint64 now = monotonicMs();
        if (progress && heartbeatMs > 0 && now - t.lastBeatMs >= heartbeatMs) {
            t.lastBeatMs = now;
            link->touchPendingCheck();
            CkSFtpProgressW *target = progress;
            callback([&] { target->AbortCheck(abort); });
            if (abort)
                return aborted(method, path);
            if (!link || !handle(key))
                return lost(method, path);
            const qint64 elapsed = qMax<qint64>(1, monotonicMs() - t.startMs);
            const quint32 rate = quint32(qMin<qint64>(std::numeric_limits<quint32>::max(),
                                                      (t.position - t.base) * 1000 / elapsed));
            if (progress) {
                target = progress;
                if (t.upload)
                    callback([&] { target->UploadRate(t.position, rate); });
                else
                    callback([&] { target->DownloadRate(t.position, rate); });
            }
            if (!link || !handle(key))
                return lost(method, path);
        }
        return true;
    }

    /** While a step waits on the link: AbortCheck at the heartbeat, without re-entry. */
    std::function<bool()> pendingCheck()
    {
        return [this] {
            if (!progress || callbackDepth > 0 || pendingDepth > 0)
                return false;
            bool abort = false;
            ++pendingDepth;
            progress->AbortCheck(abort);
            --pendingDepth;
            return abort;
        };
    }

    /** Waits until every write in flight is acknowledged. */
    bool drainPipe(const char *method, const QString &path)
    {
        UploadPipe *pipe = activePipe;
        qint64 lastProgressMs = monotonicMs();
        while (pipe->committed > 0) {
            OpenHandle *entry = handle(pipe->key);
            if (!entry || !link) {
                pipe->committed = 0;
                return true;
            }
            LIBSSH2_SFTP_HANDLE *raw = entry->raw;
            const size_t count = size_t(pipe->committed);
            const char *data = pipe->buffer.constData() + pipe->start;
            QString error;
            const long long rc = link->run(
                [&] { return (long long)libssh2_sftp_write(raw, data, count); }, &error);
            if (rc < 0)
                return failure(method, path, rc, error);
            pipe->start += rc;
            pipe->committed -= rc;
            pipe->transfer->position += rc;
            if (rc > 0) {
                lastProgressMs = monotonicMs();
            } else {
                long long outcome = 0;
                if (!link->waitForTraffic(lastProgressMs, &outcome, &error))
                    return failure(method, path, outcome, error);
            }
        }
        return true;
    }

    class TransferScope
    {
    public:
        TransferScope(Private *d, Transfer &t, UploadPipe *pipe)
            : m_d(d)
            , m_previousPipe(d->activePipe)
        {
            if (pipe)
                d->activePipe = pipe;
            m_installedCheck
                = t.withCallbacks && d->callbackDepth == 0 && d->heartbeatMs > 0 && d->progress;
            if (m_installedCheck)
                d->link->setPendingCheck(d->pendingCheck(), d->heartbeatMs);
        }
        ~TransferScope()
        {
            m_d->activePipe = m_previousPipe;
            if (m_installedCheck && m_d->link)
                m_d->link->clearPendingCheck();
        }
        TransferScope(const TransferScope &) = delete;
        TransferScope &operator=(const TransferScope &) = delete;

    private:
        Private *m_d;
        UploadPipe *m_previousPipe;
        bool m_installedCheck = false;
    };

    Transfer startTransfer(bool upload, bool withCallbacks, qint64 total, qint64 position)
    {
        Transfer t;
        t.upload = upload;
        t.withCallbacks = withCallbacks && progress && callbackDepth == 0;
        t.total = total;
        t.position = t.base = position;
        t.startMs = t.lastBeatMs = monotonicMs();
        if (t.withCallbacks && total >= 0)
            callback([&] {
                progress->ProgressInfo(QStringLiteral("FileSize"), QString::number(total));
            });
        return t;
    }

    /**
     * Sends what read() gives into the handle, about 1 MiB in flight, under
     * the throttle. read answers the bytes it placed, 0 at the end, -1 on
     * error (with *readError set).
     */
    bool push(const char *method, const QString &path, const QString &key,
              const std::function<qint64(char *, qint64)> &read, QString *readError, Transfer &t)
    {
        UploadPipe pipe;
        pipe.key = key;
        pipe.buffer = QByteArray(int(2 * UPLOAD_WINDOW), Qt::Uninitialized);
        pipe.transfer = &t;
        TransferScope scope(this, t, &pipe);

        bool sourceDone = false;
        qint64 lastProgressMs = monotonicMs();
        for (;;) {
            if (!sourceDone && pipe.end - pipe.start < UPLOAD_WINDOW) {
                if (pipe.buffer.size() - pipe.end < UPLOAD_WINDOW && pipe.start > 0) {
                    std::memmove(pipe.buffer.data(), pipe.buffer.constData() + pipe.start,
                                 size_t(pipe.end - pipe.start));
                    pipe.end -= pipe.start;
                    pipe.start = 0;
                }
                const qint64 n = read(pipe.buffer.data() + pipe.end, pipe.buffer.size() - pipe.end);
                if (n < 0) {
                    if (pipe.committed > 0)
                        drainPipe(method, path);
                    return refuse(method, path, *readError);
                }
                if (n == 0)
                    sourceDone = true;
                pipe.end += n;
            }
            if (pipe.start == pipe.end && sourceDone)
                return true;

            qint64 window = qMin(pipe.end - pipe.start, UPLOAD_WINDOW);
            if (throttleUp > 0) {
                const qint64 budget = t.base + (monotonicMs() - t.startMs) * throttleUp / 1000
                    + qMin<qint64>(THROTTLE_BURST, qMax(1, throttleUp / 4)) - t.position;
                window = qMin(window, qMax<qint64>(0, budget));
            }
            window = qMax(window, pipe.committed);
            if (window == 0) {
                int sleepMs = THROTTLE_SLICE_MS;
                if (heartbeatMs > 0)
                    sleepMs = qMin(sleepMs, qMax(1, heartbeatMs / 4));
                QThread::msleep(ulong(sleepMs));
                if (!between(t, method, path, key))
                    return false;
                continue;
            }

            OpenHandle *entry = handle(key);
            if (!entry || !link)
                return lost(method, path);
            LIBSSH2_SFTP_HANDLE *raw = entry->raw;
            const char *data = pipe.buffer.constData() + pipe.start;
            QString error;
            const long long rc = link->run(
                [&] { return (long long)libssh2_sftp_write(raw, data, size_t(window)); }, &error);
            if (rc < 0)
                return failure(method, path, rc, error);
            pipe.committed = window - rc;
            pipe.start += rc;
            t.position += rc;
            if (rc > 0) {
                lastProgressMs = monotonicMs();
            } else {
                long long outcome = 0;
                if (!link->waitForTraffic(lastProgressMs, &outcome, &error))
                    return failure(method, path, outcome, error);
            }
            if (!between(t, method, path, key))
                return false;
        }
    }

    /** Reads the handle to its end into write(); false when write() refuses (with *writeError). */
    bool pull(const char *method, const QString &path, const QString &key,
              const std::function<bool(const char *, qint64)> &write, QString *writeError,
              Transfer &t)
    {
        TransferScope scope(this, t, nullptr);
        QByteArray buffer(DOWNLOAD_BUFFER, Qt::Uninitialized);
        for (;;) {
            OpenHandle *entry = handle(key);
            if (!entry || !link)
                return lost(method, path);
            LIBSSH2_SFTP_HANDLE *raw = entry->raw;
            QString error;
            const long long rc = link->run(
                [&] {
                    return (long long)libssh2_sftp_read(raw, buffer.data(), size_t(buffer.size()));
                },
                &error);
            if (rc <= 0)
                entry->eof = true;
            if (rc < 0)
                return failure(method, path, rc, error);
            if (rc == 0)
                return true;
            if (!write(buffer.constData(), rc))
                return refuse(method, path, *writeError);
            t.position += rc;
            if (!between(t, method, path, key))
                return false;
        }
    }

    bool pushFile(const char *method, const QString &remotePath, const QString &key, QFile &local,
                  Transfer &t)
    {
        QString readError;
        const auto read = [&](char *buffer, qint64 room) -> qint64 {
            const qint64 n = local.read(buffer, room);
            if (n < 0)
                readError = QStringLiteral("cannot read the local file %1: %2")
                                .arg(local.fileName(), local.errorString());
            return n;
        };
        const qint64 started = monotonicMs();
        const bool ok = push(method, remotePath, key, read, &readError, t);
        if (ok)
            q->logLine(QStringLiteral("%1 %2 <- %3: %4 bytes sent in %5 ms")
                           .arg(QLatin1String(method), remotePath, local.fileName())
                           .arg(t.position - t.base)
                           .arg(monotonicMs() - started));
        return ok;
    }

    bool pullFile(const char *method, const QString &remotePath, const QString &key, QFile &local,
                  Transfer &t)
    {
        QString writeError;
        const auto write = [&](const char *data, qint64 size) {
            if (local.write(data, size) == size)
                return true;
            writeError = QStringLiteral("cannot write the local file %1: %2")
                             .arg(local.fileName(), local.errorString());
            return false;
        };
        const qint64 started = monotonicMs();
        const bool ok = pull(method, remotePath, key, write, &writeError, t) && local.flush();
        if (ok)
            q->logLine(QStringLiteral("%1 %2 -> %3: %4 bytes received in %5 ms")
                           .arg(QLatin1String(method), remotePath, local.fileName())
                           .arg(t.position - t.base)
                           .arg(monotonicMs() - started));
        return ok;
    }

    bool openLocalForReading(const char *method, const QString &path, QFile &local)
    {
        if (!local.open(QIODevice::ReadOnly))
            return refuse(method, path,
                          QStringLiteral("cannot open the local file %1: %2")
                              .arg(local.fileName(), local.errorString()));
        return true;
    }

    bool openLocalForWriting(const char *method, const QString &path, QFile &local, bool append)
    {
        const QIODevice::OpenMode mode
            = QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
        if (!local.open(mode))
            return refuse(method, path,
                          QStringLiteral("cannot write the local file %1: %2")
                              .arg(local.fileName(), local.errorString()));
        return true;
    }

    /** Closes a transfer's own handle; after a failure the first error text stays. */
    /**
     * The frame of a call on one path that answers 0 or an error code: the
     * folder creation and the folder and file removals.
     */
    bool pathCall(const char *method, const QString &path,
                  const std::function<int(LIBSSH2_SFTP *, const char *, unsigned)> &call)
    {
        if (!enter(method, path))
            return false;
        const QByteArray name = path.toUtf8();
        LIBSSH2_SFTP *session = sftp;
        QString error;
        const long long rc = link->run(
            [&] { return call(session, name.constData(), unsigned(name.size())); }, &error);
        if (rc != 0)
            return failure(method, path, rc, error);
        return q->succeed(method);
    }

    /**
     * Opens `remotePath` for reading and reads its size (0 when the server
     * gives none). On failure the error is recorded and nothing stays open.
     */
    LIBSSH2_SFTP_HANDLE *openForReading(const char *method, const QString &remotePath, QString *key,
                                        qint64 *size)
    {
        LIBSSH2_SFTP_HANDLE *raw = openRaw(method, remotePath, LIBSSH2_FXF_READ, false);
        if (!raw)
            return nullptr;
        *key = addHandle(raw, false, remotePath);
        LIBSSH2_SFTP_ATTRIBUTES attributes;
        QString error;
        const long long rc = stat(*key, true, true, &attributes, &error);
        if (rc != 0) {
            failure(method, remotePath, rc, error);
            closeAfter(method, *key, false);
            return nullptr;
        }
        *size = (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) ? qint64(attributes.filesize) : 0;
        return raw;
    }

    bool closeAfter(const char *method, const QString &key, bool transferOk)
    {
        if (!handle(key))
            return transferOk;
        if (!transferOk) {
            const QString firstError = q->get_LastErrorText();
            if (link && link->isUsable())
                closeKey(method, key);
            q->fail(firstError);
            return false;
        }
        return closeKey(method, key);
    }
};

CkSFtpW::CkSFtpW()
    : CkWideCharBase("CkSFtpW")
    , d(new Private(this))
{
}

CkSFtpW::~CkSFtpW()
{
    d->teardown();
}

void CkSFtpW::put_EnableCache(bool on)
{
    d->enableCache = on;
}
bool CkSFtpW::get_EnableCache() const
{
    return d->enableCache;
}
void CkSFtpW::put_ForceV3(bool on)
{
    d->forceV3 = on;
}
bool CkSFtpW::get_ForceV3() const
{
    return d->forceV3;
}
void CkSFtpW::put_ConnectTimeoutMs(int ms)
{
    d->connectTimeoutMs = qMax(0, ms);
}
int CkSFtpW::get_ConnectTimeoutMs() const
{
    return d->connectTimeoutMs;
}

void CkSFtpW::put_IdleTimeoutMs(int ms)
{
    d->idleTimeoutMs = qMax(0, ms);
    if (d->link)
        d->link->setIdleTimeoutMs(d->idleTimeoutMs);
}

int CkSFtpW::get_IdleTimeoutMs() const
{
    return d->idleTimeoutMs;
}
void CkSFtpW::put_HeartbeatMs(int ms)
{
    d->heartbeatMs = qMax(0, ms);
}
int CkSFtpW::get_HeartbeatMs() const
{
    return d->heartbeatMs;
}
void CkSFtpW::put_BandwidthThrottleUp(int bytesPerSec)
{
    d->throttleUp = qMax(0, bytesPerSec);
}
int CkSFtpW::get_BandwidthThrottleUp() const
{
    return d->throttleUp;
}
void CkSFtpW::put_EventCallbackObject(CkSFtpProgressW *progress)
{
    d->progress = progress;
}
void CkSFtpW::put_HttpProxyHostname(const QString &host)
{
    d->proxy.httpHost = host.trimmed();
}
void CkSFtpW::put_HttpProxyPort(int port)
{
    d->proxy.httpPort = port;
}
void CkSFtpW::put_HttpProxyAuthMethod(const QString &method)
{
    d->proxy.httpAuthMethod = method;
}
void CkSFtpW::put_HttpProxyUsername(const QString &user)
{
    d->proxy.httpUser = user;
}
void CkSFtpW::put_HttpProxyPassword(const QString &password)
{
    d->proxy.httpPassword = password;
}
void CkSFtpW::put_SocksHostname(const QString &host)
{
    d->proxy.socksHost = host.trimmed();
}
void CkSFtpW::put_SocksPort(int port)
{
    d->proxy.socksPort = port;
}
void CkSFtpW::put_SocksUsername(const QString &user)
{
    d->proxy.socksUser = user;
}
void CkSFtpW::put_SocksPassword(const QString &password)
{
    d->proxy.socksPassword = password;
}
void CkSFtpW::put_SocksVersion(int version)
{
    d->proxy.socksVersion = version;
}
int CkSFtpW::get_SocksVersion() const
{
    return d->proxy.socksVersion;
}
void CkSFtpW::put_KnownHostsFile(const QString &path)
{
    d->knownHostsFile = path;
}
QString CkSFtpW::get_KnownHostsFile() const
{
    return d->knownHostsFile;
}
void CkSFtpW::put_HostKeyPinSha256(const QString &fingerprint)
{
    d->pin = fingerprint;
}
QString CkSFtpW::get_HostKeyPinSha256() const
{
    return d->pin;
}

QString CkSFtpW::get_ClientIdentifier() const
{
    return QStringLiteral(LIBSSH2_SSH_DEFAULT_BANNER);
}

QString CkSFtpW::get_HostKeyAlg() const
{
    return d->hostKeyAlg;
}
QString CkSFtpW::get_HostKeyFingerprint() const
{
    return d->hostKeyFingerprint;
}
QString CkSFtpW::get_FilenameCharset() const
{
    return QStringLiteral("utf-8");
}
int CkSFtpW::get_ProtocolVersion() const
{
    return d->sftp ? 3 : 0;
}
bool CkSFtpW::get_EnableCompression() const
{
    return false;
}

int CkSFtpW::get_DisconnectCode() const
{
    return d->link ? d->link->disconnectCode() : d->disconnectCode;
}

QString CkSFtpW::get_DisconnectReason() const
{
    if (d->link && !d->link->disconnectReason().isEmpty())
        return d->link->disconnectReason();
    if (d->link && d->link->isBroken())
        return d->link->brokenReason();
    if (!d->link && !d->disconnectReason.isEmpty())
        return d->disconnectReason;
    return get_LastErrorText();
}

bool CkSFtpW::get_IsConnected()
{
    if (d->link && d->link->isUsable())
        return true;
    if (d->pendingDepth == 0)
        d->releaseIfBroken();
    return false;
}

bool CkSFtpW::Connect(const QString &host, int port)
{
    const QString peer = kit::HostKeyPolicy::knownHostsName(host, port);
    if (d->callbackDepth > 0 || d->pendingDepth > 0)
        return fail(QStringLiteral("Connect %1: refused inside a transfer callback").arg(peer));
    d->teardown();
    d->disconnectReason.clear();
    d->disconnectCode = 0;
    d->hostKeyAlg.clear();
    d->hostKeyFingerprint.clear();

    const kit::HostKeyPolicy hostKeys = kit::HostKeyPolicy::resolve(d->knownHostsFile, d->pin);
    logLine(QStringLiteral("Connect %1 (route: %2, connect time-out %3 ms, host key by %4)")
                .arg(peer, kit::ProxyDialer::describeRoute(d->proxy))
                .arg(d->connectTimeoutMs)
                .arg(hostKeys.pin().isEmpty()
                         ? QStringLiteral("known_hosts %1")
                               .arg(hostKeys.knownHostsFiles().join(QStringLiteral(", ")))
                         : QStringLiteral("pinned fingerprint")));

    auto link = std::make_unique<SshLink>();
    link->setIdleTimeoutMs(d->idleTimeoutMs);
    QString error;
    const bool ok = link->open(host, port, d->proxy, hostKeys, d->connectTimeoutMs, &error);
    d->hostKeyAlg = link->hostKeyAlgorithm();
    d->hostKeyFingerprint = link->hostKeyFingerprint();
    if (!ok) {
        d->disconnectReason = error;
        return fail(QStringLiteral("Connect %1: %2").arg(peer, error));
    }
    d->link = std::move(link);
    logLine(QStringLiteral("connected to %1; host key %2 %3 accepted")
                .arg(peer, d->hostKeyAlg, d->hostKeyFingerprint));
    return succeed("Connect");
}

bool CkSFtpW::AuthenticatePw(const QString &login, const QString &password)
{
    if (!d->enter("AuthenticatePw", QString(), false))
        return false;
    QString error;
    if (!d->link->authenticate(login, password, &error)) {
        fail(QStringLiteral("AuthenticatePw: %1").arg(error));
        d->releaseIfBroken();
        return false;
    }
    logLine(QStringLiteral("logged in as %1").arg(login));
    return succeed("AuthenticatePw");
}

bool CkSFtpW::InitializeSftp()
{
    if (!d->enter("InitializeSftp", QString(), false))
        return false;
    if (!d->link->isAuthenticated())
        return fail(QStringLiteral("InitializeSftp: not logged in (AuthenticatePw)"));
    if (d->sftp)
        return succeed("InitializeSftp");
    long long outcome = 0;
    QString error;
    LIBSSH2_SESSION *session = d->link->session();
    d->sftp = static_cast<LIBSSH2_SFTP *>(d->link->runPointer(
        [session] { return static_cast<void *>(libssh2_sftp_init(session)); }, &outcome, &error));
    if (!d->sftp)
        return d->failure("InitializeSftp", QString(),
                          outcome ? outcome : d->link->lastLibraryErrno(), error);
    logLine(QStringLiteral("SFTP version 3 ready"));
    return succeed("InitializeSftp");
}

bool CkSFtpW::SendIgnore()
{
    if (!d->enter("SendIgnore", QString(), false))
        return false;
    LIBSSH2_SESSION *session = d->link->session();
    libssh2_keepalive_config(session, 0, 1);
    int nextSeconds = 0;
    QString error;
    const long long rc
        = d->link->run([&] { return libssh2_keepalive_send(session, &nextSeconds); }, &error);
    if (rc != 0)
        return d->failure("SendIgnore", QString(), rc, error);
    return succeed("SendIgnore");
}

void CkSFtpW::ClearAccumulateBuffer()
{
    succeed("ClearAccumulateBuffer");
}

void CkSFtpW::ClearCache()
{
    succeed("ClearCache");
}

void CkSFtpW::Disconnect()
{
    if (d->pendingDepth > 0) {
        // A step is still waiting inside libssh2's state: only cut the link here; the
        // transfer around this callback then fails and frees everything.
        if (d->link) {
            d->link->markBroken(QStringLiteral("disconnected from a transfer callback"));
            d->link->shutdownSocket();
        }
        succeed("Disconnect");
        return;
    }
    if (d->link)
        logLine(QStringLiteral("Disconnect %1").arg(d->link->peer()));
    if (d->link && d->link->isBroken()) {
        d->releaseIfBroken();
    } else {
        d->teardown();
    }
    succeed("Disconnect");
}

QString CkSFtpW::OpenFile(const QString &path, const QString &access,
                          const QString &createDisposition)
{
    if (!d->enter("OpenFile", path))
        return QString();
    unsigned long flags = 0;
    const QString mode = access.trimmed().toLower();
    if (mode == QLatin1String("readonly"))
        flags = LIBSSH2_FXF_READ;
    else if (mode == QLatin1String("writeonly"))
        flags = LIBSSH2_FXF_WRITE;
    else if (mode == QLatin1String("readwrite"))
        flags = LIBSSH2_FXF_READ | LIBSSH2_FXF_WRITE;
    else {
        d->refuse("OpenFile", path, QStringLiteral("unknown access %1").arg(access));
        return QString();
    }
    for (const QString &part : createDisposition.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString word = part.trimmed().toLower();
        if (word == QLatin1String("createtruncate"))
            flags |= LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC;
        else if (word == QLatin1String("createnew"))
            flags |= LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL;
        else if (word == QLatin1String("openorcreate"))
            flags |= LIBSSH2_FXF_CREAT;
        else if (word == QLatin1String("truncateexisting"))
            flags |= LIBSSH2_FXF_TRUNC;
        else if (word == QLatin1String("appendtoexisting"))
            flags |= LIBSSH2_FXF_APPEND;
        else if (word == QLatin1String("appendorcreate"))
            flags |= LIBSSH2_FXF_APPEND | LIBSSH2_FXF_CREAT;
        else if (word != QLatin1String("openexisting") && word != QLatin1String("textmode")) {
            d->refuse("OpenFile", path, QStringLiteral("unknown disposition %1").arg(part));
            return QString();
        }
    }
    LIBSSH2_SFTP_HANDLE *raw = d->openRaw("OpenFile", path, flags, false);
    if (!raw)
        return QString();
    const QString key = d->addHandle(raw, false, path);
    succeed("OpenFile");
    return key;
}

QString CkSFtpW::OpenDir(const QString &path)
{
    if (!d->enter("OpenDir", path))
        return QString();
    LIBSSH2_SFTP_HANDLE *raw = d->openRaw("OpenDir", path, 0, true);
    if (!raw)
        return QString();
    const QString key = d->addHandle(raw, true, path);
    succeed("OpenDir");
    return key;
}

CkSFtpDirW *CkSFtpW::ReadDir(const QString &handle)
{
    if (!d->enter("ReadDir", handle))
        return nullptr;
    OpenHandle *entry = d->handle(handle);
    if (!entry || !entry->isDir) {
        d->refuse("ReadDir", handle,
                  entry ? QStringLiteral("a file handle, not a folder handle")
                        : QStringLiteral("unknown handle"));
        return nullptr;
    }
    LIBSSH2_SFTP_HANDLE *raw = entry->raw;
    const QString folder = entry->path;
    std::unique_ptr<CkSFtpDirW> listing(new CkSFtpDirW);
    QByteArray name(4096, Qt::Uninitialized);
    for (;;) {
        LIBSSH2_SFTP_ATTRIBUTES attributes;
        std::memset(&attributes, 0, sizeof(attributes));
        QString error;
        const long long rc = d->link->run(
            [&] {
                return (long long)libssh2_sftp_readdir_ex(raw, name.data(), size_t(name.size()),
                                                          nullptr, 0, &attributes);
            },
            &error);
        if (rc < 0) {
            d->failure("ReadDir", folder, rc, error);
            return nullptr;
        }
        if (rc == 0)
            break;
        const QString entryName = QString::fromUtf8(name.constData(), int(rc));
        if (entryName == QLatin1String(".") || entryName == QLatin1String(".."))
            continue;
        if (!(attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) {
            // The server left the type out: ask for the entry itself, never its target.
            LIBSSH2_SFTP_ATTRIBUTES own;
            QString ignored;
            if (d->stat(joinRemote(folder, entryName), false, false, &own, &ignored) == 0)
                attributes = own;
        }
        const qint64 size
            = (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) ? qint64(attributes.filesize) : -1;
        listing->append(CkSFtpFileW(entryName, typeOf(attributes), size, modifiedOf(attributes),
                                    quint32(attributes.permissions)));
    }
    succeed("ReadDir");
    return listing.release();
}

bool CkSFtpW::CloseHandle(const QString &handle)
{
    if (!d->enter("CloseHandle", handle))
        return false;
    if (d->activePipe && d->activePipe->key == handle)
        d->activePipe->committed = 0;
    if (!d->closeKey("CloseHandle", handle))
        return false;
    return succeed("CloseHandle");
}

bool CkSFtpW::Eof(const QString &handle)
{
    const OpenHandle *entry = d->handle(handle);
    return !entry || entry->eof;
}

QByteArray CkSFtpW::ReadFileBytes(const QString &handle, int numBytes)
{
    if (!d->enter("ReadFileBytes", handle))
        return QByteArray();
    OpenHandle *entry = d->fileHandle("ReadFileBytes", handle);
    if (!entry)
        return QByteArray();
    LIBSSH2_SFTP_HANDLE *raw = entry->raw;
    const QString path = entry->path;
    QByteArray data;
    QByteArray buffer(SMALL_BUFFER, Qt::Uninitialized);
    while (data.size() < numBytes) {
        const size_t want = size_t(qMin(numBytes - data.size(), buffer.size()));
        QString error;
        const long long rc = d->link->run(
            [&] { return (long long)libssh2_sftp_read(raw, buffer.data(), want); }, &error);
        if (rc <= 0)
            entry->eof = true;
        if (rc < 0) {
            d->failure("ReadFileBytes", path, rc, error);
            return QByteArray();
        }
        if (rc == 0)
            break;
        data.append(buffer.constData(), int(rc));
    }
    succeed("ReadFileBytes");
    return data;
}

QString CkSFtpW::ReadFileText(const QString &handle, int numBytes, const QString &charset)
{
    QTextCodec *codec = codecFor(charset);
    if (!codec) {
        fail(QStringLiteral("ReadFileText %1: unknown character set %2").arg(handle, charset));
        return QString();
    }
    const QByteArray data = ReadFileBytes(handle, numBytes);
    if (!get_LastMethodSuccess())
        return QString();
    OpenHandle *entry = d->handle(handle);
    if (!entry->decoder || entry->charset != charset) {
        entry->decoder.reset(codec->makeDecoder());
        entry->charset = charset;
    }
    const QString text = entry->decoder->toUnicode(data);
    succeed("ReadFileText");
    return text;
}

bool CkSFtpW::WriteFileBytes(const QString &handle, const QByteArray &data)
{
    if (!d->enter("WriteFileBytes", handle))
        return false;
    OpenHandle *entry = d->fileHandle("WriteFileBytes", handle);
    if (!entry)
        return false;
    const QString path = entry->path;
    qint64 offset = 0;
    const auto read = [&](char *buffer, qint64 room) -> qint64 {
        const qint64 n = qMin(room, qint64(data.size()) - offset);
        std::memcpy(buffer, data.constData() + offset, size_t(n));
        offset += n;
        return n;
    };
    QString never;
    Transfer t = d->startTransfer(true, false, data.size(), 0);
    if (!d->push("WriteFileBytes", path, handle, read, &never, t))
        return false;
    return succeed("WriteFileBytes");
}

bool CkSFtpW::WriteFileText(const QString &handle, const QString &charset, const QString &text)
{
    QTextCodec *codec = codecFor(charset);
    if (!codec)
        return fail(
            QStringLiteral("WriteFileText %1: unknown character set %2").arg(handle, charset));
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray data = codec->fromUnicode(text.constData(), text.size(), &state);
    if (!WriteFileBytes(handle, data))
        return false;
    return succeed("WriteFileText");
}

bool CkSFtpW::UploadFile(const QString &handle, const QString &localPath)
{
    if (!d->enter("UploadFile", handle))
        return false;
    OpenHandle *entry = d->fileHandle("UploadFile", handle);
    if (!entry)
        return false;
    const QString remotePath = entry->path;
    QFile local(localPath);
    if (!d->openLocalForReading("UploadFile", remotePath, local))
        return false;
    Transfer t = d->startTransfer(true, true, local.size(), 0);
    if (!d->pushFile("UploadFile", remotePath, handle, local, t))
        return false;
    return succeed("UploadFile");
}

bool CkSFtpW::DownloadFile(const QString &handle, const QString &localPath)
{
    if (!d->enter("DownloadFile", handle))
        return false;
    OpenHandle *entry = d->fileHandle("DownloadFile", handle);
    if (!entry)
        return false;
    const QString remotePath = entry->path;
    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    const qint64 total = d->stat(handle, true, true, &attributes, &error) == 0
            && (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE)
        ? qint64(attributes.filesize)
        : 0;
    if (!d->handle(handle))
        return d->lost("DownloadFile", remotePath);
    const qint64 position = qint64(libssh2_sftp_tell64(d->handle(handle)->raw));
    QFile local(localPath);
    if (!d->openLocalForWriting("DownloadFile", remotePath, local, false))
        return false;
    Transfer t = d->startTransfer(false, true, total, position);
    if (!d->pullFile("DownloadFile", remotePath, handle, local, t))
        return false;
    return succeed("DownloadFile");
}

bool CkSFtpW::UploadFileByName(const QString &remotePath, const QString &localPath)
{
    if (!d->enter("UploadFileByName", remotePath))
        return false;
    QFile local(localPath);
    if (!d->openLocalForReading("UploadFileByName", remotePath, local))
        return false;
    LIBSSH2_SFTP_HANDLE *raw
        = d->openRaw("UploadFileByName", remotePath,
                     LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, false);
    if (!raw)
        return false;
    const QString key = d->addHandle(raw, false, remotePath);
    Transfer t = d->startTransfer(true, true, local.size(), 0);
    const bool sent = d->pushFile("UploadFileByName", remotePath, key, local, t);
    if (!d->closeAfter("UploadFileByName", key, sent))
        return false;
    return succeed("UploadFileByName");
}

bool CkSFtpW::ResumeUploadFileByName(const QString &remotePath, const QString &localPath)
{
    const char *method = "ResumeUploadFileByName";
    if (!d->enter(method, remotePath))
        return false;
    QFile local(localPath);
    if (!d->openLocalForReading(method, remotePath, local))
        return false;
    const qint64 localSize = local.size();

    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    const long long rc = d->stat(remotePath, true, false, &attributes, &error);
    qint64 remoteSize = 0;
    if (rc == 0) {
        remoteSize = (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) ? qint64(attributes.filesize) : 0;
    } else if (!(rc == LIBSSH2_ERROR_SFTP_PROTOCOL
                 && libssh2_sftp_last_error(d->sftp) == LIBSSH2_FX_NO_SUCH_FILE)) {
        return d->failure(method, remotePath, rc, error);
    }

    const bool restart = remoteSize > localSize;
    if (restart) {
        logLine(QStringLiteral("%1 %2: the remote file holds %3 bytes, more than the local %4; "
                               "sending the whole file again")
                    .arg(QLatin1String(method), remotePath)
                    .arg(remoteSize)
                    .arg(localSize));
        remoteSize = 0;
    }
    unsigned long flags = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT;
    if (restart)
        flags |= LIBSSH2_FXF_TRUNC;
    LIBSSH2_SFTP_HANDLE *raw = d->openRaw(method, remotePath, flags, false);
    if (!raw)
        return false;
    const QString key = d->addHandle(raw, false, remotePath);
    if (remoteSize > 0) {
        libssh2_sftp_seek64(raw, libssh2_uint64_t(remoteSize));
        local.seek(remoteSize);
    }
    Transfer t = d->startTransfer(true, true, localSize, remoteSize);
    const bool sent = d->pushFile(method, remotePath, key, local, t);
    if (!d->closeAfter(method, key, sent))
        return false;
    return succeed(method);
}

bool CkSFtpW::DownloadFileByName(const QString &remotePath, const QString &localPath)
{
    const char *method = "DownloadFileByName";
    if (!d->enter(method, remotePath))
        return false;
    QString key;
    qint64 total = 0;
    if (!d->openForReading(method, remotePath, &key, &total))
        return false;
    QFile local(localPath);
    if (!d->openLocalForWriting(method, remotePath, local, false))
        return d->closeAfter(method, key, false);
    Transfer t = d->startTransfer(false, true, total, 0);
    const bool received = d->pullFile(method, remotePath, key, local, t);
    if (!d->closeAfter(method, key, received))
        return false;
    return succeed(method);
}

bool CkSFtpW::ResumeDownloadFileByName(const QString &remotePath, const QString &localPath)
{
    const char *method = "ResumeDownloadFileByName";
    if (!d->enter(method, remotePath))
        return false;
    QString key;
    qint64 remoteSize = 0;
    LIBSSH2_SFTP_HANDLE *raw = d->openForReading(method, remotePath, &key, &remoteSize);
    if (!raw)
        return false;
    const QFileInfo info(localPath);
    qint64 localSize = info.exists() ? info.size() : 0;
    const bool restart = localSize > remoteSize;
    if (restart) {
        logLine(QStringLiteral("%1 %2: the local file holds %3 bytes, more than the remote %4; "
                               "receiving the whole file again")
                    .arg(QLatin1String(method), remotePath)
                    .arg(localSize)
                    .arg(remoteSize));
        localSize = 0;
    }
    QFile local(localPath);
    if (!d->openLocalForWriting(method, remotePath, local, !restart))
        return d->closeAfter(method, key, false);
    if (localSize > 0)
        libssh2_sftp_seek64(raw, libssh2_uint64_t(localSize));
    Transfer t = d->startTransfer(false, true, remoteSize, localSize);
    const bool received = d->pullFile(method, remotePath, key, local, t);
    if (!d->closeAfter(method, key, received))
        return false;
    return succeed(method);
}

bool CkSFtpW::CreateDir(const QString &path)
{
    return d->pathCall("CreateDir", path, [](LIBSSH2_SFTP *sftp, const char *name, unsigned size) {
        return libssh2_sftp_mkdir_ex(sftp, name, size,
                                     LIBSSH2_SFTP_S_IRWXU | LIBSSH2_SFTP_S_IRGRP
                                         | LIBSSH2_SFTP_S_IXGRP | LIBSSH2_SFTP_S_IROTH
                                         | LIBSSH2_SFTP_S_IXOTH);
    });
}

bool CkSFtpW::RemoveDir(const QString &path)
{
    return d->pathCall("RemoveDir", path, libssh2_sftp_rmdir_ex);
}

bool CkSFtpW::RemoveFile(const QString &path)
{
    return d->pathCall("RemoveFile", path, libssh2_sftp_unlink_ex);
}

bool CkSFtpW::RenameFile(const QString &oldPath, const QString &newPath)
{
    const QString both = oldPath + QStringLiteral(" -> ") + newPath;
    if (!d->enter("RenameFile", both))
        return false;
    const QByteArray from = oldPath.toUtf8();
    const QByteArray to = newPath.toUtf8();
    LIBSSH2_SFTP *sftp = d->sftp;
    QString error;
    // Version 3 carries no flags: a plain rename, which fails on an existing target.
    const long long rc = d->link->run(
        [&] {
            return libssh2_sftp_rename_ex(sftp, from.constData(), unsigned(from.size()),
                                          to.constData(), unsigned(to.size()), 0);
        },
        &error);
    if (rc != 0)
        return d->failure("RenameFile", both, rc, error);
    return succeed("RenameFile");
}

qint64 CkSFtpW::GetFileSize64(const QString &pathOrHandle, bool followLinks, bool isHandle)
{
    if (!d->enter("GetFileSize64", pathOrHandle))
        return -1;
    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    const long long rc = d->stat(pathOrHandle, followLinks, isHandle, &attributes, &error);
    if (rc != 0) {
        d->failure("GetFileSize64", pathOrHandle, rc, error);
        return -1;
    }
    if (!(attributes.flags & LIBSSH2_SFTP_ATTR_SIZE)) {
        d->refuse("GetFileSize64", pathOrHandle, QStringLiteral("the server gave no size"));
        return -1;
    }
    succeed("GetFileSize64");
    return qint64(attributes.filesize);
}

CkDateTimeW *CkSFtpW::GetFileLastModifiedDt(const QString &pathOrHandle, bool followLinks,
                                            bool isHandle)
{
    if (!d->enter("GetFileLastModifiedDt", pathOrHandle))
        return nullptr;
    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    const long long rc = d->stat(pathOrHandle, followLinks, isHandle, &attributes, &error);
    if (rc != 0) {
        d->failure("GetFileLastModifiedDt", pathOrHandle, rc, error);
        return nullptr;
    }
    const QDateTime modified = modifiedOf(attributes);
    if (!modified.isValid()) {
        d->refuse("GetFileLastModifiedDt", pathOrHandle, QStringLiteral("the server gave no time"));
        return nullptr;
    }
    succeed("GetFileLastModifiedDt");
    return new CkDateTimeW(modified);
}

bool CkSFtpW::SetLastModifiedDt(const QString &pathOrHandle, bool isHandle,
                                const CkDateTimeW &dateTime)
{
    const char *method = "SetLastModifiedDt";
    if (!d->enter(method, pathOrHandle))
        return false;
    const qint64 seconds = dateTime.GetAsUnixTime();
    if (!dateTime.isValid() || seconds < 0 || seconds > qint64(std::numeric_limits<quint32>::max()))
        return d->refuse(method, pathOrHandle,
                         QStringLiteral("the time cannot be stored by SFTP version 3"));
    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    long long rc = d->stat(pathOrHandle, true, isHandle, &attributes, &error);
    if (rc != 0)
        return d->failure(method, pathOrHandle, rc, error);
    const unsigned long accessed = (attributes.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
        ? attributes.atime
        : (unsigned long)seconds;
    LIBSSH2_SFTP_ATTRIBUTES change;
    std::memset(&change, 0, sizeof(change));
    change.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
    change.atime = accessed;
    change.mtime = (unsigned long)seconds;
    if (isHandle) {
        OpenHandle *entry = d->handle(pathOrHandle);
        if (!entry)
            return d->lost(method, pathOrHandle);
        LIBSSH2_SFTP_HANDLE *raw = entry->raw;
        rc = d->link->run([&] { return libssh2_sftp_fstat_ex(raw, &change, 1); }, &error);
    } else {
        const QByteArray name = pathOrHandle.toUtf8();
        LIBSSH2_SFTP *sftp = d->sftp;
        rc = d->link->run(
            [&] {
                return libssh2_sftp_stat_ex(sftp, name.constData(), unsigned(name.size()),
                                            LIBSSH2_SFTP_SETSTAT, &change);
            },
            &error);
    }
    if (rc != 0)
        return d->failure(method, pathOrHandle, rc, error);
    return succeed(method);
}
