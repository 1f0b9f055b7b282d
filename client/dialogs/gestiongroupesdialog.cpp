/*
 * Runs the groups table. Its four columns are the label, the member count, a cell widget holding
 * two buttons, and a hidden id column, which is the only link from a row back to a group. Renaming
 * is a two-click mode kept in renommageEnCours, m_idRenomme, m_libelleAvant and m_flagsAvant. The
 * first "Renommer" opens an editor and turns the buttons into "Valider" and "Annuler". "Valider"
 * sends renameGroup, and the mode ends only when OnGroupRenamed answers; "Annuler" restores the
 * old label. Requests go to the group DAO through the parent window, and the reply slots then
 * update the table and the user DAO's group and contact lists.
 */
#include "gestiongroupesdialog.h"

#include "finavecfenetre.h"
#include "msgdialog.h"
#include "ui_groupesdialog.h"

#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/editiongroupes.h"
#include "client/core/mycontact.h"
#include "client/core/mygroupe.h"
#include "client/core/myuser.h"
#include "client/forms/tablewidget2pbitem.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QPushButton>

#include <algorithm>

namespace {

// Column indices of the table. They must match the four header labels set in the constructor.
constexpr int kColonneLibelle = 0;
constexpr int kColonneNombre = 1;
constexpr int kColonneAction = 2;
constexpr int kColonneId = 3;

// The group DAO of the parent window; null when the parent is not a DaoWindow.
EditionGroupes *daoGroupeDe(const QObject *dialog)
{
    DaoWindow *services = qobject_cast<DaoWindow *>(dialog->parent());
    return services ? services->getDaoGroupe() : nullptr;
}

} // namespace

GestionGroupesDialog::GestionGroupesDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , ui(std::make_unique<Ui_GroupesDialog>())
{
    ui->setupUi(this);
    QTableWidget *table = ui->tableWidgetGroupes;
    table->setHorizontalHeaderLabels(
        {tr("Libellé"), tr("Nombre de contacts"), tr("Action"), tr("id")});
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setColumnWidth(kColonneLibelle, 260);
    table->setColumnWidth(kColonneNombre, 160);
    table->setColumnWidth(kColonneAction, 180);
    // No user action opens an editor: a label becomes editable only through the editItem calls
    // made during a rename.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (DaoUser *dao = m_daoUser())
        for (MyGroupe *groupe : qAsConst(*dao->getListeGroupes()))
            m_insererLigne(groupe);
    // The column is hidden after filling, but its items can still be read through item().
    table->setColumnHidden(kColonneId, true);
    ui->btnFermer->setAutoDefault(false);
    // The helper is a child of this dialog and rejects it when the main window goes.
    new FinAvecFenetre(this);
}

GestionGroupesDialog::~GestionGroupesDialog() = default;

DaoUser *GestionGroupesDialog::m_daoUser() const
{
    DaoWindow *window = qobject_cast<DaoWindow *>(parent());
    return window ? window->getDaoUser() : nullptr;
}

int GestionGroupesDialog::m_idUtilisateur() const
{
    DaoWindow *window = qobject_cast<DaoWindow *>(parent());
    // 0 when there is no window or no user.
    return window && window->getUser() ? window->getUser()->getId() : 0;
}

void GestionGroupesDialog::m_insererLigne(MyGroupe *groupe)
{
    const int id = groupe->getIdGroupe();
    // Counts the contacts whose group ids include this id. For example, contacts with groups
    // [1,2], [2] and [5] give 2 for id 2. The count is taken once, when the row is inserted.
    int membres = 0;
    if (DaoUser *dao = m_daoUser())
        membres = int(std::count_if(
            dao->getListeContacts()->cbegin(), dao->getListeContacts()->cend(),
            [id](const MyContact *c) { return c->getListeIdGroupes().contains(id); }));

    QTableWidget *table = ui->tableWidgetGroupes;
    // Each new row goes in at row 0, so the newest group is on top. Every earlier row shifts down,
    // which is why rows are always looked up by id.
    table->insertRow(0);
    table->setItem(0, kColonneLibelle, new QTableWidgetItem(groupe->getLibelle()));
    table->setItem(0, kColonneNombre, new QTableWidgetItem(QString::number(membres)));
    auto *cellule = new TableWidget2pbItem(groupe, this, Qt::WindowFlags(), 1280);
    table->setCellWidget(0, kColonneAction, cellule);
    table->setItem(0, kColonneId, new QTableWidgetItem(QString::number(id)));
    // Enter in the name field adds a group and nothing else: no button of the
    // dialog may be its default one.
    cellule->getRenameButton()->setAutoDefault(false);
    cellule->getDeleteButton()->setAutoDefault(false);
    // The buttons of every row share these two slots, and sender() tells them which row was
    // clicked.
    connect(cellule->getRenameButton(), &QPushButton::clicked, this,
            &GestionGroupesDialog::OnRenommer);
    connect(cellule->getDeleteButton(), &QPushButton::clicked, this,
            &GestionGroupesDialog::OnSupprimer);
}

