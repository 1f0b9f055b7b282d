#pragma once

#include <QList>
#include <QString>

/**
 * The running processes as the proc root (SystemRoots) lists them, and the
 * process's own status lines.
 */
class ProcessTable
{
public:
    struct Process
    {
        qint64 pid = 0;
        /** The executable's file name (see nameOf). */
        QString name;
    };

    /** Every numbered entry of the proc root, pids ascending. */
    static QList<Process> list();
    /**
     * The name of the process in that proc folder: the base name of its "exe"
     * link (" (deleted)" dropped), else of the first word of "cmdline", else
     * "comm"; empty when none can be read.
     */
    static QString nameOf(const QString &processFolder);
    /** Same name ignoring case, a ".exe" ending on either side left out. */
    static bool sameName(const QString &processName, const QString &wanted);
    /** The first process (lowest pid) of that name; pid 0 when none. */
    static Process findFirst(const QString &wanted);
    /** True when the proc root is the kernel's own /proc (no fixture stands in). */
    static bool isLiveRoot();
    /** SIGKILL to the pid, only under the live root; true when the signal was sent. */
    static bool killProcess(qint64 pid);

    /** A "<field>:" line of <proc>/self/status, value without blanks; empty when missing. */
    static QString selfStatusField(const QString &field);
    /** A "kB" field of <proc>/self/status in kB; 0 when missing. */
    static quint64 selfStatusKb(const QString &field);
    /** True when the effective capability set (CapEff) holds capability number `capability`. */
    static bool hasEffectiveCapability(int capability);

private:
    ProcessTable() = delete;
};
