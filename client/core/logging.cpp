/*
 * Defines lcClientCore; logging rules match it by the name given here.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcClientCore, "parvox.client.core")
