#include "logging.h"

// Defines lcEngineSystem, the category that qCInfo calls here filter by.
Q_LOGGING_CATEGORY(lcEngineSystem, "parvox.engine.system")
