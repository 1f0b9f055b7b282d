/*
 * Wraps one non-blocking libssh2 session over a socket dialed by ProxyDialer. open() connects,
 * handshakes and checks the host key, authenticate() logs in by password or keyboard-interactive,
 * and close() says goodbye and then frees everything through release(). Every libssh2 step goes
 * through run() or runPointer(), which retry while the library answers EAGAIN and wait on the
 * socket in waitOnce() between tries. waitOnce enforces the per-call deadline, the idle time-out
 * and the pending check, and marks the link broken when any of them fires. The send and receive
 * callbacks count traffic and stamp the last receive time that the idle time-out reads.
 */
#include "sshlink.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kit {

namespace {

/** Longest single poll(): waits stay responsive to deadlines and pending checks. */
const int WAIT_SLICE_MS = 50;
/** The goodbye of a healthy link may take this long at most. */
const int GOODBYE_MS = 2000;

/**
 * Looks at the socket without sleeping until the wait timed by waiting has
 * lasted budgetUs: poll()'s answer, 0 if nothing came.
 */
int pollWithoutSleeping(pollfd &p, qint64 budgetUs, const QElapsedTimer &waiting)
{
    // Repeats a zero-timeout poll until the socket is ready or budgetUs microseconds have passed,
    // spending CPU to avoid a kernel sleep; a zero or negative budget skips the spin entirely.
    if (budgetUs <= 0)
        return 0;
    int rc = 0;
    do
        rc = ::poll(&p, 1, 0);
    while (rc == 0 && waiting.nsecsElapsed() / 1000 < budgetUs);
    return rc;
}

/**
 * Sends at once the acknowledgement the kernel would hold back. An SFTP server
 * leaves Nagle's algorithm on for a session without a terminal, so when it
 * answers in two small packets the second waits for our acknowledgement of the
 * first, which the kernel delays by up to 40 ms while we only wait to read.
 * Asked before each wait that sleeps for the server: the setting lasts only
 * until the kernel falls back to delaying.
 */
void acknowledgeAtOnce(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
}

void initLibrary()
{
    // libssh2_init runs once per process, however many links are made and from however many
    // threads.
    static std::once_flag once;
    std::call_once(once, [] { libssh2_init(0); });
}

QString hostKeyTypeName(int type)
{
    // The name is shown with the fingerprint in messages; any type not listed here shows as
    // "unknown".
    switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return QStringLiteral("ssh-rsa");
    case LIBSSH2_HOSTKEY_TYPE_DSS: return QStringLiteral("ssh-dss");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return QStringLiteral("ecdsa-sha2-nistp256");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return QStringLiteral("ecdsa-sha2-nistp384");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return QStringLiteral("ecdsa-sha2-nistp521");
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return QStringLiteral("ssh-ed25519");
    default: return QStringLiteral("unknown");
    }
}

int knownHostKeyMask(int type)
{
    // Limits the known-hosts lookup to keys of the type the server showed.
    switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default: return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

/** Host-key methods that produce a key recorded under type. */
QStringList methodsForKeyType(const QString &type)
{
    // An RSA key can be proven with the SHA-2 signature methods as well as the plain one, so all
    // three are listed, SHA-512 first.
    if (type == QLatin1String("ssh-rsa"))
        return {QStringLiteral("rsa-sha2-512"), QStringLiteral("rsa-sha2-256"), type};
    return {type};
}

} // namespace

SshLink::SshLink()
{
    initLibrary();
}

SshLink::~SshLink()
{
    close();
}

QString SshLink::peer() const
{
    return HostKeyPolicy::knownHostsName(m_host, m_port);
}

