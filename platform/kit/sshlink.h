#pragma once

#include "hostkeypolicy.h"
#include "proxydialer.h"
#include "waitspin.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <libssh2.h>

namespace kit {

/**
 * One SSH connection on libssh2 in non-blocking mode, with the kit's own
 * waiting: the link polls its socket in short slices, so a call can end on
 * a deadline, on the idle time-out, or on the owner's pending check.
 *
 * Time limits:
 * - open() (TCP connect, proxy step, SSH handshake) as a whole must end
 *   within the connect time-out;
 * - any later call fails when nothing was received from the server for the
 *   idle time-out (0: no limit); the link is then broken;
 * - while a call waits and nothing has arrived from the server for an
 *   interval, the pending check (set by the owner during transfers) runs,
 *   at most once per interval, and may give the call up.
 *
 * Before a wait sleeps it may look at the socket for a short while (WaitSpin)
 * on a link whose answers come within a fraction of a millisecond.
 *
 * A call given up in the middle leaves the protocol state unknown, so the
 * link is marked broken. A broken link answers isUsable() false; the owner
 * then releases it with close().
 */
class SshLink
{
public:
    /** Results of run() that do not come from libssh2 (all below its own codes). */
    enum Outcome : long long {
        IdleTimeout = -1001,
        DeadlinePassed = -1002,
        GivenUp = -1003,
        NotOpen = -1004,
    };

    SshLink();
    ~SshLink();
    SshLink(const SshLink &) = delete;
    SshLink &operator=(const SshLink &) = delete;

    /** Connects and checks the host key; on failure *error says why and nothing stays open. */
    bool open(const QString &host, int port, const ProxySettings &proxy,
              const HostKeyPolicy &hostKeys, int connectTimeoutMs, QString *error);
    /**
     * Password login; when the server offers only keyboard-interactive, every
     * prompt is answered with the password.
     */
    bool authenticate(const QString &user, const QString &password, QString *error);
    /** Says goodbye when the link is healthy (bounded), then frees everything. */
    void close();

    bool isOpen() const { return m_session != nullptr; }
    bool isAuthenticated() const { return m_authenticated; }
    /** Open, not broken, and the peer has not closed its side. */
    bool isUsable();
    bool isBroken() const { return m_broken; }
    void markBroken(const QString &why);
    QString brokenReason() const { return m_brokenReason; }
    /** Shuts the socket down so every later library call fails at once. */
    void shutdownSocket();
    /** Bounds every wait from now on (monotonic ms; 0 clears). */
    void setDeadline(qint64 deadlineMs) { m_deadlineMs = deadlineMs; }

    LIBSSH2_SESSION *session() const { return m_session; }
    QString peer() const;

    void setIdleTimeoutMs(int ms) { m_idleTimeoutMs = ms; }

    /** While a call waits: check() once per intervalMs; true gives the call up. */
    void setPendingCheck(std::function<bool()> check, int intervalMs);
    void clearPendingCheck();
    /** The owner just ran the same check itself: the next one is an interval away. */
    void touchPendingCheck() { m_lastPendingCheckMs = kit::monotonicMs(); }

    /**
     * Runs one non-blocking library step until it stops answering EAGAIN.
     * The step's result, or an Outcome with *error set.
     */
    long long run(const std::function<long long()> &step, QString *error);
    /** The same for steps that answer a pointer (null + EAGAIN means "again"). */
    void *runPointer(const std::function<void *()> &step, long long *outcome, QString *error);
    /**
     * Waits for traffic after a step that made no progress without asking to
     * wait; since is when progress was last made. False as for run().
     */
    bool waitForTraffic(qint64 sinceMs, long long *outcome, QString *error);

    /** libssh2's last error: "message (libssh2 error N)". */
    QString lastLibraryError() const;
    int lastLibraryErrno() const;
    /** Errors after which the connection cannot carry on. */
    static bool isTransportError(int code);

    QString hostKeyAlgorithm() const { return m_hostKeyAlgorithm; }
    QString hostKeyFingerprint() const { return m_hostKeyFingerprint; }
    QString route() const { return m_route; }
    /** What the server's SSH_MSG_DISCONNECT said, and its code (0 when none came). */
    QString disconnectReason() const { return m_disconnectReason; }
    int disconnectCode() const { return m_disconnectCode; }
    qint64 bytesReceived() const { return m_bytesReceived; }
    qint64 bytesSent() const { return m_bytesSent; }

private:
    bool waitOnce(qint64 callStartMs, long long *outcome, QString *error);
    bool checkHostKey(const HostKeyPolicy &hostKeys, QString *error);
    void preferRecordedHostKeyTypes(const HostKeyPolicy &hostKeys);
    void release();

    static ssize_t onReceive(libssh2_socket_t fd, void *buffer, size_t length, int flags,
                             void **abstract);
    static ssize_t onSend(libssh2_socket_t fd, const void *buffer, size_t length, int flags,
                          void **abstract);
    static void onDisconnect(LIBSSH2_SESSION *session, int reason, const char *message,
                             int messageLength, const char *language, int languageLength,
                             void **abstract);
    static void onKeyboardInteractive(const char *name, int nameLength, const char *instruction,
                                      int instructionLength, int promptCount,
                                      const LIBSSH2_USERAUTH_KBDINT_PROMPT *prompts,
                                      LIBSSH2_USERAUTH_KBDINT_RESPONSE *responses, void **abstract);

    LIBSSH2_SESSION *m_session = nullptr;
    int m_fd = -1;
    QString m_host;
    int m_port = 0;
    QString m_route;
    bool m_authenticated = false;
    /** The login methods the server offered, and to whom. */
    QString m_offeredMethods;
    QString m_offeredFor;
    bool m_broken = false;
    QString m_brokenReason;

    int m_idleTimeoutMs = 0;
    qint64 m_deadlineMs = 0;
    qint64 m_lastReceiveMs = 0;
    WaitSpin m_waitSpin;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesSent = 0;

    std::function<bool()> m_pendingCheck;
    int m_pendingIntervalMs = 0;
    qint64 m_lastPendingCheckMs = 0;

    QString m_hostKeyAlgorithm;
    QString m_hostKeyFingerprint;
    QString m_disconnectReason;
    int m_disconnectCode = 0;

    /** The password while a keyboard-interactive login runs; wiped right after. */
    QByteArray m_interactivePassword;
};

} // namespace kit
