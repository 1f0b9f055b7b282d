/*
 * Runs a local HTTP or HTTPS server for tests, reading each request from a socket and answering it
 * from scripted replies, persistent replies or handlers over a shared JSON state. Server wraps
 * each accepted descriptor in a plain or TLS socket and gives it a Connection. The Connection
 * buffers bytes, cuts complete requests out of them, records and logs each one, asks answer for a
 * reply and writes it with that reply's faults. Requests on one link are handled strictly in turn,
 * because m_busy stops parsing until the current reply is fully written. answer checks one-shot
 * replies queued per path, then persistent per-path replies, then handlers keyed by method and
 * path, and otherwise returns a JSON 404.
 */
#include "fakeservice.h"

#include "fakeendpoints.h"

#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

// Accepts links, in clear or TLS, and hands each to a Connection.
class FakeService::Server : public QTcpServer
{
public:
    explicit Server(FakeService *service)
        : m_service(service)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    FakeService *m_service;
};

// Reads requests off one link, one after the other, and writes the replies.
class FakeService::Connection : public QObject
{
public:
    // The Connection is a child of its socket, and the socket deletes itself on disconnect, so
    // both go together.
    Connection(FakeService *service, QTcpSocket *socket)
        : QObject(socket)
        , m_service(service)
        , m_socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readRequests);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void readRequests();
    bool takeRequest(FakeRequest &request, bool &keepAlive);
    void reply(const FakeReply &reply, bool keepAlive);
    void writeChunks(QByteArray rest, int size, int delayMs, bool keepAlive);
    void finish(bool keepAlive);

    FakeService *m_service;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    bool m_busy = false; // a reply is still being written, or never will be
};

void FakeService::Server::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = nullptr;
    // TLS mode is read at accept time, so it follows whichever of start or startTls was called
    // last.
    if (m_service->m_tls) {
        auto *tls = new QSslSocket(this);
        tls->setSocketDescriptor(descriptor);
        tls->setLocalCertificate(m_service->m_certificate);
        tls->setPrivateKey(m_service->m_key);
        tls->setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
        // The server side of the handshake starts at once, before any request bytes are read.
        tls->startServerEncryption();
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
    // The Connection is kept nowhere; it lives as long as its parent socket.
    new Connection(m_service, socket);
}

void FakeService::Connection::readRequests()
{
    // Bytes are buffered even while busy; they are parsed once the current reply has finished.
    m_buffer += m_socket->readAll();
    while (!m_busy) {
        FakeRequest request;
        bool keepAlive = true;
        // false means either an incomplete request, which waits for more bytes, or a malformed
        // one, whose socket has already been aborted.
        if (!takeRequest(request, keepAlive))
            return;
        // Set before answering, so a reply that is written in timed pieces or never comes holds
        // back the next request on this link.
        m_busy = true;
        // Each request is recorded before its answer is chosen, so requestsTo also lists requests
        // that got a silent or dropped reply.
        m_service->m_requests.append(request);
        if (m_service->m_log) {
            m_service->m_log->write(QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact)
                                    + '\n');
            m_service->m_log->flush();
        }
        // With a direct connection the slot runs before answer is called, so it can still script
        // the reply to this very request.
        emit m_service->requestReceived(request);
        reply(m_service->answer(request), keepAlive);
    }
}

bool FakeService::Connection::takeRequest(FakeRequest &request, bool &keepAlive)
{
    // Nothing is parsed until the blank line that ends the headers has arrived.
    const int headerEnd = m_buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
    // A request line needs method, target and version; a shorter one, e.g. "GET /" alone, aborts
    // the link.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 3) {
        m_socket->abort();
        return false;
    }
    // Header values are kept byte for byte after the blank that follows the
    // colon: a trailing blank is part of what the client sent.
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const int colon = line.indexOf(':');
        // Lines with no colon, or with the colon in first place, are ignored.
        if (colon <= 0)
            continue;
        QByteArray value = line.mid(colon + 1);
        while (value.startsWith(' ') || value.startsWith('\t'))
            value.remove(0, 1);
        request.headers.append({line.left(colon), value});
    }
    bool lengthOk = true;
    const QByteArray lengthText = request.header("Content-Length").trimmed();
    // No Content-Length means an empty body; a non-numeric or negative value aborts the link.
    const int length = lengthText.isEmpty() ? 0 : lengthText.toInt(&lengthOk);
    if (!lengthOk || length < 0) {
        m_socket->abort();
        return false;
    }
    // Waits for the whole body: e.g. headers ending at offset 100 with length 20 need 124 bytes in
    // the buffer.
    if (m_buffer.size() < headerEnd + 4 + length)
        return false;

    request.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    const int question = target.indexOf('?');
    // Only the path is percent-decoded as a whole; the query is kept raw in rawQuery and decoded
    // item by item.
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    request.query = decodeFormItems(request.rawQuery);
    request.body = m_buffer.mid(headerEnd + 4, length);
    request.form = decodeFormItems(request.body);
    // Any Connection value other than close, an absent header included, keeps the link open.
    keepAlive = request.header("Connection").trimmed().toLower() != "close";
    // Removing exactly this request leaves any pipelined next request at the start of the buffer.
    m_buffer.remove(0, headerEnd + 4 + length);
    return true;
}

