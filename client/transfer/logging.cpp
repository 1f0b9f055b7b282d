/*
 * Defines lcTransfer, the log category of the transfer code.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcTransfer, "parvox.client.transfer")
