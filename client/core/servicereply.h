#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkReply>

/**
 * What one finished service request brought back: the raw body, the transfer
 * error and the HTTP status. Reply parsers read the body through object();
 * the HTTP status is kept for diagnostics only, a JSON body is read whatever
 * the status.
 */
struct ServiceReply
{
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int httpStatus = 0; ///< 0 when no HTTP response arrived

    /** The reply itself; valid only while the reply handler runs. */
    QNetworkReply *reply = nullptr;

    /**
     * True when the request failed before an HTTP answer came back: refused
     * or unreachable host, dropped link, TLS failure, time-out. An HTTP error
     * status is not a network failure.
     */
    bool networkFailure() const;

    /** The body read as a JSON object (see parseServiceObject). */
    QJsonObject object() const;
};

/**
 * Reads a reply body the way every reply parser does: as UTF-8 text up to the
 * first NUL byte, then as a JSON document. Anything but a JSON object (empty,
 * HTML, truncated, an array) gives an empty object.
 */
QJsonObject parseServiceObject(const QByteArray &body);
