#pragma once

#include <QLoggingCategory>

/** Log category of the main window's form and its widgets. */
Q_DECLARE_LOGGING_CATEGORY(lcForms)
