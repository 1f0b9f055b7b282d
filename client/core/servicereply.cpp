#include "servicereply.h"

#include <QJsonDocument>

bool ServiceReply::networkFailure() const
{
    if (error == QNetworkReply::NoError)
        return false;
    // Codes below 200 are connection, TLS and proxy failures; above, Qt maps
    // HTTP statuses. A reply cut before any status line has no status either.
    return error < QNetworkReply::ContentAccessDenied || httpStatus == 0;
}

QJsonObject ServiceReply::object() const
{
    return parseServiceObject(body);
}

QJsonObject parseServiceObject(const QByteArray &body)
{
    const int nul = body.indexOf('\0');
    const QByteArray text = nul < 0 ? body : body.left(nul);
    // Round trip through QString so invalid UTF-8 is replaced, as the service
    // text is always read as UTF-8.
    return QJsonDocument::fromJson(QString::fromUtf8(text).toUtf8()).object();
}
