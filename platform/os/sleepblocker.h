#pragma once

#include <QString>

/**
 * Keeps the system from sleeping through one `systemd-inhibit ... cat` child
 * whose standard input is a pipe this process holds: the lock ends when the
 * pipe is closed, by release() or by the end of this process, however it ends.
 * One block per process; any thread may call.
 */
class SleepBlocker
{
public:
    enum class Result { Started, AlreadyHeld, Missing, NotStarted };

    /** The inhibitor program looked up on PATH. */
    static QString programName();
    /** Starts the child unless a block is held already; NotStarted when it ends at once. */
    static Result block(const QString &who, const QString &why);
    /** Closes the pipe and reaps the child; true when a block was held. */
    static bool release();

private:
    SleepBlocker() = delete;
};
