#pragma once

#include <QString>

// Name of the operating system as the service knows it.
inline const QString NOM_SYSTEME = QStringLiteral("Windows");
