#pragma once

#include <QtGlobal>

namespace kit {

/**
 * How long a wait for the server may look at the socket before it sleeps.
 *
 * On a loopback or LAN link a small request is answered in a few hundred
 * microseconds, and waking a thread that slept through it adds a good part of
 * that again, once per request. A wait there first looks for the answer for
 * about twice the link's usual wait, at most SPIN_LIMIT_US, then sleeps. The
 * usual wait is a running average of how long the last waits took, sleeping
 * or not, so a link whose answers come later (a remote server, a busy one)
 * stops looking and sleeps at once, and starts looking again when its
 * answers come quickly again.
 */
class WaitSpin
{
public:
    static constexpr qint64 SPIN_LIMIT_US = 400;

    /** How long the next wait may look before it sleeps; 0: sleep at once. */
    qint64 budgetUs() const;
    /** A wait for the server ended after waitedUs, the looking included. */
    void waited(qint64 waitedUs);

private:
    /** Running average of the last waits, in microseconds; -1 before the first. */
    qint64 m_usualUs = -1;
};

} // namespace kit
