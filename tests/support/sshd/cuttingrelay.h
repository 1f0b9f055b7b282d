#pragma once

#include <QList>
#include <QString>
#include <QThread>

#include <memory>

class RelayServer;
struct RelayShared;

/**
 * A TCP relay on 127.0.0.1 that hurts the link on request, for tests of the
 * SFTP client (a test calls the client on its own thread, so the relay runs
 * in a thread of its own).
 *
 * Without a proxy front it relays every connection to the target given at
 * construction. Faults, each taking effect for what happens next:
 * - cutAfter(N): the first connection that has passed N client-to-server
 *   bytes is cut there (the N bytes reach the server), once;
 * - refuseNext(K): the next K connections are closed at once;
 * - setBlackHole(true): connections are accepted and never answered;
 * - stallAfter(N): connections go silent, both ways, after N client-to-server
 *   bytes; they stay open;
 * - dropOpenLinks(): every open connection ends at once, both ways, as when
 *   the server goes away; the client sees it without sending anything.
 *
 * setDelay(N) makes the link slow instead: each direction delivers every byte
 * N ms after the relay read it, in order. Its queue is bounded: while it is
 * full the relay stops reading that direction's sender, which then waits as it
 * would on a slow link.
 *
 * A proxy front makes the relay a proxy that tunnels to the address the
 * client asks for (loopback only): HTTP CONNECT (with a user name set,
 * "Proxy-Authorization: Basic" must match, else 407), SOCKS4 (the user id
 * must match a set user name) or SOCKS5 (no login, or RFC 1929 user name and
 * password when set).
 *
 * Every connection is counted: bytes per direction through the tunnel (a
 * proxy step's own bytes are not counted) and what the proxy front read.
 */
class CuttingRelay
{
public:
    enum class Front { None, HttpConnect, Socks4, Socks5 };

    struct Connection
    {
        int id = 0;
        qint64 clientToServer = 0;
        qint64 serverToClient = 0;
        bool refused = false;
        bool blackHoled = false;
        bool cut = false;
        bool stalled = false;
        bool dropped = false;
        /**
         * Most bytes held at once by the delay, per direction: queued, or still
         * unread on the relay's socket.
         */
        qint64 peakQueuedToServer = 0;
        qint64 peakQueuedToClient = 0;
        /** What the proxy front read: the request line and headers, or the SOCKS request. */
        QString proxyRequest;
        /** Where the tunnel went ("127.0.0.1:2222"); empty when it never opened. */
        QString target;
    };

    explicit CuttingRelay(quint16 targetPort,
                          const QString &targetHost = QStringLiteral("127.0.0.1"));
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay &) = delete;
    CuttingRelay &operator=(const CuttingRelay &) = delete;

    /** Listens on 127.0.0.1 at a free port. */
    bool start();
    quint16 port() const { return m_port; }

    /** Clears every fault, the delay and the proxy front. */
    void passThrough();
    void cutAfter(qint64 clientBytes);
    void refuseNext(int count);
    void setBlackHole(bool on);
    /** A negative count switches the stall off. */
    void stallAfter(qint64 clientBytes);
    /** Returns once every open connection is closed. */
    void dropOpenLinks();
    /** Delays each direction by this many ms; 0 switches the delay off. */
    void setDelay(int ms);
    void setFront(Front front, const QString &user = QString(),
                  const QString &password = QString());

    QList<Connection> connections() const;
    int connectionCount() const;
    void clearConnections();

private:
    std::unique_ptr<RelayShared> m_shared;
    QThread m_thread;
    RelayServer *m_server = nullptr;
    quint16 m_port = 0;
};
