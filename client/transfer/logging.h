#pragma once

#include <QLoggingCategory>

/** Log category of the client's transfers. */
Q_DECLARE_LOGGING_CATEGORY(lcTransfer)