// Closes any earlier connection and resets every piece of per-connection state before dialing, so
// a failed open leaves no stale host key or byte counts. One deadline covers both the dial and the
// handshake; a connectTimeoutMs of 0 or less means no deadline.
bool SshLink::open(const QString &host, int port, const ProxySettings &proxy,
                   const HostKeyPolicy &hostKeys, int connectTimeoutMs, QString *error)
{
    close();
    m_host = host;
    m_port = port;
    m_route = ProxyDialer::describeRoute(proxy);
    m_broken = false;
    m_brokenReason.clear();
    m_disconnectReason.clear();
    m_disconnectCode = 0;
    m_hostKeyAlgorithm.clear();
    m_hostKeyFingerprint.clear();
    m_bytesReceived = m_bytesSent = 0;

    const qint64 deadline = connectTimeoutMs > 0 ? monotonicMs() + connectTimeoutMs : 0;
    QString stepError;
    m_fd = ProxyDialer::open(host, port, proxy, deadline, &stepError);
    if (m_fd < 0) {
        *error = stepError;
        return false;
    }

    // this becomes the session's abstract pointer, which the static callbacks below cast back to
    // reach the link.
    m_session = libssh2_session_init_ex(nullptr, nullptr, nullptr, this);
    if (!m_session) {
        *error = QStringLiteral("cannot create an SSH session");
        release();
        return false;
    }
    libssh2_session_callback_set(m_session, LIBSSH2_CALLBACK_RECV,
                                 reinterpret_cast<void *>(&SshLink::onReceive));
    libssh2_session_callback_set(m_session, LIBSSH2_CALLBACK_SEND,
                                 reinterpret_cast<void *>(&SshLink::onSend));
    libssh2_session_callback_set(m_session, LIBSSH2_CALLBACK_DISCONNECT,
                                 reinterpret_cast<void *>(&SshLink::onDisconnect));
    // In non-blocking mode libssh2 returns EAGAIN instead of sleeping, which lets run() apply
    // deadlines and checks between tries.
    libssh2_session_set_blocking(m_session, 0);
    // With a pin, only the fingerprint is compared, so the order of host-key types does not
    // matter.
    if (hostKeys.pin().isEmpty())
        preferRecordedHostKeyTypes(hostKeys);

    m_deadlineMs = deadline;
    m_lastReceiveMs = monotonicMs();
    const long long rc
        = run([this] { return libssh2_session_handshake(m_session, m_fd); }, &stepError);
    // Clearing the deadline hands later calls over to the idle time-out, which waitOnce applies
    // only when no deadline is set.
    m_deadlineMs = 0;
    // Codes below -1000 take their text from stepError, which waitOnce fills; other codes are
    // described by libssh2's last error.
    if (rc != 0) {
        if (rc == DeadlinePassed)
            *error = QStringLiteral("no SSH greeting from %1 within the connect time-out (%2 ms)")
                         .arg(peer())
                         .arg(connectTimeoutMs);
        else
            *error = QStringLiteral("SSH handshake with %1 failed: %2")
                         .arg(peer(), rc < -1000 ? stepError : lastLibraryError());
        release();
        return false;
    }
    if (!checkHostKey(hostKeys, error)) {
        // Refuse politely, but never wait long for a server we do not trust.
        m_deadlineMs = monotonicMs() + 500;
        run(
            [this] {
                return libssh2_session_disconnect_ex(
                    m_session, SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, "host key not accepted", "");
            },
            &stepError);
        release();
        return false;
    }
    return true;
}

// Does nothing when this host has no recorded key or none of its recorded types is supported.
// Recorded ssh-ed25519 and ssh-rsa give ssh-ed25519, rsa-sha2-512, rsa-sha2-256, ssh-rsa and then
// every other supported method, so nothing is dropped from the offer.
void SshLink::preferRecordedHostKeyTypes(const HostKeyPolicy &hostKeys)
{
    const QStringList recorded = hostKeys.recordedKeyTypes(m_host, m_port);
    if (recorded.isEmpty())
        return;
    const char **algorithms = nullptr;
    const int count
        = libssh2_session_supported_algs(m_session, LIBSSH2_METHOD_HOSTKEY, &algorithms);
    if (count <= 0 || !algorithms)
        return;
    QStringList supported;
    for (int i = 0; i < count; ++i)
        supported << QString::fromLatin1(algorithms[i]);
    // The array from libssh2_session_supported_algs belongs to the caller, so it is copied into
    // QStrings and then freed.
    libssh2_free(m_session, algorithms);

    // The recorded types first: a server offering several key types must show
    // the one known_hosts can vouch for.
    QStringList preference;
    for (const QString &type : recorded)
        for (const QString &method : methodsForKeyType(type))
            if (supported.contains(method) && !preference.contains(method))
                preference << method;
    if (preference.isEmpty())
        return;
    for (const QString &method : supported)
        if (!preference.contains(method))
            preference << method;
    libssh2_session_method_pref(m_session, LIBSSH2_METHOD_HOSTKEY,
                                preference.join(QLatin1Char(',')).toLatin1().constData());
}