int GestionGroupesDialog::m_ligneDuGroupe(long idGroupe) const
{
    // Ids are compared as text against the hidden column: id 12 matches only "12".
    const QString texte = QString::number(idGroupe);
    for (int row = 0; row < ui->tableWidgetGroupes->rowCount(); ++row) {
        const QTableWidgetItem *item = ui->tableWidgetGroupes->item(row, kColonneId);
        if (item && item->text() == texte)
            return row;
    }
    return -1;
}

int GestionGroupesDialog::m_ligneDuBouton(const QObject *bouton) const
{
    // The row is found by comparing the button's parent with each row's action cell widget.
    const QObject *cellule = bouton ? bouton->parent() : nullptr;
    for (int row = 0; cellule && row < ui->tableWidgetGroupes->rowCount(); ++row)
        if (ui->tableWidgetGroupes->cellWidget(row, kColonneAction) == cellule)
            return row;
    return -1;
}

int GestionGroupesDialog::m_idDeLigne(int row) const
{
    const QTableWidgetItem *item = ui->tableWidgetGroupes->item(row, kColonneId);
    // A row without an id item gives 0.
    return item ? item->text().toInt() : 0;
}

void GestionGroupesDialog::m_fermerEditeur(int row, bool garder)
{
    QTableWidget *table = ui->tableWidgetGroupes;
    // An open editor shows up as the index widget of the label cell. When none is open, nothing
    // happens.
    QWidget *editeur = table->indexWidget(table->model()->index(row, kColonneLibelle));
    if (!editeur)
        return;
    // commitData writes the typed text into the item before the editor closes; without it, the
    // typed text would be lost.
    if (garder)
        emit table->itemDelegate()->commitData(editeur);
    emit table->itemDelegate()->closeEditor(editeur, QAbstractItemDelegate::NoHint);
}

void GestionGroupesDialog::m_finirRenommage(int row)
{
    // The mode ends even for a row that no longer exists (row < 0).
    renommageEnCours = false;
    if (row < 0)
        return;
    QTableWidget *table = ui->tableWidgetGroupes;
    if (QTableWidgetItem *libelle = table->item(row, kColonneLibelle))
        libelle->setFlags(Qt::ItemFlags(m_flagsAvant));
    if (auto *cellule
        = qobject_cast<TableWidget2pbItem *>(table->cellWidget(row, kColonneAction))) {
        cellule->getRenameButton()->setText(tr("Renommer"));
        cellule->getDeleteButton()->setText(tr("Supprimer"));
    }
}

void GestionGroupesDialog::OnRenommer()
{
    const int row = m_ligneDuBouton(sender());
    if (row < 0)
        return;
    QTableWidget *table = ui->tableWidgetGroupes;
    const int id = m_idDeLigne(row);
    QTableWidgetItem *libelle = table->item(row, kColonneLibelle);
    // First click: the row enters rename mode.
    if (!renommageEnCours) {
        auto *cellule = qobject_cast<TableWidget2pbItem *>(table->cellWidget(row, kColonneAction));
        if (!cellule || !libelle)
            return;
        renommageEnCours = true;
        m_idRenomme = id;
        m_libelleAvant = libelle->text();
        m_flagsAvant = int(libelle->flags());
        cellule->getRenameButton()->setText(tr("Valider"));
        cellule->getDeleteButton()->setText(tr("Annuler"));
        // editItem opens an editor only on an editable item, and the table itself allows no
        // editing.
        libelle->setFlags(Qt::ItemIsEditable | Qt::ItemIsEnabled);
        table->editItem(libelle);
        return;
    }
    if (id != m_idRenomme || !libelle)
        return; // another row's "Renommer" while this one is renamed
    // The typed text is committed first so that libelle->text() reads it.
    m_fermerEditeur(row, true);
    const QString nom = libelle->text();
    // An empty name reopens the editor; nothing is sent and the mode goes on.
    if (nom.isEmpty()) {
        table->editItem(libelle);
        return;
    }
    // The mode is not ended here. The buttons keep "Valider" and "Annuler" until OnGroupRenamed
    // answers.
    if (EditionGroupes *dao = daoGroupeDe(this))
        dao->renameGroup(m_idUtilisateur(), id, nom);
}

