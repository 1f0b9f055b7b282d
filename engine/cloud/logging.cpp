/*
 * Defines the engine's remote-store log category, named parvox.engine.cloud.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcEngineCloud, "parvox.engine.cloud")
