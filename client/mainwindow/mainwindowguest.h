#pragma once

#include "mainwindow.h"

class QLineEdit;
class QPushButton;

/**
 * The window of a guest: the main window reduced to its reception page, with
 * a download-code field and "OK" above the list. Each accepted code adds its
 * sending to the list; files download as on the subscriber's page.
 */
class MainWindowGuest : public MainWindow
{
    Q_OBJECT

public:
    MainWindowGuest(QWidget *parent, MyUser *user, DaoUser *daoUser,
                    QNetworkAccessManager *manager);
    ~MainWindowGuest() override;

public slots:
    /** Fetches nothing: the list grows only by the codes the guest submits. */
    void init_data_page_reception() override;
    /** Submits the typed code; the field is cleared whatever the service answers. */
    void on_code_button_clicked();

private:
    /** Both belong to the layout of "recep_top_widget" (their parent widget). */
    QPushButton *boutonOk = nullptr;
    QLineEdit *champCode = nullptr;
};
