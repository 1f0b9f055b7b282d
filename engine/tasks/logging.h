#pragma once

#include <QLoggingCategory>

/** Log category of the engine's tasks. */
Q_DECLARE_LOGGING_CATEGORY(lcEngineTasks)
