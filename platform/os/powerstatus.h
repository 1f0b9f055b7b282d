#pragma once

#include <QtGlobal>

/**
 * Mains and battery state from the sys root's class/power_supply, in the
 * numbers of a power-status report: AC line 0 offline, 1 online, 255 unknown;
 * battery flag 1 high, 0 middle, 2 low, 4 critical, +8 charging, 128 none,
 * 255 unknown;
 * percentage 255 when unknown.
 */
class PowerStatus
{
public:
    int acLine = 255;
    int batteryFlag = 128;
    int percent = 255;

    static PowerStatus read();
};
