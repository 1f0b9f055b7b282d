#pragma once

#include <QLoggingCategory>

/** Log category of the engine's log, index, hash and file tools. */
Q_DECLARE_LOGGING_CATEGORY(lcEngineTools)
