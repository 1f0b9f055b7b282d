#pragma once

#include <QLoggingCategory>

/** Log category of the engine's remote-store back-ends. */
Q_DECLARE_LOGGING_CATEGORY(lcEngineCloud)
