#pragma once

// Shared pieces of the DAO tests: a signed-out session wired to a fresh fake
// service, and readers of the stored token that never print it.

#include "client/core/constapi.h"
#include "client/core/constapplication.h"
#include "client/core/myclient.h"
#include "client/core/myuser.h"
#include "client/core/servicerequest.h"
#include "client/core/tokenstore.h"

#include "fakeendpoints.h"
#include "fakeservice.h"
#include "loopbacknetworkmanager.h"

#include <QSettings>
#include <QStringList>
#include <QTcpServer>

#include <memory>

namespace daotest {

inline const QString kDemoFixture = QStringLiteral(PARVOX_TEST_FIXTURES "/demo.json");
inline const QString kDemoEmail = QStringLiteral("demo@parvox.example");
inline const QString kDemoPassword = QStringLiteral("demo-parvox");
inline const QByteArray kDemoToken = "demo-session-token-1234";

/** A loopback port nobody listens on. */
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // closed again when the server goes
}

/** The fake service with the demo account, the records and a manager that reaches it. */
struct Service
{
    Service()
    {
        fake.installServiceEndpoints();
        fake.loadFixture(kDemoFixture);
        started = fake.start();
        network = std::make_unique<LoopbackNetworkManager>(URL_SERVEUR_API, fake.origin());
    }

    /** From now on every request meets a closed port. */
    void refuseConnections()
    {
        network->setTarget(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    }

    QString path(const QString &endpoint) const { return fakeApiPath(endpoint); }
    FakeRequest last(const QString &endpoint) const
    {
        return fake.requestsTo(path(endpoint)).value(fake.requestsTo(path(endpoint)).size() - 1);
    }

    FakeService fake;
    bool started = false;
    std::unique_ptr<LoopbackNetworkManager> network;
    MyUser user;
    MyClient client;
};

inline std::unique_ptr<QSettings> openSettings()
{
    auto settings = std::make_unique<QSettings>(NOM_EDITEUR, NOM_APPLICATION);
    settings->setIniCodec("UTF-8");
    return settings;
}

/** The token stored under "tk", as the next start would read it. */
inline QString storedToken()
{
    QString token;
    chargerToken(token, openSettings().get());
    return token;
}

inline bool tokenKeyPresent()
{
    return openSettings()->contains(QStringLiteral("tk"));
}

inline void forgetStoredToken()
{
    openSettings()->remove(QStringLiteral("tk"));
}

/** Ids of a list of records, joined by ",", for comparisons that print well. */
template<typename List, typename IdOf> QString ids(const List &list, IdOf idOf)
{
    QStringList out;
    for (const auto *record : list)
        out << QString::number(idOf(record));
    return out.join(QLatin1Char(','));
}

} // namespace daotest
