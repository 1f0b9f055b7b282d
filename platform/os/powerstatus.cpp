/*
 * Scans each power_supply folder in name order. Mains supplies decide the AC line, and the first
 * Battery folder by name gives the percentage, the level flag and the charging bit.
 */
#include "powerstatus.h"

#include "systemroots.h"

#include <QDir>

PowerStatus PowerStatus::read()
{
    PowerStatus status;
    const QDir supplies(SystemRoots::sysPath(QStringLiteral("class/power_supply")));
    bool mainsSeen = false;
    bool mainsOnline = false;
    QString battery;
    for (const QString &name : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = supplies.filePath(name) + QLatin1Char('/');
        const QString type = SystemRoots::readLine(folder + QStringLiteral("type"));
        if (type == QLatin1String("Mains")) {
            bool ok = false;
            const int online = SystemRoots::readLine(folder + QStringLiteral("online")).toInt(&ok);
            if (!ok)
                continue; // an incomplete supply folder says nothing
            mainsSeen = true;
            // Any online mains supply makes the line online, e.g. two adapters reading 0 and 1
            // give 1.
            mainsOnline = mainsOnline || online == 1;
        } else if (type == QLatin1String("Battery") && battery.isEmpty()) {
            battery = folder;
        }
    }
    // With no readable mains supply the AC line keeps 255.
    if (mainsSeen)
        status.acLine = mainsOnline ? 1 : 0;
    if (battery.isEmpty())
        return status;

    bool ok = false;
    const int capacity = SystemRoots::readLine(battery + QStringLiteral("capacity")).toInt(&ok);
    if (ok && capacity >= 0 && capacity <= 100) {
        status.percent = capacity;
        // For example 80 gives 1, 50 gives 0, 10 gives 2 and 3 gives 4; 66 and 33 both count as
        // middle.
        status.batteryFlag = capacity > 66 ? 1 : capacity >= 33 ? 0 : capacity >= 5 ? 2 : 4;
    } else {
        // An unreadable capacity, or one outside 0..100, leaves percent at 255 and skips the
        // charging check.
        status.batteryFlag = 255; // unknown, as a power-status report gives it
        return status;
    }
    if (SystemRoots::readLine(battery + QStringLiteral("status")) == QLatin1String("Charging"))
        status.batteryFlag |= 8;
    return status;
}
