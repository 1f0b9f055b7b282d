#include "signinrefusal.h"

#include "client/core/daouser.h"

#include <QNetworkAccessManager>

bool reseauInjoignable(const DaoUser *dao)
{
    if (!dao || dao->lastRequestNetworkFailure())
        return true;
    const QNetworkAccessManager *manager = dao->getManager();
    if (!manager)
        return true;
    // Deprecated in Qt 5.15 and seldom right on Linux, which is why the
    // failure of the request itself is asked first.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return manager->networkAccessible() == QNetworkAccessManager::NotAccessible;
    QT_WARNING_POP
}
