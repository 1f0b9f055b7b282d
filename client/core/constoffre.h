#pragma once

#include <QString>

// Label of the free offer, compared with the user's offer.
inline const QString OFFRE_LIBRE_ACCES = QStringLiteral("Libre accès");
