#pragma once

#include "authentication.h"

#include <QDialog>
#include <QString>

class DaoUserV2;
class QMovie;

namespace Ui {
class Connexion;
}

/**
 * The subscriber sign-in: e-mail address and password sent as typed to the
 * user DAO; accepted once the signed-in user has a non-zero id. A refusal
 * shows in the red msgError: the service's message, else "Problème de
 * connection internet" after a network failure, else "Identifiants
 * incorrect". Closing the window only hides it, so run() returns false.
 */
class Connexion : public QDialog, public Authentication
{
    Q_OBJECT
    Q_INTERFACES(Authentication)

public slots:
    void on_txtLinkMdpOublie_linkActivated(QString link);
    void on_btnCnx_clicked();
    void parcourirReponse();
    void hideWinCnx();
    void on_txtEmail_textChanged(QString arg1);
    void on_txtPassword_textChanged(QString arg1);

public:
    /** daoUser: the application's user DAO, borrowed; null makes every attempt fail. */
    explicit Connexion(DaoUserV2 *daoUser, QWidget *parent = nullptr);
    ~Connexion() override;

    bool run() override;

    void afficherChargement();
    void masquerSaisie();
    void afficherSaisie();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void masquerChargement();

    Ui::Connexion *ui;
    /** Turns in lblChargement while a request runs; owned. */
    QMovie *chargement;
    QString email;
    QString password;
    /** Borrowed from the application module. */
    DaoUserV2 *m_daoUser;
    bool m_enCours = false;
};