void FakeService::Connection::reply(const FakeReply &reply, bool keepAlive)
{
    if (reply.neverAnswer)
        return; // m_busy stays set: the link is held open and silent
    if (reply.untilClose)
        keepAlive = false; // the end of the link is the end of the body
    QByteArray wire = reply.serialize(keepAlive);
    // The cut counts the serialized stream including headers, so a cut at 10 bytes stops inside
    // the status line; finish is never called, so m_busy stays set until the socket goes.
    if (reply.closeAfterBytes >= 0) {
        m_socket->write(wire.left(reply.closeAfterBytes));
        m_socket->disconnectFromHost();
        return;
    }
    // The headers go out at once and only the body is delayed; wire ends with wireBody, so the
    // body's length marks where to split.
    if (reply.chunkSize > 0) {
        const QByteArray body = reply.wireBody();
        m_socket->write(wire.left(wire.size() - body.size()));
        writeChunks(body, reply.chunkSize, reply.chunkDelayMs, keepAlive);
        return;
    }
    m_socket->write(wire);
    finish(keepAlive);
}

void FakeService::Connection::writeChunks(QByteArray rest, int size, int delayMs, bool keepAlive)
{
    // Each piece waits delayMs and then schedules the rest; e.g. 20 bytes in pieces of 8 with 50
    // ms give writes of 8, 8 and 4, about 50 ms apart, then finish.
    if (rest.isEmpty()) {
        finish(keepAlive);
        return;
    }
    // With this as context, the timer is dropped if the Connection is deleted first; rest is
    // captured by value.
    QTimer::singleShot(delayMs, this, [this, rest, size, delayMs, keepAlive] {
        m_socket->write(rest.left(size));
        writeChunks(rest.mid(size), size, delayMs, keepAlive);
    });
}

void FakeService::Connection::finish(bool keepAlive)
{
    m_busy = false;
    if (!keepAlive) {
        m_socket->disconnectFromHost();
        return;
    }
    // Bytes already buffered bring no new readyRead, so parsing resumes from the event loop rather
    // than by recursing here.
    if (!m_buffer.isEmpty())
        QTimer::singleShot(0, this, &Connection::readRequests);
}

FakeService::FakeService(QObject *parent)
    : QObject(parent)
    , m_server(std::make_unique<Server>(this))
{
}

FakeService::~FakeService() = default;

bool FakeService::start(quint16 port)
{
    // Listens on loopback only; port 0 lets the system choose, and port() then gives the one
    // chosen.
    m_tls = false;
    return m_server->listen(QHostAddress::LocalHost, port);
}

bool FakeService::startTls(const QSslCertificate &certificate, const QSslKey &key, quint16 port)
{
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
    return m_server->listen(QHostAddress::LocalHost, port);
}

void FakeService::stop()
{
    m_server->close();
}

quint16 FakeService::port() const
{
    return m_server->serverPort();
}

QString FakeService::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(port());
}

void FakeService::scriptReply(const QString &path, const FakeReply &reply, int times)
{
    // Each copy answers one request to this path, in queue order; times of 0 or less queues
    // nothing.
    for (int i = 0; i < times; ++i)
        m_scripted[path].append(reply);
}

void FakeService::setReply(const QString &path, const FakeReply &reply)
{
    // Replaces any earlier persistent reply for the path; it answers every method.
    m_persistent.insert(path, reply);
}

void FakeService::clearScripts()
{
    m_scripted.clear();
    // Handlers and state are kept; only scripted and persistent replies are cleared.
    m_persistent.clear();
}

void FakeService::setHandler(const QByteArray &method, const QString &path, const Handler &handler)
{
    // The key is method, a blank and the path, e.g. "GET /x"; a second handler for the same key
    // replaces the first.
    m_handlers.insert(QString::fromLatin1(method) + QLatin1Char(' ') + path, handler);
}

void FakeService::installServiceEndpoints()
{
    installFakeServiceEndpoints(*this);
}

// On any failure the old state stays; on success the whole state is replaced, not merged.
bool FakeService::loadFixture(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    m_state = document.object();
    return true;
}

QList<FakeRequest> FakeService::requestsTo(const QString &path) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest &request : m_requests)
        if (request.path == path)
            matching << request;
    return matching;
}

bool FakeService::setLogFile(const QString &fileName)
{
    // The new log replaces the old one only if it opens; append mode keeps lines from earlier
    // runs.
    auto log = std::make_unique<QFile>(fileName);
    if (!log->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    m_log = std::move(log);
    return true;
}

FakeReply FakeService::answer(const FakeRequest &request)
{
    // Scripted and persistent replies match on path alone, whatever the method; once a path's
    // queue is empty, the lookup falls through to the next source.
    auto scripted = m_scripted.find(request.path);
    if (scripted != m_scripted.end() && !scripted->isEmpty())
        return scripted->takeFirst();
    auto persistent = m_persistent.constFind(request.path);
    if (persistent != m_persistent.constEnd())
        return *persistent;
    auto handler = m_handlers.constFind(QString::fromLatin1(request.method) + QLatin1Char(' ')
                                        + request.path);
    if (handler != m_handlers.constEnd())
        return (*handler)(request, m_state);
    return FakeReply::json(
        QJsonObject{{"error",
                     QJsonObject{{"message",
                                  QStringLiteral("unknown endpoint %1 %2")
                                      .arg(QString::fromLatin1(request.method), request.path)}}}},
        404);
}
