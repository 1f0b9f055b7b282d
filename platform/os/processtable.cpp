/*
 * Lists processes by walking the proc root's numeric folders. Each one is named from its exe link,
 * its command line or its comm, in that order of preference. Name matching, a kill that only runs
 * under the live root, and parsing of the process's own status file build on these reads.
 */
#include "processtable.h"

#include "systemroots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <limits.h>
#include <signal.h>
#include <unistd.h>

namespace {

QString baseName(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString withoutExe(const QString &name)
{
    // Drops a four-character .exe ending in any case, e.g. "Setup.EXE" becomes "Setup".
    return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) ? name.left(name.size() - 4)
                                                                     : name;
}

} // namespace

QList<ProcessTable::Process> ProcessTable::list()
{
    QList<Process> processes;
    const QDir root(SystemRoots::procPath(QString()));
    // Non-numeric entries such as self are skipped by the number check below.
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        processes.append({pid, nameOf(root.filePath(entry))});
    }
    // entryList sorts names as text, so 10 would come before 9; sorting by number puts the lowest
    // pid first for findFirst.
    std::sort(processes.begin(), processes.end(),
              [](const Process &a, const Process &b) { return a.pid < b.pid; });
    return processes;
}

QString ProcessTable::nameOf(const QString &processFolder)
{
    char target[PATH_MAX];
    const QByteArray exe = QFile::encodeName(processFolder + QStringLiteral("/exe"));
    // One byte is held back, and readlink writes no terminator, so only the returned length marks
    // the end of the target.
    const ssize_t length = ::readlink(exe.constData(), target, sizeof target - 1);
    if (length > 0) {
        QString path = QFile::decodeName(QByteArray(target, int(length)));
        // The kernel adds " (deleted)" to the exe target once the file is removed; it is cut off
        // before the base name is taken.
        const QString deleted = QStringLiteral(" (deleted)");
        if (path.endsWith(deleted))
            path.chop(deleted.size());
        const QString name = baseName(path);
        if (!name.isEmpty())
            return name;
    }
    const QByteArray cmdline = SystemRoots::readFile(processFolder + QStringLiteral("/cmdline"));
    // cmdline holds NUL-separated arguments; with no NUL, indexOf gives -1 and left(-1) keeps the
    // whole text.
    const QByteArray first = cmdline.left(cmdline.indexOf('\0'));
    if (!first.isEmpty()) {
        const QString name = baseName(QFile::decodeName(first));
        if (!name.isEmpty())
            return name;
    }
    // Kernel threads have no exe link and an empty cmdline, so they end up named by comm.
    return SystemRoots::readLine(processFolder + QStringLiteral("/comm"));
}

bool ProcessTable::sameName(const QString &processName, const QString &wanted)
{
    // An empty process name never matches, even when wanted is empty too.
    return !processName.isEmpty()
        && withoutExe(processName).compare(withoutExe(wanted), Qt::CaseInsensitive) == 0;
}

ProcessTable::Process ProcessTable::findFirst(const QString &wanted)
{
    for (const Process &process : list()) {
        if (sameName(process.name, wanted))
            return process;
    }
    return Process();
}

bool ProcessTable::isLiveRoot()
{
    // The canonical path resolves links, so a proc root that links to /proc also counts as live.
    return QFileInfo(SystemRoots::procPath(QString())).canonicalFilePath()
        == QLatin1String("/proc");
}

bool ProcessTable::killProcess(qint64 pid)
{
    // Pids of 0 or below are refused, because kill would treat them as process groups.
    return pid > 0 && isLiveRoot() && ::kill(pid_t(pid), SIGKILL) == 0;
}

QString ProcessTable::selfStatusField(const QString &field)
{
    const QByteArray status
        = SystemRoots::readFile(SystemRoots::procPath(QStringLiteral("self/status")));
    const QByteArray prefix = field.toLatin1() + ':';
    for (const QByteArray &line : status.split('\n')) {
        // The colon in the prefix keeps "Cap" from matching "CapEff".
        if (line.startsWith(prefix))
            return QString::fromLatin1(line.mid(prefix.size()).simplified());
    }
    return QString();
}

// simplified turns the value into "12345 kB", and its first space-separated word is the number; a
// failed parse gives 0.
quint64 ProcessTable::selfStatusKb(const QString &field)
{
    // "VmRSS:	   12345 kB"
    return selfStatusField(field).section(QLatin1Char(' '), 0, 0).toULongLong();
}

bool ProcessTable::hasEffectiveCapability(int capability)
{
    bool ok = false;
    // CapEff is hexadecimal, e.g. 0000000000003000 holds capabilities 12 and 13.
    const quint64 mask = selfStatusField(QStringLiteral("CapEff")).toULongLong(&ok, 16);
    // Numbers outside 0..63 are refused before the shift, which would be undefined past 63.
    return ok && capability >= 0 && capability < 64 && (mask >> capability) & 1u;
}
