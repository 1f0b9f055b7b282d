#include "cuttingrelay.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <functional>

#include <sys/ioctl.h>

// The state the test's thread and the relay's thread share, every field read and written under
// mutex. cutAt and stallAt at -1 mean off; refuseCount falls by one with each accepted connection.
struct RelayShared
{
    mutable QMutex mutex;
    QString targetHost;
    quint16 targetPort = 0;
    CuttingRelay::Front front = CuttingRelay::Front::None;
    QString user;
    QString password;
    qint64 cutAt = -1;
    int refuseCount = 0;
    bool blackHole = false;
    qint64 stallAt = -1;
    int delayMs = 0;
    QList<CuttingRelay::Connection> connections;

    // Changes the record with that id under the lock; once clearConnections has removed the
    // record, nothing happens.
    template<typename Change> void update(int id, Change change)
    {
        QMutexLocker lock(&mutex);
        for (CuttingRelay::Connection &connection : connections)
            if (connection.id == id)
                change(connection);
    }
};

namespace {

/** Qt's own read buffer stays small, so a relay that stops reading makes the sender wait. */
const qint64 READ_BUFFER = 256 * 1024;
/** Bytes waiting to go out on one side before the relay stops reading the other. */
const qint64 WRITE_BACKLOG = 1024 * 1024;
// The most bytes one step moves; pump keeps stepping until its source or the receiver's backlog
// stops it.
const qint64 CHUNK = 64 * 1024;
/**
 * Bytes the delay holds per direction: room for what a fast sender puts on a
 * slow link (several MiB in flight), yet bounded.
 */
const qint64 DELAY_QUEUE = 16 * 1024 * 1024;

/** One direction's delayed bytes, oldest first, each due at a time of the link's clock. */
struct DelayLine
{
    struct Chunk
    {
        // The time on the link's clock when the chunk may go: the moment it was read plus the
        // delay then set.
        qint64 dueMs = 0;
        QByteArray data;
    };
    std::deque<Chunk> chunks;
    // The bytes in all chunks, checked against DELAY_QUEUE without walking the deque.
    qint64 queued = 0;
    QTimer timer;
};

/** Bytes the sender has put on the relay's socket that the relay has not read yet. */
qint64 unreadBytes(QTcpSocket *socket)
{
    // FIONREAD gives what waits in the kernel's receive buffer beyond Qt's; if the call fails,
    // only Qt's buffered bytes count.
    int kernel = 0;
    if (::ioctl(int(socket->socketDescriptor()), FIONREAD, &kernel) != 0)
        kernel = 0;
    return socket->bytesAvailable() + kernel;
}

/**
 * A link forwards each byte as soon as it may: without this, Nagle's algorithm
 * holds a chunk's short tail (or a lone acknowledgement) until the peer's
 * delayed ACK, which adds milliseconds per round trip that no real link has.
 */
void forwardAtOnce(QTcpSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

bool isLoopback(const QString &host)
{
    // "localhost" is the only name accepted; any other name does not parse as an address and is
    // refused, so a proxy request never leads to a lookup.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

/** One accepted connection, with its proxy step and the tunnel behind it. */
class RelayLink : public QObject
{
public:
    RelayLink(QTcpSocket *client, int id, RelayShared *shared, QObject *parent)
        : QObject(parent)
        , m_client(client)
        , m_id(id)
        , m_shared(shared)
    {
        // The link owns the socket, so deleting the link closes and frees it as well.
        m_client->setParent(this);
        m_client->setReadBufferSize(READ_BUFFER);
        forwardAtOnce(m_client);
        m_clock.start();
        // Single-shot precise timers: wake starts one only for the next chunk due.
        for (DelayLine &line : m_delay) {
            line.timer.setSingleShot(true);
            line.timer.setTimerType(Qt::PreciseTimer);
        }
        connect(&m_delay[0].timer, &QTimer::timeout, this, [this] { pump(true); });
        connect(&m_delay[1].timer, &QTimer::timeout, this, [this] { pump(false); });
    }

    void begin()
    {
        // The settings are copied once under the lock, so a later change of front, target, refusal
        // or black hole affects only later connections; pump reads delay, cut and stall afresh at
        // every step.
        CuttingRelay::Front front;
        QString host;
        quint16 port = 0;
        bool refuse = false;
        bool blackHole = false;
        {
            QMutexLocker lock(&m_shared->mutex);
            front = m_shared->front;
            host = m_shared->targetHost;
            port = m_shared->targetPort;
            // Each accepted connection uses up one refusal, so refuseNext(2) refuses exactly the
            // next two.
            if (m_shared->refuseCount > 0) {
                --m_shared->refuseCount;
                refuse = true;
            }
            blackHole = m_shared->blackHole;
            CuttingRelay::Connection record;
            record.id = m_id;
            record.refused = refuse;
            record.blackHoled = blackHole && !refuse;
            m_shared->connections << record;
        }
        // Connected for refused and black-holed clients too, so their hang-up still reaches
        // senderGone, which ends the link.
        connect(m_client, &QTcpSocket::disconnected, this, [this] { onClientGone(); });
        if (refuse) {
            m_client->abort();
            deleteLater();
            return;
        }
        if (blackHole) {
            // No readyRead handler: the client's bytes pile up in the socket and kernel buffers
            // and nothing comes back.
            m_stage = Stage::BlackHole; // accepted, never read, never answered
            return;
        }
        m_front = front;
        connect(m_client, &QTcpSocket::readyRead, this, [this] { onClientData(); });
        // The client draining its backlog resumes the server-to-client direction.
        connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(false); });
        // Without a front the configured target opens at once; with one, the handshake names the
        // target.
        if (front == CuttingRelay::Front::None)
            openTarget(host, port);
        else
            m_stage = Stage::Handshake;
    }

    /** The server went away: both sides lose the link at once. */
    void drop()
    {
        // A link already closing, whether cut, refused or hung up, is neither aborted again nor
        // recorded as dropped.
        if (m_stage == Stage::Closing)
            return;
        m_stage = Stage::Closing;
        m_shared->update(m_id, [](CuttingRelay::Connection &c) { c.dropped = true; });
        if (m_server)
            m_server->abort();
        m_client->abort();
        deleteLater();
    }

private:
    enum class Stage { Handshake, Connecting, Tunnel, Stalled, BlackHole, Closing };

    void onClientData()
    {
        // Bytes arriving while connecting stay in the socket until the target answers and pump
        // reads them; while stalled or closing nothing reads them.
        if (m_stage == Stage::Handshake) {
            m_handshake += m_client->readAll();
            handshake();
        } else if (m_stage == Stage::Tunnel) {
            pump(true);
        }
    }

    void handshake()
    {
        switch (m_front) {
        case CuttingRelay::Front::HttpConnect: httpHandshake(); break;
        case CuttingRelay::Front::Socks4: socks4Handshake(); break;
        case CuttingRelay::Front::Socks5: socks5Handshake(); break;
        case CuttingRelay::Front::None: break;
        }
    }

    void credentials(QString *user, QString *password) const
    {
        QMutexLocker lock(&m_shared->mutex);
        *user = m_shared->user;
        *password = m_shared->password;
    }

    void recordRequest(const QString &text)
    {
        m_shared->update(m_id, [&](CuttingRelay::Connection &c) { c.proxyRequest = text; });
    }

    void refuseClient(const QByteArray &answer)
    {
        // Closing keeps handshake and pump from going on, and disconnectFromHost writes the answer
        // out before the connection ends.
        m_stage = Stage::Closing;
        m_client->write(answer);
        m_client->disconnectFromHost();
    }

    void httpHandshake()
    {
        // The request is complete only at its empty line; more bytes are awaited until then, up to
        // 16 KiB.
        const int end = m_handshake.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_handshake.size() > 16 * 1024)
                refuseClient("HTTP/1.1 431 Request Header Fields Too Large\r\n\r\n");
            return;
        }
        const QByteArray head = m_handshake.left(end);
        // Bytes behind the request head belong to the tunnel and are held until the target
        // connects.
        m_pending = m_handshake.mid(end + 4);
        recordRequest(QString::fromLatin1(head));
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        if (request.size() != 3 || request.at(0) != "CONNECT") {
            refuseClient("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        QString user;
        QString password;
        credentials(&user, &password);
        if (!user.isEmpty()) {
            const QByteArray expected
                = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
            bool authorised = false;
            // The last Proxy-Authorization header decides; without one, authorised stays false and
            // the client gets 407.
            for (const QByteArray &line : lines) {
                const int colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "proxy-authorization")
                    authorised = line.mid(colon + 1).trimmed() == expected;
            }
            if (!authorised) {
                refuseClient("HTTP/1.1 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"relay\"\r\n"
                             "Content-Length: 0\r\n\r\n");
                return;
            }
        }
        const QByteArray authority = request.at(1);
        // The port is what follows the last colon, and the brackets of an IPv6 host are dropped,
        // e.g. "[::1]:2222" gives host "::1" and port 2222. A port that does not parse is 0, which
        // openTarget refuses.
        const int colon = authority.lastIndexOf(':');
        QString host = QString::fromLatin1(authority.left(colon));
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        const quint16 port = authority.mid(colon + 1).toUShort();
        m_success = "HTTP/1.1 200 Connection established\r\n\r\n";
        m_failure = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        openTarget(host, port);
    }

