/*
 * Runs the uploads and downloads of one SFTP client over libssh2 and calls the client's progress
 * object between library steps. push fills an UploadPipe from a read function and offers libssh2 a
 * window sized by UploadWindow and cut by the throttle, keeping the committed bytes it must offer
 * again; pull reads chunks of up to 1 MiB into a write function until end of file. Both run inside
 * a TransferScope, which makes the upload's pipe the active one and, for the outermost transfer
 * with callbacks, installs pendingCheck on the link for the waits inside a step. between raises
 * PercentDone, AbortCheck and the rate callbacks while counting callback depth, so that a callback
 * using the client again is recognised and drainBeforeCall can empty the active pipe first.
 */
#include "sftppipeline.h"

#include "cksftpwprivate.h"

#include <QFile>
#include <QThread>

#include <cstring>
#include <limits>

using kit::monotonicMs;

namespace {
/** Bytes asked of one libssh2_sftp_read; libssh2 reads up to four times that ahead. */
const int DOWNLOAD_BUFFER = 1024 * 1024;
/** A throttled upload may run this far ahead of its budget. */
const qint64 THROTTLE_BURST = 64 * 1024;
/** Longest sleep of a throttled upload; callbacks keep their pace in between. */
const int THROTTLE_SLICE_MS = 50;
} // namespace

/**
 * The pipelined write of one upload: buffer[start, end) is read from the
 * source and not yet acknowledged; its first committed bytes are already in
 * libssh2's hands (sent or queued), so every later write must offer at least
 * those again. Each step offers the window: libssh2 cuts the bytes it has not
 * seen yet into 30000-byte requests and sends them all before it waits for
 * the first answer.
 */
struct SftpPipeline::UploadPipe
{
    QString key;
    QByteArray buffer;
    qint64 start = 0;
    qint64 end = 0;
    qint64 committed = 0;
    bool sourceDone = false;
    Transfer *transfer = nullptr;

    /**
     * When fewer than wanted bytes wait, reads as many as the buffer (twice
     * wanted) holds; false when read() failed.
     */
    bool fill(qint64 wanted, const std::function<qint64(char *, qint64)> &read)
    {
        // The buffer grows to twice wanted before any early return and never shrinks, e.g. a 1 MiB
        // window gives a 2 MiB buffer; resize keeps the bytes already held at their offsets.
        if (buffer.size() < 2 * wanted)
            buffer.resize(int(2 * wanted));
        // Enough bytes are waiting, or the source has ended: no read. After sourceDone, push still
        // sends whatever is left in [start, end).
        if (sourceDone || end - start >= wanted)
            return true;
        // Compacts only when the free tail is smaller than wanted: with a 2 MiB buffer, start 1.5
        // MiB and end 1.8 MiB, the 0.3 MiB are moved to the front and the read gets 1.7 MiB of
        // room.
        if (buffer.size() - end < wanted && start > 0) {
            std::memmove(buffer.data(), buffer.constData() + start, size_t(end - start));
            end -= start;
            start = 0;
        }
        // One read per fill into all the room left; a short read just makes the next window
        // smaller.
        const qint64 n = read(buffer.data() + end, buffer.size() - end);
        if (n < 0)
            return false;
        // A zero return marks the end of the source; no later fill calls read again.
        if (n == 0)
            sourceDone = true;
        end += n;
        return true;
    }
};

