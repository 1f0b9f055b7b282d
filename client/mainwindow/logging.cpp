/*
 * Defines the main-window log category that logging.h declares for qCInfo and qCWarning.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcMainWindow, "parvox.client.mainwindow")
