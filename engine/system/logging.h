#pragma once

#include <QLoggingCategory>

/** Log category of the engine's platform services. */
Q_DECLARE_LOGGING_CATEGORY(lcEngineSystem)
