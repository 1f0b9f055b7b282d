/*
 * Runs the contacts page of the main window: a table of contacts filtered by a groups list, plus
 * dialogs to add, edit, delete and import contacts and to manage groups. Rows are rebuilt from the
 * records held by daoUser. Each row carries an action cell whose two buttons resolve their contact
 * through the row's id column when clicked, never through a stored pointer. Fetching, selecting a
 * group and searching each clear the model and rebuild it. A confirmed deletion reaches
 * OnContactSupprime, which drops the row first and then the record. Each slot that runs a modal
 * dialog holds a wait guard and checks it afterwards, because the window may be closing by the
 * time exec() returns.
 */
#include "mainwindow.h"

#include "logging.h"

#include "client/core/adresseemail.h"
#include "client/core/daouser.h"
#include "client/core/mycontact.h"
#include "client/core/mygroupe.h"
#include "client/core/myuser.h"
#include "client/dialogs/ajoutercontactdialog.h"
#include "client/dialogs/confirmersuppressiondialog.h"
#include "client/dialogs/editercontactdialog.h"
#include "client/dialogs/gestiongroupesdialog.h"
#include "client/dialogs/importcsvdialog.h"
#include "client/forms/mainwindowform.h"
#include "client/forms/tablewidget2pbcitem.h"

#include <QCompleter>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>

#include <algorithm>

// MainWindow's contacts page: contacts, groups and the CSV import.
//
// An action cell never reads the record it was built on: a row may outlive
// its record (a logout empties the lists, a refresh may fail), so a click
// reads the id of the cell's row and looks the contact up by that id.

namespace {

// Column 0 holds the contact id as text, and every lookup parses it back. Column 6 holds only the
// action widget.
constexpr int kColonneId = 0;
constexpr int kColonneActions = 6;

// The result is a copy of the DAO's pointer list, or an empty list when there is no DAO. Callers
// can therefore iterate it even while the DAO's own list changes.
QList<MyContact *> listeContacts(DaoUser *dao)
{
    return dao ? *dao->getListeContacts() : QList<MyContact *>();
}

// This is a linear scan by id. It returns nullptr when the DAO is null or no record has that id,
// so every caller must test the result.
MyContact *contactAvecId(DaoUser *dao, int id)
{
    const QList<MyContact *> contacts = listeContacts(dao);
    const auto trouve = std::find_if(contacts.cbegin(), contacts.cend(),
                                     [id](const MyContact *c) { return c->getId() == id; });
    return trouve == contacts.cend() ? nullptr : *trouve;
}

QStandardItem *itemTexte(const QString &texte)
{
    auto *item = new QStandardItem;
    item->setData(texte, Qt::DisplayRole);
    item->setEditable(false); // edits go through "Modifier"
    return item;
}

// Columns 0 to 5 of a contact's row.
QList<QStandardItem *> itemsContact(const MyContact &c)
{
    // The number is built as "+", then the country code, then the mobile, with no separator: a
    // code of "33" and a mobile of "612345678" give "+33612345678". An empty mobile leaves the
    // cell empty even when a country code is set.
    const QString mobile = c.getPortable().isEmpty()
        ? QString()
        : QStringLiteral("+") + c.getIndicatifPays() + c.getPortable();
    return {itemTexte(QString::number(c.getId())),
            itemTexte(c.getSociete()),
            itemTexte(c.getNom()),
            itemTexte(c.getPrenom()),
            itemTexte(c.getEmail()),
            itemTexte(mobile)};
}

} // namespace

// The seventh, empty item has to exist before the call below, because an index in column 6 is only
// valid once the row has that many columns.
void MainWindow::m_construireLigneContact(int row, MyContact *contact)
{
    QList<QStandardItem *> items = itemsContact(*contact);
    items << itemTexte(QString());
    modelContacts->insertRow(row, items);
    m_installerCelluleContact(row, contact);
}

// This does nothing when the index is invalid, for example when the row is past the end. Both
// buttons connect to this window, and their slots find the contact again through
// m_idContactDuBouton.
void MainWindow::m_installerCelluleContact(int row, MyContact *contact)
{
    const QModelIndex index = modelContacts->index(row, kColonneActions);
    if (!index.isValid())
        return;
    auto *cellule
        = new TableWidget2pbcItem(contact, ui->tableViewContacts, Qt::WindowFlags(), 1295);
    ui->tableViewContacts->setIndexWidget(index, cellule);
    connect(cellule->getModifyButton(), &QPushButton::clicked, this,
            &MainWindow::OnModifierContact);
    connect(cellule->getDeleteButton(), &QPushButton::clicked, this,
            &MainWindow::OnSupprimerContact);
}

// The button's parent is taken as the action cell. The rows are scanned for the one whose index
// widget is that cell, and its column 0 is parsed. The result is 0 for a null button, for a cell
// in no row, or for text that is not a number.
int MainWindow::m_idContactDuBouton(const QObject *bouton) const
{
    const QObject *cellule = bouton ? bouton->parent() : nullptr;
    for (int row = 0; cellule && row < modelContacts->rowCount(); ++row) {
        if (ui->tableViewContacts->indexWidget(modelContacts->index(row, kColonneActions))
            != cellule)
            continue;
        bool nombre = false;
        const int id = modelContacts->index(row, kColonneId).data().toString().toInt(&nombre);
        return nombre ? id : 0;
    }
    return 0;
}

