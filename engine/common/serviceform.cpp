/*
 * Sends the engine's form POSTs to the backup service and turns replies into text. PostServiceForm
 * moves the address onto the configured service URL, posts it, and waits in a local event loop
 * that the manager's finished signal ends, after the caller's handler has read the reply.
 */
#include "serviceform.h"

#include "configxml.h"
#include "systemglobal.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

QByteArray FormValue(const QString &value)
{
    return QUrl::toPercentEncoding(value, QByteArrayLiteral("/"));
}

void PostServiceForm(const QString &endpoint, const QByteArray &body,
                     const std::function<void(QNetworkReply *)> &handler)
{
    const ConfigXML *config = GetConfig();
    const QString base = config ? config->serviceurl : API_BASE_URL;
    // Keeps only the path after the built-in origin, so URL_INDEX goes out as the configured base
    // + "/index.php"; endpoint must start with API_BASE_URL.
    QNetworkRequest request(QUrl(base + endpoint.mid(API_BASE_URL.size())));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setTransferTimeout(config ? config->servicetimeout : 60000);

    auto *manager = new QNetworkAccessManager;
    QEventLoop loop;
    // Connected before the quit, so the handler runs first, in the emitting thread, while the wait
    // is still on.
    QObject::connect(manager, &QNetworkAccessManager::finished, manager, handler,
                     Qt::DirectConnection);
    QObject::connect(manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply *reply = manager->post(request, body);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The manager belongs to no one else, so it is deleted once control returns to an event loop.
    manager->deleteLater();
}

QString ServiceReplyText(QNetworkReply *reply)
{
    QByteArray body = reply->readAll();
    const int nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    return QString::fromLatin1(body);
}
