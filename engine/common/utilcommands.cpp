// Installation helpers for Linux: commands with root rights, the desktop
// entries and the service's init script.

#include "util.h"

#include "logging.h"
#include "systemglobal.h"
#include "systemqueries.h"

#include "platform/os/autostartentry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QString Util::m_executablePath;
// Folder that InstallDesktopEntries moves the menu entry into; the default lies under /usr, so
// that move goes through RunAsRoot rather than a plain execute.
QString Util::m_menuEntryDir = QStringLiteral("/usr/share/applications");

namespace {

QString executable()
{
    return Util::m_executablePath.isEmpty() ? QCoreApplication::applicationFilePath()
                                            : Util::m_executablePath;
}

// Folder holding the executable, for example /opt/app/bin/app gives /opt/app/bin; the scripts
// folder, the icon in the desktop entries and the rootExec file are all resolved from it.
QString applicationFolder()
{
    return QFileInfo(executable()).absolutePath();
}

QString scriptsFolder()
{
    return Util::JoinPath(applicationFolder(), QStringLiteral("scripts"));
}

// Runs the program with an empty standard input and waits without limit:
// its exit code, -2 when it cannot start, -1 when it crashes.
int execute(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Forwarding sends the child's output and errors straight to this process's own streams
    // instead of buffering them, so nothing has to be read here for the child to make progress.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    // A timeout of -1 waits without limit; a program that cannot be found or run is reported as
    // -2.
    if (!process.waitForStarted(-1))
        return -2;
    // Closing the write channel gives the child end-of-file on its standard input at once, so a
    // command that would wait for typed input ends instead of holding the unbounded wait below.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // After a crash the exit code means nothing and is replaced by -1; callers compare with 0, so
    // -1 and -2 both count as failure.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool prepareScriptsFolder()
{
    const QString folder = scriptsFolder();
    // mkdir -p runs as root only when the folder is missing; an existing folder skips it, and a
    // failed mkdir returns before access is granted.
    if (!QFileInfo(folder).isDir()
        && !Util::RunAsRoot(QStringLiteral("mkdir"), {QStringLiteral("-p"), folder}))
        return false;
    return Util::GrantEveryoneAccess(folder);
}

// Characters that the init script's single-quoted, later unquoted SRV_APP
// value cannot carry without starting something else.
bool isScriptSafe(const QString &path)
{
    for (const QChar c : path) {
        // Control characters, newline included, would break the assignment line; a space would
        // split the unquoted $SRV_APP into extra words at start; the quotes, dollar, backquote and
        // backslash would end or alter the quoting.
        if (c.unicode() < 0x20 || QStringLiteral(" '\"$`\\").contains(c))
            return false;
    }
    return true;
}

// SRV_APP holds "env", the WithLibraryPath() text and the service path, and start() expands it
// unquoted so the shell splits it into words; stop() kills and removes only when a /var/tmp file
// matching SERVICE_NAME followed by any suffix exists.
QString initScript(const QString &service)
{
    return QStringLiteral("#!/bin/sh\n"
                          "\n"
                          "### BEGIN INIT INFO\n"
                          "# Provides: Korbu service\n"
                          "# Required-Start:\n"
                          "# Required-Stop:\n"
                          "# Default-Start: 2 3 5\n"
                          "# Default-Stop:\n"
                          "# Short-Description: Korbu service\n"
                          "### END INIT INFO\n"
                          "\n")
        + QStringLiteral("SRV_APP='env ") + WithLibraryPath() + QLatin1Char(' ') + service
        + QStringLiteral("'\n") + QStringLiteral("TMP_FILE=/var/tmp/") + SERVICE_NAME
        + QStringLiteral(".*\n"
                         "\n"
                         "start() {\n"
                         "echo \"Starting Korbu service\"\n"
                         "$SRV_APP > /dev/null 2>&1\n"
                         "}\n"
                         "\n"
                         "stop() {\n"
                         "if [ -e $TMP_FILE ]; then\n"
                         "echo \"Stopping Korbu service.\"\n")
        + QStringLiteral("killall ") + SERVICE_NAME
        + QStringLiteral("\n"
                         "rm -f $TMP_FILE\n"
                         "exit\n"
                         "fi\n"
                         "echo \"Korbu service is not running.\"\n"
                         "exit\n"
                         "}\n"
                         "\n"
                         "usage() {\n"
                         "echo \"Usage: $0 { start | stop }\"\n"
                         "}\n"
                         "\n"
                         "case \"$1\" in\n"
                         "'start')\n"
                         "start\n"
                         ";;\n"
                         "'stop')\n"
                         "stop\n"
                         ";;\n"
                         "*)\n"
                         "usage\n"
                         ";;\n"
                         "esac\n"
                         "\n"
                         "exit 0\n");
}

} // namespace

bool Util::RunAsRoot(const QString &program, const QStringList &arguments)
{
    // An elevated process runs the command directly; a null SYSTEM_QUERIES counts as not elevated
    // and takes the sudo path.
    if (SYSTEM_QUERIES && SYSTEM_QUERIES->IsElevated())
        return execute(program, arguments) == 0;
    // -n: sudo fails rather than ask for a password.
    const QString sudo = QStandardPaths::findExecutable(QStringLiteral("sudo"));
    if (sudo.isEmpty()) {
        qCWarning(lcEngineCommon) << "no sudo to run" << program;
        return false;
    }
    // "--" ends sudo's own options, so a program name starting with "-" is not read as one; with
    // -n a password request makes sudo exit non-zero, which like a failed start (-2) returns
    // false.
    return execute(sudo,
                   QStringList{QStringLiteral("-n"), QStringLiteral("--"), program} + arguments)
        == 0;
}

// Three results: -1 when no rootExec file sits beside the executable, 1 when it exists and user id
// 0 owns it, 0 when another user owns it.
int Util::RootExecState()
{
    const QFileInfo info(JoinPath(applicationFolder(), QStringLiteral("rootExec")));
    if (!info.exists())
        return -1;
    return info.ownerId() == 0 ? 1 : 0;
}

// Always declines: it writes a trace line, shows the "not available" message and returns false, so
// no set-user-id file is ever made.
bool Util::MakeRootExecSetuid()
{
    WriteTrace(QStringLiteral("rootExec set-up refused: a set-user-id root runner is not made"));
    ShowMessage(tr("not available"), QString(), QString());
    return false;
}

// With startup true the name gains "StartUp" and the Exec line gains " -auto"; the executable goes
// through AutostartEntry::quotedExecArgument, while the WithLibraryPath() text is inserted as it
// stands.
QString Util::m_desktopEntryText(bool startup)
{
    const QString name = APP_PROGRAM_NAME + (startup ? QStringLiteral("StartUp") : QString());
    QString exec = QStringLiteral("Exec=env ") + WithLibraryPath() + QLatin1Char(' ')
        + AutostartEntry::quotedExecArgument(executable());
    if (startup)
        exec += QStringLiteral(" -auto");
    const QStringList lines = {
        QStringLiteral("#!/usr/bin/env xdg-open"),
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Comment=") + name + QStringLiteral(" application"),
        exec,
        QStringLiteral("Icon=") + applicationFolder() + QStringLiteral("/logo.png"),
        QStringLiteral("Name=") + name + QStringLiteral(" pour Linux"),
        QStringLiteral("StartupNotify=false"),
        QStringLiteral("Terminal=false"),
        QStringLiteral("Type=Application"),
        QStringLiteral("X-GNOME-Autostart-enabled=true"),
        QStringLiteral("X-KDE-SubstituteUID=false"),
    };
    // Joined with single newlines, so no newline follows the last key.
    return lines.join(QLatin1Char('\n'));
}

bool Util::CreateDesktopEntry(bool startup)
{
    // The entry is written into the scripts folder, which may first be created with root rights.
    if (!prepareScriptsFolder())
        return false;
    const QString name = APP_PROGRAM_NAME + (startup ? QStringLiteral("StartUp") : QString());
    // Truncate replaces an earlier entry of the same name; the names made here, <name>.desktop and
    // <name>StartUp.desktop, are the ones InstallDesktopEntries looks for.
    return m_writeFile(JoinPath(scriptsFolder(), name + QStringLiteral(".desktop")),
                       m_desktopEntryText(startup).toUtf8(),
                       QIODevice::WriteOnly | QIODevice::Truncate);
}

bool Util::InstallDesktopEntries()
{
    const QString folder = scriptsFolder() + QLatin1Char('/');
    const QString menuEntry = folder + APP_PROGRAM_NAME + QStringLiteral(".desktop");
    // The result of this move is not checked, and a missing menu entry does not stop the autostart
    // step below.
    if (QFileInfo::exists(menuEntry))
        RunAsRoot(QStringLiteral("mv"), {QStringLiteral("-f"), menuEntry, m_menuEntryDir});

    // The generic config location is per user, usually ~/.config, so the autostart folder is
    // created and filled with a plain execute and no root rights.
    const QString autostart
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart");
    const QString startupEntry = folder + APP_PROGRAM_NAME + QStringLiteral("StartUp.desktop");
    // Without a startup entry the result is false, even when the menu entry was moved above.
    if (!QFileInfo::exists(startupEntry))
        return false;
    if (!QFileInfo::exists(autostart)
        && execute(QStringLiteral("mkdir"), {QStringLiteral("-p"), autostart}) != 0)
        return false;
    return execute(QStringLiteral("mv"), {QStringLiteral("-f"), startupEntry, autostart}) == 0;
}

bool Util::CreateInitScript()
{
    const QString service = JoinPath(applicationFolder(), SERVICE_NAME);
    // Checked before the folder is prepared, so a refused path creates nothing and asks for no
    // root rights.
    if (!isScriptSafe(service)) {
        qCWarning(lcEngineCommon) << "no init script for a service path the script cannot quote:"
                                  << service;
        return false;
    }
    if (!prepareScriptsFolder())
        return false;
    // The script is named SERVICE_NAME inside the scripts folder, encoded as UTF-8, and replaces
    // any older script.
    return m_writeFile(JoinPath(scriptsFolder(), SERVICE_NAME), initScript(service).toUtf8(),
                       QIODevice::WriteOnly | QIODevice::Truncate);
}
