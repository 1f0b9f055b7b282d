/*
 * Runs the session side of the SFTP client. Each public call first passes enter, which refuses it
 * while a transfer step is pending or when the link or SFTP is missing. Before the call goes on,
 * enter also grounds the uploads in flight and withdraws an expected upload's empty file. A failed
 * library step ends in failure, which builds the error text and tears down a link that broke;
 * local and rule errors end in refuse. Opened remote handles are kept in the handle table under a
 * text key until closeKey or closeAfter removes them. teardown says goodbye in a fixed order
 * (expected upload, flights, side channel, handles, SFTP, link) and keeps disconnectReason for
 * later.
 */
#include "cksftpwprivate.h"

#include "sftpwire.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstring>

using kit::monotonicMs;
using kit::SshLink;

namespace {
/** How long the goodbye of a healthy session (closing handles, SFTP, SSH) may take. */
const int GOODBYE_MS = 2000;
/** Room for a path the server resolves; a longer one fails the call. */
const int REALPATH_BYTES = 16 * 1024;
} // namespace

CkSFtpW::Private::Private(CkSFtpW *owner)
    : q(owner)
{
}

// Builds the prefix of every error text: where("Stat", "/tmp/a") gives "Stat /tmp/a: ", and an
// empty path gives "Stat: ".
QString CkSFtpW::Private::where(const char *method, const QString &path)
{
    return path.isEmpty() ? QStringLiteral("%1: ").arg(QLatin1String(method))
                          : QStringLiteral("%1 %2: ").arg(QLatin1String(method), path);
}

bool CkSFtpW::Private::enter(const char *method, const QString &path, bool needSftp, Flight flying)
{
    // A call made from a transfer's progress callback finds a step still pending, so it is refused
    // before any state changes.
    if (pipeline.stepPending())
        return q->fail(where(method, path)
                       + QStringLiteral("refused: a transfer step is still waiting on the "
                                        "link (call from its progress callback)"));
    // An unusable link may be a broken one that has not been released yet; releaseIfBroken tears
    // it down and sets disconnectReason, which the message then quotes.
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
    // Every request of the uploads in flight is answered before another call: it meets
    // the server as it is once they have landed.
    if (flying == Flight::Ground && flight.isFlying()) {
        // Grounding runs library steps that can break and release the link, so the link is checked
        // again afterwards.
        flight.ground(method);
        if (!link || !link->isUsable())
            return q->fail(where(method, path) + QStringLiteral("not connected"));
    }
    // The empty file of an upload expected next must not meet a call on its name, nor a
    // listing or removal of its folder. Files in flight do not mix with expected ones.
    if (flying == Flight::Keep ? uploads.hasExpected() : uploads.meetsExpected(method, path)) {
        // Withdrawing may also lose the link, hence the second check.
        uploads.withdrawExpected(method);
        if (!link || !link->isUsable())
            return q->fail(where(method, path) + QStringLiteral("not connected"));
    }
    // A false from drainBeforeCall ends the call as it stands; no text is added here.
    if (!pipeline.drainBeforeCall(method, path))
        return false;
    return true;
}

bool CkSFtpW::Private::failure(const char *method, const QString &path, long long rc,
                               const QString &stepError)
{
    QString reason;
    // Codes at or below SshLink::IdleTimeout come from the link's own step handling, not from
    // libssh2, so only stepError describes them; above it the library's last error is read.
    if (rc <= SshLink::IdleTimeout) {
        reason = stepError;
    } else if (link) {
        reason = link->lastLibraryError();
        // For an SFTP protocol error, the server's status is appended by name and by number.
        if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp) {
            const unsigned long status = libssh2_sftp_last_error(sftp);
            reason += QStringLiteral(", SFTP status %1 (%2)")
                          .arg(kit::sftpwire::statusName(quint32(status)))
                          .arg(status);
        }
        // Only transport errors mark the link broken.
        if (SshLink::isTransportError(int(rc)))
            link->markBroken(reason);
    }
    // The error is recorded before the teardown, so the call's text is the one reported and
    // releaseIfBroken only adds a log line.
    q->fail(where(method, path) + reason);
    releaseIfBroken();
    return false;
}

bool CkSFtpW::Private::refuse(const char *method, const QString &path, const QString &reason)
{
    return q->fail(where(method, path) + reason);
}

void CkSFtpW::Private::releaseIfBroken()
{
    if (!link || !link->isBroken())
        return;
    // The server's own disconnect reason wins; without one the local broken reason is kept, so
    // get_DisconnectReason still answers after link is reset.
    disconnectReason
        = link->disconnectReason().isEmpty() ? link->brokenReason() : link->disconnectReason();
    disconnectCode = link->disconnectCode();
    q->logLine(QStringLiteral("session broken: %1").arg(link->brokenReason()));
    teardown();
}

