/*
 * Shared helpers behind every fake endpoint, plus installFakeServiceEndpoints, which registers
 * each area's handlers on one FakeService. The user helpers find an index in state["users"] by
 * token, credentials or id, and return -1 when nothing matches. fakeUserAt and fakeSetUserAt read
 * and write the user at such an index and ignore an out-of-range one. Writers copy an array out of
 * the state, change it and store it back. The row helpers filter rows and allocate ids over any
 * state array, and the error helpers build the service's error object.
 */
#include "fakeendpoints.h"

#include "fakeservice.h"

void installFakeServiceEndpoints(FakeService &service)
{
    installFakeAccountEndpoints(service);
    installFakeSignInEndpoints(service);
    installFakeVersionEndpoints(service);
    installFakeSendingEndpoints(service);
    installFakeContactEndpoints(service);
    installFakeReceptionEndpoints(service);
    installFakeUploadEndpoints(service);
    installFakePersonalSpaceEndpoints(service);
    installFakeMailRelayEndpoints(service);
}

QString fakeDateFormat()
{
    return QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

QString fakeApiPath(const QString &endpoint)
{
    return QStringLiteral("/api_rest") + endpoint;
}

QJsonObject fakeUserForToken(const QJsonObject &state, const QByteArray &token)
{
    return fakeUserAt(state, fakeUserIndexForToken(state, token));
}

int fakeUserForQuery(const FakeRequest &request, const QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    const int id = user.value("id").toInt();
    // The test is textual, as in the contact handlers: for user 7 the query must hold exactly "7".
    return !user.isEmpty() && request.queryValue("idUser") == QString::number(id) ? id : -1;
}

int fakeUserIndexForToken(const QJsonObject &state, const QByteArray &token)
{
    // An empty header never matches, even a user whose token is empty.
    if (token.isEmpty())
        return -1;
    const QJsonArray users = state.value(QStringLiteral("users")).toArray();
    for (int i = 0; i < users.size(); ++i) {
        const QString stored = users.at(i).toObject().value(QStringLiteral("token")).toString();
        // Bytes are compared exactly, so any prefix before the token in the header makes the match
        // fail; signed-out users, whose token is empty, are skipped.
        if (!stored.isEmpty() && stored.toUtf8() == token)
            return i;
    }
    return -1;
}

int fakeUserIndexForCredentials(const QJsonObject &state, const QString &email,
                                const QString &password)
{
    const QJsonArray users = state.value(QStringLiteral("users")).toArray();
    for (int i = 0; i < users.size(); ++i) {
        const QJsonObject user = users.at(i).toObject();
        // An empty e-mail never matches, whatever the stored rows hold.
        if (!email.isEmpty() && user.value(QStringLiteral("email")).toString() == email
            && user.value(QStringLiteral("password")).toString() == password)
            return i;
    }
    return -1;
}

int fakeUserIndexForId(const QJsonObject &state, int id)
{
    const QJsonArray users = state.value(QStringLiteral("users")).toArray();
    for (int i = 0; i < users.size(); ++i)
        if (id != 0 && users.at(i).toObject().value(QStringLiteral("id")).toInt() == id)
            return i;
    return -1;
}

QJsonObject fakeUserAt(const QJsonObject &state, int index)
{
    const QJsonArray users = state.value(QStringLiteral("users")).toArray();
    return index >= 0 && index < users.size() ? users.at(index).toObject() : QJsonObject();
}

void fakeSetUserAt(QJsonObject &state, int index, const QJsonObject &user)
{
    QJsonArray users = state.value(QStringLiteral("users")).toArray();
    // An out-of-range index, such as -1 from a failed lookup, leaves the state unchanged.
    if (index < 0 || index >= users.size())
        return;
    users[index] = user;
    state[QStringLiteral("users")] = users;
}

QString fakeSessionToken(QJsonObject &state, int index)
{
    QJsonObject user = fakeUserAt(state, index);
    QString token = user.value(QStringLiteral("token")).toString();
    // An existing token is returned as is, so a second call gives the same session.
    if (token.isEmpty()) {
        // The serial is kept in the state and shared by all users. Starting without
        // "sessionSerial", user 7 gets "session-7-1", and the next new token for any user ends in
        // 2.
        const int serial = state.value(QStringLiteral("sessionSerial")).toInt() + 1;
        state[QStringLiteral("sessionSerial")] = serial;
        token = QStringLiteral("session-%1-%2")
                    .arg(user.value(QStringLiteral("id")).toInt())
                    .arg(serial);
        user[QStringLiteral("token")] = token;
        fakeSetUserAt(state, index, user);
    }
    return token;
}

QJsonArray fakeRowsWhere(const QJsonObject &state, const QString &key, const QString &field,
                         int value)
{
    QJsonArray rows;
    for (const QJsonValue &row : state.value(key).toArray())
        if (row.toObject().value(field).toInt() == value)
            rows.append(row);
    return rows;
}

int fakeNextId(const QJsonArray &rows)
{
    int next = 1;
    for (const QJsonValue &row : rows)
        next = qMax(next, row.toObject().value("id").toInt() + 1);
    return next;
}

FakeReply fakeUnauthorized()
{
    return fakeError(401, QStringLiteral("Session expirée"));
}

FakeReply fakeError(int status, const QString &message)
{
    // For example, fakeError(404, "Client inconnu") answers 404 with {"error":{"message":"Client
    // inconnu"}}.
    return FakeReply::json(QJsonObject{{"error", QJsonObject{{"message", message}}}}, status);
}
