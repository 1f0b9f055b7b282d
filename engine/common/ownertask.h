#pragma once

#include <QString>

/**
 * The task that owns a back-end or a log tool, as far as those lower
 * libraries use it: its stop flag, its stop-time check, its run reference and
 * its debug rows. The tasks of engine/tasks implement it (TaskBase); a
 * back-end or tool only borrows the pointer.
 */
class OwnerTask
{
public:
    virtual ~OwnerTask() = default;

    /** Sets or clears the run's stop flag. Any thread. */
    virtual void SetStopFlag(bool flag) = 0;
    /** Stops the run when its stop time has come; current names the step for the row. */
    virtual void CheckStopTime(const QString &current) = 0;
    /** The run reference: the id of the run's start row, -1 before it exists. */
    virtual int RunReference() const = 0;
    /**
     * The back-end's server is gone: a reconnection with the configured tries
     * and pauses has failed. The run stops its work and ends as not connected;
     * a stop already under way keeps its own ending. The back-end's thread.
     */
    virtual void ConnectionLost() = 0;
    /**
     * The back-end has just connected and is about to wait out its pause
     * after connecting: the task may do local work meanwhile, on the
     * back-end's thread. Whatever it does here must not use the link. The
     * pause lasts until this returns, and at least as long as before.
     */
    virtual void WhileLinkSettles() { }
    /** One "debug" row of the run. */
    virtual void LogDebug(const QString &action, const QString &description, const QString &state)
        = 0;
};
