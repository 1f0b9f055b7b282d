/*
 * Opens a new X connection on each call, asks the screen-saver extension for the root window's
 * idle time, and closes the connection again.
 */
#include "idletime.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>

quint64 IdleTime::idleMilliseconds()
{
    const char *name = std::getenv("DISPLAY");
    // An unset or empty DISPLAY answers 0 without trying to connect.
    if (!name || !*name)
        return 0;
    Display *display = XOpenDisplay(name);
    if (!display)
        return 0;
    quint64 idle = 0;
    int event = 0;
    int error = 0;
    // Without the extension the idle time stays 0.
    if (XScreenSaverQueryExtension(display, &event, &error)) {
        XScreenSaverInfo *info = XScreenSaverAllocInfo();
        if (info && XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
            idle = info->idle;
        XFree(info);
    }
    XCloseDisplay(display);
    return idle;
}
