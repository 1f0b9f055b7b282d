#pragma once

#include <QString>

/**
 * The identity of this machine as the backup service keeps it: the system tag
 * "LIN:" and the host name without any ":" (the tag's separator).
 */
QString MachineIdFor(const QString &hostName);
/** MachineIdFor this machine's host name. */
QString MachineId();
