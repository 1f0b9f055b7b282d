#pragma once

#include <QString>

// Control of the engine's background service (SERVICE_NAME) through the
// system manager, each command with root rights and not awaited.

/** Starts the service, then at once sets it to start at boot. */
void EnableService();
/** Stops the service and no longer starts it at boot. */
void RemoveService();
/** SERVICE_NAME + " " + the translation of "not installed". */
QString ServiceNotInstalledText();
