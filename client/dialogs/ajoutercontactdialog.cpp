/*
 * Adds a contact: the constructor starts with no groups and presets four lists, and validation
 * checks the trimmed address, builds the contact from the form and hands it to the contact DAO
 * before closing accepted.
 */
#include "ajoutercontactdialog.h"

#include "formulairecontact.h"
#include "ui_contactdialog.h"

#include "client/core/editioncontacts.h"
#include "client/core/mycontact.h"

AjouterContactDialog::AjouterContactDialog(QWidget *parent, Qt::WindowFlags flags)
    : DialogueContact(parent, flags)
{
    m_formulaire->remplirGroupes({});
    Ui_ContactDialog *ui = m_formulaire->ui();
    // The form wired the base's slots by name while the base was being built.
    connect(ui->btnValider, &QPushButton::clicked, this,
            &AjouterContactDialog::on_btnValider_clicked);
    // Selects an entry only when the list holds that exact text; otherwise the list keeps its
    // current choice.
    const auto choisir = [](QComboBox *liste, const QString &texte) {
        const int index = liste->findText(texte);
        if (index >= 0)
            liste->setCurrentIndex(index);
    };
    choisir(ui->cmbBoxPays, QStringLiteral("France"));
    // These two texts go through tr(), so they match only when the list entries carry the same
    // translation.
    choisir(ui->cmbBoxLangue, tr("français"));
    choisir(ui->cmbBoxExterne, tr("Non"));
    choisir(ui->cmbBoxPrefixe, QStringLiteral("33"));
}

AjouterContactDialog::~AjouterContactDialog() = default;

void AjouterContactDialog::on_btnValider_clicked()
{
    // Spaces around the address are removed before it is checked and before it is stored.
    const QString email = m_formulaire->ui()->lineEditEMail->text().trimmed();
    if (!m_formulaire->emailAccepte(email))
        return;
    MyContact contact = m_formulaire->contactSaisi(email);
    // Without a contact DAO nothing is saved, yet the dialog still closes accepted.
    if (EditionContacts *dao = m_formulaire->daoContact())
        dao->addContact(&contact);
    accept();
}
