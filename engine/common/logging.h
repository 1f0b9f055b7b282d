#pragma once

#include <QLoggingCategory>

/** Log category of the engine's common helpers. */
Q_DECLARE_LOGGING_CATEGORY(lcEngineCommon)
