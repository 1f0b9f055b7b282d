#pragma once

#include <QLoggingCategory>

/** Log category of the application module (start-up, tray, teardown). */
Q_DECLARE_LOGGING_CATEGORY(lcApp)
