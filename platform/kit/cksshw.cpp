/*
 * Runs remote commands over one SSH link. Connect opens the link and checks its host key,
 * AuthenticatePw logs in, and OpenSessionChannel opens a channel whose number keys it in the
 * channels map. Each channel can run one command, and its standard output is gathered into the
 * entry, where GetReceivedText still finds it after the channel ends. Every call reports through
 * fail or succeed. teardown frees the channels and the link, runs on Connect, Disconnect and
 * destruction, and restarts numbering at 1.
 */
#include "cksshw.h"

#include "sshlink.h"

#include <QByteArray>

#include <map>

#include <libssh2.h>

namespace {
const int READ_BUFFER = 32768;
/** Closing and freeing a channel may take this long on a healthy link. */
const int CHANNEL_END_MS = 2000;

// One channel: the libssh2 handle while it is open, the standard output gathered so far, and
// whether a command went out or the channel ended.
struct Channel
{
    LIBSSH2_CHANNEL *handle = nullptr;
    QByteArray output;
    bool commandSent = false;
    bool closed = false;
};
} // namespace

class CkSshW::Private
{
public:
    /** Frees the channel's library side (bounded); the received text stays. */
    void release(Channel &channel)
    {
        if (!channel.handle)
            return;
        // Only a usable link gets the bounded free; on any other link the handle is dropped here
        // without a library call.
        if (link && link->isUsable()) {
            link->setDeadline(kit::monotonicMs() + CHANNEL_END_MS);
            QString ignored;
            LIBSSH2_CHANNEL *handle = channel.handle;
            link->run([handle] { return libssh2_channel_free(handle); }, &ignored);
            link->setDeadline(0);
        }
        // On a broken link the session's own free takes the channel with it.
        channel.handle = nullptr;
        // closed stays set so that SendReqExec refuses the channel, while GetReceivedText still
        // finds its output.
        channel.closed = true;
    }

    void teardown()
    {
        for (auto &entry : channels)
            release(entry.second);
        // Entries go with their text, so GetReceivedText on an old number then reports it unknown.
        channels.clear();
        if (link)
            link->close();
        link.reset();
        nextChannel = 1;
    }

    int idleTimeoutMs = 0;
    int connectTimeoutMs = 30000;
    int heartbeatMs = 0;
    /** Borrowed from the caller. */
    CkBaseProgressW *progress = nullptr;
    QString knownHostsFile;
    QString pin;
    std::unique_ptr<kit::SshLink> link;
    std::map<int, Channel> channels;
    int nextChannel = 1;
};

CkSshW::CkSshW()
    : CkWideCharBase("CkSshW")
    , d(std::make_unique<Private>())
{
}

CkSshW::~CkSshW()
{
    d->teardown();
}

void CkSshW::put_IdleTimeoutMs(int ms)
{
    // The value is kept for links opened later and is also pushed to the current one.
    d->idleTimeoutMs = ms;
    if (d->link)
        d->link->setIdleTimeoutMs(ms);
}

int CkSshW::get_IdleTimeoutMs() const
{
    return d->idleTimeoutMs;
}

void CkSshW::put_ConnectTimeoutMs(int ms)
{
    // Takes effect only at the next Connect.
    d->connectTimeoutMs = ms;
}

int CkSshW::get_ConnectTimeoutMs() const
{
    return d->connectTimeoutMs;
}

void CkSshW::put_HeartbeatMs(int ms)
{
    // Sets how often ChannelReceiveToClose asks the progress object whether to abort; 0 turns the
    // check off.
    d->heartbeatMs = ms;
}

int CkSshW::get_HeartbeatMs() const
{
    return d->heartbeatMs;
}

void CkSshW::put_EventCallbackObject(CkBaseProgressW *progress)
{
    d->progress = progress;
}

CkBaseProgressW *CkSshW::eventCallbackObject() const
{
    return d->progress;
}

void CkSshW::put_KnownHostsFile(const QString &path)
{
    d->knownHostsFile = path;
}

QString CkSshW::get_KnownHostsFile() const
{
    return d->knownHostsFile;
}

void CkSshW::put_HostKeyPinSha256(const QString &fingerprint)
{
    d->pin = fingerprint;
}

QString CkSshW::get_HostKeyPinSha256() const
{
    return d->pin;
}

bool CkSshW::get_IsConnected()
{
    // A broken link that is still held counts as not connected.
    return d->link && d->link->isUsable();
}