    void socks4Handshake()
    {
        // Needs the fixed 8-byte head and the zero that ends the user id.
        if (m_handshake.size() < 9)
            return;
        const int userEnd = m_handshake.indexOf('\0', 8);
        if (userEnd < 0)
            return;
        const QByteArray address = m_handshake.mid(4, 4);
        // Three zero bytes and a non-zero fourth mean a host name follows the user id, ended by a
        // zero of its own.
        const bool byName = address.left(3) == QByteArray(3, '\0') && address.at(3) != 0;
        int end = userEnd;
        QString host;
        if (byName) {
            end = m_handshake.indexOf('\0', userEnd + 1);
            if (end < 0)
                return;
            host = QString::fromUtf8(m_handshake.mid(userEnd + 1, end - userEnd - 1));
        } else {
            host
                = QHostAddress(quint32((quint8(address.at(0)) << 24) | (quint8(address.at(1)) << 16)
                                       | (quint8(address.at(2)) << 8) | quint8(address.at(3))))
                      .toString();
        }
        // The port is bytes 2 and 3, high byte first, e.g. 0x08 0xAE gives 2222.
        const quint16 port = quint16((quint8(m_handshake.at(2)) << 8) | quint8(m_handshake.at(3)));
        const QString userId = QString::fromUtf8(m_handshake.mid(8, userEnd - 8));
        m_pending = m_handshake.mid(end + 1);
        recordRequest(
            QStringLiteral("SOCKS4 CONNECT %1:%2 user %3").arg(host).arg(port).arg(userId));
        const QByteArray refused("\x00\x5b\x00\x00\x00\x00\x00\x00", 8);
        QString user;
        QString password;
        credentials(&user, &password);
        // The version, command and user are checked only after the request is recorded, so a
        // refused request still shows in connections.
        if (m_handshake.at(0) != 4 || m_handshake.at(1) != 1
            || (!user.isEmpty() && userId != user)) {
            refuseClient(refused);
            return;
        }
        // The success answer gives back the request's port and address bytes.
        m_success = QByteArray("\x00\x5a", 2) + m_handshake.mid(2, 6);
        m_failure = refused;
        openTarget(host, port);
    }

