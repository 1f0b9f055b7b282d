#pragma once

#include "mainwindow.h"

/**
 * The window of a guest: the main window reduced to receiving the files of
 * one sending. So far its guest header; the download-code field and the
 * reception page come with the main-window work.
 */
class MainWindowGuest : public MainWindow
{
    Q_OBJECT

public:
    MainWindowGuest(QWidget *parent, MyUser *user, DaoUser *daoUser,
                    QNetworkAccessManager *manager);
    ~MainWindowGuest() override;
};
