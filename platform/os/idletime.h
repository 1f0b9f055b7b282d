#pragma once

#include <QtGlobal>

/** Time since the last keyboard or mouse input, from the X11 screen-saver extension. */
class IdleTime
{
public:
    /**
     * Milliseconds since the last input on the display named by DISPLAY; 0
     * without DISPLAY, without a server there or without the extension.
     */
    static quint64 idleMilliseconds();

private:
    IdleTime() = delete;
};