/** Makes a transfer's pipe the active one and installs the pending check, for its scope. */
class SftpPipeline::TransferScope
{
public:
    // Saves the previous active pipe so nested scopes restore it; pull passes null, which leaves
    // the current pipe active.
    TransferScope(SftpPipeline *pipeline, Transfer &t, UploadPipe *pipe)
        : m_pipeline(pipeline)
        , m_previousPipe(pipeline->m_activePipe)
    {
        CkSFtpW::Private &session = pipeline->m_session;
        if (pipe)
            pipeline->m_activePipe = pipe;
        // Installs the check only for a transfer with callbacks, outside any callback, with a
        // heartbeat and a progress object; a transfer started from inside a callback leaves the
        // link's check alone.
        m_installedCheck = t.withCallbacks && pipeline->m_callbackDepth == 0
            && session.heartbeatMs > 0 && session.progress;
        if (m_installedCheck)
            session.link->setPendingCheck(pipeline->pendingCheck(), session.heartbeatMs);
    }
    ~TransferScope()
    {
        // The scope is declared after push's UploadPipe and so is destroyed before it, on every
        // return path; m_activePipe never outlives the pipe it points at.
        m_pipeline->m_activePipe = m_previousPipe;
        if (m_installedCheck && m_pipeline->m_session.link)
            m_pipeline->m_session.link->clearPendingCheck();
    }
    TransferScope(const TransferScope &) = delete;
    TransferScope &operator=(const TransferScope &) = delete;

private:
    SftpPipeline *m_pipeline;
    UploadPipe *m_previousPipe;
    bool m_installedCheck = false;
};

SftpPipeline::SftpPipeline(CkSFtpW::Private &session)
    : m_session(session)
{
}

bool SftpPipeline::inCallback() const
{
    return m_callbackDepth > 0;
}

bool SftpPipeline::stepPending() const
{
    return m_pendingDepth > 0;
}

// Drains only while a callback runs in the middle of an upload, so the writes libssh2 already
// holds for that handle land before the callback's own request uses the session.
bool SftpPipeline::drainBeforeCall(const char *method, const QString &path)
{
    if (m_activePipe && m_callbackDepth > 0)
        return drainPipe(method, path);
    return true;
}

// Zeroing committed ends any drain of that handle's pipe; the pipes of other handles are not
// touched.
void SftpPipeline::forgetWrites(const QString &key)
{
    if (m_activePipe && m_activePipe->key == key)
        m_activePipe->committed = 0;
}

void SftpPipeline::noteRoundTrip(qint64 us)
{
    m_window.roundTrip(us);
}

void SftpPipeline::forgetRoundTrips()
{
    m_window.reset();
}

template<typename Callback> void SftpPipeline::callback(Callback call)
{
    ++m_callbackDepth;
    call();
    --m_callbackDepth;
}

bool SftpPipeline::aborted(const char *method, const QString &path)
{
    // Let the writes already in flight land, so the handle closes cleanly; when the
    // link fails meanwhile, the abort is still what the caller hears about.
    if (m_activePipe && m_session.link && m_activePipe->committed > 0)
        drainPipe(method, path);
    return m_session.refuse(method, path, QStringLiteral("aborted"));
}

// Tells apart the two ways a target disappears: no link means the session ended, reported with its
// recorded reason; otherwise the handle text has left the table.
bool SftpPipeline::lost(const char *method, const QString &path)
{
    if (!m_session.link)
        return m_session.refuse(method, path,
                                QStringLiteral("the session ended during the transfer (%1)")
                                    .arg(m_session.disconnectReason));
    return m_session.refuse(method, path,
                            QStringLiteral("the handle was closed during the transfer"));
}

// The target counts as open while its handle text is still in the table; a callback that closes
// the handle turns the next check into lost().
bool SftpPipeline::between(Transfer &t, const char *method, const QString &path, const QString &key)
{
    return between(t, method, path,
                   [this, &key] { return m_session.handles.find(key) != nullptr; });
}

bool SftpPipeline::completed(Transfer &t, const char *method, const QString &path)
{
    // Setting position to total makes PercentDone report 100; with total 0 no percent is sent at
    // all.
    t.position = t.total;
    return between(t, method, path, [] { return true; });
}

