/*
 * Builds the two account page URLs on URL_SITE. The token is encoded by encodeServiceParameters
 * and appended as Latin-1 query text, and the result is parsed in QUrl::TolerantMode.
 */
#include "lienscompte.h"

#include "constapplication.h"
#include "formencoding.h"

QUrl urlCompteEnLigne(const QString &token)
{
    // An empty token gets the profile page, with no query.
    if (token.isEmpty())
        return QUrl(URL_SITE + QStringLiteral("/account/profil"), QUrl::TolerantMode);
    return QUrl(
        URL_SITE + QStringLiteral("/?")
            + QString::fromLatin1(encodeServiceParameters({{QStringLiteral("token"), token}})),
        QUrl::TolerantMode);
}

QUrl urlInvitationsReception(const QString &token)
{
    const QByteArray requete = encodeServiceParameters(
        {{QStringLiteral("reception"), QStringLiteral("1")}, {QStringLiteral("token"), token}});
    return QUrl(URL_SITE + QStringLiteral("/file?") + QString::fromLatin1(requete),
                QUrl::TolerantMode);
}
