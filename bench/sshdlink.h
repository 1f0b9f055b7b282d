#pragma once

#include "cuttingrelay.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class SshdFixture;

/**
 * How a bench's clients reach the loopback sshd: directly, or with a delay,
 * through a CuttingRelay that delivers each direction's bytes delayMs late (a
 * round trip of twice that). The relay runs on a thread of its own, so it goes
 * on relaying while the bench blocks on a client (a child process, restic,
 * OpenSSH's sftp).
 */
class SshdLink
{
public:
    /** Direct when delayMs is 0. The fixture must outlive the link. */
    SshdLink(const SshdFixture &sshd, int delayMs);
    ~SshdLink();
    SshdLink(const SshdLink &) = delete;
    SshdLink &operator=(const SshdLink &) = delete;

    /**
     * Starts the relay, if there is a delay, and writes knownHostsPath: the
     * sshd's key at port(). False, with errorString(), when either fails.
     */
    bool open(const QString &knownHostsPath);
    QString errorString() const { return m_error; }

    int delayMs() const { return m_delayMs; }
    /** The port a client connects to: the relay's, or the sshd's. */
    quint16 port() const;
    /** known_hosts holding the sshd's key at port(). */
    QString knownHostsFile() const { return m_knownHosts; }
    /**
     * The fixture's options for OpenSSH's client, the link's port and
     * known_hosts first: OpenSSH keeps the first value given for an option.
     */
    QStringList opensshOptions() const;
    /** "direct to the loopback sshd", or the relay's delay. */
    static QString describeDelay(int delayMs);

    /** The relay's connections so far, oldest first; none when direct. */
    QList<CuttingRelay::Connection> connections() const;
    /** What the delay held at most on one relay connection, each way. */
    static QString peakQueueText(const CuttingRelay::Connection &connection);

private:
    const SshdFixture &m_sshd;
    const int m_delayMs;
    std::unique_ptr<CuttingRelay> m_relay;
    QString m_knownHosts;
    QString m_error;
};
