/*
 * Builds FakeReply values and turns them into HTTP/1.1 bytes. The factories set status, body and
 * Content-Type, and the chained setters record the faults that the service's connection applies
 * while writing. serialize writes the status line, the stored headers, one framing header and a
 * Connection header, then appends wireBody, where chunked encoding is done.
 */
#include "fakereply.h"

#include <QJsonDocument>

namespace {

// Unlisted statuses still get a status line, with the phrase "Status", e.g. "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

FakeReply FakeReply::json(const QJsonObject &object, int status)
{
    // Compact JSON, sent with raw's default application/json type.
    return raw(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

FakeReply FakeReply::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    // An empty contentType adds no Content-Type header at all.
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    return reply;
}

FakeReply FakeReply::html(int status, const QByteArray &page)
{
    return raw(status, page, "text/html; charset=UTF-8");
}

FakeReply FakeReply::silence()
{
    FakeReply reply;
    reply.neverAnswer = true;
    return reply;
}

FakeReply FakeReply::dropped()
{
    FakeReply reply;
    // A cut at zero bytes: the connection writes nothing and then disconnects.
    reply.closeAfterBytes = 0;
    return reply;
}

FakeReply &FakeReply::inChunks(int size, int delayMs)
{
    chunkSize = size;
    chunkDelayMs = delayMs;
    return *this;
}

FakeReply &FakeReply::cutAfter(int bytes)
{
    closeAfterBytes = bytes;
    return *this;
}

FakeReply &FakeReply::withoutLength()
{
    untilClose = true;
    return *this;
}

FakeReply &FakeReply::withChunkedEncoding()
{
    chunked = true;
    return *this;
}

FakeReply &FakeReply::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

QByteArray FakeReply::serialize(bool keepAlive) const
{
    QByteArray wire
        = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &header : headers)
        wire += header.first + ": " + header.second + "\r\n";
    // Exactly one framing header: chunked wins over withoutLength, and Content-Length counts the
    // plain body, not the encoded one.
    if (chunked)
        wire += "Transfer-Encoding: chunked\r\n";
    else if (!untilClose)
        wire += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // A reply with no length always says close, because its body ends when the link does.
    wire += keepAlive && !untilClose ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    wire += "\r\n";
    return wire + wireBody();
}

QByteArray FakeReply::wireBody() const
{
    if (!chunked)
        return body;
    // With no chunk size the pieces are 4096 bytes; e.g. a 10-byte body in 4-byte pieces becomes
    // sizes 4, 4 and 2 (written in hex), each followed by its bytes.
    const int size = chunkSize > 0 ? chunkSize : 4096;
    QByteArray encoded;
    for (int at = 0; at < body.size(); at += size) {
        const QByteArray piece = body.mid(at, size);
        encoded += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    // The zero-size chunk ends the body, and it is sent even for an empty body.
    return encoded + "0\r\n\r\n";
}
