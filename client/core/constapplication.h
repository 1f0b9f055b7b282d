#pragma once

#include "serviceorigins.h"

#include <QString>

// Names, site and version of the application. Order matters: a composed
// constant always follows its parts.
inline const QString NOM_PRODUIT = QStringLiteral("Parvox");
inline const QString NOM_APPLICATION = QStringLiteral("Parvox Desktop");
inline const QString HOTE_SITE = ServiceOrigins::current().siteHost;
inline const QString URL_SITE = ServiceOrigins::current().siteUrl;
inline const QString VERSION = QStringLiteral("2.2");
inline const QString TITRE_APPLICATION = NOM_APPLICATION + QStringLiteral(" ") + VERSION;
inline const QString NOM_EDITEUR = QStringLiteral("Tessaline");
/** The maker's web site, which serves the user manual. */
inline const QString URL_EDITEUR = ServiceOrigins::current().makerUrl;
/** Path of the user manual on the maker's web site. */
inline const QString CHEMIN_MANUEL = QStringLiteral(
    "/wp-content/uploads/2015/12/Presentation_Notice_Tessaline_ParvoxDeskTop_122015.pdf");
inline const QString URL_CONTACT = URL_SITE + QStringLiteral("/contact");
inline const QString FORMAT_DATE = QStringLiteral("dd/MM/yyyy");
inline const QString FORMAT_DATE_HEURE = QStringLiteral("dd/MM/yyyy hh:mm:ss");
