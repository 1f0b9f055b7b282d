#pragma once

#include <QString>

/**
 * The platform tag of the engine's weekly log database and of the objects it
 * stores remotely: name + "_windows" with suffix set, "windows_" + name
 * without. The tag stays "windows" on every system, so that a store and its
 * log names keep the one layout the service knows.
 */
QString AddPlatformSuffix(const QString &name, bool suffix);
