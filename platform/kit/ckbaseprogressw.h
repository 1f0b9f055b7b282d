#pragma once

#include <QString>

/**
 * Callbacks a kit object calls while a long call runs, on the thread that made
 * the call and only between two completed library steps, so a callback may
 * call the same kit object again (an abort that deletes a partial file).
 *
 * Setting abort to true ends the running call: it fails with the error text
 * "aborted". The defaults do nothing.
 */
class CkBaseProgressW
{
public:
    virtual ~CkBaseProgressW() = default;

    /** Once per heartbeat (the object's put_HeartbeatMs). */
    virtual void AbortCheck(bool &abort) { Q_UNUSED(abort) }
    /** Whenever the whole-number percentage of the work grows. */
    virtual void PercentDone(int percent, bool &abort)
    {
        Q_UNUSED(percent)
        Q_UNUSED(abort)
    }
    /** A named piece of information about the work (for example "FileSize"). */
    virtual void ProgressInfo(const QString &name, const QString &value)
    {
        Q_UNUSED(name)
        Q_UNUSED(value)
    }
};
