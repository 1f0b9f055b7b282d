#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QNetworkReply;

// The engine's form POSTs to the backup service: one encoder of the form's
// values and one post-and-wait, shared by the back-ends' requests and the
// version and server checks.

/** A form value percent-encoded; unreserved characters and "/" stay, so plain values and paths go
 * out unchanged. */
QByteArray FormValue(const QString &value);

/**
 * POSTs body as a form to endpoint (an address under API_BASE_URL, sent to
 * the configured serviceurl instead) with Content-Type and Content-Length,
 * and waits in a local loop that takes no user input until the reply has
 * finished; handler reads the reply before the wait ends and schedules its
 * deletion. The configured servicetimeout bounds the transfer: a peer that
 * stays silent ends as a network error.
 */
void PostServiceForm(const QString &endpoint, const QByteArray &body,
                     const std::function<void(QNetworkReply *)> &handler);

/** The reply body up to its first zero byte, each byte one Latin-1 character. */
QString ServiceReplyText(QNetworkReply *reply);
