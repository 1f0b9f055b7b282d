/*
 * Sets up the shared contact form on a dialog and provides the helpers that both contact dialogs
 * call. Every service (window, user DAO, contact DAO) is looked up through the dialog's parent on
 * each call; none is cached. The country names and the calling codes come from the same DAO list.
 * The codes are then sorted on their own, so their rows do not line up with the country rows.
 * contactSaisi reads the widgets back into a record, turning group labels back into ids by label.
 */
#include "formulairecontact.h"

#include "msgdialog.h"
#include "ui_contactdialog.h"

#include "client/core/adresseemail.h"
#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/mycontact.h"
#include "client/core/mygroupe.h"
#include "client/core/mypays.h"
#include "client/core/myuser.h"

#include <QDialog>

#include <algorithm>

FormulaireContact::FormulaireContact(QDialog *dialog)
    : m_dialog(dialog)
    , m_ui(std::make_unique<Ui_ContactDialog>())
{
    // setupUi makes the widgets children of the dialog and wires the dialog's on_ slots by name.
    m_ui->setupUi(dialog);
    for (QLineEdit *champ : {m_ui->lineEditNom, m_ui->lineEditPrenom, m_ui->lineEditEMail,
                             m_ui->lineEditPortable, m_ui->lineEditSociete}) {
        champ->setTextMargins(1, 0, 1, 0);
        champ->setContentsMargins(1, 0, 1, 0);
    }

    QStringList noms;
    QStringList indicatifs;
    if (DaoUser *dao = daoUser()) {
        for (const MyPays *pays : qAsConst(dao->getListePays())) {
            noms << pays->getLibelle();
            indicatifs << pays->getIndicatif();
        }
    }
    // A code that is not a number counts as 0; equal codes keep the list's order.
    std::stable_sort(indicatifs.begin(), indicatifs.end(),
                     [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    m_ui->cmbBoxPays->addItems(noms);
    m_ui->cmbBoxPrefixe->addItems(indicatifs);
    // contactSaisi sends the row index plus one as the language id, so français is 1 and italien
    // is 7. Reordering this list changes the ids that are sent.
    m_ui->cmbBoxLangue->addItems({QDialog::tr("français"), QDialog::tr("anglais"),
                                  QDialog::tr("neerlandais"), QDialog::tr("espagnol"),
                                  QDialog::tr("allemand"), QDialog::tr("portugais"),
                                  QDialog::tr("italien")});
    // "Non" sits at index 0 and "Oui" at index 1; contactSaisi uses that index directly as the
    // external flag.
    m_ui->cmbBoxExterne->addItems({QDialog::tr("Non"), QDialog::tr("Oui")});
}

FormulaireContact::~FormulaireContact() = default;

DaoWindow *FormulaireContact::fenetre() const
{
    // The cast gives null when there is no parent or the parent is not a DaoWindow, and the DAO
    // getters below then return null too.
    return qobject_cast<DaoWindow *>(m_dialog->parent());
}

DaoUser *FormulaireContact::daoUser() const
{
    DaoWindow *services = fenetre();
    return services ? services->getDaoUser() : nullptr;
}

EditionContacts *FormulaireContact::daoContact() const
{
    DaoWindow *services = fenetre();
    return services ? services->getDaoContact() : nullptr;
}

void FormulaireContact::remplirGroupes(const QList<int> &idChoisis)
{
    DaoUser *dao = daoUser();
    if (!dao)
        return;
    // Only labels go into the lists. The ids are recovered later by label through
    // idGroupesDesLibelles.
    for (const MyGroupe *groupe : qAsConst(*dao->getListeGroupes()))
        (idChoisis.contains(groupe->getIdGroupe()) ? m_ui->listWidgetGroupesSel
                                                   : m_ui->listWidgetGroupes)
            ->addItem(groupe->getLibelle());
}

QList<int> FormulaireContact::idGroupesDesLibelles(const QListWidget *liste, DaoUser *dao)
{
    QList<int> idGroupes;
    if (!dao)
        return idGroupes;
    const QList<MyGroupe *> &groupes = *dao->getListeGroupes();
    for (int row = 0; row < liste->count(); ++row) {
        const QString libelle = liste->item(row)->text();
        // When two groups share a label, both rows map to the first group's id.
        const auto groupe = std::find_if(groupes.cbegin(), groupes.cend(), [&](const MyGroupe *g) {
            return g->getLibelle() == libelle;
        });
        if (groupe != groupes.cend())
            idGroupes << (*groupe)->getIdGroupe();
    }
    return idGroupes;
}

void FormulaireContact::deplacerSelection(QListWidget *de, QListWidget *vers)
{
    // selectedItems returns a list taken before the loop. Deleting an item removes it from `de`
    // without disturbing the iteration.
    for (QListWidgetItem *item : de->selectedItems()) {
        vers->addItem(item->text());
        delete item;
    }
}

bool FormulaireContact::emailAccepte(const QString &email) const
{
    // An empty address is refused before the address rule is even checked.
    if (!email.isEmpty() && adresseEmailValide(email))
        return true;
    msgdialog box(QDialog::tr("Erreur sur l'email"), m_dialog);
    box.setWindowTitle(QDialog::tr("Erreur"));
    box.exec();
    m_ui->lineEditEMail->setFocus();
    return false;
}

MyContact FormulaireContact::contactSaisi(const QString &email) const
{
    MyContact contact;
    DaoWindow *services = fenetre();
    // Without a window or a user, the owner id keeps MyContact's default.
    if (services && services->getUser())
        contact.setIdUser(services->getUser()->getId());
    contact.setEmail(email);
    contact.setNom(m_ui->lineEditNom->text());
    contact.setPrenom(m_ui->lineEditPrenom->text());
    contact.setSociete(m_ui->lineEditSociete->text());
    contact.setPortable(m_ui->lineEditPortable->text());
    contact.setIndicatifPays(m_ui->cmbBoxPrefixe->currentText());

    DaoUser *dao = daoUser();
    contact.setListeIdGroupes(idGroupesDesLibelles(m_ui->listWidgetGroupesSel, dao));

    if (dao) {
        const QString nomPays = m_ui->cmbBoxPays->currentText();
        // The first country whose label matches is used. With no match, the country id is left
        // unset.
        for (const MyPays *pays : qAsConst(dao->getListePays()))
            if (pays->getLibelle() == nomPays) {
                contact.setIdPays(pays->getId());
                break;
            }
    }
    // currentIndex is -1 only when the list is empty; the language then stays unset.
    if (m_ui->cmbBoxLangue->currentIndex() >= 0)
        contact.setIdLang(m_ui->cmbBoxLangue->currentIndex() + 1);
    // With an empty list this stores -1.
    contact.setExterne(m_ui->cmbBoxExterne->currentIndex());
    return contact;
}