bool CkSshW::Connect(const QString &host, int port)
{
    // Any previous session and its channels go before the new connect, even when the new one
    // fails.
    d->teardown();
    const QString peer = kit::HostKeyPolicy::knownHostsName(host, port);
    const kit::HostKeyPolicy hostKeys = kit::HostKeyPolicy::resolve(d->knownHostsFile, d->pin);
    logLine(
        QStringLiteral("Connect %1 (connect time-out %2 ms)").arg(peer).arg(d->connectTimeoutMs));
    // The link is built locally and moved into d->link only once open succeeds, so a failed
    // Connect leaves no link.
    auto link = std::make_unique<kit::SshLink>();
    link->setIdleTimeoutMs(d->idleTimeoutMs);
    QString error;
    // This client never uses a proxy.
    if (!link->open(host, port, kit::ProxySettings(), hostKeys, d->connectTimeoutMs, &error))
        return fail(QStringLiteral("Connect %1: %2").arg(peer, error));
    d->link = std::move(link);
    logLine(QStringLiteral("connected to %1; host key %2 %3 accepted")
                .arg(peer, d->link->hostKeyAlgorithm(), d->link->hostKeyFingerprint()));
    return succeed("Connect");
}

bool CkSshW::AuthenticatePw(const QString &login, const QString &password)
{
    if (!get_IsConnected())
        return fail(QStringLiteral("AuthenticatePw: not connected"));
    QString error;
    if (!d->link->authenticate(login, password, &error))
        return fail(QStringLiteral("AuthenticatePw: %1").arg(error));
    logLine(QStringLiteral("logged in as %1").arg(login));
    return succeed("AuthenticatePw");
}

int CkSshW::OpenSessionChannel()
{
    if (!get_IsConnected() || !d->link->isAuthenticated()) {
        fail(QStringLiteral("OpenSessionChannel: not connected and logged in"));
        return -1;
    }
    LIBSSH2_SESSION *session = d->link->session();
    long long outcome = 0;
    QString error;
    auto *handle = static_cast<LIBSSH2_CHANNEL *>(d->link->runPointer(
        [session] { return static_cast<void *>(libssh2_channel_open_session(session)); }, &outcome,
        &error));
    if (!handle) {
        fail(QStringLiteral("OpenSessionChannel: the server opened no session channel: %1")
                 .arg(outcome ? error : d->link->lastLibraryError()));
        return -1;
    }
    // Numbers start at 1 and only grow until teardown; the first two channels are 1 and 2.
    const int number = d->nextChannel++;
    d->channels[number].handle = handle;
    succeed("OpenSessionChannel");
    return number;
}

bool CkSshW::SendReqExec(int channel, const QString &command)
{
    const auto found = d->channels.find(channel);
    if (found == d->channels.end() || !found->second.handle || found->second.closed)
        return fail(QStringLiteral("SendReqExec: channel %1 is not open").arg(channel));
    if (found->second.commandSent)
        return fail(QStringLiteral("SendReqExec: channel %1 already ran a command").arg(channel));
    if (!get_IsConnected())
        return fail(QStringLiteral("SendReqExec: not connected"));
    const QByteArray text = command.toUtf8();
    LIBSSH2_CHANNEL *handle = found->second.handle;
    QString error;
    const long long rc = d->link->run(
        [&] {
            return libssh2_channel_process_startup(handle, "exec", 4, text.constData(),
                                                   unsigned(text.size()));
        },
        &error);
    // The command counts as sent even when the request fails, so a retry on the same channel is
    // refused.
    found->second.commandSent = true;
    if (rc != 0)
        return fail(QStringLiteral("SendReqExec on channel %1: %2")
                        .arg(channel)
                        .arg(rc < -1000 ? error : d->link->lastLibraryError()));
    return succeed("SendReqExec");
}

