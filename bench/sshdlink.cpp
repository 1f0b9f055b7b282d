/*
 * Chooses how clients reach the test sshd. open starts a CuttingRelay in front of it only for a
 * positive delay. port, opensshOptions and connections then answer from the relay when it exists,
 * and from the fixture otherwise.
 */
#include "sshdlink.h"

#include "sshdfixture.h"

SshdLink::SshdLink(const SshdFixture &sshd, int delayMs)
    : m_sshd(sshd)
    , m_delayMs(delayMs)
{
}

SshdLink::~SshdLink() = default;

bool SshdLink::open(const QString &knownHostsPath)
{
    // !m_relay keeps a second open from starting a second relay; a relay that cannot listen is
    // dropped, leaving no relay behind.
    if (m_delayMs > 0 && !m_relay) {
        m_relay.reset(new CuttingRelay(m_sshd.port()));
        if (!m_relay->start()) {
            m_relay.reset();
            m_error = QStringLiteral("the delay relay cannot listen");
            return false;
        }
        m_relay->setDelay(m_delayMs);
    }
    // Written for port(), the relay's when there is one, so the host-key check matches the address
    // the client dials.
    if (!m_sshd.writeKnownHosts(knownHostsPath, {port()})) {
        m_error = QStringLiteral("cannot write ") + knownHostsPath;
        return false;
    }
    m_knownHosts = knownHostsPath;
    return true;
}

quint16 SshdLink::port() const
{
    return m_relay ? m_relay->port() : m_sshd.port();
}

QStringList SshdLink::opensshOptions() const
{
    QStringList options;
    // Only with a relay are the port and known_hosts put ahead of the fixture's options, so those
    // values win.
    if (m_relay)
        options << QStringLiteral("-o") << QStringLiteral("Port=%1").arg(port())
                << QStringLiteral("-o")
                << QStringLiteral("UserKnownHostsFile=%1").arg(m_knownHosts);
    return options + m_sshd.opensshOptions();
}

QString SshdLink::describeDelay(int delayMs)
{
    return delayMs > 0 ? QStringLiteral("relay delaying each direction by %1 ms (round trip %2 ms)")
                             .arg(delayMs)
                             .arg(2 * delayMs)
                       : QStringLiteral("direct to the loopback sshd");
}

QList<CuttingRelay::Connection> SshdLink::connections() const
{
    return m_relay ? m_relay->connections() : QList<CuttingRelay::Connection>();
}

QString SshdLink::peakQueueText(const CuttingRelay::Connection &connection)
{
    // Integer division rounds down to whole KiB: 5000 queued bytes show as 4 KiB.
    return QStringLiteral("relay link %1: peak queued %2 KiB to the server, %3 KiB to the client")
        .arg(connection.id)
        .arg(connection.peakQueuedToServer / 1024)
        .arg(connection.peakQueuedToClient / 1024);
}
