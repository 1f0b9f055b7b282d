/*
 * Defines the lcForms log category declared in logging.h.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcForms, "parvox.client.forms")