void CkSFtpW::Private::finish(const std::function<long long()> &step)
{
    // A link that is no longer usable has its socket shut first, so the step works against a
    // closed socket.
    if (!link->isUsable())
        link->shutdownSocket();
    QString ignored;
    long long rc = link->run(step, &ignored);
    // The step is called directly up to five more times while it answers EAGAIN or a link-side
    // code, shutting the socket before each try; the final result is dropped.
    for (int attempt = 0; attempt < 5 && (rc == LIBSSH2_ERROR_EAGAIN || rc <= SshLink::IdleTimeout);
         ++attempt) {
        link->shutdownSocket();
        rc = step();
    }
}

void CkSFtpW::Private::teardown()
{
    // Round-trip timings belong to this session and are dropped even when there is no link.
    pipeline.forgetRoundTrips();
    if (!link)
        return;
    // A healthy link gets GOODBYE_MS for the whole goodbye; a dead one has its socket shut
    // instead.
    if (link->isUsable())
        link->setDeadline(monotonicMs() + GOODBYE_MS);
    else
        link->shutdownSocket();
    link->clearPendingCheck();
    // On a healthy link the empty file of an expected upload goes first; a failure while
    // it does has torn everything down already.
    uploads.withdrawExpected("Disconnect");
    // The withdrawal may fail and tear the session down from inside, resetting link, so each such
    // step is followed by a null check.
    if (!link)
        return;
    // So do the uploads in flight; whatever has not landed then is lost with the link.
    if (link->isUsable())
        flight.ground("Disconnect");
    if (!link)
        return;
    // Whatever is still in flight after grounding (or all of it, on a dead link) is abandoned with
    // this reason.
    flight.abandon(QStringLiteral("the session ended"));
    if (side) {
        side->close();
        side.reset();
    }
    // sideRefused applies to one session and is cleared here; sideBrokeLink is left set, so it
    // carries over to later sessions.
    sideRefused = false;
    // Each raw handle goes through finish so that libssh2 frees it even on a dead link; only then
    // is the table emptied.
    for (LIBSSH2_SFTP_HANDLE *raw : handles.rawHandles())
        finish([raw] { return libssh2_sftp_close_handle(raw); });
    handles.clear();
    if (sftp) {
        LIBSSH2_SFTP *session = sftp;
        finish([session] { return libssh2_sftp_shutdown(session); });
        sftp = nullptr;
    }
    // The deadline is cleared before close; resetting link makes later calls see no session.
    link->setDeadline(0);
    link->close();
    link.reset();
}

