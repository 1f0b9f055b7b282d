/*
 * Defines the engine tools' logging category that logging.h declares.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcEngineTools, "parvox.engine.tools")
