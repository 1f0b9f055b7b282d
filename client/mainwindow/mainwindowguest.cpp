#include "mainwindowguest.h"

#include "client/core/myuser.h"

#include <QLabel>

MainWindowGuest::MainWindowGuest(QWidget *parent, MyUser *user, DaoUser *daoUser,
                                 QNetworkAccessManager *manager)
    : MainWindow(parent, user, daoUser, manager)
{
    libelleoffre->setText(
        QStringLiteral("%1 - <b>%2</b>")
            .arg(user ? user->getEmail().toHtmlEscaped() : QString(), tr("RÉCEPTION DE FICHIER")));
}

MainWindowGuest::~MainWindowGuest() = default;