SftpHandleTable::Entry *CkSFtpW::Private::fileHandle(const char *method, const QString &key)
{
    SftpHandleTable::Entry *entry = handles.find(key);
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

LIBSSH2_SFTP_HANDLE *CkSFtpW::Private::openRaw(const char *method, const QString &path,
                                               unsigned long flags, bool isDir)
{
    const QByteArray name = path.toUtf8();
    long long outcome = 0;
    QString error;
    QElapsedTimer answered;
    answered.start();
    // runPointer gives null on failure; when outcome is 0, the library's last errno supplies the
    // code for failure.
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
    else
        pipeline.noteRoundTrip(answered.nsecsElapsed() / 1000);
    return static_cast<LIBSSH2_SFTP_HANDLE *>(raw);
}

bool CkSFtpW::Private::closeKey(const char *method, const QString &key)
{
    SftpHandleTable::Entry *entry = handles.find(key);
    if (!entry)
        return refuse(method, key, QStringLiteral("unknown handle"));
    LIBSSH2_SFTP_HANDLE *raw = entry->raw;
    const QString path = entry->path;
    // The entry leaves the table before the close runs, so the key is gone whether or not the
    // close succeeds; path is copied first for the error text.
    handles.remove(key);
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

long long CkSFtpW::Private::stat(const QString &pathOrHandle, bool followLinks, bool isHandle,
                                 LIBSSH2_SFTP_ATTRIBUTES *attributes, QString *error)
{
    // The attributes are zeroed so that a failed call leaves no stale flags for the caller to
    // read.
    std::memset(attributes, 0, sizeof(*attributes));
    if (isHandle) {
        SftpHandleTable::Entry *entry = handles.find(pathOrHandle);
        if (!entry) {
            *error = QStringLiteral("unknown handle");
            // An unknown handle answers SshLink::NotOpen with the text in *error; nothing is
            // recorded with fail here, so the caller decides.
            return SshLink::NotOpen;
        }
        LIBSSH2_SFTP_HANDLE *raw = entry->raw;
        return link->run([&] { return libssh2_sftp_fstat_ex(raw, attributes, 0); }, error);
    }
    const QByteArray name = pathOrHandle.toUtf8();
    return link->run(
        [&] {
            // followLinks picks STAT, which describes a link's target, over LSTAT, which describes
            // the link itself.
            return libssh2_sftp_stat_ex(sftp, name.constData(), unsigned(name.size()),
                                        followLinks ? LIBSSH2_SFTP_STAT : LIBSSH2_SFTP_LSTAT,
                                        attributes);
        },
        error);
}

bool CkSFtpW::Private::openLocalForReading(const char *method, const QString &path, QFile &local)
{
    if (!local.open(QIODevice::ReadOnly))
        return refuse(method, path,
                      QStringLiteral("cannot open the local file %1: %2")
                          .arg(local.fileName(), local.errorString()));
    return true;
}

bool CkSFtpW::Private::openLocalForWriting(const char *method, const QString &path, QFile &local,
                                           bool append)
{
    // Append keeps the existing bytes of the local file; otherwise it is truncated to zero first.
    const QIODevice::OpenMode mode
        = QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!local.open(mode))
        return refuse(method, path,
                      QStringLiteral("cannot write the local file %1: %2")
                          .arg(local.fileName(), local.errorString()));
    return true;
}

bool CkSFtpW::Private::pathCall(
    const char *method, const QString &path,
    const std::function<int(LIBSSH2_SFTP *, const char *, unsigned)> &call)
{
    if (!enter(method, path))
        return false;
    // The path goes out as UTF-8 with its byte length, so "é" counts as 2 bytes, not 1.
    const QByteArray name = path.toUtf8();
    LIBSSH2_SFTP *session = sftp;
    QString error;
    const long long rc
        = link->run([&] { return call(session, name.constData(), unsigned(name.size())); }, &error);
    if (rc != 0)
        return failure(method, path, rc, error);
    return q->succeed(method);
}

QString CkSFtpW::Private::realPath(const QString &path)
{
    const char *method = "RealPath";
    if (!enter(method, path))
        return QString();
    const QByteArray name = path.toUtf8();
    QByteArray resolved(REALPATH_BYTES, Qt::Uninitialized);
    LIBSSH2_SFTP *session = sftp;
    QString error;
    // On success libssh2 answers the length of the path it wrote.
    const long long rc = link->run(
        [&] {
            return libssh2_sftp_symlink_ex(session, name.constData(), unsigned(name.size()),
                                           resolved.data(), unsigned(resolved.size()),
                                           LIBSSH2_SFTP_REALPATH);
        },
        &error);
    // Negative codes are errors; zero is handled separately below.
    if (rc < 0) {
        failure(method, path, rc, error);
        return QString();
    }
    // libssh2 (1.10) misreads the status of a refused realpath: it may come back as an empty
    // answer, or with a status that is not the server's.
    if (rc == 0) {
        refuse(method, path, QStringLiteral("no path in the server's answer"));
        return QString();
    }
    q->succeed(method);
    // The first rc bytes of the buffer hold the path, decoded as UTF-8; for example, rc = 5 for
    // "/home".
    return QString::fromUtf8(resolved.constData(), int(rc));
}

LIBSSH2_SFTP_HANDLE *CkSFtpW::Private::openForReading(const char *method, const QString &remotePath,
                                                      QString *key, qint64 *size)
{
    LIBSSH2_SFTP_HANDLE *raw = openRaw(method, remotePath, LIBSSH2_FXF_READ, false);
    if (!raw)
        return nullptr;
    *key = handles.add(raw, false, remotePath);
    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    const long long rc = stat(*key, true, true, &attributes, &error);
    if (rc != 0) {
        failure(method, remotePath, rc, error);
        // Passing false keeps the stat's error text as the call's error while the handle is
        // closed.
        closeAfter(method, *key, false);
        return nullptr;
    }
    *size = (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) ? qint64(attributes.filesize) : 0;
    return raw;
}

bool CkSFtpW::Private::closeAfter(const char *method, const QString &key, bool transferOk)
{
    // A key that is no longer in the table leaves nothing to close, so the transfer's own result
    // stands.
    if (!handles.find(key))
        return transferOk;
    if (!transferOk) {
        // The transfer's error text is saved because closeKey may overwrite it; it is set back
        // afterwards.
        const QString firstError = q->get_LastErrorText();
        if (link && link->isUsable())
            closeKey(method, key);
        q->fail(firstError);
        return false;
    }
    return closeKey(method, key);
}

SftpSideChannel *CkSFtpW::Private::sideChannel(const char *method, const QString &path,
                                               bool *linkFailed)
{
    *linkFailed = false;
    if (side && side->isOpen())
        return side.get();
    if (sideRefused || sideBrokeLink)
        return nullptr;
    // The channel is built on this session object; on any failure to open, it is closed and
    // dropped at once.
    side = std::make_unique<SftpSideChannel>(*this);
    QString error;
    const long long rc = side->open(&error);
    if (rc == 0)
        return side.get();
    side->close();
    side.reset();
    // Only a refusal on a link that is still usable, and that is neither a transport error nor a
    // link-side code, counts as a server limit.
    if (link->isUsable() && !SshLink::isTransportError(int(rc)) && rc > SshLink::IdleTimeout) {
        // A server limit on channels or subsystems: this session goes on without it.
        sideRefused = true;
        q->logLine(QStringLiteral("no second SFTP channel: %1").arg(error));
        return nullptr;
    }
    // A server that drops the connection over a second channel would do it again on
    // every session: this client goes on without one.
    sideBrokeLink = true;
    *linkFailed = true;
    failure(method, path, rc, error);
    return nullptr;
}
