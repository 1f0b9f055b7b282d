/*
 * Runs a second SFTP channel on the client's SSH session, whose replies are collected by request
 * id. open starts a session channel with the sftp subsystem, queues the init packet and pumps
 * until a Version reply arrives, accepting only version 3. Queued packets move from m_behind to
 * the end of m_outbound when pump starts and go out through send; receive reads into m_inbound,
 * cuts it into replies with sftpwire and keeps them by id for answered, take, wait and await. pump
 * alternates sending and reading until its condition holds and waits on the link when neither
 * moves; broken marks the whole link broken on protocol errors.
 */
#include "sftpsidechannel.h"

#include "cksftpwprivate.h"

#include <utility>

using kit::monotonicMs;
using kit::SshLink;
namespace wire = kit::sftpwire;

namespace {
const char SUBSYSTEM[] = "sftp";
/** Bytes asked of one channel read. */
const int READ_CHUNK = 64 * 1024;
} // namespace

SftpSideChannel::SftpSideChannel(CkSFtpW::Private &session)
    : m_session(session)
    , m_readChunk(READ_CHUNK, Qt::Uninitialized)
{
}

long long SftpSideChannel::open(QString *error)
{
    SshLink &link = *m_session.link;
    LIBSSH2_SESSION *ssh = link.session();
    long long outcome = 0;
    m_channel = static_cast<LIBSSH2_CHANNEL *>(link.runPointer(
        [ssh] {
            return static_cast<void *>(libssh2_channel_open_ex(
                ssh, "session", sizeof("session") - 1, LIBSSH2_CHANNEL_WINDOW_DEFAULT,
                LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0));
        },
        &outcome, error));
    if (!m_channel) {
        // A null channel with outcome 0 means the link reported nothing, so the library's last
        // errno and message are returned instead.
        if (outcome == 0) {
            outcome = link.lastLibraryErrno();
            *error = link.lastLibraryError();
        }
        return outcome;
    }
    LIBSSH2_CHANNEL *channel = m_channel;
    long long rc = link.run(
        [channel] {
            return (long long)libssh2_channel_process_startup(
                channel, "subsystem", sizeof("subsystem") - 1, SUBSYSTEM, sizeof(SUBSYSTEM) - 1);
        },
        error);
    if (rc != 0) {
        // Only codes above IdleTimeout take the library's message; the others keep the one run
        // gave.
        if (rc > SshLink::IdleTimeout)
            *error = link.lastLibraryError();
        return rc;
    }
    post(wire::initPacket());
    // receive sets m_version from the Version reply, whose id field carries the version.
    rc = pump([this] { return m_version != 0; }, error);
    // A version other than 3 breaks the whole link, not just this channel.
    if (rc == 0 && m_version != 3)
        return broken(QStringLiteral("the server speaks SFTP version %1 on the second channel")
                          .arg(m_version),
                      error);
    return rc;
}

void SftpSideChannel::close()
{
    if (!m_channel)
        return;
    LIBSSH2_CHANNEL *channel = m_channel;
    // Cleared before the free, so a second close does nothing.
    m_channel = nullptr;
    m_session.finish([channel] { return (long long)libssh2_channel_free(channel); });
}

const wire::Reply *SftpSideChannel::answered(quint32 id) const
{
    const auto found = m_replies.constFind(id);
    return found == m_replies.cend() ? nullptr : &*found;
}

long long SftpSideChannel::flush(QString *error)
{
    // With a condition that always holds, pump returns as soon as m_outbound is empty, reading
    // only while the channel's window keeps sends back.
    return pump([] { return true; }, error);
}

long long SftpSideChannel::poll(QString *error)
{
    long long rc = flush(error);
    if (rc != 0)
        return rc;
    // Nothing is left half-sent after a flush: a read may send a window adjustment.
    bool progressed = false;
    // A single read pass with no waiting: nothing to read just ends it with rc 0.
    receive(&progressed, &rc, error);
    return rc;
}

bool SftpSideChannel::take(quint32 id, wire::Reply *reply)
{
    const auto found = m_replies.find(id);
    if (found == m_replies.end())
        return false;
    *reply = std::move(*found);
    m_replies.erase(found);
    return true;
}