bool SshLink::checkHostKey(const HostKeyPolicy &hostKeys, QString *error)
{
    size_t length = 0;
    int type = 0;
    const char *key = libssh2_session_hostkey(m_session, &length, &type);
    // No key means nothing can be checked, so the connection is refused.
    if (!key || length == 0) {
        *error = QStringLiteral("%1 showed no host key").arg(peer());
        return false;
    }
    m_hostKeyAlgorithm = hostKeyTypeName(type);
    m_hostKeyFingerprint = HostKeyPolicy::fingerprint(QByteArray(key, int(length)));
    const QString offered = m_hostKeyAlgorithm + QLatin1Char(' ') + m_hostKeyFingerprint;

    // A pin bypasses known_hosts entirely: only an exact fingerprint match is accepted.
    if (!hostKeys.pin().isEmpty()) {
        if (m_hostKeyFingerprint == hostKeys.pin())
            return true;
        *error = QStringLiteral("the host key of %1 (%2) does not match the pinned fingerprint %3; "
                                "connection refused")
                     .arg(peer(), offered, hostKeys.pin());
        return false;
    }

    LIBSSH2_KNOWNHOSTS *known = libssh2_knownhost_init(m_session);
    if (!known) {
        *error = QStringLiteral("cannot check the host key of %1").arg(peer());
        return false;
    }
    // Every file is read into one collection; a file that cannot be opened is skipped without an
    // error.
    for (const QString &path : hostKeys.knownHostsFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            // A line libssh2 cannot read (a marker, an unknown key type) is skipped.
            libssh2_knownhost_readline(known, line.constData(), size_t(line.size()),
                                       LIBSSH2_KNOWNHOST_FILE_OPENSSH);
        }
    }
    libssh2_knownhost *found = nullptr;
    const int check = libssh2_knownhost_checkp(
        known, m_host.toUtf8().constData(), m_port, key, length,
        LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | knownHostKeyMask(type),
        &found);
    // found is never read after this; the check code alone decides the outcome.
    libssh2_knownhost_free(known);

    const QString files = hostKeys.knownHostsFiles().join(QStringLiteral(", "));
    switch (check) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH: return true;
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
        *error
            = QStringLiteral("the host key of %1 has CHANGED: the server shows %2, which differs "
                             "from the key recorded in %3; someone may be intercepting the "
                             "connection; connection refused")
                  .arg(peer(), offered, files);
        return false;
    case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND:
        *error = QStringLiteral("the host key of %1 is unknown: the server shows %2; add it to %3 "
                                "or pin its fingerprint; connection refused")
                     .arg(peer(), offered, files);
        return false;
    default:
        *error = QStringLiteral("cannot check the host key of %1 (%2)").arg(peer(), offered);
        return false;
    }
}

// Returns true at once when already logged in. The offered methods are fetched once per user name
// and kept until release(). Password is preferred over keyboard-interactive, and
// keyboard-interactive answers every prompt with the same password.
bool SshLink::authenticate(const QString &user, const QString &password, QString *error)
{
    if (!m_session) {
        *error = QStringLiteral("not connected");
        return false;
    }
    if (m_authenticated)
        return true;
    const QByteArray name = user.toUtf8();
    QString stepError;
    // libssh2 keeps (and on a second call loses) the list it hands out: ask once per user.
    if (m_offeredMethods.isEmpty() || m_offeredFor != user) {
        long long outcome = 0;
        const char *list = static_cast<const char *>(runPointer(
            [&] {
                return static_cast<void *>(
                    libssh2_userauth_list(m_session, name.constData(), unsigned(name.size())));
            },
            &outcome, &stepError));
        if (!list) {
            // A null list on an authenticated session means the server let the user in with no
            // authentication at all.
            if (libssh2_userauth_authenticated(m_session)) {
                m_authenticated = true;
                return true;
            }
            *error = outcome ? stepError : lastLibraryError();
            return false;
        }
        m_offeredMethods = QString::fromLatin1(list);
        m_offeredFor = user;
    }
    const QString offered = m_offeredMethods;
    const QStringList methods = offered.split(QLatin1Char(','));

    // The UTF-8 copy is overwritten with zeros on each path once it is no longer needed.
    QByteArray secret = password.toUtf8();
    long long rc = 0;
    if (methods.contains(QLatin1String("password"))) {
        rc = run(
            [&] {
                return libssh2_userauth_password_ex(m_session, name.constData(),
                                                    unsigned(name.size()), secret.constData(),
                                                    unsigned(secret.size()), nullptr);
            },
            &stepError);
    } else if (methods.contains(QLatin1String("keyboard-interactive"))) {
        // The password is kept in a member for the call because the callback gets only the
        // session's abstract pointer.
        m_interactivePassword = secret;
        rc = run(
            [&] {
                return libssh2_userauth_keyboard_interactive_ex(m_session, name.constData(),
                                                                unsigned(name.size()),
                                                                &SshLink::onKeyboardInteractive);
            },
            &stepError);
        m_interactivePassword.fill('\0');
        m_interactivePassword.clear();
    } else {
        secret.fill('\0');
        *error = QStringLiteral("the server offers no password login for user %1 (it offers: %2)")
                     .arg(user, offered);
        return false;
    }
    secret.fill('\0');

    if (rc == 0) {
        m_authenticated = true;
        return true;
    }
    if (rc == LIBSSH2_ERROR_AUTHENTICATION_FAILED)
        *error = QStringLiteral("the server refused the login of user %1: wrong user name or "
                                "password (methods offered: %2)")
                     .arg(user, offered);
    else if (rc == LIBSSH2_ERROR_PASSWORD_EXPIRED)
        *error = QStringLiteral("the password of user %1 has expired").arg(user);
    else
        *error = rc < -1000 ? stepError : lastLibraryError();
    // Only transport failures break the link; a refused password leaves it open for another try.
    if (isTransportError(int(rc)))
        markBroken(*error);
    return false;
}