void MainWindow::m_viderContacts()
{
    // This is guarded because removeRows(0, 0) on an empty model would be a pointless call.
    if (modelContacts->rowCount() > 0)
        modelContacts->removeRows(0, modelContacts->rowCount());
}

void MainWindow::init_data_page_mes_contacts()
{
    // The loader lives until this slot returns. Each DAO fetch below may process events, so the
    // window can be closing when the fetch returns. Returning at once then skips any use of the
    // widgets.
    const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
    if (daoContact && daoUser) {
        daoContact->setListeGroupes(daoUser->getListeGroupes());
        daoContact->getListeContacts(token);
        if (m_fermetureDemandee())
            return;
        daoContact->getListeGroupeContacts(token);
        if (m_fermetureDemandee())
            return;
    }

    QTableWidget *groupes = ui->tableWidgetGroupes;
    groupes->clearContents();
    const QList<MyGroupe *> listeGroupes
        = daoUser ? *daoUser->getListeGroupes() : QList<MyGroupe *>();
    // Row 0 is the "all contacts" entry with id "0". With two groups the table gets 3 rows, and
    // group k sits in row k.
    groupes->setRowCount(listeGroupes.size() + 1);
    groupes->setItem(0, 0, new QTableWidgetItem(tr("Tous les contacts")));
    groupes->setItem(0, 1, new QTableWidgetItem(QStringLiteral("0")));
    for (int k = 1; k <= listeGroupes.size(); ++k) {
        groupes->setItem(k, 0, new QTableWidgetItem(listeGroupes.at(k - 1)->getLibelle()));
        groupes->setItem(
            k, 1, new QTableWidgetItem(QString::number(listeGroupes.at(k - 1)->getIdGroupe())));
    }
    groupes->setCurrentItem(groupes->item(0, 0));

    // Each row shown gets the cell of the contact whose id it shows.
    for (int row = 0; row < modelContacts->rowCount(); ++row) {
        bool nombre = false;
        const int id = modelContacts->index(row, kColonneId).data().toString().toInt(&nombre);
        // Rows whose id is not a number, or no longer matches any record, get no new cell.
        if (MyContact *contact = nombre ? contactAvecId(daoUser, id) : nullptr)
            m_installerCelluleContact(row, contact);
    }

    QStringList mots;
    for (const MyContact *contact : listeContacts(daoUser))
        mots << contact->getEmail() << contact->getNom();
    auto *completer = new QCompleter(mots, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // The old completer is deleted only after the field has been given the new one, so the field
    // never points at a deleted completer.
    QCompleter *ancien = ui->searchContact->completer();
    ui->searchContact->setCompleter(completer);
    delete ancien; // the field uses the new one now
}

int MainWindow::m_ligneGroupe(long idGroupe) const
{
    const QTableWidget *groupes = ui->tableWidgetGroupes;
    const QString id = QString::number(idGroupe);
    // The search starts at row 1 so the "all contacts" row, id "0", is never returned. The result
    // is -1 when no row matches.
    for (int row = 1; row < groupes->rowCount(); ++row)
        if (groupes->item(row, 1) && groupes->item(row, 1)->text() == id)
            return row;
    return -1;
}

void MainWindow::OnGroupAdded(MyGroupe *pg)
{
    // An id that is already listed is ignored, so the same group is never shown twice.
    if (!pg || m_ligneGroupe(pg->getIdGroupe()) >= 0)
        return;
    QTableWidget *groupes = ui->tableWidgetGroupes;
    const int row = groupes->rowCount();
    groupes->insertRow(row);
    groupes->setItem(row, 0, new QTableWidgetItem(pg->getLibelle()));
    groupes->setItem(row, 1, new QTableWidgetItem(QString::number(pg->getIdGroupe())));
}

void MainWindow::OnGroupRenamed(MyGroupe *pg)
{
    if (!pg)
        return;
    const int row = m_ligneGroupe(pg->getIdGroupe());
    if (row >= 0 && ui->tableWidgetGroupes->item(row, 0))
        ui->tableWidgetGroupes->item(row, 0)->setText(pg->getLibelle());
}

void MainWindow::OnGroupeSupprime(bool isdeleted, long idgroupe)
{
    if (!isdeleted)
        return;
    const int row = m_ligneGroupe(idgroupe);
    if (row >= 0)
        ui->tableWidgetGroupes->removeRow(row);
}

void MainWindow::OnGroupeSelected(int row, int)
{
    QTableWidget *groupes = ui->tableWidgetGroupes;
    if (!groupes->item(row, 0))
        return;
    // A row without an id cell counts as id 0. Row 0 bypasses the group test and lists every
    // contact.
    const int idGroupe = groupes->item(row, 1) ? groupes->item(row, 1)->text().toInt() : 0;
    m_viderContacts();
    int ligne = 0;
    for (MyContact *contact : listeContacts(daoUser))
        if (row == 0 || contact->getListeIdGroupes().contains(idGroupe))
            m_construireLigneContact(ligne++, contact);
}

void MainWindow::OnListeContactsUpdated()
{
    if (!modelContacts)
        return;
    m_viderContacts();
    const QList<MyContact *> contacts = listeContacts(daoUser);
    // These rows get columns 0 to 5 only, with no action cell. init_data_page_mes_contacts
    // installs the cells afterwards for the ids it finds.
    for (int i = 0; i < contacts.size(); ++i)
        modelContacts->insertRow(i, itemsContact(*contacts.at(i)));
    if (modelContacts->rowCount() > 0)
        emit modelContacts->dataChanged(modelContacts->index(0, 0),
                                        modelContacts->index(modelContacts->rowCount() - 1, 5));
}

void MainWindow::OnModifierContact()
{
    MyContact *contact = contactAvecId(daoUser, m_idContactDuBouton(sender()));
    if (!contact)
        return;
    // The guard is taken before exec(). If the window is closing when exec() returns, the slot
    // leaves without touching the dialog.
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    // A child of the window: it goes with it when a logout comes during exec().
    QPointer<EditerContactDialog> dialog = new EditerContactDialog(contact, this);
    dialog->exec();
    if (attente.fermeture())
        return;
    // If the dialog was already destroyed, the QPointer is null and this delete does nothing.
    delete dialog;
}

void MainWindow::OnSupprimerContact()
{
    const int id = m_idContactDuBouton(sender());
    if (!contactAvecId(daoUser, id))
        return;
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    confirmersuppressionDialog question(tr("Souhaitez vous supprimer ce contact ?"), this);
    const bool oui = question.exec() == QDialog::Accepted;
    if (attente.fermeture())
        return;
    // The answer may come after another deletion of the same contact.
    if (!oui || !contactAvecId(daoUser, id) || !daoContact || !user)
        return;
    // The row and the record are not removed here; that happens in OnContactSupprime once the
    // deletion is reported.
    daoContact->deleteContact(user->getId(), id);
}

void MainWindow::OnContactSupprime(bool isdeleted, long idcontact)
{
    if (!isdeleted)
        return;
    const QString id = QString::number(idcontact);
    for (int row = 0; row < modelContacts->rowCount(); ++row)
        if (modelContacts->index(row, kColonneId).data().toString() == id) {
            modelContacts->removeRow(row);
            if (modelContacts->rowCount() > 0)
                emit modelContacts->dataChanged(
                    modelContacts->index(0, 0),
                    modelContacts->index(modelContacts->rowCount() - 1,
                                         modelContacts->columnCount() - 1));
            break;
        }
    if (!daoUser)
        return;
    QList<MyContact *> &contacts = *daoUser->getListeContacts();
    const auto trouve
        = std::find_if(contacts.begin(), contacts.end(),
                       [idcontact](const MyContact *c) { return c->getId() == idcontact; });
    // The record is taken out of the DAO's list before it is deleted, so the list never holds a
    // freed pointer.
    if (trouve != contacts.end()) {
        MyContact *supprime = *trouve;
        contacts.erase(trouve);
        delete supprime;
    }
}

void MainWindow::on_btnImportcsv_clicked()
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    QPointer<ImportcsvDialog> dialog = new ImportcsvDialog(this);
    // The dialog is given this window's m_selecteurs before it runs.
    dialog->setSelecteurs(m_selecteurs);
    dialog->exec();
    if (attente.fermeture())
        return;
    delete dialog;
}

