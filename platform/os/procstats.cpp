/*
 * Parses meminfo and the first cpu line of stat from the proc root into plain counters, and turns
 * those counters into percentages. CPU load needs two readCpuTimes snapshots taken some time
 * apart.
 */
#include "procstats.h"

#include "systemroots.h"

#include <QByteArrayList>

#include <cstdlib>

ProcStats::Memory ProcStats::readMemory()
{
    Memory memory;
    bool haveAvailable = false;
    quint64 freeKb = 0;
    const QByteArrayList lines
        = SystemRoots::readFile(SystemRoots::procPath(QStringLiteral("meminfo"))).split('\n');
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon);
        bool ok = false;
        // Takes the first word after the colon, e.g. "  16318056 kB" gives 16318056; lines whose
        // number does not parse are skipped.
        const quint64 value = line.mid(colon + 1).trimmed().split(' ').value(0).toULongLong(&ok);
        if (!ok)
            continue;
        if (key == "MemTotal") {
            memory.totalKb = value;
            // Only MemTotal makes the reading valid; the other keys alone do not.
            memory.valid = true;
        } else if (key == "MemAvailable") {
            memory.availableKb = value;
            haveAvailable = true;
        } else if (key == "MemFree") {
            freeKb = value;
        }
    }
    // Without a MemAvailable line, MemFree is used in its place.
    if (!haveAvailable)
        memory.availableKb = freeKb;
    return memory;
}

quint32 ProcStats::memoryLoad(const Memory &memory)
{
    // Available above total would underflow the unsigned subtraction, so that case also gives 0.
    if (!memory.valid || memory.totalKb == 0 || memory.availableKb > memory.totalKb)
        return 0;
    // e.g. total 8000 kB and available 2000 kB: 6000 * 100 / 8000 = 75.
    return quint32((memory.totalKb - memory.availableKb) * 100 / memory.totalKb);
}

ProcStats::CpuTimes ProcStats::readCpuTimes()
{
    CpuTimes times;
    const QByteArrayList lines
        = SystemRoots::readFile(SystemRoots::procPath(QStringLiteral("stat"))).split('\n');
    for (const QByteArray &line : lines) {
        const QByteArrayList fields = line.simplified().split(' ');
        // Only the overall line is used; cpu0, cpu1 and so on differ in their first word.
        if (fields.value(0) != "cpu")
            continue;
        // user nice system idle iowait irq softirq steal
        quint64 value[8] = {};
        for (int i = 0; i < 8; ++i) {
            bool ok = false;
            value[i] = fields.value(i + 1).toULongLong(&ok);
            // The first four counters must parse; the other four stay 0 when the line is shorter.
            if (!ok && i < 4)
                return times;
        }
        times.idle = value[3] + value[4];
        times.kernel = value[2] + value[5] + value[6] + value[7] + times.idle;
        times.user = value[0] + value[1];
        times.valid = true;
        break;
    }
    return times;
}

int ProcStats::cpuPercent(const CpuTimes &before, const CpuTimes &after)
{
    if (!before.valid || !after.valid)
        return 0;
    // The unsigned differences are cast to signed, so a counter that went backwards gives a
    // negative delta rather than a huge one.
    const qint64 idle = qint64(after.idle - before.idle);
    const qint64 kernel = qint64(after.kernel - before.kernel);
    const qint64 user = qint64(after.user - before.user);
    if (idle == 0 && kernel == 0 && user == 0)
        return 0; // no time passed: nothing was busy
    qint64 total = kernel + user;
    if (total == 0)
        total = user + 1;
    if (total == 0)
        return 0;
    // e.g. idle 50, kernel 80 (idle included) and user 20: total 100, busy (100 - 50) * 100 / 100
    // = 50.
    const qint64 busy = std::llabs((total - idle) * 100 / total);
    return int(qMin<qint64>(busy, 100));
}