    void socks5Handshake()
    {
        QString user;
        QString password;
        credentials(&user, &password);
        // Loops so that steps arriving in one read are all handled; a step returns while its bytes
        // are incomplete and m_socksStep keeps the place for the next read.
        for (;;) {
            if (m_socksStep == 0) {
                if (m_handshake.size() < 2 || m_handshake.size() < 2 + quint8(m_handshake.at(1)))
                    return;
                const QByteArray methods = m_handshake.mid(2, quint8(m_handshake.at(1)));
                m_handshake.remove(0, 2 + methods.size());
                // Without a configured user only the no-login method is accepted, with one only
                // the username and password method, so a client offering just the other is
                // refused.
                const char wanted = user.isEmpty() ? '\x00' : '\x02';
                if (!methods.contains(wanted)) {
                    recordRequest(QStringLiteral("SOCKS5 no acceptable method"));
                    refuseClient(QByteArray("\x05\xff", 2));
                    return;
                }
                m_client->write(QByteArray("\x05", 1) + wanted);
                m_socksStep = wanted == '\x02' ? 1 : 2;
            } else if (m_socksStep == 1) {
                if (m_handshake.size() < 2)
                    return;
                const int userLength = quint8(m_handshake.at(1));
                if (m_handshake.size() < 3 + userLength)
                    return;
                // The login message has the user's length at byte 1 and the password's right after
                // the user, one byte each.
                const int passwordLength = quint8(m_handshake.at(2 + userLength));
                if (m_handshake.size() < 3 + userLength + passwordLength)
                    return;
                const QString givenUser = QString::fromUtf8(m_handshake.mid(2, userLength));
                const QString givenPassword
                    = QString::fromUtf8(m_handshake.mid(3 + userLength, passwordLength));
                m_handshake.remove(0, 3 + userLength + passwordLength);
                if (givenUser != user || givenPassword != password) {
                    recordRequest(QStringLiteral("SOCKS5 login refused for %1").arg(givenUser));
                    refuseClient(QByteArray("\x01\x01", 2));
                    return;
                }
                m_client->write(QByteArray("\x01\x00", 2));
                m_socksStep = 2;
            } else {
                if (m_handshake.size() < 5)
                    return;
                const int type = m_handshake.at(3);
                int addressLength = 0;
                if (type == 1)
                    addressLength = 4;
                else if (type == 4)
                    addressLength = 16;
                else if (type == 3)
                    addressLength = 1 + quint8(m_handshake.at(4));
                // Four bytes of version, command, reserved and address type, then the address,
                // then two of port, e.g. an IPv4 request takes 10 bytes.
                const int total = 4 + addressLength + 2;
                if (m_handshake.size() < total)
                    return;
                QString host;
                QString form;
                if (type == 3) {
                    host = QString::fromUtf8(m_handshake.mid(5, addressLength - 1));
                    form = QStringLiteral("by name");
                } else if (type == 1) {
                    const QByteArray a = m_handshake.mid(4, 4);
                    host = QHostAddress(quint32((quint8(a.at(0)) << 24) | (quint8(a.at(1)) << 16)
                                                | (quint8(a.at(2)) << 8) | quint8(a.at(3))))
                               .toString();
                    form = QStringLiteral("by IPv4 address");
                } else {
                    // An IPv6 request leaves host empty, so openTarget answers it with the failure
                    // reply.
                    form = QStringLiteral("by IPv6 address");
                }
                const quint16 port = quint16((quint8(m_handshake.at(total - 2)) << 8)
                                             | quint8(m_handshake.at(total - 1)));
                recordRequest(
                    QStringLiteral("SOCKS5 CONNECT %1:%2 %3").arg(host).arg(port).arg(form));
                m_pending = m_handshake.mid(total);
                m_handshake.clear();
                m_success = QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
                m_failure = QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10);
                openTarget(host, port);
                return;
            }
        }
    }

    void openTarget(const QString &host, quint16 port)
    {
        // Only a loopback target with a non-zero port is opened; anything else gets the front's
        // failure answer, which is empty without a front, so the client is just disconnected.
        if (!isLoopback(host) || port == 0) {
            refuseClient(m_failure);
            return;
        }
        m_stage = Stage::Connecting;
        m_target = QStringLiteral("%1:%2").arg(host).arg(port);
        m_server = new QTcpSocket(this);
        m_server->setReadBufferSize(READ_BUFFER);
        // The success answer goes ahead of any tunnelled byte, and the bytes held since the
        // handshake move into m_handshake, where pump sends them before anything newer from the
        // client.
        connect(m_server, &QTcpSocket::connected, this, [this] {
            forwardAtOnce(m_server);
            m_shared->update(m_id, [&](CuttingRelay::Connection &c) { c.target = m_target; });
            m_stage = Stage::Tunnel;
            if (!m_success.isEmpty())
                m_client->write(m_success);
            // What the client sent right behind its proxy request goes first.
            m_handshake = m_pending;
            m_pending.clear();
            pump(true);
            pump(false);
        });
        connect(m_server, &QTcpSocket::readyRead, this, [this] { pump(false); });
        // The server draining its backlog resumes the client-to-server direction.
        connect(m_server, &QTcpSocket::bytesWritten, this, [this] { pump(true); });
        connect(m_server, &QTcpSocket::disconnected, this, [this] { onServerGone(); });
        connect(m_server, &QAbstractSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError) {
                    // A failure is answered only while connecting; a later error ends the link
                    // through disconnected.
                    if (m_stage == Stage::Connecting)
                        refuseClient(m_failure);
                });
        m_server->connectToHost(host, port);
    }

    /**
     * Moves what is waiting from one side to the other, within the faults' limits.
     * The link's clock is read once: what is due is judged, and the line's wake-up
     * set, at the same instant, so bytes falling due in between are never left
     * without one.
     */
    void pump(bool clientToServer)
    {
        // Outside the tunnel nothing moves; a stalled link keeps both sockets open but forwards no
        // more in either direction.
        if (m_stage != Stage::Tunnel)
            return;
        QTcpSocket *from = clientToServer ? m_client : m_server;
        QTcpSocket *to = clientToServer ? m_server : m_client;
        DelayLine &line = m_delay[clientToServer ? 0 : 1];
        const qint64 now = m_clock.elapsed();
        const int delayMs = currentDelay();
        // Whether a wake-up must be arranged afterwards: also true when the delay was just
        // switched off but chunks remain, so they drain in order before the socket is read
        // directly.
        const bool delayed = delayMs > 0 || !line.chunks.empty();
        queue(line, from, delayMs, now, clientToServer);
        for (;;) {
            // What goes next: the bytes sent behind a proxy request, then the delay's
            // oldest chunk once due, then (the delay off and drained) the sender's own.
            enum class Source { None, Leftover, Line, Socket } source = Source::None;
            qint64 available = 0;
            if (clientToServer && !m_handshake.isEmpty()) {
                source = Source::Leftover;
                available = m_handshake.size();
            } else if (!line.chunks.empty()) {
                source = Source::Line;
                if (line.chunks.front().dueMs <= now)
                    available = line.chunks.front().data.size();
            } else if (delayMs <= 0) {
                source = Source::Socket;
                available = from->bytesAvailable();
            }
            // Stops when nothing is due or the receiver already holds WRITE_BACKLOG unwritten
            // bytes; its bytesWritten or the line's timer calls pump again.
            if (available <= 0 || to->bytesToWrite() >= WRITE_BACKLOG)
                break;
            qint64 want = qMin(available, CHUNK);
            qint64 cutAt = -1;
            qint64 stallAt = -1;
            // Cut and stall apply only to client-to-server bytes and are read at every step, so a
            // setting made during a transfer takes hold at once.
            if (clientToServer) {
                QMutexLocker lock(&m_shared->mutex);
                cutAt = m_shared->cutAt;
                stallAt = m_shared->stallAt;
            }
            if (stallAt >= 0) {
                if (m_clientToServer >= stallAt) {
                    stall();
                    return;
                }
                // Ends the step right at the stall point, e.g. stallAt 100 with 90 sent moves at
                // most 10 bytes, and the next step stalls.
                want = qMin(want, stallAt - m_clientToServer);
            }
            if (cutAt >= 0)
                want = qMin(want, qMax<qint64>(0, cutAt - m_clientToServer));
            QByteArray data;
            if (source == Source::Leftover) {
                data = m_handshake.left(int(want));
                m_handshake.remove(0, data.size());
            } else if (source == Source::Line) {
                QByteArray &front = line.chunks.front().data;
                data = front.left(int(want));
                front.remove(0, data.size());
                line.queued -= data.size();
                if (front.isEmpty())
                    line.chunks.pop_front();
            } else {
                data = from->read(want);
            }
            to->write(data);
            // The link counts only client-to-server bytes itself; the record keeps both
            // directions.
            if (clientToServer)
                m_clientToServer += data.size();
            const qint64 c2s = m_clientToServer;
            const qint64 size = data.size();
            m_shared->update(m_id, [&](CuttingRelay::Connection &c) {
                if (clientToServer)
                    c.clientToServer = c2s;
                else
                    c.serverToClient += size;
            });
            // takeCut runs under the lock, so only one link performs the cut even when several
            // reach the count.
            if (clientToServer && cutAt >= 0 && m_clientToServer >= cutAt && takeCut()) {
                cut();
                return;
            }
            // Refills the line after each step, since bytes may have arrived and the queue made
            // room.
            queue(line, from, delayMs, now, clientToServer);
        }
        if (!delayed)
            return;
        const int index = clientToServer ? 0 : 1;
        // If the sender hung up and nothing is left to forward, the direction closes here instead
        // of waiting for a wake-up.
        if (m_senderGone[index] && line.chunks.empty() && from->bytesAvailable() <= 0)
            close(clientToServer);
        else
            wake(line, to, now);
    }

    int currentDelay() const
    {
        QMutexLocker lock(&m_shared->mutex);
        return m_shared->delayMs;
    }

    /** Reads what the sender has into the delay, while the queue has room, as read at now. */
    void queue(DelayLine &line, QTcpSocket *from, int delayMs, qint64 now, bool clientToServer)
    {
        if (delayMs <= 0)
            return;
        bool grew = false;
        for (;;) {
            const qint64 room = DELAY_QUEUE - line.queued;
            const qint64 want = qMin(qMin(from->bytesAvailable(), room), CHUNK);
            if (want <= 0)
                break;
            const QByteArray data = from->read(want);
            if (data.isEmpty())
                break;
            // All chunks read in one pump share the due time, judged by that pump's clock reading.
            line.chunks.push_back({now + delayMs, data});
            line.queued += data.size();
            grew = true;
        }
        if (!grew)
            return;
        // A relay thread that runs late leaves the rest on its socket: those bytes
        // are just as much on their way.
        const qint64 queued = line.queued + unreadBytes(from);
        m_shared->update(m_id, [&](CuttingRelay::Connection &c) {
            qint64 &peak = clientToServer ? c.peakQueuedToServer : c.peakQueuedToClient;
            peak = qMax(peak, queued);
        });
    }

    /**
     * A line holding bytes is always woken: while the receiver's backlog is full, by
     * its bytesWritten as the backlog drains (no timer spins meanwhile); otherwise by
     * the line's timer when the oldest bytes fall due, at once when they already are.
     * now: the clock reading the pump judged by.
     */
    void wake(DelayLine &line, QTcpSocket *to, qint64 now)
    {
        // While the backlog is full no timer runs: the receiver's bytesWritten calls pump, which
        // calls wake again.
        if (line.chunks.empty() || line.timer.isActive() || to->bytesToWrite() >= WRITE_BACKLOG)
            return;
        // An overdue chunk gives 0 ms, so the timer fires on the next pass of the event loop.
        line.timer.start(int(qMax<qint64>(0, line.chunks.front().dueMs - now)));
    }

    /** The cut happens once: the first connection to reach it takes it. */
    bool takeCut()
    {
        QMutexLocker lock(&m_shared->mutex);
        // Also false once passThrough or another link has cleared the cut.
        if (m_shared->cutAt < 0)
            return false;
        m_shared->cutAt = -1;
        return true;
    }

    void cut()
    {
        m_stage = Stage::Closing;
        m_shared->update(m_id, [](CuttingRelay::Connection &c) { c.cut = true; });
        // The server gets the bytes up to the cut, then the end; the client loses the link.
        m_server->disconnectFromHost();
        m_client->abort();
    }

    void stall()
    {
        // From here pump returns at once for both directions; the sockets stay open until a side
        // hangs up or dropOpenLinks runs.
        m_stage = Stage::Stalled;
        m_shared->update(m_id, [](CuttingRelay::Connection &c) { c.stalled = true; });
    }

    void onClientGone() { senderGone(true); }

    void onServerGone() { senderGone(false); }

    /** A side hung up: what it sent still goes over, the delayed bytes when they fall due. */
    void senderGone(bool clientToServer)
    {
        const int index = clientToServer ? 0 : 1;
        // In the tunnel a hang-up first forwards what is buffered; if delayed chunks remain,
        // closing waits until pump has drained them and sees m_senderGone.
        if (m_stage == Stage::Tunnel) {
            pump(clientToServer);
            if (m_stage == Stage::Tunnel && !m_delay[index].chunks.empty()) {
                m_senderGone[index] = true;
                return;
            }
        }
        close(clientToServer);
    }

    void close(bool clientToServer)
    {
        m_stage = Stage::Closing;
        QTcpSocket *other = clientToServer ? m_server : m_client;
        // A graceful close of the other side brings its disconnected back through senderGone,
        // which then deletes the link; if that side is gone or was never opened, the link deletes
        // itself now.
        if (other && other->state() != QAbstractSocket::UnconnectedState)
            other->disconnectFromHost();
        else
            deleteLater();
    }

    QTcpSocket *m_client;
    QTcpSocket *m_server = nullptr;
    int m_id;
    RelayShared *m_shared;
    Stage m_stage = Stage::Handshake;
    CuttingRelay::Front m_front = CuttingRelay::Front::None;
    // 0: method choice, 1: login, 2: connect request.
    int m_socksStep = 0;
    // During the handshake, the request bytes not yet parsed; in the tunnel, the client's leftover
    // bytes not yet sent to the server.
    QByteArray m_handshake;
    // Client bytes that came behind the proxy request, held while the target connects.
    QByteArray m_pending;
    // With m_failure, the answers for the client once the target connects or fails; both empty
    // without a front.
    QByteArray m_success;
    QByteArray m_failure;
    QString m_target;
    // Client bytes forwarded so far, the count that cut and stall compare against.
    qint64 m_clientToServer = 0;
    QElapsedTimer m_clock;
    /** The delay's queues: client to server, then server to client. */
    DelayLine m_delay[2];
    /** The sender of that direction hung up; the link closes once its delayed bytes are out. */
    bool m_senderGone[2] = {false, false};
};

} // namespace

