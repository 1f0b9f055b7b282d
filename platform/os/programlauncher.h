#pragma once

#include "programlookup.h"
#include "replaceable.h"

#include <QString>
#include <QStringList>

/**
 * The one place where the engine's system layer starts programs: always an
 * absolute program path and an argument list, never a shell line. Tests
 * replace it (Replaceable) to see what is started and in which order.
 */
class ProgramLauncher
{
public:
    virtual ~ProgramLauncher() = default;

    /**
     * Starts the program and leaves it running on its own; its input and
     * output are the null device. True when it started.
     */
    virtual bool startDetached(const QString &program, const QStringList &arguments);
    /**
     * Runs the program with no input and waits: up to startTimeoutMs for its
     * start, then up to finishTimeoutMs (-1: no limit) for its end, after
     * which it is killed. exitCode gets its code when it exited.
     */
    virtual ProgramLookup::Outcome run(const QString &program, const QStringList &arguments,
                                       int finishTimeoutMs, int *exitCode = nullptr,
                                       int startTimeoutMs = 30000);

    static ProgramLauncher &current() { return Replaceable<ProgramLauncher>::current(); }
    static void replace(ProgramLauncher *launcher)
    {
        Replaceable<ProgramLauncher>::replace(launcher);
    }
};
