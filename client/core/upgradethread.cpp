/*
 * Runs one installer download on its own thread by handing the link to the user DAO, which is told
 * about the thread as soon as it is built.
 */
#include "upgradethread.h"

#include "daouser.h"

#include <QUrl>

upgradethread::upgradethread(DaoUser *dao, const QString &lien, QObject *parent)
    : QThread(parent)
    , dao(dao)
    , lien(lien)
{
    if (dao)
        dao->suivreThreadTelechargement(this);
}

upgradethread::~upgradethread() = default;

void upgradethread::run()
{
    if (dao)
        dao->telechargerMiseAJour(QUrl(lien, QUrl::TolerantMode));
}
