#pragma once

#include <QString>
#include <QStringList>

/**
 * Programs of the system, looked up on PATH at each call and started with an
 * argument list (never through a shell).
 */
class ProgramLookup
{
public:
    /** How a run ended. */
    enum class Outcome { Missing, NotStarted, Exited, Crashed, TimedOut };

    /** The absolute path of the program found on PATH now; empty when absent. */
    static QString find(const QString &program);
    /**
     * Runs the program found on PATH with these arguments and no input, and
     * waits for its end (timeoutMs at most, then it is killed). exitCode gets
     * its exit code when it exited.
     */
    static Outcome run(const QString &program, const QStringList &arguments, int timeoutMs,
                       int *exitCode = nullptr);

private:
    ProgramLookup() = delete;
};