bool CkSshW::ChannelReceiveToClose(int channel)
{
    const auto found = d->channels.find(channel);
    if (found == d->channels.end() || !found->second.handle)
        return fail(QStringLiteral("ChannelReceiveToClose: channel %1 is not open").arg(channel));
    Channel &entry = found->second;
    if (!get_IsConnected())
        return fail(QStringLiteral("ChannelReceiveToClose: not connected"));
    kit::SshLink &link = *d->link;
    LIBSSH2_CHANNEL *handle = entry.handle;
    QByteArray buffer(READ_BUFFER, Qt::Uninitialized);
    qint64 lastBeat = kit::monotonicMs();
    qint64 lastProgress = lastBeat;
    const auto giveUp = [&](const QString &why) {
        // The command may still run: the link is given up, the server ends the command.
        link.markBroken(why);
        link.shutdownSocket();
        entry.closed = true;
        return fail(
            QStringLiteral("ChannelReceiveToClose on channel %1: %2").arg(channel).arg(why));
    };
    for (;;) {
        bool progressed = false;
        // Each pass drains standard output and then standard error until each answers EAGAIN or 0;
        // bytes from standard error are read but not kept.
        for (int stream : {0, SSH_EXTENDED_DATA_STDERR}) {
            for (;;) {
                const ssize_t n
                    = libssh2_channel_read_ex(handle, stream, buffer.data(), size_t(buffer.size()));
                if (n == LIBSSH2_ERROR_EAGAIN || n == 0)
                    break;
                if (n < 0)
                    return giveUp(link.lastLibraryError());
                progressed = true;
                if (stream == 0)
                    entry.output.append(buffer.constData(), int(n));
            }
        }
        const qint64 now = kit::monotonicMs();
        if (progressed)
            lastProgress = now;
        // With a progress object and heartbeatMs above 0, AbortCheck runs at most once per
        // heartbeatMs.
        if (d->progress && d->heartbeatMs > 0 && now - lastBeat >= d->heartbeatMs) {
            lastBeat = now;
            bool abort = false;
            d->progress->AbortCheck(abort);
            if (abort)
                return giveUp(QStringLiteral("aborted"));
        }
        // The loop ends only on a pass that read nothing and then sees EOF, so data that arrived
        // with the EOF is not left unread.
        if (!progressed && libssh2_channel_eof(handle))
            break;
        if (!progressed) {
            long long outcome = 0;
            QString error;
            // With nothing read, the link waits for traffic, given lastProgress as the time of the
            // last data read.
            if (!link.waitForTraffic(lastProgress, &outcome, &error))
                return giveUp(error);
        }
    }
    // Standard output has ended: wait for the server's close, bounded.
    link.setDeadline(kit::monotonicMs() + CHANNEL_END_MS);
    QString error;
    // Errors from close and wait_closed are ignored, because the output has already been read in
    // full.
    link.run([handle] { return libssh2_channel_close(handle); }, &error);
    link.run([handle] { return libssh2_channel_wait_closed(handle); }, &error);
    link.setDeadline(0);
    d->release(entry);
    return succeed("ChannelReceiveToClose");
}

QString CkSshW::GetReceivedText(int channel, const QString &charset)
{
    const auto found = d->channels.find(channel);
    if (found == d->channels.end()) {
        fail(QStringLiteral("GetReceivedText: channel %1 is unknown").arg(channel));
        return QString();
    }
    // Works on a closed channel, or one never read, too; an empty output gives an empty string.
    succeed("GetReceivedText");
    const QByteArray &bytes = found->second.output;
    // "ansi", in any case, decodes with the local 8-bit encoding; any other charset decodes as
    // UTF-8.
    if (charset.compare(QLatin1String("ansi"), Qt::CaseInsensitive) == 0)
        return QString::fromLocal8Bit(bytes);
    return QString::fromUtf8(bytes);
}

bool CkSshW::CheckConnection()
{
    if (!get_IsConnected())
        return fail(QStringLiteral("CheckConnection: not connected"));
    LIBSSH2_SESSION *session = d->link->session();
    // Keepalives are set to want no reply, at a 1-second interval.
    libssh2_keepalive_config(session, 0, 1);
    int nextSeconds = 0;
    QString error;
    d->link->setDeadline(kit::monotonicMs() + CHANNEL_END_MS);
    const long long rc
        = d->link->run([&] { return libssh2_keepalive_send(session, &nextSeconds); }, &error);
    d->link->setDeadline(0);
    // A send that succeeded but left the link unusable also counts as a failure.
    if (rc != 0 || !d->link->isUsable())
        return fail(QStringLiteral("CheckConnection: %1")
                        .arg(rc < -1000 ? error : d->link->lastLibraryError()));
    return succeed("CheckConnection");
}

void CkSshW::Disconnect()
{
    // Succeeds even when there was no session.
    d->teardown();
    succeed("Disconnect");
}
