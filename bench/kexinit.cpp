/*
 * Captures the cipher and MAC lists that one SSH side offers, by speaking just enough of the
 * protocol. It sends a fixed banner, skips to the peer's banner line and reads one unencrypted
 * packet. It then parses that packet's KEXINIT name-lists. ServerOffer dials a server on loopback.
 * ClientOffer listens on a kernel-chosen loopback port on a second thread while the caller's
 * function points a client at it, and Negotiated then picks as SSH does.
 */
#include "kexinit.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {
// Sent before reading the peer's packet; sizeof minus 1 leaves out the trailing NUL.
const char BANNER[] = "SSH-2.0-OpenSSH_9.2p1 bench\r\n";
const int SSH_MSG_KEXINIT = 20;
// Each wait for data, and ClientOffer's wait for a connection, gives up after 10 s.
const int WAIT_MS = 10000;

/** Reads exactly count bytes; false on a closed link or after WAIT_MS without data. */
bool readExactly(int fd, char *data, int count)
{
    int done = 0;
    // read can return fewer bytes than asked for, so poll and read again until count bytes have
    // arrived.
    while (done < count) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, WAIT_MS) <= 0)
            return false;
        const ssize_t got = ::read(fd, data + done, size_t(count - done));
        if (got <= 0)
            return false;
        done += int(got);
    }
    return true;
}

quint32 readUint32(const QByteArray &data, int at)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData() + at);
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8)
        | quint32(bytes[3]);
}

/** Skips the peer's banner line (and any lines before it), then parses its first packet. */
KexOffer readOffer(int fd)
{
    KexOffer offer;
    QByteArray line;
    char c = 0;
    // One byte at a time, so nothing after the banner line is consumed; lines before it that do
    // not start with "SSH-" are dropped.
    while (true) {
        if (!readExactly(fd, &c, 1))
            return offer;
        line += c;
        if (c == '\n') {
            if (line.startsWith("SSH-"))
                break;
            line.clear();
        }
    }
    char header[5];
    if (!readExactly(fd, header, 5))
        return offer;
    // The length counts the padding-length byte, payload and padding; that byte is already read,
    // so 1 is subtracted. Length 1084 with padding 7 reads 1083 more bytes, of which 1076 are
    // payload.
    const quint32 length = readUint32(QByteArray(header, 4), 0);
    const int padding = static_cast<unsigned char>(header[4]);
    // Below 2 there is no room for a message number; the upper bound caps the allocation.
    if (length < 2 || length > 65536)
        return offer;
    QByteArray rest(int(length) - 1, Qt::Uninitialized);
    if (!readExactly(fd, rest.data(), rest.size()))
        return offer;
    const QByteArray payload = rest.left(rest.size() - padding);
    if (payload.isEmpty() || payload.at(0) != SSH_MSG_KEXINIT)
        return offer;
    // Message number, 16 cookie bytes, then name-lists: kex, host key, ciphers and macs
    // each way.
    int at = 17;
    QList<QStringList> lists;
    // Six lists in order: key exchange, host key, ciphers client to server, ciphers server to
    // client, MACs client to server, MACs server to client; hence indices 2 and 4 below.
    for (int i = 0; i < 6; ++i) {
        if (at + 4 > payload.size())
            return offer;
        const int size = int(readUint32(payload, at));
        at += 4;
        // A length field of 2^31 or more turns negative when cast to int and is rejected here.
        if (size < 0 || at + size > payload.size())
            return offer;
        lists << QString::fromLatin1(payload.mid(at, size)).split(QLatin1Char(','));
        at += size;
    }
    offer.ciphersClientToServer = lists.at(2);
    offer.macsClientToServer = lists.at(4);
    offer.valid = true;
    return offer;
}
} // namespace

KexOffer ServerOffer(quint16 port)
{
    KexOffer offer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If the socket or the connect fails, no read is tried and the offer stays invalid.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::write(fd, BANNER, sizeof BANNER - 1) == ssize_t(sizeof BANNER - 1))
        offer = readOffer(fd);
    ::close(fd);
    return offer;
}

KexOffer ClientOffer(const std::function<void(quint16)> &connectTo)
{
    KexOffer offer;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname reads the chosen port back into address.
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        ::close(listener);
        return offer;
    }
    // offer is written only by this thread and read after join, so the join orders the two.
    std::thread server([listener, &offer] {
        pollfd entry{listener, POLLIN, 0};
        if (::poll(&entry, 1, WAIT_MS) <= 0)
            return;
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        if (::write(fd, BANNER, sizeof BANNER - 1) == ssize_t(sizeof BANNER - 1))
            offer = readOffer(fd);
        ::close(fd);
    });
    // connectTo runs on the calling thread; if no client connects, the server thread gives up
    // after WAIT_MS and the join still returns.
    connectTo(ntohs(address.sin_port));
    server.join();
    ::close(listener);
    return offer;
}

QString Negotiated(const QStringList &client, const QStringList &server)
{
    // The client's order decides: the first of its names the server also lists wins.
    for (const QString &name : client)
        if (server.contains(name))
            return name;
    return QStringLiteral("(none)");
}
