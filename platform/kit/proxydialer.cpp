/*
 * Opens a connected TCP socket to host:port, either directly or through an HTTP CONNECT, SOCKS5 or
 * SOCKS4 proxy. open() checks the port, tcpConnect() reaches the target or the proxy, and one
 * handshake function then asks the proxy for a tunnel. A Socket holder closes the descriptor on
 * every failure until release() hands it to the caller. Every wait runs against one absolute
 * deadline on the monotonicMs() clock, where zero or less means no limit. Failures return -1 or
 * false with a sentence in the optional error string, and the returned socket stays non-blocking.
 */
#include "proxydialer.h"

#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kit {

// Milliseconds of the steady clock. Deadlines given to this file must be counted on this clock,
// because remainingMs() subtracts its current value.
qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

/** What is left of the deadline for poll(): -1 without a deadline, 0 once it passed. */
int remainingMs(qint64 deadlineMs)
{
    if (deadlineMs <= 0)
        return -1;
    const qint64 left = deadlineMs - monotonicMs();
    // Capped at 1,000,000 ms so the count fits poll()'s int argument.
    return left <= 0 ? 0 : int(qMin<qint64>(left, 1000 * 1000));
}

/** Waits for events on fd; false on time-out (errno ETIMEDOUT) or error. */
bool waitFor(int fd, short events, qint64 deadlineMs)
{
    // Each pass works out the time left again, so a poll interrupted by a signal (EINTR) resumes
    // with only the remainder rather than the full span.
    for (;;) {
        pollfd p{fd, events, 0};
        const int left = remainingMs(deadlineMs);
        if (left == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        const int rc = ::poll(&p, 1, left);
        if (rc > 0)
            return true;
        if (rc == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

// Owns one descriptor and closes it when destroyed. release() gives up ownership, and reset()
// closes the held descriptor before taking a new one.
class Socket
{
public:
    explicit Socket(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    int fd() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

/** Connects to one resolved address; the socket, or -1 with errno set. */
int connectAddress(const addrinfo *address, qint64 deadlineMs)
{
    // The socket is non-blocking from the start. connect therefore returns EINPROGRESS, and later
    // send and recv calls can return EAGAIN, which sendAll() and receiveExactly() handle by
    // polling.
    Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           address->ai_protocol));
    if (socket.fd() < 0)
        return -1;
    if (::connect(socket.fd(), address->ai_addr, address->ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            return -1;
        // Writability means the connect attempt has finished. SO_ERROR then tells whether it
        // succeeded, and a nonzero code becomes errno for the caller.
        if (!waitFor(socket.fd(), POLLOUT, deadlineMs))
            return -1;
        int code = 0;
        socklen_t length = sizeof(code);
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &code, &length) != 0)
            return -1;
        if (code != 0) {
            errno = code;
            return -1;
        }
    }
    const int on = 1;
    ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return socket.release();
}

// Returns false so callers can write "return fail(...)"; with a null error pointer the text is
// dropped.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

int tcpConnect(const QString &host, int port, qint64 deadlineMs, QString *error)
{
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    if (port <= 0 || port > 65535) {
        fail(error, QStringLiteral("cannot connect to %1: invalid port %2").arg(host).arg(port));
        return -1;
    }
    addrinfo hints{};
    // AF_UNSPEC lets the resolver return both IPv4 and IPv6 addresses, which are tried in its
    // order until one connects. All of them share the one deadline, so a slow first address leaves
    // less time for the rest.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(),
                                 &hints, &found);
    if (rc != 0) {
        fail(error,
             QStringLiteral("cannot resolve %1: %2")
                 .arg(host, QString::fromLocal8Bit(::gai_strerror(rc))));
        return -1;
    }
    int lastError = 0;
    int fd = -1;
    for (const addrinfo *address = found; address && fd < 0; address = address->ai_next) {
        fd = connectAddress(address, deadlineMs);
        if (fd < 0)
            lastError = errno;
    }
    ::freeaddrinfo(found);
    if (fd >= 0)
        return fd;
    // The message reflects only the last address's failure. ETIMEDOUT, whether set by waitFor() or
    // by the kernel, gets the time-out wording.
    if (lastError == ETIMEDOUT)
        fail(error, QStringLiteral("no connection to %1 within the connect time-out").arg(where));
    else
        fail(error, QStringLiteral("cannot connect to %1: %2").arg(where, systemError(lastError)));
    return -1;
}

bool sendAll(int fd, const QByteArray &data, qint64 deadlineMs, QString *error)
{
    qint64 sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE signal.
        const ssize_t n
            = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadlineMs))
                return fail(error,
                            errno == ETIMEDOUT
                                ? QStringLiteral("proxy did not take the request within the "
                                                 "connect time-out")
                                : systemError(errno));
            continue;
        }
        return fail(error,
                    QStringLiteral("sending to the proxy failed: %1").arg(systemError(errno)));
    }
    return true;
}

