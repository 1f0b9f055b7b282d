/*
 * Runs the guest access dialog. The constructor fills the texts with the product and application
 * names and fixes the window to its laid-out size. adresseValide checks the form of the typed
 * address, and on_access_button_clicked sends the address to the user DAO, then either accepts the
 * dialog or shows why it was refused. Any edit of the field empties the error text, and run()
 * reports whether the dialog ended accepted.
 */
#include "connexioninvitedialog.h"
#include "ui_connexioninvitedialog.h"

#include "signinrefusal.h"

#include "client/core/constapplication.h"
#include "client/core/daouserv2.h"

#include <QRegularExpression>

ConnexionInviteDialog::ConnexionInviteDialog(DaoUserV2 *daoUser, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ConnexionInviteDialog)
    , m_daoUser(daoUser)
{
    ui->setupUi(this);

    ui->label->setText(NOM_PRODUIT);
    ui->label_5->setText(tr("Vous avez reçu des fichiers volumineux via %1").arg(NOM_PRODUIT));
    ui->label_6->setText(
        QStringLiteral("<html><head/><body><p>") + NOM_APPLICATION
        + QStringLiteral(" vous permet de télécharger des fichiers volumineux envoyer par ")
        + NOM_PRODUIT
        + QStringLiteral(" ( jusqu'à 1To ) sans utiliser votre navigateur internet ou directement "
                         "depuis votre explorateur de fichier.</p></body></html>"));
    ui->label_7->setText(tr("<html><head/><body><p>Merci de saisir l'adresse email sur laquelle "
                            "vous avez reçu un message de téléchargement %1.</p></body></html>")
                             .arg(NOM_PRODUIT));

    setWindowTitle(TITRE_APPLICATION);
    // The layout is activated first so that minimumSize() accounts for the texts just set, and the
    // fixed size then fits them.
    layout()->activate();
    setFixedSize(minimumSize());

    connect(ui->email_lineEdit, &QLineEdit::textChanged, this,
            [this] { ui->error_msg_label->setText(QString()); });
}

ConnexionInviteDialog::~ConnexionInviteDialog()
{
    delete ui;
}

bool ConnexionInviteDialog::run()
{
    return exec() == QDialog::Accepted;
}

bool ConnexionInviteDialog::adresseValide(const QString &email)
{
    // Default options: \w is ASCII letters, digits and "_" only.
    static const QRegularExpression motif(
        QStringLiteral("^[\\w\\-\\.]+@([\\w-]+\\.)+[\\w-]{2,4}$"));
    // The last label after the final dot must be two to four characters from \w or "-", so an
    // address whose ending has five letters fails the match.
    const QRegularExpressionMatch resultat = motif.match(email);
    // "$" also matches before a final line feed: the match must cover the whole text.
    return !email.isEmpty() && resultat.hasMatch() && resultat.capturedLength() == email.size();
}

void ConnexionInviteDialog::on_access_button_clicked()
{
    // While an attempt is running, a further click does nothing.
    if (m_enCours)
        return;
    const QString email = ui->email_lineEdit->text();
    const QString refus = tr("Identifiants incorrect");

    if (!adresseValide(email)) {
        ui->error_msg_label->setText(refus);
        ui->email_lineEdit->setFocus();
        return;
    }

    m_enCours = true;
    ui->access_button->setEnabled(false);
    bool accepte = false;
    if (m_daoUser) {
        // A message left by an earlier refusal must not explain this attempt.
        m_daoUser->setMessageErreur(QString());
        accepte = m_daoUser->doLoginInvite(email);
    }
    m_enCours = false;

    if (accepte) {
        accept();
        return;
    }
    // The refusal text is chosen in this order: the DAO's own message, else the network text when
    // reseauInjoignable reports it, else "Identifiants incorrect".
    QString message = m_daoUser ? m_daoUser->getMessageErreur() : QString();
    if (message.isEmpty())
        message = reseauInjoignable(m_daoUser) ? tr("Problème de connection internet") : refus;
    ui->error_msg_label->setText(message);
    // The button is enabled again only after a refusal; an acceptance has already closed the
    // dialog.
    ui->access_button->setEnabled(true);
    ui->email_lineEdit->setFocus();
}