/** Lives in the relay's thread: accepts connections and owns their links. */
class RelayServer : public QObject
{
public:
    explicit RelayServer(RelayShared *shared)
        : m_shared(shared)
    {
    }

    quint16 listen()
    {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // Loops because one newConnection signal may stand for several pending sockets; ids
            // start at 1 and rise with each accepted connection.
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                auto *link = new RelayLink(socket, ++m_nextId, m_shared, this);
                link->begin();
            }
        });
        // Port 0 lets the system choose a free port; a returned 0 means listening failed.
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

    void dropOpenLinks()
    {
        // The cast picks the links out among the children next to the QTcpServer; drop only
        // schedules deletion, so the list stays valid through the loop.
        for (QObject *child : children())
            if (auto *link = dynamic_cast<RelayLink *>(child))
                link->drop();
    }

private:
    RelayShared *m_shared;
    QTcpServer *m_server = nullptr;
    int m_nextId = 0;
};

CuttingRelay::CuttingRelay(quint16 targetPort, const QString &targetHost)
    : m_shared(new RelayShared)
{
    m_shared->targetHost = targetHost;
    m_shared->targetPort = targetPort;
    m_thread.setObjectName(QStringLiteral("cutting relay"));
}

CuttingRelay::~CuttingRelay()
{
    if (m_server) {
        RelayServer *server = m_server;
        // Links and sockets live in the relay's thread, so they are deleted there before it quits;
        // the blocking call waits for that. m_shared is freed only after this body, once the
        // thread has stopped.
        QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        m_server = nullptr;
    }
    m_thread.quit();
    m_thread.wait();
}

