#pragma once

#include <QString>
#include <QStringList>

/**
 * What the platform functions share when they start a program: the program
 * looked up on PATH at call time, the elevated form of a command, and the
 * application-log row that says why an operation did nothing.
 */
class SystemCommand
{
public:
    /** An absolute program with its argument list. */
    struct Command
    {
        QString program;
        QStringList arguments;
    };

    /** The program's absolute path on PATH; empty, with a row naming it, when absent. */
    static QString locate(const QString &operation, const QString &program);
    /**
     * The command with root rights: unchanged as root, else through pkexec
     * (pkexec <program> <arguments...>). False, with a row, without pkexec.
     */
    static bool elevate(const QString &operation, Command &command);
    /** Starts the command on its own (ProgramLauncher); false when it did not start. */
    static bool startDetached(const Command &command);
    /** Runs the located program and waits; true when it exited with code 0. */
    static bool runChecked(const QString &operation, const QString &program,
                           const QStringList &arguments, int timeoutMs);
    /**
     * The row "<operation> : not available (<reason>)" in the application log
     * (the trace only, without a configuration). The reason is a program name,
     * or "Linux" for what this system has no counterpart of.
     */
    static void notAvailable(const QString &operation, const QString &reason);

private:
    SystemCommand() = delete;
};
