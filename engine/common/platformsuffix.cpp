/*
 * Adds the fixed platform tag to a name, as a suffix or a prefix.
 */
#include "platformsuffix.h"

namespace {
const QString PLATFORM_TAG = QStringLiteral("windows");
}

QString AddPlatformSuffix(const QString &name, bool suffix)
{
    // For example "log" with suffix set gives "log_windows", and without it gives "windows_log".
    if (suffix)
        return name + QLatin1Char('_') + PLATFORM_TAG;
    return PLATFORM_TAG + QLatin1Char('_') + name;
}
