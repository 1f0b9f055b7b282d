/*
 * Finds programs on PATH, puts commands behind pkexec when the process is not root, starts them
 * detached or runs them and waits, and logs why an operation could not run. Both elevate and
 * runChecked go through locate, so a missing program always leaves a row from notAvailable. That
 * row goes to the configuration's application log, or to the trace category when there is no
 * configuration.
 */
#include "systemcommand.h"

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/system/logging.h"
#include "platform/os/elevationprobe.h"
#include "platform/os/programlauncher.h"
#include "platform/os/programlookup.h"

#include <QCoreApplication>

QString SystemCommand::locate(const QString &operation, const QString &program)
{
    const QString path = ProgramLookup::find(program);
    if (path.isEmpty())
        notAvailable(operation, program);
    return path;
}

bool SystemCommand::elevate(const QString &operation, Command &command)
{
    if (ElevationProbe::current().isRoot())
        return true;
    const QString pkexec = locate(operation, QStringLiteral("pkexec"));
    if (pkexec.isEmpty())
        return false;
    // Prepending before overwriting program is required, so the original program becomes pkexec's
    // first argument: {"/usr/bin/foo", ["-x"]} becomes {pkexec path, ["/usr/bin/foo", "-x"]}.
    command.arguments.prepend(command.program);
    command.program = pkexec;
    return true;
}

bool SystemCommand::startDetached(const Command &command)
{
    return ProgramLauncher::current().startDetached(command.program, command.arguments);
}

bool SystemCommand::runChecked(const QString &operation, const QString &program,
                               const QStringList &arguments, int timeoutMs)
{
    const QString path = locate(operation, program);
    if (path.isEmpty())
        return false;
    // Starting at -1 means an outcome other than Exited never counts as success; both tests must
    // hold.
    int exitCode = -1;
    return ProgramLauncher::current().run(path, arguments, timeoutMs, &exitCode)
        == ProgramLookup::Outcome::Exited
        && exitCode == 0;
}

void SystemCommand::notAvailable(const QString &operation, const QString &reason)
{
    const QString text = operation + QStringLiteral(" : ")
        + QCoreApplication::translate("SystemInfo", "not available") + QStringLiteral(" (") + reason
        + QStringLiteral(")");
    if (ConfigXML *config = GetConfig())
        config->LogAppEvent(QStringLiteral("platform"), text, QString());
    else
        qCInfo(lcEngineSystem).noquote() << text;
}