long long SftpSideChannel::wait(quint32 id, QString *error)
{
    return pump([this, id] { return m_replies.contains(id); }, error);
}

long long SftpSideChannel::await(quint32 id, wire::Reply *reply, QString *error)
{
    const long long rc = wait(id, error);
    // On failure the reply is left untouched.
    if (rc == 0)
        *reply = m_replies.take(id);
    return rc;
}

long long SftpSideChannel::pump(const std::function<bool()> &done, QString *error)
{
    SshLink &link = *m_session.link;
    m_outbound.append(std::exchange(m_behind, QByteArray()));
    const qint64 start = monotonicMs();
    qint64 lastProgressMs = start;
    for (;;) {
        bool progressed = false;
        bool stalled = false;
        long long rc = 0;
        if (!send(&progressed, &stalled, &rc, error))
            return rc;
        // A stalled send may have left a packet half-sent: nothing else may reach the
        // transport, not even a window adjustment a read would send, until it is out.
        if (!stalled) {
            // A reply that came with an earlier read, or a flush, needs no read of its own.
            if (m_outbound.isEmpty() && done())
                return 0;
            if (!receive(&progressed, &rc, error))
                return rc;
            if (m_outbound.isEmpty() && done())
                return 0;
        }
        // Any byte sent or read resets the idle clock; only a pass with no progress waits on the
        // link.
        if (progressed) {
            lastProgressMs = monotonicMs();
            continue;
        }
        long long outcome = 0;
        if (!link.waitForTraffic(qMax(start, lastProgressMs), &outcome, error))
            return outcome;
    }
}

bool SftpSideChannel::send(bool *progressed, bool *stalled, long long *rc, QString *error)
{
    int sent = 0;
    // Sends as much as the channel takes and removes only the sent prefix, so a half-sent packet
    // stays at the front for the next pass.
    while (sent < m_outbound.size()) {
        const ssize_t n = libssh2_channel_write(m_channel, m_outbound.constData() + sent,
                                                size_t(m_outbound.size() - sent));
        if (n == LIBSSH2_ERROR_EAGAIN) {
            *stalled = true;
            break;
        }
        if (n < 0) {
            *rc = n;
            *error = m_session.link->lastLibraryError();
            return false;
        }
        if (n == 0)
            break; // no room in the channel's window: a read brings the adjustment
        sent += int(n);
        *progressed = true;
    }
    m_outbound.remove(0, sent);
    return true;
}

bool SftpSideChannel::receive(bool *progressed, long long *rc, QString *error)
{
    char *chunk = m_readChunk.data();
    for (;;) {
        const ssize_t n = libssh2_channel_read(m_channel, chunk, size_t(READ_CHUNK));
        if (n == LIBSSH2_ERROR_EAGAIN)
            break;
        if (n < 0) {
            *rc = n;
            *error = m_session.link->lastLibraryError();
            return false;
        }
        // A zero read ends the channel only when the server sent EOF; otherwise nothing is waiting
        // yet.
        if (n == 0) {
            if (libssh2_channel_eof(m_channel)) {
                *rc = broken(QStringLiteral("the server ended the second SFTP channel"), error);
                return false;
            }
            break;
        }
        m_inbound.append(chunk, int(n));
        *progressed = true;
        // libssh2 read all the socket held before it answered: when it holds nothing more for
        // this channel, another read would only ask the socket again.
        if (!libssh2_poll_channel_read(m_channel, 0))
            break;
    }
    // Parses every complete reply now in m_inbound; an incomplete tail waits for the next read.
    for (;;) {
        wire::Reply reply;
        const wire::Parse parse = wire::takeReply(m_inbound, &reply);
        if (parse == wire::Parse::Incomplete)
            return true;
        if (parse == wire::Parse::Malformed) {
            *rc = broken(QStringLiteral("a malformed SFTP reply on the second channel"), error);
            return false;
        }
        if (reply.type == wire::Version)
            m_version = reply.id;
        else
            m_replies.insert(reply.id, reply);
    }
}

long long SftpSideChannel::broken(const QString &why, QString *error)
{
    *error = why;
    m_session.link->markBroken(why);
    // GivenUp lets callers pass this on like any other failure of the link.
    return SshLink::GivenUp;
}
