#pragma once

#include "fakerequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>

/**
 * A reply the fake service sends, with the faults a test may ask for.
 *
 *     fake.scriptReply("/api_rest/doLogin", FakeReply::html(500, "<h1>Oops</h1>"));
 *     fake.scriptReply("/api_rest/doLogin", FakeReply::json(obj).inChunks(8, 50));
 *     fake.scriptReply("/api_rest/doLogin", FakeReply::silence());
 */
struct FakeReply
{
    int status = 200;
    FakeHeaders headers;
    QByteArray body;

    int chunkSize = 0;        ///< > 0: body sent in pieces of this size ...
    int chunkDelayMs = 0;     ///< ... with this pause before each piece
    int closeAfterBytes = -1; ///< >= 0: the link drops after this many bytes of the reply
    bool neverAnswer = false; ///< keep the link open and send nothing
    bool untilClose = false;  ///< no Content-Length: the body ends when the link closes
    bool chunked = false;     ///< "Transfer-Encoding: chunked" in place of Content-Length

    static FakeReply json(const QJsonObject &object, int status = 200);
    static FakeReply raw(int status, const QByteArray &body,
                         const QByteArray &contentType = "application/json");
    static FakeReply html(int status, const QByteArray &page);
    /** Nothing is ever sent; the link stays open. */
    static FakeReply silence();
    /** The link drops before a status line is sent. */
    static FakeReply dropped();

    FakeReply &inChunks(int size, int delayMs);
    FakeReply &cutAfter(int bytes);
    /** Sends no Content-Length and closes the link after the body (HTTP/1.0 style). */
    FakeReply &withoutLength();
    /**
     * Sends the body with the chunked transfer encoding (pieces of chunkSize
     * bytes, else 4096); cutAfter then cuts the encoded stream.
     */
    FakeReply &withChunkedEncoding();
    FakeReply &withHeader(const QByteArray &name, const QByteArray &value);

    /** Status line, headers and body as they go on the wire. */
    QByteArray serialize(bool keepAlive) const;
    /** The body as it goes on the wire: itself, or its chunked encoding. */
    QByteArray wireBody() const;
};

Q_DECLARE_METATYPE(FakeReply)
