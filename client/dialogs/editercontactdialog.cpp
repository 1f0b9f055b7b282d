/*
 * Edits a copy of a contact. The constructor fills the shared form from the copy and records where
 * each list stands. "Valider" sends the form back through the contact DAO with the copy's id and
 * telephone, and for every list left where it started, the copy's own value is kept.
 */
#include "editercontactdialog.h"

#include "formulairecontact.h"
#include "ui_contactdialog.h"

#include "client/core/daouser.h"
#include "client/core/editioncontacts.h"
#include "client/core/mypays.h"

EditerContactDialog::EditerContactDialog(MyContact *contact, QWidget *parent, Qt::WindowFlags flags)
    : DialogueContact(parent, flags)
    , m_original(contact ? *contact : MyContact())
{
    m_formulaire->remplirGroupes(m_original.getListeIdGroupes());
    setWindowTitle(tr("Editer un contact"));
    Ui_ContactDialog *ui = m_formulaire->ui();
    // The form wired the base's slots by name while the base was being built.
    connect(ui->btnValider, &QPushButton::clicked, this,
            &EditerContactDialog::on_btnValider_clicked);
    ui->lineEditEMail->setText(m_original.getEmail());
    ui->lineEditNom->setText(m_original.getNom());
    ui->lineEditPrenom->setText(m_original.getPrenom());
    ui->lineEditSociete->setText(m_original.getSociete());
    ui->lineEditPortable->setText(m_original.getPortable());

    if (DaoUser *dao = m_formulaire->daoUser()) {
        const QList<MyPays *> &pays = dao->getListePays();
        // The country entry is found by position: entry i of cmbBoxPays is taken to stand for
        // country i of the DAO's list.
        for (int i = 0; i < pays.size(); ++i)
            if (pays.at(i)->getId() == m_original.getIdPays()) {
                ui->cmbBoxPays->setCurrentIndex(i);
                break;
            }
    }
    const auto positionOuAucune = [](QComboBox *liste, int position) {
        liste->setCurrentIndex(position >= 0 && position < liste->count() ? position : -1);
    };
    // Language ids count from 1 and entries from 0: id 3 selects entry 2, while id 0 or an id past
    // the list leaves no entry (-1).
    positionOuAucune(ui->cmbBoxLangue, m_original.getIdLang() - 1);
    positionOuAucune(ui->cmbBoxExterne, m_original.getExterne());
    // findText needs the exact code text; when nothing matches, the prefix list keeps its current
    // entry.
    const int code = ui->cmbBoxPrefixe->findText(m_original.getIndicatifPays());
    if (code >= 0)
        ui->cmbBoxPrefixe->setCurrentIndex(code);

    // These are recorded after every list is set, so on validation a different index means the
    // user moved that list.
    m_paysInitial = ui->cmbBoxPays->currentIndex();
    m_langueInitiale = ui->cmbBoxLangue->currentIndex();
    m_externeInitial = ui->cmbBoxExterne->currentIndex();
    m_prefixeInitial = ui->cmbBoxPrefixe->currentIndex();
}

EditerContactDialog::~EditerContactDialog() = default;

void EditerContactDialog::on_btnValider_clicked()
{
    Ui_ContactDialog *ui = m_formulaire->ui();
    const QString email = ui->lineEditEMail->text().trimmed();
    // A refused address keeps the dialog open and sends nothing.
    if (!m_formulaire->emailAccepte(email))
        return;
    MyContact contact = m_formulaire->contactSaisi(email);
    contact.setId(m_original.getId());
    contact.setTelephone(m_original.getTelephone());
    // A list the user did not touch may show what the contact holds only
    // approximately (no entry, the first country, the smallest code).
    if (ui->cmbBoxPays->currentIndex() == m_paysInitial)
        contact.setIdPays(m_original.getIdPays());
    if (ui->cmbBoxLangue->currentIndex() == m_langueInitiale)
        contact.setIdLang(m_original.getIdLang());
    if (ui->cmbBoxExterne->currentIndex() == m_externeInitial)
        contact.setExterne(m_original.getExterne());
    if (ui->cmbBoxPrefixe->currentIndex() == m_prefixeInitial)
        contact.setIndicatifPays(m_original.getIndicatifPays());
    if (EditionContacts *dao = m_formulaire->daoContact())
        dao->updateContact(&contact);
    // The dialog is accepted even when there is no contact DAO to send to.
    accept();
}
