#pragma once

#include <QDialog>

class DaoUser;

namespace Ui {
class auth2dialog;
}

/**
 * The second factor of a two-step sign-in: shows where the code went (the
 * SMS number or the e-mail address, partly masked), takes the code and the
 * "trust this computer" option and checks them through the user DAO.
 * Accepted when the check's reply gave a session token; rejected on
 * "Annuler" or at the third wrong code. Nothing in the client opens it yet.
 */
class auth2dialog : public QDialog
{
    Q_OBJECT

public slots:
    void on_pbOui_clicked();
    void on_pbNon_clicked();

public:
    /** daoUser: the application's user DAO, borrowed; it holds the target and the handle. */
    explicit auth2dialog(DaoUser *daoUser, QWidget *parent = nullptr);
    ~auth2dialog() override;

    /** "xx xx xx xx " and the last two characters of the number. */
    static QString numeroMasque(const QString &sms);
    /** The first two characters before the first "@", "****@", then what lies up to the second. */
    static QString adresseMasquee(const QString &email);

private:
    int nbEssais = 0;
    Ui::auth2dialog *ui;
    /** Borrowed from the application module. */
    DaoUser *m_daoUser;
    bool m_enCours = false;
};