/** Reads exactly count bytes. */
bool receiveExactly(int fd, int count, QByteArray *out, qint64 deadlineMs, QString *error)
{
    out->clear();
    while (out->size() < count) {
        char buffer[512];
        // Asks for at most 512 bytes per call and never more than are still missing, so no byte
        // past count is taken from the socket.
        const size_t want = size_t(qMin<int>(count - out->size(), int(sizeof(buffer))));
        const ssize_t n = ::recv(fd, buffer, want, 0);
        if (n > 0) {
            out->append(buffer, int(n));
            continue;
        }
        // recv returning 0 means the peer closed the connection before count bytes arrived.
        if (n == 0)
            return fail(error, QStringLiteral("the proxy closed the connection"));
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd, POLLIN, deadlineMs))
                return fail(error,
                            errno == ETIMEDOUT
                                ? QStringLiteral("no answer from the proxy within the "
                                                 "connect time-out")
                                : systemError(errno));
            continue;
        }
        return fail(error,
                    QStringLiteral("reading from the proxy failed: %1").arg(systemError(errno)));
    }
    return true;
}

/** Reads an HTTP header block byte by byte, so nothing after it is consumed. */
bool receiveHeaders(int fd, QByteArray *out, qint64 deadlineMs, QString *error)
{
    out->clear();
    QByteArray one;
    // Reading one byte at a time leaves in the socket whatever the target sends right after the
    // proxy's headers, for the caller to read. Both CRLF and bare LF endings close the block. The
    // size check runs before each read, so up to 16385 bytes are taken before the answer is
    // refused.
    while (!out->endsWith("\r\n\r\n") && !out->endsWith("\n\n")) {
        if (out->size() > 16 * 1024)
            return fail(error, QStringLiteral("the proxy's answer is too long"));
        if (!receiveExactly(fd, 1, &one, deadlineMs, error))
            return false;
        out->append(one);
    }
    return true;
}

bool httpConnect(int fd, const QString &host, int port, const ProxySettings &proxy,
                 qint64 deadlineMs, QString *error)
{
    // An IPv6 literal gets brackets: "::1" with port 22 gives "[::1]:22", used in both the request
    // line and the Host header.
    const QByteArray authority
        = (host.contains(QLatin1Char(':')) ? "[" + host.toUtf8() + "]" : host.toUtf8()) + ":"
        + QByteArray::number(port);
    QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    const QString method = proxy.httpAuthMethod.trimmed().toLower();
    // Credentials are sent only when a user name is set. An empty method counts as Basic, and user
    // and password are joined by a colon before base64 encoding.
    if (!proxy.httpUser.isEmpty()) {
        if (!method.isEmpty() && method != QLatin1String("basic"))
            return fail(error,
                        QStringLiteral("HTTP proxy authentication method %1 is not supported "
                                       "(only Basic)")
                            .arg(proxy.httpAuthMethod));
        const QByteArray credentials
            = (proxy.httpUser + QLatin1Char(':') + proxy.httpPassword).toUtf8();
        request += "Proxy-Authorization: Basic " + credentials.toBase64() + "\r\n";
    }
    request += "\r\n";
    if (!sendAll(fd, request, deadlineMs, error))
        return false;

    QByteArray answer;
    if (!receiveHeaders(fd, &answer, deadlineMs, error))
        return false;
    // From "HTTP/1.1 200 Connection established", parts[1] is "200". Any 2xx status opens the
    // tunnel, and the error text keeps the line after the version, such as "407 Proxy
    // Authentication Required".
    const QByteArray statusLine = answer.left(answer.indexOf('\n')).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool numeric = false;
    const int status = parts.size() >= 2 ? parts.at(1).toInt(&numeric) : 0;
    if (!statusLine.startsWith("HTTP/") || !numeric)
        return fail(error, QStringLiteral("the HTTP proxy did not answer in HTTP"));
    if (status >= 200 && status < 300)
        return true;
    QString text = QStringLiteral("the HTTP proxy refused the tunnel to %1: %2")
                       .arg(QString::fromUtf8(authority),
                            QString::fromUtf8(statusLine.mid(parts.at(0).size() + 1)));
    // A 407 status means the proxy wants authentication; the hint depends on whether credentials
    // were sent.
    if (status == 407)
        text += proxy.httpUser.isEmpty()
            ? QStringLiteral(" (the proxy asks for a user name and password)")
            : QStringLiteral(" (the proxy refused the user name or password)");
    return fail(error, text);
}

