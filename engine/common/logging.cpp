/*
 * Defines the lcEngineCommon category that logging.h declares.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcEngineCommon, "parvox.engine.common")
