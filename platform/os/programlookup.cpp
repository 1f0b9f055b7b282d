#include "programlookup.h"

#include <QProcess>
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
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(path, arguments);
    if (!process.waitForStarted())
        return Outcome::NotStarted;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return Outcome::TimedOut;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return Outcome::Crashed;
    if (exitCode)
        *exitCode = process.exitCode();
    return Outcome::Exited;
}
