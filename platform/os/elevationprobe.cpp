/*
 * Root check: true only when the effective user id is 0.
 */
#include "elevationprobe.h"

#include <unistd.h>

bool ElevationProbe::isRoot() const
{
    return ::geteuid() == 0;
}
