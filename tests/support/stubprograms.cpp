/*
 * Makes stub programs for tests by swapping PATH for a private folder and writing shell scripts
 * into it that leave record files behind. The constructor saves the old PATH and the destructor
 * restores it. add() writes a script that stores its arguments in a hidden ".name.args" file, may
 * copy stdin to ".name.stdin", may sleep, then creates ".name.ended" and exits. ran(), ended(),
 * waitForEnd(), arguments() and input() only read those files, so add() must come before the code
 * under test starts the program.
 */
#include "stubprograms.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

StubPrograms::StubPrograms()
    : m_oldPath(qgetenv("PATH"))
    , m_hadPath(qEnvironmentVariableIsSet("PATH"))
{
    // PATH becomes this one folder, so any program without a stub cannot be found.
    qputenv("PATH", QFile::encodeName(m_dir.path()));
}

StubPrograms::~StubPrograms()
{
    // Unset and empty are told apart, so a PATH that was never set stays unset.
    if (m_hadPath)
        qputenv("PATH", m_oldPath);
    else
        qunsetenv("PATH");
}

bool StubPrograms::isValid() const
{
    return m_dir.isValid();
}

QString StubPrograms::folder() const
{
    return m_dir.path();
}

QString StubPrograms::m_file(const QString &name, const char *suffix) const
{
    // The leading dot keeps records apart from the stubs: name "gpg" with ".args" gives
    // ".gpg.args".
    return m_dir.filePath(QStringLiteral(".") + name + QLatin1String(suffix));
}

static QByteArray shellQuoted(const QString &text)
{
    QByteArray quoted = QFile::encodeName(text);
    // Each quote closes the quoting, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

bool StubPrograms::add(const QString &name, const Script &script)
{
    // Records of earlier runs go first, so ran() and ended() only report runs of the new stub.
    QFile::remove(m_file(name, ".args"));
    QFile::remove(m_file(name, ".stdin"));
    QFile::remove(m_file(name, ".ended"));
    QByteArray text = "#!/bin/sh\n";
    // Written aside and renamed: two runs at once leave one whole argument list.
    const QByteArray args = shellQuoted(m_file(name, ".args"));
    // Each argument is written NUL-terminated to a file named with the shell's pid, then renamed
    // over the record.
    text += "printf '%s\\0' \"$@\" > " + args + ".$$ && /bin/mv -f " + args + ".$$ " + args + "\n";
    if (script.readsInput)
        text += "/bin/cat > " + shellQuoted(m_file(name, ".stdin")) + "\n";
    if (script.sleepSeconds > 0)
        text += "/bin/sleep " + QByteArray::number(script.sleepSeconds) + "\n";
    // The end marker comes after the input was read and the sleep is over.
    text += ": > " + shellQuoted(m_file(name, ".ended")) + "\n";
    text += "exit " + QByteArray::number(script.exitCode) + "\n";

    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    // Without the owner's execute bit, findExecutable() skips the stub and it cannot run.
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                               | QFileDevice::ExeOwner);
}

bool StubPrograms::resolvesInto(const QStringList &programs) const
{
    for (const QString &program : programs) {
        const QString found = QStandardPaths::findExecutable(program);
        // The folder of the found file must be the kit's own folder.
        if (found.isEmpty()
            || QFileInfo(found).absolutePath() != QFileInfo(m_dir.path()).absoluteFilePath())
            return false;
    }
    return true;
}

bool StubPrograms::resolvesNowhere(const QStringList &programs) const
{
    for (const QString &program : programs) {
        if (!QStandardPaths::findExecutable(program).isEmpty())
            return false;
    }
    return true;
}

bool StubPrograms::ran(const QString &name) const
{
    return QFileInfo::exists(m_file(name, ".args"));
}

bool StubPrograms::ended(const QString &name) const
{
    return QFileInfo::exists(m_file(name, ".ended"));
}

bool StubPrograms::waitForEnd(const QString &name, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!ended(name)) {
        if (deadline.hasExpired())
            return false;
        // Polls every 20 ms without an event loop.
        QThread::msleep(20);
    }
    return true;
}

QStringList StubPrograms::arguments(const QString &name) const
{
    QFile file(m_file(name, ".args"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList list;
    for (const QByteArray &argument : file.readAll().split('\0'))
        list << QString::fromLocal8Bit(argument);
    // Every argument ends with a NUL, so the split leaves one empty piece at the end: "a\0b\0"
    // gives a, b, "". A run without arguments leaves an empty file, and its single empty piece is
    // removed too.
    list.removeLast(); // after the last NUL
    return list;
}

QByteArray StubPrograms::input(const QString &name) const
{
    QFile file(m_file(name, ".stdin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
