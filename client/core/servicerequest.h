#pragma once

#include "formencoding.h"
#include "servicereply.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <functional>

class QNetworkAccessManager;

/**
 * One request to the service's REST interface, and the one way the client
 * sends it.
 *
 * A DAO method names the endpoint, the header sets and the parameters, then
 * sends: the call waits in a local event loop (the window stays responsive)
 * and runs the DAO's reply handler with this request's own reply before it
 * returns. So the caller reads the result from the DAO as soon as the call
 * comes back:
 *
 *     ServiceRequest(URL_DO_LOGIN)
 *         .withFormHeaders()
 *         .withFormBody({{"email", email}, {"password", password}, {"idPlatform", "1"}})
 *         .post(network, [this](const ServiceReply &reply) { parseUser(reply.object()); });
 *
 * Nothing here retries or shows a message; a failed transfer (refused host,
 * time-out, TLS failure) still runs the handler, with whatever body arrived.
 * Every request has a transfer time-out, after which it ends as a network
 * failure.
 */
class ServiceRequest
{
public:
    enum class Method { Post, Get, Delete };
    using ReplyHandler = std::function<void(const ServiceReply &)>;
    /**
     * Given the reply as soon as the request is sent, before the wait: the
     * place to connect its progress signals. The manager owns the reply.
     */
    using SentHandler = std::function<void(QNetworkReply *)>;

    explicit ServiceRequest(const QString &endpointUrl);

    /** "Accept", the form content type and "X-Requested-With", in that order. */
    ServiceRequest &withFormHeaders();
    /**
     * The form content type alone, for a POST whose parameters travel in the URL
     * query (a form body sets it by itself).
     */
    ServiceRequest &withFormContentType();
    /** "Authorization" holding the token's bytes exactly, with no scheme word. */
    ServiceRequest &withToken(const QString &token);
    ServiceRequest &withHeader(const QByteArray &name, const QByteArray &value);
    /**
     * Parameters as the encoded form body, with the form content type when none
     * was set; the URL carries no query.
     */
    ServiceRequest &withFormBody(const ServiceParameters &parameters);
    /** Parameters as the URL query; a POST then sends an empty body. */
    ServiceRequest &withQuery(const ServiceParameters &parameters);
    ServiceRequest &withSentHandler(const SentHandler &onSent);

    const QNetworkRequest &networkRequest() const { return m_request; }
    const QByteArray &body() const { return m_body; }

    ServiceReply post(QNetworkAccessManager *network, const ReplyHandler &onReply = {}) const;
    ServiceReply get(QNetworkAccessManager *network, const ReplyHandler &onReply = {}) const;
    ServiceReply deleteResource(QNetworkAccessManager *network,
                                const ReplyHandler &onReply = {}) const;

    /**
     * Sends a prepared request and waits for it: the reply handler runs once
     * the reply has finished, then the call returns. A request started from
     * inside another one's wait returns first; the outer call returns after
     * it, even when its own reply finished earlier.
     */
    static ServiceReply send(QNetworkAccessManager *network, Method method,
                             const QNetworkRequest &request, const QByteArray &body,
                             const ReplyHandler &onReply = {}, const SentHandler &onSent = {});

    /** Transfer time-out of every request, 60 s unless a test shortens it. */
    static int transferTimeout();
    static void setTransferTimeout(int msecs);

private:
    QNetworkRequest m_request;
    QByteArray m_body;
    SentHandler m_onSent;
};
