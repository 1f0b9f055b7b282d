#include "fakeendpoints.h"

#include "fakeservice.h"

#include <QJsonArray>

void installFakeServiceEndpoints(FakeService &service)
{
    installFakeAccountEndpoints(service);
}

QString fakeApiPath(const QString &endpoint)
{
    return QStringLiteral("/api_rest") + endpoint;
}

QJsonObject fakeUserForToken(const QJsonObject &state, const QByteArray &token)
{
    if (token.isEmpty())
        return QJsonObject();
    for (const QJsonValue &user : state.value(QStringLiteral("users")).toArray())
        if (user.toObject().value(QStringLiteral("token")).toString().toUtf8() == token)
            return user.toObject();
    return QJsonObject();
}

FakeReply fakeUnauthorized()
{
    return FakeReply::json(
        QJsonObject{{"error", QJsonObject{{"message", QStringLiteral("Session expirée")}}}}, 401);
}
