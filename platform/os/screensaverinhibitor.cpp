/*
 * Holds at most one screen-saver inhibition, asked of the session bus's ScreenSaver service over a
 * private named connection. inhibit() opens that connection, calls Inhibit and keeps the returned
 * cookie, and uninhibit() hands the cookie back with UnInhibit and drops the connection. One mutex
 * guards the cookie flag and value across threads.
 */
#include "screensaverinhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QMutexLocker>

namespace {

const int CallTimeoutMs = 2000;
const QString ConnectionName = QStringLiteral("parvox-screensaver");

QMutex inhibitMutex;
bool cookieHeld = false;
uint heldCookie = 0;

QDBusMessage screenSaverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

} // namespace

bool ScreenSaverInhibitor::inhibit(const QString &application, const QString &reason)
{
    QMutexLocker lock(&inhibitMutex);
    if (cookieHeld)
        return true;
    // The session bus is read at each call and, unlike QDBusConnection::sessionBus(),
    // nothing is started when there is none.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::connectToBus(address, ConnectionName);
    // Each failure disconnects the named connection so the next inhibit() starts from a fresh one.
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(ConnectionName);
        return false;
    }
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << application << reason;
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        QDBusConnection::disconnectFromBus(ConnectionName);
        return false;
    }
    // The first reply argument is the cookie that UnInhibit needs later.
    heldCookie = reply.arguments().constFirst().toUInt();
    cookieHeld = true;
    return true;
}

bool ScreenSaverInhibitor::uninhibit()
{
    QMutexLocker lock(&inhibitMutex);
    if (!cookieHeld)
        return false;
    // Finds the connection that inhibit() opened, by its name.
    QDBusConnection bus(ConnectionName);
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << heldCookie;
    // The reply is not checked: the cookie is dropped and the connection closed even when this
    // call fails.
    bus.call(call, QDBus::Block, CallTimeoutMs);
    cookieHeld = false;
    QDBusConnection::disconnectFromBus(ConnectionName);
    return true;
}
