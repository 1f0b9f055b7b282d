#include "programlookup.h"

#include "programlauncher.h"

#include <QStandardPaths>

QString ProgramLookup::find(const QString &program)
{
    // findExecutable reads PATH when it is called, so a changed PATH counts.
    return QStandardPaths::findExecutable(program);
}

ProgramLookup::Outcome ProgramLookup::run(const QString &program, const QStringList &arguments,
                                          int timeoutMs, int *exitCode)
{
    const QString path = find(program);
    if (path.isEmpty())
        return Outcome::Missing;
    return ProgramLauncher::current().run(path, arguments, timeoutMs, exitCode);
}
