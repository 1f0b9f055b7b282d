/*
 * Builds the machine identity from a host name, tagged for the backup service.
 */
#include "machineid.h"

#include <QSysInfo>

QString MachineIdFor(const QString &hostName)
{
    // Copies the host name before removing colons, so "srv:01" gives "LIN:srv01" and the argument
    // is left unchanged.
    return QStringLiteral("LIN:") + QString(hostName).remove(QLatin1Char(':'));
}

QString MachineId()
{
    return MachineIdFor(QSysInfo::machineHostName());
}