bool CuttingRelay::start()
{
    if (m_server)
        return m_port != 0;
    m_thread.start();
    m_server = new RelayServer(m_shared.get());
    m_server->moveToThread(&m_thread);
    RelayServer *server = m_server;
    quint16 port = 0;
    // listen runs on the relay's thread through a blocking call, so the port is known when start
    // returns; a failed listen leaves 0, and any later start returns false too.
    QMetaObject::invokeMethod(
        server, [server, &port] { port = server->listen(); }, Qt::BlockingQueuedConnection);
    m_port = port;
    return m_port != 0;
}

void CuttingRelay::passThrough()
{
    QMutexLocker lock(&m_shared->mutex);
    // Clears every fault and the front; the target and the recorded connections stay.
    m_shared->cutAt = -1;
    m_shared->refuseCount = 0;
    m_shared->blackHole = false;
    m_shared->stallAt = -1;
    m_shared->delayMs = 0;
    m_shared->front = Front::None;
    m_shared->user.clear();
    m_shared->password.clear();
}

void CuttingRelay::cutAfter(qint64 clientBytes)
{
    QMutexLocker lock(&m_shared->mutex);
    // Only the first link to reach this count is cut; takeCut then clears it, so later links pass
    // through.
    m_shared->cutAt = clientBytes;
}