// A zero-timeout poll catches a hang-up or socket error without reading anything, and marks the
// link broken so later calls fail at once.
bool SshLink::isUsable()
{
    if (!m_session || m_broken)
        return false;
    pollfd p{m_fd, short(POLLIN | POLLRDHUP), 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL))) {
        markBroken(QStringLiteral("the connection to %1 was closed").arg(peer()));
        return false;
    }
    return true;
}

void SshLink::markBroken(const QString &why)
{
    // The first reason is kept; later breaks do not overwrite it.
    if (m_broken)
        return;
    m_broken = true;
    m_brokenReason = why;
}

void SshLink::shutdownSocket()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

// A goodbye is sent only on a usable link and is bounded by GOODBYE_MS; a broken link is just
// released.
void SshLink::close()
{
    if (m_session) {
        QString ignored;
        if (isUsable()) {
            m_deadlineMs = monotonicMs() + GOODBYE_MS;
            run(
                [this] {
                    return libssh2_session_disconnect_ex(m_session, SSH_DISCONNECT_BY_APPLICATION,
                                                         "closed by the client", "");
                },
                &ignored);
        }
    }
    release();
}

void SshLink::release()
{
    if (m_session) {
        // With the socket shut, whatever libssh2 still tries to send fails at
        // once, and it frees its memory.
        shutdownSocket();
        // libssh2_session_free may answer EAGAIN in non-blocking mode, so up to 10 attempts are
        // made, and the pointer is forgotten either way.
        for (int attempt = 0; attempt < 10; ++attempt)
            if (libssh2_session_free(m_session) != LIBSSH2_ERROR_EAGAIN)
                break;
        m_session = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Login state, the deadline and the pending check are reset as well, so a reused link keeps
    // nothing from the last connection.
    m_authenticated = false;
    m_offeredMethods.clear();
    m_offeredFor.clear();
    m_deadlineMs = 0;
    clearPendingCheck();
}

// The interval counts from now, so the first check comes no sooner than one interval later; in
// waitOnce, a check returning true aborts the waiting call.
void SshLink::setPendingCheck(std::function<bool()> check, int intervalMs)
{
    m_pendingCheck = std::move(check);
    m_pendingIntervalMs = intervalMs;
    m_lastPendingCheckMs = monotonicMs();
}

void SshLink::clearPendingCheck()
{
    m_pendingCheck = nullptr;
    m_pendingIntervalMs = 0;
}

// Repeats the step until it returns anything but EAGAIN, waiting on the socket between tries. A
// failed wait ends the call with waitOnce's outcome code instead of a libssh2 code.
long long SshLink::run(const std::function<long long()> &step, QString *error)
{
    if (!m_session) {
        *error = QStringLiteral("not connected");
        return NotOpen;
    }
    const qint64 start = monotonicMs();
    for (;;) {
        const long long rc = step();
        if (rc != LIBSSH2_ERROR_EAGAIN)
            return rc;
        long long outcome = 0;
        if (!waitOnce(start, &outcome, error))
            return outcome;
    }
}

// A null result means "try again" only when libssh2's last error is EAGAIN; any other null is
// returned with outcome 0, so the caller reads the library's own error.
void *SshLink::runPointer(const std::function<void *()> &step, long long *outcome, QString *error)
{
    *outcome = 0;
    if (!m_session) {
        *error = QStringLiteral("not connected");
        *outcome = NotOpen;
        return nullptr;
    }
    const qint64 start = monotonicMs();
    for (;;) {
        void *result = step();
        if (result || libssh2_session_last_errno(m_session) != LIBSSH2_ERROR_EAGAIN)
            return result;
        if (!waitOnce(start, outcome, error))
            return nullptr;
    }
}

// Lets a caller driving libssh2 itself wait once, with sinceMs as the start its idle time-out
// counts from.
bool SshLink::waitForTraffic(qint64 sinceMs, long long *outcome, QString *error)
{
    if (!m_session) {
        *error = QStringLiteral("not connected");
        *outcome = NotOpen;
        return false;
    }
    return waitOnce(sinceMs, outcome, error);
}

// Waits in whichever directions libssh2 is blocked on, reading when it names none. One call sleeps
// at most WAIT_SLICE_MS, then tests in order: poll failure, deadline, idle time-out, pending
// check. Each failure marks the link broken.
bool SshLink::waitOnce(qint64 callStartMs, long long *outcome, QString *error)
{
    const int directions = libssh2_session_block_directions(m_session);
    short events = 0;
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND)
        events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND)
        events |= POLLOUT;
    if (events == 0)
        events = POLLIN;

    qint64 now = monotonicMs();
    qint64 slice = WAIT_SLICE_MS;
    // With 20 ms left before the deadline the slice is 20 ms; once the deadline has passed the
    // slice is 0 and the deadline test below fires.
    if (m_deadlineMs > 0)
        slice = qMin(slice, qMax<qint64>(0, m_deadlineMs - now));
    pollfd p{m_fd, events, 0};
    QElapsedTimer waited;
    waited.start();
    // m_waitSpin supplies the spin budget and is told afterwards how long the whole wait lasted.
    int rc = pollWithoutSleeping(p, m_waitSpin.budgetUs(), waited);
    if (rc == 0) {
        if (events & POLLIN)
            acknowledgeAtOnce(m_fd);
        rc = ::poll(&p, 1, int(slice));
    }
    m_waitSpin.waited(waited.nsecsElapsed() / 1000);
    // EINTR counts as an ordinary wake-up; any other poll error is reported with outcome
    // IdleTimeout.
    if (rc < 0 && errno != EINTR) {
        *outcome = IdleTimeout;
        *error = QStringLiteral("waiting on the connection to %1 failed: %2")
                     .arg(peer(), QString::fromLocal8Bit(std::strerror(errno)));
        markBroken(*error);
        return false;
    }

    now = monotonicMs();
    if (m_deadlineMs > 0 && now >= m_deadlineMs) {
        *outcome = DeadlinePassed;
        *error = QStringLiteral("%1 did not answer in time").arg(peer());
        markBroken(*error);
        return false;
    }
    // The idle time is counted from the later of the last byte received and the call's start. With
    // an idle time-out of 30000 ms, a call started at 1000 and the last byte at 4000, the call
    // fails on its first wake-up at or after 34000.
    if (m_deadlineMs == 0 && m_idleTimeoutMs > 0
        && now - qMax(m_lastReceiveMs, callStartMs) >= m_idleTimeoutMs) {
        *outcome = IdleTimeout;
        *error = QStringLiteral("idle time-out: nothing received from %1 for %2 ms; the "
                                "connection is broken")
                     .arg(peer())
                     .arg(m_idleTimeoutMs);
        markBroken(*error);
        return false;
    }
    // Only a link that has gone quiet for a whole interval is asked here: while
    // answers still arrive the step ends soon, and the check between steps may
    // then act on the link (remove a partial file) before the transfer stops.
    if (m_pendingCheck && m_pendingIntervalMs > 0
        && now - m_lastPendingCheckMs >= m_pendingIntervalMs
        && now - qMax(m_lastReceiveMs, callStartMs) >= m_pendingIntervalMs) {
        // The stamp is set before the check runs, so a check returning false is not asked again
        // for another full interval.
        m_lastPendingCheckMs = now;
        if (m_pendingCheck()) {
            *outcome = GivenUp;
            *error = QStringLiteral("aborted");
            markBroken(QStringLiteral("a call to %1 was aborted while it waited").arg(peer()));
            return false;
        }
    }
    return true;
}