void MainWindow::on_searchContact()
{
    const QString texte = ui->searchContact->text();
    // An empty search shows every contact, as if the "all contacts" row had been selected.
    if (texte.isEmpty()) {
        OnGroupeSelected(0, 0);
        return;
    }
    m_viderContacts();
    // Text that is a valid e-mail address is matched against the e-mail; any other text is matched
    // against the last name. Both are exact and case-insensitive, so "Dupont" finds "DUPONT" but
    // not "Dupont-Martin".
    const bool adresse = adresseEmailValide(texte);
    const QString cherche = texte.toLower();
    int ligne = 0;
    for (MyContact *contact : listeContacts(daoUser))
        if ((adresse ? contact->getEmail() : contact->getNom()).toLower() == cherche)
            m_construireLigneContact(ligne++, contact);
}

void MainWindow::on_btnAjoutUnContact_clicked()
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    QPointer<AjouterContactDialog> dialog = new AjouterContactDialog(this);
    dialog->exec();
    if (attente.fermeture())
        return;
    delete dialog;
}

void MainWindow::on_btnGroupes_clicked()
{
    // Kept after its run: the window remembers the last one and deletes it with its children.
    auto *dialog = new GestionGroupesDialog(this);
    gestionGroupesDialog = dialog;
    // The guard spans exec(), even though nothing runs after it.
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    dialog->exec();
}

void MainWindow::on_searchContact_textChanged(QString) { }

void MainWindow::OnUpdateItemContact(QStandardItem *) { }

void MainWindow::OnAddContact() { }

void MainWindow::OnFiltrerContactGroupe(QModelIndex) { }