void CuttingRelay::refuseNext(int count)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->refuseCount = count;
}

void CuttingRelay::setBlackHole(bool on)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->blackHole = on;
}

void CuttingRelay::stallAfter(qint64 clientBytes)
{
    QMutexLocker lock(&m_shared->mutex);
    // Any negative count turns the stall off.
    m_shared->stallAt = clientBytes < 0 ? -1 : clientBytes;
}

void CuttingRelay::dropOpenLinks()
{
    RelayServer *server = m_server;
    if (!server)
        return;
    // Runs drop on the relay's thread and waits, so every link open now has been dropped when this
    // returns.
    QMetaObject::invokeMethod(
        server, [server] { server->dropOpenLinks(); }, Qt::BlockingQueuedConnection);
}

void CuttingRelay::setDelay(int ms)
{
    QMutexLocker lock(&m_shared->mutex);
    // A negative delay becomes 0, which turns the delay off; chunks already queued still drain in
    // order.
    m_shared->delayMs = qMax(0, ms);
}

void CuttingRelay::setFront(Front front, const QString &user, const QString &password)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->front = front;
    m_shared->user = user;
    m_shared->password = password;
}

QList<CuttingRelay::Connection> CuttingRelay::connections() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->connections;
}

int CuttingRelay::connectionCount() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->connections.size();
}

void CuttingRelay::clearConnections()
{
    QMutexLocker lock(&m_shared->mutex);
    // Only the records go; ids keep rising from the last one given.
    m_shared->connections.clear();
}
