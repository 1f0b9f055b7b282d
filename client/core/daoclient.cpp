/*
 * Fetches a customer account from the service into the DAO's own record. getClient sends the
 * query, with the token when one is set, and its handler exposes the reply through m_reply and
 * reponse only while getClientResponse reads it.
 */
#include "daoclient.h"

#include "constapi.h"
#include "myclient.h"
#include "recordreaders.h"
#include "servicerequest.h"

DaoClient::DaoClient(QNetworkAccessManager *manager)
    : monClient(std::make_unique<MyClient>())
    , manager(manager)
{
}

DaoClient::~DaoClient() = default;

void DaoClient::setMonClient(MyClient *value)
{
    // Resetting with the same pointer would delete the record still in use, so an equal value is
    // ignored.
    if (monClient.get() != value)
        monClient.reset(value);
}

MyClient *DaoClient::getClient(int idUser)
{
    ServiceRequest request(URL_GET_CLIENT);
    request.withQuery({{QStringLiteral("idUser"), QString::number(idUser)}});
    // The reply holds the account's secrets: ask for it with the session only.
    if (!m_token.isEmpty())
        request.withToken(m_token);
    const ServiceReply result = request.get(manager, [this](const ServiceReply &reply) {
        m_reply = reply;
        reponse = reply.reply;
        getClientResponse();
        reponse = nullptr;
        m_reply = ServiceReply();
    });
    m_lastNetworkFailure = result.networkFailure();
    return monClient.get();
}

void DaoClient::getClientResponse()
{
    const QJsonObject o = m_reply.object();
    if (o.isEmpty() || !monClient)
        return;

    RecordReaders::lireClient(*monClient, o);
}
