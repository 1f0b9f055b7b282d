#pragma once

#include <QString>

/**
 * Screen-saver inhibition through the session bus's org.freedesktop.ScreenSaver
 * service. The inhibition belongs to this process's bus connection, so it ends
 * with the process at the latest. One cookie at a time; any thread may call.
 */
class ScreenSaverInhibitor
{
public:
    /** Asks for an inhibition unless one is held; false without a bus or service. */
    static bool inhibit(const QString &application, const QString &reason);
    /** Hands the held cookie back; false (and nothing sent) when none is held. */
    static bool uninhibit();

private:
    ScreenSaverInhibitor() = delete;
};
