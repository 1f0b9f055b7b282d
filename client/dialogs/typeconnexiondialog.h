#pragma once

#include "authentication.h"

#include <QDialog>

class DaoUserV2;

namespace Ui {
class TypeConnexionDialog;
}

/**
 * The welcome dialog of every session that starts without a stored token:
 * the subscriber or the guest access. One instance for the whole run
 * (instance / release). Each button makes a fresh sign-in dialog and runs it
 * modally; a successful sign-in closes the welcome dialog and then emits
 * authenticated with the mode (0 subscriber, 1 guest), delivered directly,
 * so the listener runs inside run() with the sign-in dialog already closed.
 */
class TypeConnexionDialog : public QDialog
{
    Q_OBJECT

signals:
    void authenticated(int __result_code);

public slots:
    void on_registered_user_button_clicked();
    void on_unregistered_user_button_clicked();
    void run();

public:
    explicit TypeConnexionDialog(QWidget *parent = nullptr);
    ~TypeConnexionDialog() override;

    /** The single instance, made hidden and without a parent on the first call. */
    static TypeConnexionDialog *instance();
    /** Deletes the single instance, when there is one. */
    static void release();

    /**
     * The user DAO the sign-in dialogs send their requests through; owned by
     * the application module, never deleted here. Set before the first
     * sign-in dialog is made; null makes every attempt fail as a network
     * problem.
     */
    static void setDaoUser(DaoUserV2 *dao);
    static DaoUserV2 *daoUser();

private:
    /**
     * Takes `dialog`, a new Qt child of this dialog, as the sign-in dialog
     * (deleting the earlier one), sets the mode and runs it.
     */
    void choisir(Authentication *dialog, int nouveauMode);

    Ui::TypeConnexionDialog *ui;
    /** The sign-in dialog chosen last; a Qt child of this dialog, which deletes it. */
    Authentication *authentification = nullptr;
    int mode = 0;

    static TypeConnexionDialog *s_instance;
    static DaoUserV2 *s_daoUser;
};
