#pragma once

#include "replaceable.h"

/**
 * Whether the process has root rights (effective user id 0), asked where a
 * command must run elevated. Tests replace it (Replaceable) to take either road.
 */
class ElevationProbe
{
public:
    virtual ~ElevationProbe() = default;
    virtual bool isRoot() const;

    static ElevationProbe &current() { return Replaceable<ElevationProbe>::current(); }
    static void replace(ElevationProbe *probe) { Replaceable<ElevationProbe>::replace(probe); }
};
