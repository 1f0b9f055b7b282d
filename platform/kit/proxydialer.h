#pragma once

#include <QByteArray>
#include <QString>

namespace kit {

/** How the client reaches the SSH server: directly, or through one proxy. */
struct ProxySettings
{
    QString httpHost;
    int httpPort = 0;
    QString httpAuthMethod;
    QString httpUser;
    QString httpPassword;

    QString socksHost;
    int socksPort = 0;
    QString socksUser;
    QString socksPassword;
    /** 4 or 5 use the SOCKS proxy; any other value means a direct connection. */
    int socksVersion = 0;

    bool usesHttp() const { return !httpHost.isEmpty(); }
    bool usesSocks() const
    {
        return !usesHttp() && !socksHost.isEmpty() && (socksVersion == 4 || socksVersion == 5);
    }
};

/** Milliseconds of a monotonic clock; the time base of every deadline in the kit. */
qint64 monotonicMs();

/**
 * Opens a non-blocking TCP socket to host:port, directly or through the
 * proxy, all within the deadline (monotonic ms; 0 means none).
 *
 * HTTP proxies get "CONNECT host:port" with a Host header and, with a user
 * name and the Basic method, Proxy-Authorization; any 2xx opens the tunnel.
 * SOCKS5 (RFC 1928, user name and password per RFC 1929) asks for the host by
 * name; SOCKS4 sends the IPv4 address, or the name the SOCKS4a way when the
 * host does not resolve locally. Nothing is read beyond the proxy's answer,
 * so the SSH server's first bytes stay in the socket.
 */
class ProxyDialer
{
public:
    /** The connected socket, or -1 with *error set (never holding a password). */
    static int open(const QString &host, int port, const ProxySettings &proxy, qint64 deadlineMs,
                    QString *error);

    /** "direct", or the proxy kind and address, for log lines. */
    static QString describeRoute(const ProxySettings &proxy);
};

} // namespace kit
