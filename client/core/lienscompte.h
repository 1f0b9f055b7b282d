#pragma once

#include <QString>
#include <QUrl>

/**
 * The online account page: the profile page without a token, else the site
 * with the token as its percent-encoded "token" query item. The URL holds a
 * secret: never log it.
 */
QUrl urlCompteEnLigne(const QString &token);

/**
 * The service's received-files page for the session: the site's "/file" page
 * with "reception" = 1 and the token as encoded query items.
 */
QUrl urlInvitationsReception(const QString &token);
