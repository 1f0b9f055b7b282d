/*
 * The constructor shows the masked SMS number, or, when there is none, the e-mail wording with the
 * masked address. The confirm slot then sends the code through the user DAO and counts wrong
 * tries.
 */
#include "auth2dialog.h"
#include "ui_auth2dialog.h"

#include "client/core/daouser.h"

auth2dialog::auth2dialog(DaoUser *daoUser, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::auth2dialog)
    , m_daoUser(daoUser)
{
    ui->setupUi(this);

    // With no DAO the number is empty, so the e-mail layout is shown.
    const QString sms = m_daoUser ? m_daoUser->getEnvoiSms().trimmed() : QString();
    if (!sms.isEmpty()) {
        ui->lblPhone->setText(numeroMasque(sms));
    } else {
        ui->lblActivation->setText(
            QStringLiteral("Un code d'activation vous a été envoyé par mail"));
        ui->lblCompte->hide();
        ui->lblStructure->setText(
            QStringLiteral("Parvox Santé dont la structure est à l'adresse : "));
        // Both labels move up 15 pixels to close the gap left by the hidden account label.
        ui->lblStructure->move(ui->lblStructure->x(), ui->lblStructure->y() - 15);
        ui->lblPhone->move(ui->lblPhone->x(), ui->lblPhone->y() - 15);
        const QString email = m_daoUser ? m_daoUser->getEnvoiEmail().trimmed() : QString();
        if (!email.isEmpty())
            ui->lblPhone->setText(adresseMasquee(email));
    }

    ui->lblError->hide();
    nbEssais = 0;
}

auth2dialog::~auth2dialog()
{
    delete ui;
}

QString auth2dialog::numeroMasque(const QString &sms)
{
    // Example: "0612345678" gives "xx xx xx xx 78"; a number shorter than two characters is shown
    // whole after the mask.
    return QStringLiteral("xx xx xx xx ") + sms.right(2);
}

QString auth2dialog::adresseMasquee(const QString &email)
{
    return email.section(QLatin1Char('@'), 0, 0).left(2) + QStringLiteral("****@")
        + email.section(QLatin1Char('@'), 1, 1);
}

void auth2dialog::on_pbOui_clicked()
{
    // Ignores clicks that arrive while a check is still running.
    if (m_enCours)
        return;
    const QString code = ui->editCode->text().trimmed();
    if (code.isEmpty()) {
        ui->lblError->setText(tr("le code ne peut etre vide! "));
        ui->lblError->show();
        return;
    }
    ui->lblError->hide();

    // Both buttons stay disabled until the DAO call returns, so the code cannot be sent twice or
    // the dialog cancelled mid-check.
    m_enCours = true;
    ui->pbOui->setEnabled(false);
    ui->pbNon->setEnabled(false);
    bool accepte = false;
    if (m_daoUser) {
        m_daoUser->verificationOTP(code, m_daoUser->getTokenOtp(),
                                   ui->cbRember->isChecked() ? 1 : 0);
        // Only -1 from getTrustedOtp counts as a refused code; any other value accepts the dialog.
        accepte = m_daoUser->getTrustedOtp() != -1;
    }
    ui->pbOui->setEnabled(true);
    ui->pbNon->setEnabled(true);
    m_enCours = false;

    if (accepte) {
        accept();
        return;
    }
    ++nbEssais;
    // The counter starts at 0, so the third wrong code (count 3) rejects the dialog, while the
    // first two show the count in the error.
    if (nbEssais > 2) {
        reject();
        return;
    }
    ui->lblError->setText(tr("le code n'est pas correct! ")
                          + QStringLiteral("(%1 fois)").arg(nbEssais));
    ui->lblError->show();
}

void auth2dialog::on_pbNon_clicked()
{
    reject();
}
