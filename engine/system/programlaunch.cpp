/*
 * Starts programs, opens files and drives systemctl and date, always by an executable path plus an
 * argument list. commandFor is the shared resolver: a bare name is looked up on PATH, an
 * executable file becomes the program, and any other existing path is handed to xdg-open.
 * RunShellCommand's path form, RunProgram's plain form and both wait functions go through it.
 * Detached starts go through SystemCommand::startDetached and waited ones through
 * ProgramLauncher::current().run. RunScCommand and SetDateTime pass only inputs that match fixed
 * patterns.
 */
#include "programlaunch.h"

#include "engine/system/systemcommand.h"
#include "platform/os/programlauncher.h"
#include "platform/os/programlookup.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

const QString Shell = QStringLiteral("/bin/sh");
const int StartTimeoutMs = 30000;
const int DateTimeoutMs = 1000;

/**
 * What starts a path: the executable itself, or xdg-open for any other
 * existing file or folder. A SHELL_ value other than SHELL_STARTED when
 * nothing can.
 */
int commandFor(const QString &operation, const QString &path, SystemCommand::Command &command)
{
    QFileInfo info(path);
    // Only a slash-free name that is not a file here is searched on PATH. "gedit" becomes its PATH
    // match; "./gedit" or a missing "a/b" goes straight to SHELL_NOT_FOUND, and only the failed
    // PATH search reports unavailability.
    if (!info.exists() && !path.contains(QLatin1Char('/'))) {
        const QString found = ProgramLookup::find(path);
        if (found.isEmpty()) {
            SystemCommand::notAvailable(operation, path);
            return SHELL_NOT_FOUND;
        }
        info.setFile(found);
    }
    if (!info.exists())
        return SHELL_NOT_FOUND;
    // An executable file runs itself. A folder or a non-executable file goes to xdg-open even
    // though it exists.
    if (info.isFile() && info.isExecutable()) {
        command.program = info.absoluteFilePath();
        return SHELL_STARTED;
    }
    command.program = SystemCommand::locate(operation, QStringLiteral("xdg-open"));
    if (command.program.isEmpty())
        return SHELL_NO_ASSOCIATION;
    // prepend puts the path ahead of any arguments the caller already placed in command.
    command.arguments.prepend(info.absoluteFilePath());
    return SHELL_STARTED;
}

bool runAndWait(const QString &operation, const QString &path, const QStringList &arguments)
{
    SystemCommand::Command command{QString(), arguments};
    if (commandFor(operation, path, command) != SHELL_STARTED)
        return false;
    // With -1 as the limit the call returns only when the program ends. Any outcome except
    // NotStarted counts as success, a failing exit included.
    return ProgramLauncher::current().run(command.program, command.arguments, -1)
        != ProgramLookup::Outcome::NotStarted;
}

bool isDatePart(const QString &part)
{
    // "12" passes, but "12345", "", " 1" and "1a" fail, so the argument given to date holds only
    // digits and fixed separators.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    return digits.match(part).hasMatch();
}

} // namespace

int RunShellCommand(QString &command, bool viaCmd)
{
    // original keeps the caller's text. command is rewritten in both branches for the caller to
    // see, and is never what runs.
    const QString original = command;
    if (viaCmd) {
        command = QStringLiteral(" /c ") + command;
        // The line is the caller's own script: the interpreter is its job.
        return SystemCommand::startDetached({Shell, {QStringLiteral("-c"), original}})
            ? SHELL_STARTED
            : SHELL_FAILED;
    }
    // The quoted form is only handed back; what runs is original, resolved by commandFor.
    command = QLatin1Char('"') + command + QLatin1Char('"');
    SystemCommand::Command start;
    const int result = commandFor(QStringLiteral("RunShellCommand"), original, start);
    if (result != SHELL_STARTED)
        return result;
    return SystemCommand::startDetached(start) ? SHELL_STARTED : SHELL_FAILED;
}

void ScheduleShutdown()
{
    const QString shutdown
        = SystemCommand::locate(QStringLiteral("ScheduleShutdown"), QStringLiteral("shutdown"));
    // Without a shutdown program on PATH, nothing runs and the caller is not told.
    if (!shutdown.isEmpty())
        SystemCommand::startDetached({shutdown, {QStringLiteral("-h"), QStringLiteral("+10")}});
}

