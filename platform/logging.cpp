/*
 * Defines the lcPlatform logging category that the header declares.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "parvox.platform")