QString socks5ReplyText(int code)
{
    switch (code) {
    case 1: return QStringLiteral("general failure");
    case 2: return QStringLiteral("connection not allowed by the rule set");
    case 3: return QStringLiteral("network unreachable");
    case 4: return QStringLiteral("host unreachable");
    case 5: return QStringLiteral("connection refused");
    case 6: return QStringLiteral("TTL expired");
    case 7: return QStringLiteral("command not supported");
    case 8: return QStringLiteral("address type not supported");
    default: return QStringLiteral("reply %1").arg(code);
    }
}

bool socks5Connect(int fd, const QString &host, int port, const ProxySettings &proxy,
                   qint64 deadlineMs, QString *error)
{
    const bool withUser = !proxy.socksUser.isEmpty();
    // The greeting is version 5, a method count, then the methods: no authentication alone, or no
    // authentication plus user name/password (0x02) when a user is set. The answer holds the
    // version and the chosen method.
    QByteArray greeting("\x05", 1);
    if (withUser)
        greeting.append("\x02\x00\x02", 3);
    else
        greeting.append("\x01\x00", 2);
    if (!sendAll(fd, greeting, deadlineMs, error))
        return false;
    QByteArray answer;
    if (!receiveExactly(fd, 2, &answer, deadlineMs, error))
        return false;
    if (answer.at(0) != 5)
        return fail(error, QStringLiteral("the SOCKS5 proxy did not answer in SOCKS5"));
    const quint8 method = quint8(answer.at(1));
    if (method == 0x02) {
        const QByteArray user = proxy.socksUser.toUtf8();
        const QByteArray password = proxy.socksPassword.toUtf8();
        // Each length fits in one byte, so the user name and password are limited to 255 bytes.
        // The login block starts with version 1, and the second byte of its answer is zero on
        // success.
        if (!withUser || user.size() > 255 || password.size() > 255)
            return fail(error,
                        QStringLiteral("the SOCKS5 proxy asks for a user name and password"));
        QByteArray login("\x01", 1);
        login.append(char(user.size())).append(user).append(char(password.size())).append(password);
        if (!sendAll(fd, login, deadlineMs, error)
            || !receiveExactly(fd, 2, &answer, deadlineMs, error))
            return false;
        if (answer.at(1) != 0)
            return fail(error,
                        QStringLiteral("the SOCKS5 proxy refused the user name or password"));
    } else if (method != 0x00) {
        return fail(error,
                    withUser ? QStringLiteral("the SOCKS5 proxy accepts none of the offered "
                                              "login methods")
                             : QStringLiteral("the SOCKS5 proxy asks for a user name and "
                                              "password"));
    }

    const QByteArray name = host.toUtf8();
    if (name.isEmpty() || name.size() > 255)
        return fail(error, QStringLiteral("host name %1 cannot go through SOCKS5").arg(host));
    // Connects by domain name (address type 3), so the proxy resolves the host even when it is an
    // address literal. The port is sent big-endian: 2222 becomes the bytes 0x08 and 0xAE.
    QByteArray request("\x05\x01\x00\x03", 4);
    request.append(char(name.size())).append(name);
    request.append(char((port >> 8) & 0xff)).append(char(port & 0xff));
    if (!sendAll(fd, request, deadlineMs, error)
        || !receiveExactly(fd, 4, &answer, deadlineMs, error))
        return false;
    if (answer.at(0) != 5)
        return fail(error, QStringLiteral("the SOCKS5 proxy did not answer in SOCKS5"));
    if (answer.at(1) != 0)
        return fail(error,
                    QStringLiteral("the SOCKS5 proxy could not reach %1:%2: %3")
                        .arg(host)
                        .arg(port)
                        .arg(socks5ReplyText(quint8(answer.at(1)))));
    // The fourth reply byte gives the address type. Type 1 carries 4 address bytes, type 4 carries
    // 16, and type 3 a length byte followed by that many, each then a 2-byte port. All of it is
    // read so the tunnel starts at the first byte from the target.
    int rest = 0;
    switch (answer.at(3)) {
    case 1: rest = 4 + 2; break;
    case 4: rest = 16 + 2; break;
    case 3: {
        QByteArray length;
        if (!receiveExactly(fd, 1, &length, deadlineMs, error))
            return false;
        rest = quint8(length.at(0)) + 2;
        break;
    }
    default: return fail(error, QStringLiteral("the SOCKS5 proxy's answer is malformed"));
    }
    return receiveExactly(fd, rest, &answer, deadlineMs, error);
}

