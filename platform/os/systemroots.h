#pragma once

#include <QByteArray>
#include <QString>

/**
 * Where the kernel's /proc and /sys trees are read. PARVOX_PROC_ROOT and
 * PARVOX_SYS_ROOT, read at each call, replace "/proc" and "/sys" so that a
 * folder of fixture files can stand in for them.
 */
class SystemRoots
{
public:
    /** The proc root joined with a relative path ("meminfo", "stat"). */
    static QString procPath(const QString &relative);
    /** The sys root joined with a relative path ("class/power_supply"). */
    static QString sysPath(const QString &relative);
    /** The bytes of a file; empty and ok false when it cannot be read. */
    static QByteArray readFile(const QString &path, bool *ok = nullptr);
    /** The file's first line without surrounding blanks; empty when unreadable. */
    static QString readLine(const QString &path);

private:
    SystemRoots() = delete;
};
