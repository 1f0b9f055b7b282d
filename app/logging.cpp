/*
 * Defines the lcApp logging category, named "parvox.app".
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcApp, "parvox.app")
