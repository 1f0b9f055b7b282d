#pragma once

#include "authentication.h"

#include <QDialog>

class DaoUserV2;

namespace Ui {
class ConnexionInviteDialog;
}

/**
 * The guest access: the e-mail address the download notice went to, checked
 * locally, then sent as typed to the user DAO; accepted when this reply
 * granted the access. Refusals show in the red error_msg_label, emptied by
 * any edit of the field.
 */
class ConnexionInviteDialog : public QDialog, public Authentication
{
    Q_OBJECT
    Q_INTERFACES(Authentication)

public slots:
    void on_access_button_clicked();

public:
    /** daoUser: the application's user DAO, borrowed; null makes every attempt fail. */
    explicit ConnexionInviteDialog(DaoUserV2 *daoUser, QWidget *parent = nullptr);
    ~ConnexionInviteDialog() override;

    bool run() override;

    /** Whether the whole text has the form of an address the guest access takes. */
    static bool adresseValide(const QString &email);

private:
    Ui::ConnexionInviteDialog *ui;
    /** Borrowed from the application module. */
    DaoUserV2 *m_daoUser;
    bool m_enCours = false;
};
