#pragma once

#include <QString>

class QLocalSocket;
class SystemShare;

// The engine's objects built before main(), in this order: the shared-memory
// object (no key yet), then three unconnected local sockets. The sockets are
// deleted by DeleteLocalSockets; without it they live to the process's end.

extern SystemShare GlobalShare;
extern QLocalSocket *LocalSocket1;
/** Carries every wake and kill message. */
extern QLocalSocket *LocalSocket2;
extern QLocalSocket *LocalSocket3;
/** &GlobalShare once IsAlreadyRunning took the segment; null otherwise. */
extern SystemShare *InstanceLock;

/**
 * The single-run test: true when another process of this account holds the
 * segment "korbu", or when it cannot be taken. False when this process took
 * it (InstanceLock is then set). A segment left by a killed holder is
 * recovered; a live holder is never displaced.
 */
bool IsAlreadyRunning();
/** Detaches the segment taken by IsAlreadyRunning; nothing otherwise. */
void ReleaseInstanceLock();
/** Deletes the three sockets, in order, and clears their pointers. */
void DeleteLocalSockets();

/**
 * One message to the local server serverName (a name under the temporary
 * folder): drops any earlier connection, connects, writes the message in the
 * local 8-bit encoding with nothing around it, flushes and disconnects. An
 * empty message becomes "hello", in the caller's string too. Nothing is read
 * back; without a server the call returns at once.
 */
void SendLocalMessage(const QString &serverName, QLocalSocket *socket, QString &message);

// "wakeme" or "killme" through LocalSocket2 to the program ("korbu"), the
// service ("zoridozo") or the service's session server ("zoridozo_session").
void SendWakeToApp();
void SendWakeToService();
void SendWakeToSession();
void SendKillToApp();
void SendKillToService();
void SendKillToSession();