bool SftpPipeline::between(Transfer &t, const char *method, const QString &path,
                           const std::function<bool()> &targetOpen)
{
    // Inside a callback the outer transfer stays quiet, so callbacks never nest.
    if (!t.withCallbacks || m_callbackDepth > 0)
        return true;
    bool abort = false;
    if (m_session.progress && t.total > 0) {
        // Integer percent capped at 100, e.g. position 1,500,000 of total 3,000,000 gives 50; only
        // a rise above lastPercent, which starts at -1, calls PercentDone, so each value is
        // reported at most once.
        const int percent = int(qMin<qint64>(100, t.position * 100 / t.total));
        if (percent > t.lastPercent) {
            t.lastPercent = percent;
            CkSFtpProgressW *target = m_session.progress;
            callback([&] { target->PercentDone(percent, abort); });
            if (abort)
                return aborted(method, path);
            // The callback may have closed the handle or ended the session through the client, so
            // both are checked again before the transfer goes on.
            if (!m_session.link || !targetOpen())
                return lost(method, path);
        }
    }
    const qint64 now = monotonicMs();
    // The heartbeat is timed from the last beat, not from the last step; with heartbeatMs 0
    // neither AbortCheck nor a rate is sent here.
    if (m_session.progress && m_session.heartbeatMs > 0
        && now - t.lastBeatMs >= m_session.heartbeatMs) {
        t.lastBeatMs = now;
        m_session.link->touchPendingCheck();
        CkSFtpProgressW *target = m_session.progress;
        callback([&] { target->AbortCheck(abort); });
        if (abort)
            return aborted(method, path);
        if (!m_session.link || !targetOpen())
            return lost(method, path);
        // The rate counts only this transfer's bytes, from base: 5,000,000 bytes after 2,500 ms
        // give 2,000,000 bytes/s. Elapsed is at least 1 ms, and the result is capped at the
        // quint32 maximum.
        const qint64 elapsed = qMax<qint64>(1, monotonicMs() - t.startMs);
        const quint32 rate = quint32(qMin<qint64>(std::numeric_limits<quint32>::max(),
                                                  (t.position - t.base) * 1000 / elapsed));
        // AbortCheck may have cleared the progress object, so it is read again before the rate
        // callback.
        if (m_session.progress) {
            target = m_session.progress;
            if (t.upload)
                callback([&] { target->UploadRate(t.position, rate); });
            else
                callback([&] { target->DownloadRate(t.position, rate); });
        }
        if (!m_session.link || !targetOpen())
            return lost(method, path);
    }
    return true;
}

std::function<bool()> SftpPipeline::pendingCheck()
{
    // Runs AbortCheck from within a step's wait and returns its abort flag; it answers false
    // during a callback or while it is already running, so a callback that uses the client can
    // never re-enter it.
    return [this] {
        if (!m_session.progress || m_callbackDepth > 0 || m_pendingDepth > 0)
            return false;
        bool abort = false;
        ++m_pendingDepth;
        m_session.progress->AbortCheck(abort);
        --m_pendingDepth;
        return abort;
    };
}

bool SftpPipeline::drainPipe(const char *method, const QString &path)
{
    UploadPipe *pipe = m_activePipe;
    qint64 lastProgressMs = monotonicMs();
    // Offers the committed bytes again until libssh2 has taken them all; each rc removes that many
    // from the front and counts them as delivered.
    while (pipe->committed > 0) {
        SftpHandleTable::Entry *entry = m_session.handles.find(pipe->key);
        // With the handle gone from the table or the link dropped there is nothing left to wait
        // on, so the drain ends successfully.
        if (!entry || !m_session.link) {
            pipe->committed = 0;
            return true;
        }
        LIBSSH2_SFTP_HANDLE *raw = entry->raw;
        const size_t count = size_t(pipe->committed);
        const char *data = pipe->buffer.constData() + pipe->start;
        QString error;
        const long long rc = m_session.link->run(
            [&] { return (long long)libssh2_sftp_write(raw, data, count); }, &error);
        if (rc < 0)
            return m_session.failure(method, path, rc, error);
        pipe->start += rc;
        pipe->committed -= rc;
        pipe->transfer->position += rc;
        if (rc > 0) {
            lastProgressMs = monotonicMs();
        } else {
            long long outcome = 0;
            if (!m_session.link->waitForTraffic(lastProgressMs, &outcome, &error))
                return m_session.failure(method, path, outcome, error);
        }
    }
    return true;
}

