#pragma once

#include <QString>
#include <QUrl>

/**
 * The online account page: the profile page without a token, else the site
 * with the token as its percent-encoded "token" query item. The URL holds a
 * secret: never log it.
 */
QUrl urlCompteEnLigne(const QString &token);
