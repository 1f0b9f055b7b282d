/*
 * Holds the single-run segment and three local sockets, and sends one-shot text messages to local
 * servers. IsAlreadyRunning binds InstanceLock to GlobalShare only when it takes the segment, and
 * ReleaseInstanceLock detaches it. After DeleteLocalSockets, every wake and kill call returns
 * without sending, because sendThroughSecond tests LocalSocket2 for null. SendLocalMessage blocks
 * its thread for up to a second per wait.
 */
#include "localmessages.h"

#include "systemshare.h"

#include "engine/common/systemglobal.h"
#include "engine/system/logging.h"
#include "platform/ipc/singlerunsegment.h"

#include <QLocalSocket>

// Built in this order before main(); none of them reads another global.
SystemShare GlobalShare;
QLocalSocket *LocalSocket1 = new QLocalSocket;
QLocalSocket *LocalSocket2 = new QLocalSocket;
QLocalSocket *LocalSocket3 = new QLocalSocket;
SystemShare *InstanceLock = nullptr;

namespace {

// Long enough for a local peer to accept and read; a missing server fails at once.
constexpr int kLocalWaitMs = 1000;

void sendThroughSecond(const QString &serverName, const char *text)
{
    if (!LocalSocket2)
        return;
    // The message is built as a mutable copy because SendLocalMessage may rewrite an empty
    // message.
    QString message = QString::fromLatin1(text);
    SendLocalMessage(serverName, LocalSocket2, message);
}

} // namespace

bool IsAlreadyRunning()
{
    QString error;
    if (TakeSingleRunSegment(GlobalShare, APP_PROGRAM_NAME, error)) {
        InstanceLock = &GlobalShare;
        return false;
    }
    // A failure with an empty error still returns true; it just logs nothing.
    if (!error.isEmpty())
        qCInfo(lcEngineSystem) << "single-run segment:" << error;
    return true;
}

void ReleaseInstanceLock()
{
    if (InstanceLock && InstanceLock->isAttached()) {
        InstanceLock->detach();
        InstanceLock = nullptr;
    }
}

void DeleteLocalSockets()
{
    for (QLocalSocket **socket : {&LocalSocket1, &LocalSocket2, &LocalSocket3}) {
        delete *socket;
        *socket = nullptr;
    }
}

void SendLocalMessage(const QString &serverName, QLocalSocket *socket, QString &message)
{
    // abort drops any earlier connection without waiting, so one socket serves each message in
    // turn.
    socket->abort();
    socket->connectToServer(serverName, QIODevice::ReadWrite);
    if (message.isEmpty())
        message = QStringLiteral("hello");
    // When the wait times out or no server exists, the message is dropped without notice; the next
    // call's abort resets the socket.
    if (!socket->waitForConnected(kLocalWaitMs))
        return;
    socket->write(message.toLocal8Bit());
    socket->flush();
    // The loop runs until the buffer is empty or a one-second wait writes nothing, so a slow
    // reader gets a second per chunk, not a second in all.
    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(kLocalWaitMs)) { }
    socket->disconnectFromServer();
    // The disconnect may finish at once; the wait runs only when it has not.
    if (socket->state() != QLocalSocket::UnconnectedState)
        socket->waitForDisconnected(kLocalWaitMs);
}

void SendWakeToApp()
{
    sendThroughSecond(APP_PROGRAM_NAME, "wakeme");
}

void SendWakeToService()
{
    sendThroughSecond(SERVICE_NAME, "wakeme");
}

void SendWakeToSession()
{
    sendThroughSecond(SESSION_SERVER_NAME, "wakeme");
}

void SendKillToApp()
{
    sendThroughSecond(APP_PROGRAM_NAME, "killme");
}

void SendKillToService()
{
    sendThroughSecond(SERVICE_NAME, "killme");
}

void SendKillToSession()
{
    sendThroughSecond(SESSION_SERVER_NAME, "killme");
}
