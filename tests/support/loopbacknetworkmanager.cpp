/*
 * Rewrites, at request creation, the scheme, host and port of any URL matching the source origin,
 * keeping the path, query and the request's other settings; all other URLs pass through unchanged.
 */
#include "loopbacknetworkmanager.h"

#include <QNetworkRequest>

LoopbackNetworkManager::LoopbackNetworkManager(const QString &fromOrigin, const QString &toOrigin,
                                               QObject *parent)
    : QNetworkAccessManager(parent)
    , m_from(fromOrigin)
    , m_to(toOrigin)
{
}

QNetworkReply *LoopbackNetworkManager::createRequest(Operation operation,
                                                     const QNetworkRequest &request,
                                                     QIODevice *outgoingData)
{
    QUrl url = request.url();
    if (url.scheme() == m_from.scheme() && url.host() == m_from.host()
        && url.port() == m_from.port()) {
        url.setScheme(m_to.scheme());
        url.setHost(m_to.host());
        url.setPort(m_to.port());
        QNetworkRequest redirected(request);
        redirected.setUrl(url);
        return QNetworkAccessManager::createRequest(operation, redirected, outgoingData);
    }
    return QNetworkAccessManager::createRequest(operation, request, outgoingData);
}
