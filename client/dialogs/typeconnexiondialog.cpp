/*
 * Shows the welcome dialog that sends the user to the subscriber sign-in or the guest sign-in. A
 * single heap instance is kept in s_instance, and the DAO for the sign-in dialogs in s_daoUser.
 * Each button builds a new sign-in dialog as a child and hands it to choisir, which replaces the
 * earlier one. run then hides this window while the sign-in runs. It either shows the window again
 * or closes it and emits authenticated.
 */
#include "typeconnexiondialog.h"
#include "ui_typeconnexiondialog.h"

#include <QPushButton>

#include "connexion.h"
#include "connexioninvitedialog.h"

#include "client/core/constapplication.h"

TypeConnexionDialog *TypeConnexionDialog::s_instance = nullptr;
DaoUserV2 *TypeConnexionDialog::s_daoUser = nullptr;

TypeConnexionDialog::TypeConnexionDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TypeConnexionDialog)
{
    ui->setupUi(this);

    ui->label_5->setText(tr("Bienvenue dans %1").arg(NOM_APPLICATION));
    ui->label_6->setText(
        QStringLiteral("<html><head/><body><p>") + NOM_APPLICATION
        + QStringLiteral(" vous permet d'envoyer et recevoir des fichiers volumineux <br/>( "
                         "jusqu'à 1To ) sans utiliser votre navigateur internet ou directement "
                         "depuis votre explorateur de fichier.</p></body></html>"));
    ui->label_7->setText(
        QStringLiteral("<html><head/><body><p>") + NOM_APPLICATION
        + QStringLiteral(" vous permet également, sans disposer d'abonnement de recevoir des "
                         "fichiers volumineux qui vous ont été adressés par ")
        + NOM_PRODUIT + QStringLiteral(".</p></body></html>"));
    ui->label_13->setText(
        QStringLiteral("<html><head/><body><p>Pour envoyer des fichiers avec ") + NOM_APPLICATION
        + QStringLiteral(", vous devez disposer d'un compte ") + NOM_PRODUIT
        + QStringLiteral(" ou y être invité par un abonné. Pour vous inscrire à Parvox : "
                         "<a href=\"")
        + URL_SITE.toHtmlEscaped()
        + QStringLiteral("\"><span style=\" text-decoration: none; color:#0000ff;\">")
        + HOTE_SITE.toHtmlEscaped() + QStringLiteral("</span></a></p></body></html>"));
    ui->label->setText(NOM_PRODUIT);
    // The two-line button texts must not be cut where fonts run wider; both
    // buttons keep one width.
    const int largeur = qMax(ui->registered_user_button->sizeHint().width(),
                             ui->unregistered_user_button->sizeHint().width())
        + 16;
    ui->registered_user_button->setMinimumWidth(largeur);
    ui->unregistered_user_button->setMinimumWidth(largeur);
    setWindowTitle(TITRE_APPLICATION);
    // Fixes the window at the size the form and the widened buttons gave it.
    setFixedSize(size());
}

TypeConnexionDialog::~TypeConnexionDialog()
{
    // Clears the static pointer when this instance is deleted by some path other than release, so
    // instance() then makes a fresh one.
    if (s_instance == this)
        s_instance = nullptr;
    delete ui;
    // authentification goes with the other children.
}

TypeConnexionDialog *TypeConnexionDialog::instance()
{
    // Made on the first call without a parent, so only release or an explicit delete frees it.
    if (!s_instance)
        s_instance = new TypeConnexionDialog(nullptr);
    return s_instance;
}

void TypeConnexionDialog::release()
{
    // Deleting a null pointer does nothing, so release may be called when no instance exists.
    delete s_instance;
    s_instance = nullptr;
}

void TypeConnexionDialog::setDaoUser(DaoUserV2 *dao)
{
    s_daoUser = dao;
}

DaoUserV2 *TypeConnexionDialog::daoUser()
{
    return s_daoUser;
}

void TypeConnexionDialog::on_registered_user_button_clicked()
{
    choisir(new Connexion(s_daoUser, this), 0);
}

void TypeConnexionDialog::on_unregistered_user_button_clicked()
{
    choisir(new ConnexionInviteDialog(s_daoUser, this), 1);
}

void TypeConnexionDialog::choisir(Authentication *dialog, int nouveauMode)
{
    // The new dialog exists before the earlier one goes.
    Authentication *earlier = authentification;
    authentification = dialog;
    // Passing the same dialog twice would otherwise delete it while it is still the current one.
    if (earlier != dialog)
        delete earlier;
    mode = nouveauMode;
    run();
}

void TypeConnexionDialog::run()
{
    hide();
    // When there is no sign-in dialog or its run fails, the welcome window comes back so the user
    // can choose again.
    if (!authentification || !authentification->run()) {
        show();
        return;
    }
    // Closed first: a listener that shows this dialog again (a failed
    // session check) must leave it visible.
    close();
    emit authenticated(mode);
}