QString SshLink::lastLibraryError() const
{
    if (!m_session)
        return QStringLiteral("not connected");
    char *message = nullptr;
    int length = 0;
    // The message points into libssh2's own buffer, so it is copied into a QString right away.
    const int code = libssh2_session_last_error(m_session, &message, &length, 0);
    return QStringLiteral("%1 (libssh2 error %2)")
        .arg(QString::fromUtf8(message, length))
        .arg(code);
}

int SshLink::lastLibraryErrno() const
{
    return m_session ? libssh2_session_last_errno(m_session) : 0;
}

bool SshLink::isTransportError(int code)
{
    // Codes meaning the session or socket itself failed; authentication refusals are not among
    // them.
    switch (code) {
    case LIBSSH2_ERROR_SOCKET_NONE:
    case LIBSSH2_ERROR_BANNER_RECV:
    case LIBSSH2_ERROR_BANNER_SEND:
    case LIBSSH2_ERROR_INVALID_MAC:
    case LIBSSH2_ERROR_KEX_FAILURE:
    case LIBSSH2_ERROR_ALLOC:
    case LIBSSH2_ERROR_SOCKET_SEND:
    case LIBSSH2_ERROR_KEY_EXCHANGE_FAILURE:
    case LIBSSH2_ERROR_TIMEOUT:
    case LIBSSH2_ERROR_DECRYPT:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_PROTO:
    case LIBSSH2_ERROR_CHANNEL_FAILURE:
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
    case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
    case LIBSSH2_ERROR_BAD_USE:
    case LIBSSH2_ERROR_SOCKET_RECV:
    case LIBSSH2_ERROR_ENCRYPT:
    case LIBSSH2_ERROR_BAD_SOCKET: return true;
    default: return false;
    }
}