SftpPipeline::Transfer SftpPipeline::startTransfer(bool upload, bool withCallbacks, qint64 total,
                                                   qint64 position)
{
    Transfer t;
    t.upload = upload;
    // withCallbacks is false without a progress object or inside a callback, so a transfer started
    // from a callback raises none; a negative total skips FileSize.
    t.withCallbacks = withCallbacks && m_session.progress && m_callbackDepth == 0;
    t.total = total;
    t.position = t.base = position;
    t.startMs = t.lastBeatMs = monotonicMs();
    if (t.withCallbacks && total >= 0)
        callback([&] {
            m_session.progress->ProgressInfo(QStringLiteral("FileSize"), QString::number(total));
        });
    return t;
}

bool SftpPipeline::push(const char *method, const QString &path, const QString &key,
                        const std::function<qint64(char *, qint64)> &read, QString *readError,
                        Transfer &t)
{
    UploadPipe pipe;
    pipe.key = key;
    pipe.transfer = &t;
    TransferScope scope(this, t, &pipe);

    qint64 lastProgressMs = monotonicMs();
    // Each pass fills the pipe, stops once the source is drained, sizes the window, offers it to
    // libssh2, counts the acknowledged bytes, then runs between.
    for (;;) {
        // The window is read once per pass, so a round trip noted meanwhile takes effect on the
        // next pass.
        const qint64 inFlight = m_window.size();
        if (!pipe.fill(inFlight, read)) {
            // On a read error the bytes libssh2 already holds are drained before the refusal; the
            // drain's result is not used.
            if (pipe.committed > 0)
                drainPipe(method, path);
            return m_session.refuse(method, path, *readError);
        }
        // Done only when the source ended and every byte was acknowledged; committed is then 0
        // because it never exceeds end - start.
        if (pipe.start == pipe.end && pipe.sourceDone)
            return true;

        qint64 window = qMin(pipe.end - pipe.start, inFlight);
        if (m_session.throttleUp > 0) {
            // What the throttle allows by now, plus a burst of a quarter second's worth capped at
            // 64 KiB, minus what already landed: at 100,000 B/s, 2,000 ms in, base 0 and position
            // 150,000, this is 200,000 + 25,000 - 150,000 = 75,000 bytes.
            const qint64 budget = t.base + (monotonicMs() - t.startMs) * m_session.throttleUp / 1000
                + qMin<qint64>(THROTTLE_BURST, qMax(1, m_session.throttleUp / 4)) - t.position;
            window = qMin(window, qMax<qint64>(0, budget));
        }
        // Never below committed: libssh2 must be offered at least the bytes it already holds, even
        // when the budget is 0.
        window = qMax(window, pipe.committed);
        // Nothing is held and the throttle allows nothing: sleep 50 ms, or a quarter of the
        // heartbeat when that is shorter (heartbeat 100 ms gives 25 ms), then let the callbacks
        // run before trying again.
        if (window == 0) {
            int sleepMs = THROTTLE_SLICE_MS;
            if (m_session.heartbeatMs > 0)
                sleepMs = qMin(sleepMs, qMax(1, m_session.heartbeatMs / 4));
            QThread::msleep(ulong(sleepMs));
            if (!between(t, method, path, key))
                return false;
            continue;
        }

        // Looked up again on each pass, because a callback may have closed the handle or ended the
        // session.
        SftpHandleTable::Entry *entry = m_session.handles.find(key);
        if (!entry || !m_session.link)
            return lost(method, path);
        // One capture, so the step needs no allocation per acknowledgement.
        const struct
        {
            LIBSSH2_SFTP_HANDLE *raw;
            const char *data;
            size_t count;
        } step{entry->raw, pipe.buffer.constData() + pipe.start, size_t(window)};
        QString error;
        const long long rc = m_session.link->run(
            [&step] { return (long long)libssh2_sftp_write(step.raw, step.data, step.count); },
            &error);
        if (rc < 0)
            return m_session.failure(method, path, rc, error);
        // The part of this offer that is not yet acknowledged stays committed: a 1 MiB window
        // answered with rc 30,000 leaves 1,018,576 committed at the new start.
        pipe.committed = window - rc;
        pipe.start += rc;
        t.position += rc;
        if (rc > 0) {
            lastProgressMs = monotonicMs();
        } else {
            long long outcome = 0;
            if (!m_session.link->waitForTraffic(lastProgressMs, &outcome, &error))
                return m_session.failure(method, path, outcome, error);
        }
        if (!between(t, method, path, key))
            return false;
    }
}

