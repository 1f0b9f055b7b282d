/*
 * Gives the DAOs their link to the main window: lookups of its services, user DAO and user id that
 * tolerate a missing window, and signature-text connections that are checked before they are made.
 */
#include "daoservice.h"

#include "logging.h"

#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/myuser.h"
#include "client/core/recordmetatypes.h"

DaoService::DaoService(QObject *window, QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , manager(manager)
    , window(window)
{
    // Record pointers travel in the signals connected by signature text.
    registerRecordMetaTypes();
}

DaoService::~DaoService() = default;

DaoWindow *DaoService::fenetre() const
{
    // Null both when the window has been destroyed, since the QPointer clears, and when it is not
    // a DaoWindow.
    return qobject_cast<DaoWindow *>(window.data());
}

DaoUser *DaoService::daoUser() const
{
    DaoWindow *services = fenetre();
    return services ? services->getDaoUser() : nullptr;
}

int DaoService::idUtilisateur() const
{
    DaoWindow *services = fenetre();
    const MyUser *user = services ? services->getUser() : nullptr;
    return user ? user->getId() : 0;
}

QMetaObject::Connection DaoService::connecterParSignature(const char *signal, QObject *receiver,
                                                          const char *slot)
{
    // A null receiver, such as a dialog already closed, yields an invalid connection without any
    // warning.
    if (!receiver)
        return {};
    // SLOT() texts start with a one-digit code.
    const QByteArray wanted = QMetaObject::normalizedSignature(slot + 1);
    // Only the slot is looked up here; a receiver without it gets this warning and an invalid
    // connection, which tests as false.
    if (receiver->metaObject()->indexOfSlot(wanted.constData()) < 0) {
        qCWarning(lcTransfer) << receiver->metaObject()->className() << "has no slot"
                              << wanted.constData();
        return {};
    }
    return connect(this, signal, receiver, slot);
}

bool DaoService::connecterFenetre(const char *signal, const char *slot)
{
    return bool(connecterParSignature(signal, window.data(), slot));
}
