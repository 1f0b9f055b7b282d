#include "servicerequest.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

#include <atomic>

namespace {

constexpr int kDefaultTransferTimeout = 60000;
std::atomic<int> g_transferTimeout{kDefaultTransferTimeout};

// Runs the handler with the finished reply, then leaves the wait.
ServiceReply waitForReply(QNetworkReply *reply, const ServiceRequest::ReplyHandler &onReply)
{
    ServiceReply result;
    result.error = QNetworkReply::OperationCanceledError;
    bool finished = false;

    QEventLoop loop;
    // Qt ends a reply as whole when its link closes while the body is read, even short of
    // its Content-Length. The reply's last progress, given just before it finishes, tells
    // what came against what was announced (-1 when nothing was, or the body is inflated).
    qint64 received = 0;
    qint64 announced = -1;
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 bytes, qint64 total) {
                         received = bytes;
                         announced = total;
                     });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        finished = true;
        if (reply->isOpen()) // an aborted reply (time-out) is closed
            result.body = reply->readAll();
        result.error = reply->error();
        result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (announced >= 0 && received < announced && !result.networkFailure())
            result.error = QNetworkReply::RemoteHostClosedError;
        result.reply = reply;
        if (onReply)
            onReply(result);
        result.reply = nullptr;
        loop.quit();
    });
    // The manager may go away (teardown) while we wait: stop waiting then.
    QObject::connect(reply, &QObject::destroyed, &loop, &QEventLoop::quit);

    QPointer<QNetworkReply> guard(reply);
    if (!finished)
        loop.exec();
    if (guard)
        guard->deleteLater();
    return result;
}

} // namespace

ServiceRequest::ServiceRequest(const QString &endpointUrl)
    : m_request(QUrl(endpointUrl))
{
}

ServiceRequest &ServiceRequest::withFormHeaders()
{
    m_request.setRawHeader("Accept", "application/json, text/javascript ");
    withFormContentType();
    m_request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    return *this;
}

ServiceRequest &ServiceRequest::withFormContentType()
{
    m_request.setHeader(QNetworkRequest::ContentTypeHeader,
                        QByteArrayLiteral("application/x-www-form-urlencoded"));
    return *this;
}

ServiceRequest &ServiceRequest::withToken(const QString &token)
{
    m_request.setRawHeader("Authorization", token.toUtf8());
    return *this;
}

ServiceRequest &ServiceRequest::withHeader(const QByteArray &name, const QByteArray &value)
{
    m_request.setRawHeader(name, value);
    return *this;
}

ServiceRequest &ServiceRequest::withFormBody(const ServiceParameters &parameters)
{
    // A form body names its type, unless the request already set one.
    if (!m_request.header(QNetworkRequest::ContentTypeHeader).isValid())
        withFormContentType();
    m_body = encodeServiceParameters(parameters);
    return *this;
}

ServiceRequest &ServiceRequest::withQuery(const ServiceParameters &parameters)
{
    QUrl url = m_request.url();
    // Already fully encoded: the tolerant parser keeps every escape as it is.
    url.setQuery(QString::fromLatin1(encodeServiceParameters(parameters)));
    m_request.setUrl(url);
    return *this;
}

ServiceRequest &ServiceRequest::withSentHandler(const SentHandler &onSent)
{
    m_onSent = onSent;
    return *this;
}

ServiceReply ServiceRequest::post(QNetworkAccessManager *network, const ReplyHandler &onReply) const
{
    return send(network, Method::Post, m_request, m_body, onReply, m_onSent);
}

ServiceReply ServiceRequest::get(QNetworkAccessManager *network, const ReplyHandler &onReply) const
{
    return send(network, Method::Get, m_request, QByteArray(), onReply, m_onSent);
}

ServiceReply ServiceRequest::deleteResource(QNetworkAccessManager *network,
                                            const ReplyHandler &onReply) const
{
    return send(network, Method::Delete, m_request, QByteArray(), onReply, m_onSent);
}

ServiceReply ServiceRequest::send(QNetworkAccessManager *network, Method method,
                                  const QNetworkRequest &request, const QByteArray &body,
                                  const ReplyHandler &onReply, const SentHandler &onSent)
{
    QNetworkRequest timed(request);
    if (timed.transferTimeout() == 0)
        timed.setTransferTimeout(transferTimeout());

    QNetworkReply *reply = nullptr;
    switch (method) {
    case Method::Post: reply = network->post(timed, body); break;
    case Method::Get: reply = network->get(timed); break;
    case Method::Delete: reply = network->deleteResource(timed); break;
    }
    if (onSent)
        onSent(reply);
    return waitForReply(reply, onReply);
}

int ServiceRequest::transferTimeout()
{
    return g_transferTimeout.load();
}

void ServiceRequest::setTransferTimeout(int msecs)
{
    g_transferTimeout.store(msecs > 0 ? msecs : kDefaultTransferTimeout);
}
