/*
 * Defines the log category that the dialog code writes to through lcDialogs.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcDialogs, "parvox.client.dialogs")