void GestionGroupesDialog::OnSupprimer()
{
    const int row = m_ligneDuBouton(sender());
    if (row < 0)
        return;
    const int id = m_idDeLigne(row);
    // During a rename, this row's second button works as "Annuler".
    if (renommageEnCours) {
        if (id != m_idRenomme)
            return; // another row's "Supprimer" while this one is renamed
        // Closes the editor without keeping the typed text, then puts the old label back.
        m_fermerEditeur(row, false);
        if (QTableWidgetItem *libelle = ui->tableWidgetGroupes->item(row, kColonneLibelle))
            libelle->setText(m_libelleAvant);
        m_finirRenommage(row);
        return;
    }
    // No confirmation is asked, and the row stays until OnGroupeSupprime reports the result.
    if (EditionGroupes *dao = daoGroupeDe(this))
        dao->deleteGroup(m_idUtilisateur(), id);
}

void GestionGroupesDialog::OnGroupAdded(MyGroupe *pg)
{
    DaoUser *dao = m_daoUser();
    if (!dao || !pg)
        return;
    QList<MyGroupe *> &groupes = *dao->getListeGroupes();
    const int id = pg->getIdGroupe();
    // A group whose id is already listed is ignored, for example a reply that arrives twice; `pg`
    // is then not appended.
    if (std::any_of(groupes.cbegin(), groupes.cend(),
                    [id](const MyGroupe *g) { return g->getIdGroupe() == id; }))
        return;
    groupes.append(pg);
    m_insererLigne(pg);
}

void GestionGroupesDialog::OnGroupRenamed(MyGroupe *pg)
{
    // A group with no row only ends the rename mode.
    const int row = pg ? m_ligneDuGroupe(pg->getIdGroupe()) : -1;
    if (row < 0) {
        renommageEnCours = false;
        return;
    }
    // The editor closes without committing, since the label comes from `pg`.
    m_fermerEditeur(row, false);
    if (QTableWidgetItem *libelle = ui->tableWidgetGroupes->item(row, kColonneLibelle))
        libelle->setText(pg->getLibelle());
    // The mode ends only when the renamed group is the one being edited; any other group just gets
    // its label updated.
    if (renommageEnCours && pg->getIdGroupe() == m_idRenomme)
        m_finirRenommage(row);
}

void GestionGroupesDialog::OnGroupeSupprime(bool isdeleted, long idgroupe)
{
    if (!isdeleted) {
        // On a refusal, the table and the lists stay untouched.
        msgdialog box(tr("Le groupe n'a pas pu être supprimé\nsur le serveur"), this);
        box.setWindowTitle(tr("Erreur de suppression du groupe"));
        box.exec();
        return;
    }
    // The search runs again after each removal because removeRow shifts the rows below; every row
    // with this id goes.
    for (int row = m_ligneDuGroupe(idgroupe); row >= 0; row = m_ligneDuGroupe(idgroupe))
        ui->tableWidgetGroupes->removeRow(row);
    if (renommageEnCours && m_idRenomme == idgroupe)
        renommageEnCours = false;
    DaoUser *dao = m_daoUser();
    if (!dao)
        return;
    QList<MyGroupe *> &groupes = *dao->getListeGroupes();
    // erase returns the next position. A record listed twice is deleted only after its last entry
    // is removed, so it is deleted once.
    for (auto groupe = groupes.begin(); groupe != groupes.end();) {
        if ((*groupe)->getIdGroupe() != idgroupe) {
            ++groupe;
            continue;
        }
        MyGroupe *supprime = *groupe;
        groupe = groupes.erase(groupe);
        if (!groupes.contains(supprime))
            delete supprime;
    }
    for (MyContact *contact : qAsConst(*dao->getListeContacts()))
        contact->getListeIdGroupes().removeAll(int(idgroupe));
}

void GestionGroupesDialog::on_lineEditGroupe_returnPressed()
{
    const QString nom = ui->lineEditGroupe->text();
    DaoUser *dao = m_daoUser();
    // Nothing happens for an empty name, while an add is pending, or without a user DAO.
    if (nom.isEmpty() || m_ajoutEnCours || !dao)
        return;
    const QList<MyGroupe *> &groupes = *dao->getListeGroupes();
    // A label that already exists, compared exactly, blocks the add.
    if (std::any_of(groupes.cbegin(), groupes.cend(),
                    [&nom](const MyGroupe *g) { return g->getLibelle() == nom; }))
        return;
    EditionGroupes *daoGroupe = daoGroupeDe(this);
    if (!daoGroupe)
        return;
    // The flag covers only the addGroup call: an Enter handled while that call runs sends nothing.
    // The name field is not cleared here.
    m_ajoutEnCours = true;
    daoGroupe->addGroup(m_idUtilisateur(), nom);
    m_ajoutEnCours = false;
}

void GestionGroupesDialog::on_btnFermer_clicked()
{
    close();
}

void GestionGroupesDialog::on_btnAjouter_clicked()
{
    // "Ajouter" takes the same path as Enter in the name field.
    on_lineEditGroupe_returnPressed();
}
