#pragma once

#include <QtGlobal>

/** Memory and processor counters read from the proc root (SystemRoots). */
class ProcStats
{
public:
    /** meminfo's totals in kB; valid false when the file or MemTotal is missing. */
    struct Memory
    {
        quint64 totalKb = 0;
        quint64 availableKb = 0;
        bool valid = false;
    };
    /** Cumulative jiffies of the "cpu" line of stat, grouped as the load formula needs. */
    struct CpuTimes
    {
        quint64 idle = 0;   // idle + iowait
        quint64 kernel = 0; // system + irq + softirq + steal, plus idle
        quint64 user = 0;   // user + nice
        bool valid = false;
    };

    static Memory readMemory();
    /** Percentage of memory in use: (total - available) * 100 / total; 0 when invalid or 0. */
    static quint32 memoryLoad(const Memory &memory);
    static CpuTimes readCpuTimes();
    /** Busy percentage between two readings, 0 to 100, never a division by zero. */
    static int cpuPercent(const CpuTimes &before, const CpuTimes &after);

private:
    ProcStats() = delete;
};