bool socks4Connect(int fd, const QString &host, int port, const ProxySettings &proxy,
                   qint64 deadlineMs, QString *error)
{
    QByteArray address(4, '\0');
    bool byName = false;
    in_addr ipv4{};
    // An IPv4 literal is used as it is. Otherwise the name is resolved here to IPv4 only, and only
    // if that fails is it left to the proxy.
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &ipv4) == 1) {
        std::memcpy(address.data(), &ipv4, 4);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) == 0 && found) {
            std::memcpy(address.data(),
                        &reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr, 4);
            ::freeaddrinfo(found);
        } else {
            // SOCKS4a: an invalid address 0.0.0.x tells the proxy to resolve the name itself.
            address = QByteArray("\x00\x00\x00\x01", 4);
            byName = true;
        }
    }
    // The request holds version 4, command 1, the big-endian port, the four address bytes, then
    // the user id ending in a NUL byte (empty when no user is set). In the by-name case the host
    // name and another NUL follow.
    QByteArray request("\x04\x01", 2);
    request.append(char((port >> 8) & 0xff)).append(char(port & 0xff));
    request.append(address).append(proxy.socksUser.toUtf8()).append('\0');
    if (byName)
        request.append(host.toUtf8()).append('\0');
    QByteArray answer;
    if (!sendAll(fd, request, deadlineMs, error)
        || !receiveExactly(fd, 8, &answer, deadlineMs, error))
        return false;
    // The 8-byte reply must start with a zero byte. Any status other than 0x5a counts as a
    // refusal, and its code goes into the message.
    if (answer.at(0) != 0)
        return fail(error, QStringLiteral("the SOCKS4 proxy did not answer in SOCKS4"));
    if (quint8(answer.at(1)) != 0x5a)
        return fail(error,
                    QStringLiteral("the SOCKS4 proxy refused the connection to %1:%2 (code %3)")
                        .arg(host)
                        .arg(port)
                        .arg(quint8(answer.at(1))));
    return true;
}

} // namespace

int ProxyDialer::open(const QString &host, int port, const ProxySettings &proxy, qint64 deadlineMs,
                      QString *error)
{
    // The port is checked before any connection, so a bad value fails without network traffic.
    if (port <= 0 || port > 65535) {
        fail(error, QStringLiteral("invalid port %1 for %2").arg(port).arg(host));
        return -1;
    }
    if (!proxy.usesHttp() && !proxy.usesSocks())
        return tcpConnect(host, port, deadlineMs, error);

    // HTTP wins when both proxies are set, as in describeRoute(). Any SOCKS version other than 5
    // uses the SOCKS4 handshake.
    const bool http = proxy.usesHttp();
    const QString proxyHost = http ? proxy.httpHost : proxy.socksHost;
    const int proxyPort = http ? proxy.httpPort : proxy.socksPort;
    QString stepError;
    // Failures of both the proxy connection and the handshake are prefixed with the route, such as
    // "proxy SOCKS5 host:1080: ...".
    Socket socket(tcpConnect(proxyHost, proxyPort, deadlineMs, &stepError));
    if (socket.fd() < 0) {
        fail(error, QStringLiteral("proxy %1: %2").arg(describeRoute(proxy), stepError));
        return -1;
    }
    bool ok = false;
    if (http)
        ok = httpConnect(socket.fd(), host, port, proxy, deadlineMs, &stepError);
    else if (proxy.socksVersion == 5)
        ok = socks5Connect(socket.fd(), host, port, proxy, deadlineMs, &stepError);
    else
        ok = socks4Connect(socket.fd(), host, port, proxy, deadlineMs, &stepError);
    if (!ok) {
        fail(error, QStringLiteral("proxy %1: %2").arg(describeRoute(proxy), stepError));
        return -1;
    }
    // The non-blocking descriptor now belongs to the caller, who must close it.
    return socket.release();
}

// Text for messages, with the same order as open(): HTTP first, then SOCKS with its version,
// otherwise "direct".
QString ProxyDialer::describeRoute(const ProxySettings &proxy)
{
    if (proxy.usesHttp())
        return QStringLiteral("HTTP %1:%2").arg(proxy.httpHost).arg(proxy.httpPort);
    if (proxy.usesSocks())
        return QStringLiteral("SOCKS%1 %2:%3")
            .arg(proxy.socksVersion)
            .arg(proxy.socksHost)
            .arg(proxy.socksPort);
    return QStringLiteral("direct");
}

} // namespace kit
