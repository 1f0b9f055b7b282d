/*
 * Defines the engine tasks' log category "parvox.engine.tasks".
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcEngineTasks, "parvox.engine.tasks")