ssize_t SshLink::onReceive(libssh2_socket_t fd, void *buffer, size_t length, int flags,
                           void **abstract)
{
    auto *link = static_cast<SshLink *>(*abstract);
    // errno comes back negated, the form libssh2 expects, so EAGAIN returns as -EAGAIN. Only bytes
    // actually read reset the idle clock.
    const ssize_t n = ::recv(fd, buffer, length, flags);
    if (n < 0)
        return -errno;
    if (n > 0) {
        link->m_bytesReceived += n;
        link->m_lastReceiveMs = monotonicMs();
    }
    return n;
}

ssize_t SshLink::onSend(libssh2_socket_t fd, const void *buffer, size_t length, int flags,
                        void **abstract)
{
    auto *link = static_cast<SshLink *>(*abstract);
    // MSG_NOSIGNAL turns a send to a closed peer into -EPIPE instead of a SIGPIPE.
    const ssize_t n = ::send(fd, buffer, length, flags | MSG_NOSIGNAL);
    if (n < 0)
        return -errno;
    link->m_bytesSent += n;
    return n;
}

// Keeps the server's disconnect code and text and marks the link broken with them, so later
// failures report why the server left.
void SshLink::onDisconnect(LIBSSH2_SESSION *, int reason, const char *message, int messageLength,
                           const char *, int, void **abstract)
{
    auto *link = static_cast<SshLink *>(*abstract);
    link->m_disconnectCode = reason;
    link->m_disconnectReason = QString::fromUtf8(message, qMax(0, messageLength));
    link->markBroken(QStringLiteral("%1 closed the connection: %2 (code %3)")
                         .arg(link->peer(), link->m_disconnectReason)
                         .arg(reason));
}

// Every prompt gets the same password, whatever it asks; if allocation fails, that answer is left
// empty instead of failing the call.
void SshLink::onKeyboardInteractive(const char *, int, const char *, int, int promptCount,
                                    const LIBSSH2_USERAUTH_KBDINT_PROMPT *,
                                    LIBSSH2_USERAUTH_KBDINT_RESPONSE *responses, void **abstract)
{
    auto *link = static_cast<SshLink *>(*abstract);
    for (int i = 0; i < promptCount; ++i) {
        // libssh2 frees each answer with the session's allocator, the default free().
        const QByteArray &password = link->m_interactivePassword;
        char *text = static_cast<char *>(std::malloc(size_t(password.size()) + 1));
        if (!text) {
            responses[i].text = nullptr;
            responses[i].length = 0;
            continue;
        }
        std::memcpy(text, password.constData(), size_t(password.size()));
        text[password.size()] = '\0';
        responses[i].text = text;
        responses[i].length = unsigned(password.size());
    }
}

} // namespace kit
