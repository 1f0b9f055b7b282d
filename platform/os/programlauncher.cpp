/*
 * Starts programs through QProcess with all three standard streams on the null device. A program
 * is either left running on its own, or waited for with separate start and finish timeouts.
 */
#include "programlauncher.h"

#include <QProcess>

bool ProgramLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

ProgramLookup::Outcome ProgramLauncher::run(const QString &program, const QStringList &arguments,
                                            int finishTimeoutMs, int *exitCode, int startTimeoutMs)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A program that does not start within startTimeoutMs gives NotStarted, and exitCode is left
    // alone.
    if (!process.waitForStarted(startTimeoutMs))
        return ProgramLookup::Outcome::NotStarted;
    if (!process.waitForFinished(finishTimeoutMs)) {
        // A timed-out process is killed and then waited for, so it has ended before the QProcess
        // is destroyed.
        process.kill();
        process.waitForFinished();
        return ProgramLookup::Outcome::TimedOut;
    }
    // A crash leaves exitCode untouched; it is written only after a normal exit.
    if (process.exitStatus() != QProcess::NormalExit)
        return ProgramLookup::Outcome::Crashed;
    if (exitCode)
        *exitCode = process.exitCode();
    return ProgramLookup::Outcome::Exited;
}
