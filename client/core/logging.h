#pragma once

#include <QLoggingCategory>

/** Log category of the client's records, requests and DAOs. */
Q_DECLARE_LOGGING_CATEGORY(lcClientCore)
