#pragma once

#include <QString>

// Program launching and the shutdown command. Every program is started with
// an argument list, found on PATH when it is called; only RunShellCommand's
// interpreter form hands a line to /bin/sh, the caller's own command line.

/** RunShellCommand's results. */
enum ShellResult {
    SHELL_FAILED = 0,          ///< nothing could be started
    SHELL_NOT_FOUND = 2,       ///< no such file
    SHELL_NO_ASSOCIATION = 31, ///< a document, and no xdg-open to open it
    SHELL_STARTED = 42,
};

/**
 * With viaCmd the command becomes " /c " + command and the original runs as
 * "/bin/sh -c <command>"; else it becomes the command in double quotes and
 * the original is one path: an executable starts, another file opens with
 * xdg-open. Never waits. A ShellResult.
 */
int RunShellCommand(QString &command, bool viaCmd);
/** "shutdown -h +10": the machine stops in ten minutes. */
void ScheduleShutdown();
/**
 * Starts the program (path unchanged) with the parameters split as a command
 * line; elevated runs it with root rights (pkexec unless root already).
 */
void RunProgram(QString &program, const QString &parameters, bool elevated);
/** The system manager's control program, "systemctl" on PATH; empty when absent. */
QString GetScExePath();
/**
 * "start X", "stop X", "config X start= auto" and "delete X" as systemctl's
 * start, stop, enable and "disable --now" of X.service; never awaited.
 */
void RunScCommand(const QString &parameters, bool elevated);
/** Starts the path (unchanged) and waits for its end without a limit. */
void RunAndWait(QString &path);
/** Starts the file with the parameters and waits for its end; false when it did not start. */
bool RunAndWaitWithArguments(const QString &file, const QString &parameters);
/** Not available here: false, nothing is made or run. */
bool RunAsTemporaryUser(const QString &user, const QString &password, const QString &program);
/**
 * "date -s '<date1>-<date2>-<date3> <hours>:<minutes>:<seconds>'" when each
 * part is 1 to 4 ASCII digits, else nothing runs; back within about a second
 * after the start.
 */
void SetDateTime(const QString &date1, const QString &date2, const QString &date3,
                 const QString &hours, const QString &minutes, const QString &seconds);
