#pragma once

#include <QLoggingCategory>

/** Log category of the client's dialogs. */
Q_DECLARE_LOGGING_CATEGORY(lcDialogs)
