#pragma once

#include <QLoggingCategory>

/** Log category of the main windows. */
Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)