bool SftpPipeline::pull(const char *method, const QString &path, const QString &key,
                        const std::function<bool(const char *, qint64)> &write, QString *writeError,
                        Transfer &t)
{
    TransferScope scope(this, t, nullptr);
    QByteArray buffer(DOWNLOAD_BUFFER, Qt::Uninitialized);
    for (;;) {
        // Looked up on every chunk, because a callback between chunks may have closed the handle
        // or ended the session.
        SftpHandleTable::Entry *entry = m_session.handles.find(key);
        if (!entry || !m_session.link)
            return lost(method, path);
        LIBSSH2_SFTP_HANDLE *raw = entry->raw;
        QString error;
        const long long rc = m_session.link->run(
            [&] { return (long long)libssh2_sftp_read(raw, buffer.data(), size_t(buffer.size())); },
            &error);
        // eof is set both at the end of the file and on a failed read.
        if (rc <= 0)
            entry->eof = true;
        if (rc < 0)
            return m_session.failure(method, path, rc, error);
        if (rc == 0)
            return true;
        // position advances only after write accepts the chunk, so a refused chunk is never
        // reported as received.
        if (!write(buffer.constData(), rc))
            return m_session.refuse(method, path, *writeError);
        t.position += rc;
        if (!between(t, method, path, key))
            return false;
    }
}

bool SftpPipeline::pushFile(const char *method, const QString &remotePath, const QString &key,
                            QFile &local, Transfer &t)
{
    QString readError;
    // Adapts the QFile to push's read contract: a short read is fine, and 0 at the end of the file
    // ends the source.
    const auto read = [&](char *buffer, qint64 room) -> qint64 {
        const qint64 n = local.read(buffer, room);
        if (n < 0)
            readError = QStringLiteral("cannot read the local file %1: %2")
                            .arg(local.fileName(), local.errorString());
        return n;
    };
    const qint64 started = monotonicMs();
    const bool ok = push(method, remotePath, key, read, &readError, t);
    // The byte count starts at base, so a resumed upload logs only what this call sent.
    if (ok)
        m_session.q->logLine(QStringLiteral("%1 %2 <- %3: %4 bytes sent in %5 ms")
                                 .arg(QLatin1String(method), remotePath, local.fileName())
                                 .arg(t.position - t.base)
                                 .arg(monotonicMs() - started));
    return ok;
}

bool SftpPipeline::pullFile(const char *method, const QString &remotePath, const QString &key,
                            QFile &local, Transfer &t)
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
    // The flush runs only after a successful pull; if it fails, the result is false and no log
    // line is written.
    const bool ok = pull(method, remotePath, key, write, &writeError, t) && local.flush();
    if (ok)
        m_session.q->logLine(QStringLiteral("%1 %2 -> %3: %4 bytes received in %5 ms")
                                 .arg(QLatin1String(method), remotePath, local.fileName())
                                 .arg(t.position - t.base)
                                 .arg(monotonicMs() - started));
    return ok;
}