void RunProgram(QString &program, const QString &parameters, bool elevated)
{
    const QString operation = QStringLiteral("RunProgram");
    SystemCommand::Command command{QString(), QProcess::splitCommand(parameters)};
    if (elevated) {
        // Elevation starts a program, never a document.
        QFileInfo info(program);
        // A bare name that is not found here is looked up on PATH; an empty lookup result then
        // fails isFile below.
        if (!program.contains(QLatin1Char('/')) && !info.exists())
            info.setFile(ProgramLookup::find(program));
        if (program.isEmpty() || !info.isFile() || !info.isExecutable()) {
            SystemCommand::notAvailable(operation, program);
            return;
        }
        command.program = info.absoluteFilePath();
        // elevate may rewrite command; if it declines, nothing starts.
        if (SystemCommand::elevate(operation, command))
            SystemCommand::startDetached(command);
        return;
    }
    // A document opens with xdg-open, and the split parameters follow its path.
    if (commandFor(operation, program, command) == SHELL_STARTED)
        SystemCommand::startDetached(command);
}

QString GetScExePath()
{
    return ProgramLookup::find(QStringLiteral("systemctl"));
}

void RunScCommand(const QString &parameters, bool elevated)
{
    const QString operation = QStringLiteral("RunScCommand");
    // Unit names: letters, digits and ":-_.\@" as the system manager allows them.
    static const QRegularExpression pattern(
        QStringLiteral("^(start|stop|delete) ([A-Za-z0-9:_.@\\\\-]+)$|"
                       "^config ([A-Za-z0-9:_.@\\\\-]+) start= auto$"));
    // "start foo" captures "start" and "foo", while "config foo start= auto" leaves capture 1
    // empty and fills capture 3. Spaces and quotes inside a name fail the match, so each unit name
    // stays one argument.
    const QRegularExpressionMatch match = pattern.match(parameters);
    if (!match.hasMatch()) {
        // Unmatched input only reports unavailability; nothing runs.
        SystemCommand::notAvailable(operation, QStringLiteral("Linux"));
        return;
    }
    QStringList arguments;
    // "config foo start= auto" gives "enable foo.service", "delete foo" gives "disable --now
    // foo.service", and "stop foo" gives "stop foo.service".
    if (match.capturedLength(1) == 0)
        arguments
            = QStringList{QStringLiteral("enable"), match.captured(3) + QStringLiteral(".service")};
    else if (match.captured(1) == QLatin1String("delete"))
        arguments = QStringList{QStringLiteral("disable"), QStringLiteral("--now"),
                                match.captured(2) + QStringLiteral(".service")};
    else
        arguments = QStringList{match.captured(1), match.captured(2) + QStringLiteral(".service")};

    SystemCommand::Command command{SystemCommand::locate(operation, QStringLiteral("systemctl")),
                                   arguments};
    if (command.program.isEmpty())
        return;
    // When elevation is asked for and refused, the command is dropped rather than run without root
    // rights.
    if (elevated && !SystemCommand::elevate(operation, command))
        return;
    SystemCommand::startDetached(command);
}

void RunAndWait(QString &path)
{
    // The result is dropped, so the caller cannot tell when the start failed.
    runAndWait(QStringLiteral("RunAndWait"), path, QStringList());
}

bool RunAndWaitWithArguments(const QString &file, const QString &parameters)
{
    return runAndWait(QStringLiteral("RunAndWaitWithArguments"), file,
                      QProcess::splitCommand(parameters));
}

bool RunAsTemporaryUser(const QString &, const QString &, const QString &)
{
    SystemCommand::notAvailable(QStringLiteral("RunAsTemporaryUser"), QStringLiteral("Linux"));
    return false;
}

void SetDateTime(const QString &date1, const QString &date2, const QString &date3,
                 const QString &hours, const QString &minutes, const QString &seconds)
{
    // All six parts are checked before date is looked up, so one bad part means no lookup and no
    // run.
    for (const QString &part : {date1, date2, date3, hours, minutes, seconds}) {
        if (!isDatePart(part))
            return;
    }
    const QString date
        = SystemCommand::locate(QStringLiteral("SetDateTime"), QStringLiteral("date"));
    if (date.isEmpty())
        return;
    // For example, "12", "3", "4", "5", "6", "7" give "12-3-4 5:6:7".
    const QString when = date1 + QLatin1Char('-') + date2 + QLatin1Char('-') + date3
        + QLatin1Char(' ') + hours + QLatin1Char(':') + minutes + QLatin1Char(':') + seconds;
    // The outcome of date is not checked.
    ProgramLauncher::current().run(date, {QStringLiteral("-s"), when}, DateTimeoutMs, nullptr,
                                   StartTimeoutMs);
}
