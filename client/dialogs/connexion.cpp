/*
 * The sign-in dialog fills its texts and links from the application constants. On the connect
 * button it calls the user DAO's login, then either accepts or shows the DAO's message or a
 * fallback text. run() shows it modally for the welcome dialog. Closing the window only hides it.
 */
#include "connexion.h"
#include "ui_connexion.h"

#include "signinrefusal.h"

#include "client/core/constapplication.h"
#include "client/core/daouserv2.h"
#include "client/core/myuser.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QMovie>
#include <QUrl>

namespace {

// Wraps the link in black, undecorated rich text; only the target is HTML-escaped, and every
// caller here passes a literal label.
QString lien(const QString &cible, const QString &texte)
{
    return QStringLiteral("<html><head/><body><p><a href=\"") + cible.toHtmlEscaped()
        + QStringLiteral("\"><span style=\" text-decoration:none; color:#000000;\">") + texte
        + QStringLiteral("</span></a></p></body></html>");
}

} // namespace

Connexion::Connexion(DaoUserV2 *daoUser, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Connexion)
    , chargement(nullptr)
    , m_daoUser(daoUser)
{
    ui->setupUi(this);

    ui->label_9->setText(
        lien(URL_SITE + QStringLiteral("/inscription/freemium"), QStringLiteral("Inscription")));
    ui->txtLinkMdpOublie->setText(lien(URL_SITE + QStringLiteral("/reinitialiser-mot-de-passe"),
                                       QStringLiteral("Mot de passe oublié")));
    // The help link joins the publisher's site and the manual's path.
    ui->lblaide->setText(lien(URL_EDITEUR + CHEMIN_MANUEL, QStringLiteral("Aide")));
    ui->label_3->setText(tr("Vous êtes abonné %1").arg(NOM_PRODUIT));
    ui->label_2->setText(
        QStringLiteral("<html><head/><body><p>") + NOM_APPLICATION
        + QStringLiteral(" vous permet d’envoyer et recevoir des fichiers volumineux<br/> ( "
                         "jusqu’à 1To ) sans utiliser votre navigateur internet ou directement "
                         "depuis votre explorateur de fichier.</p></body></html>"));
    ui->label_8->setText(QStringLiteral("<html><head/><body><p>Merci de saisir votre identifiant "
                                        "(adresse email) et votre mot de passe ")
                         + NOM_PRODUIT + QStringLiteral("</p></body></html>"));
    ui->label_4->setText(NOM_PRODUIT);
    ui->txtEmail->setPlaceholderText(tr("Adresse email abonné"));
    ui->txtPassword->setPlaceholderText(tr("Mot de passe %1").arg(NOM_PRODUIT));

    ui->txtEmail->setFocus();
    ui->msgError->hide();

    // Owned by the dialog and deleted in its destructor, not by the label showing it.
    chargement = new QMovie(QStringLiteral(":/images/images/ajax-loader.gif"));
    ui->lblChargement->setMovie(chargement);
    ui->lblChargement->hide();

    setWindowTitle(TITRE_APPLICATION);
    // Locks the window at the size the form gave it.
    setFixedSize(size());
}

Connexion::~Connexion()
{
    delete chargement;
    delete ui;
}

bool Connexion::run()
{
    // Modal; true only when on_btnCnx_clicked accepted the dialog.
    return exec() == QDialog::Accepted;
}

void Connexion::closeEvent(QCloseEvent *event)
{
    // The close box does not reject here. Hiding a dialog inside exec() still ends it with the
    // result exec() started from, so run() then returns false.
    event->ignore();
    hide();
}

void Connexion::on_btnCnx_clicked()
{
    // Ignores clicks that arrive while a login is still under way.
    if (m_enCours)
        return;
    m_enCours = true;
    ui->btnCnx->setEnabled(false);
    ui->msgError->hide();
    afficherChargement();

    // Kept as typed, without trimming, in the dialog's members.
    email = ui->txtEmail->text();
    password = ui->txtPassword->text();

    bool accepte = false;
    if (m_daoUser) {
        // A message left by an earlier refusal must not explain this attempt.
        m_daoUser->setMessageErreur(QString());
        m_daoUser->doLogin(email, password);
        // Success is read from the DAO's user after the call: a user with a nonzero id. A null
        // user or id 0 counts as a refusal.
        accepte = m_daoUser->getUser() && m_daoUser->getUser()->getId() != 0;
    }

    if (accepte) {
        hide();
        accept();
    } else {
        QString message = m_daoUser ? m_daoUser->getMessageErreur() : QString();
        // When the DAO left no message, reseauInjoignable chooses between the connection wording
        // and the credentials wording.
        if (message.isEmpty())
            message = reseauInjoignable(m_daoUser) ? tr("Problème de connection internet")
                                                   : tr("Identifiants incorrect");
        ui->msgError->setText(message);
        ui->msgError->show();
        // The button comes back only on failure; after success the dialog is closed.
        ui->btnCnx->setEnabled(true);
    }
    // The loader started before the login stops here after either outcome.
    masquerChargement();
    m_enCours = false;
}

// Any edit to either field hides the last error.
void Connexion::on_txtEmail_textChanged(QString arg1)
{
    Q_UNUSED(arg1)
    ui->msgError->hide();
}

void Connexion::on_txtPassword_textChanged(QString arg1)
{
    Q_UNUSED(arg1)
    ui->msgError->hide();
}

void Connexion::on_txtLinkMdpOublie_linkActivated(QString link)
{
    // Opens the clicked link with the system's default handler.
    QDesktopServices::openUrl(QUrl(link));
}

void Connexion::parcourirReponse() { }

void Connexion::hideWinCnx()
{
    hide();
}

void Connexion::afficherChargement()
{
    chargement->start();
    ui->lblChargement->show();
}

void Connexion::masquerChargement()
{
    chargement->stop();
    ui->lblChargement->hide();
}

void Connexion::masquerSaisie()
{
    ui->txtEmail->hide();
    ui->txtPassword->hide();
    ui->btnCnx->hide();
}

void Connexion::afficherSaisie()
{
    ui->txtEmail->show();
    ui->txtPassword->show();
    ui->btnCnx->show();
}
