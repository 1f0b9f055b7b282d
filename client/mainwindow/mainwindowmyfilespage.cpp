/*
 * Runs the personal-space page of the main window. It builds a tree of folders from daoUser's
 * folder list, under two roots: "Mes fichiers" and the inbox. Clicking a folder, or
 * double-clicking a folder row, asks daoUser for that folder's contents, and OnRefreshMesFichiers
 * then fills tableFichiers with its files and subfolders. Checked rows can be sent: the selected
 * files, and all files under selected folders, are copied into the send list and the send page is
 * shown. dossierCourant is shared with folder creation and with the reload after an upload.
 */
#include "mainwindow.h"

#include "client/forms/mainwindowform.h"
#include "logging.h"

#include "client/core/daouserv2.h"
#include "client/core/mydossier.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/dialogs/creerdossierdialog.h"
#include "client/dialogs/msgdialog.h"
#include "client/forms/cellstyle.h"
#include "client/forms/dossierpb.h"
#include "client/forms/droparea.h"
#include "client/forms/pagebutton.h"
#include "client/forms/tablewidgetfichiers.h"
#include "client/forms/tablewidgetfileitem.h"
#include "client/transfer/uploadthread.h"

#include <QColor>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMovie>
#include <QStandardItem>
#include <QStandardItemModel>

// MainWindow's personal space page: folders and files.

namespace {

// This row type is passed to each TableWidgetFileItem built on this page.
const int kTypeLigneMesFichiers = 1230;
// The folder id is stored on each tree item under this role and read back by idDe.
const int kRoleIdDossier = Qt::UserRole + 1;
const QString kFormatDate = QStringLiteral("dd/MM/yyyy");

QIcon iconeDossier()
{
    return QIcon(QStringLiteral(":/icones/icones/directory.png"));
}

QStandardItem *itemDossier(const QString &texte, int id)
{
    auto *item = new QStandardItem(iconeDossier(), texte);
    item->setData(id, kRoleIdDossier);
    return item;
}

QTableWidgetItem *celluleCentree(const QString &texte)
{
    auto *cellule = new QTableWidgetItem(texte);
    cellule->setTextAlignment(Qt::AlignCenter);
    return cellule;
}

int idDe(const QStandardItem *item)
{
    return item->data(kRoleIdDossier).toInt();
}

} // namespace

bool MainWindow::estDossierMesFichiers(const MyDossier *dossier)
{
    // The root is recognised by either its English or its French name as stored in the records.
    return dossier->getNom() == QLatin1String("My files")
        || dossier->getNom() == QStringLiteral("Mes fichiers");
}

bool MainWindow::estDossierBoiteReception(const MyDossier *dossier)
{
    return dossier->getNom() == QLatin1String("Inbox")
        || dossier->getNom() == QStringLiteral("Boîte de réception");
}

// This falls back to a top-level row whose text is the translated "Mes fichiers" label when the
// cached item is unset. It returns nullptr when neither exists.
QStandardItem *MainWindow::m_racineMesFichiers() const
{
    if (itemMesFichiers)
        return itemMesFichiers;
    for (int row = 0; row < modelDossiers->rowCount(); ++row)
        if (modelDossiers->item(row)->text() == tr("Mes fichiers"))
            return modelDossiers->item(row);
    return nullptr;
}

QStandardItem *MainWindow::m_itemDossier(int id) const
{
    return chercherDossier(modelDossiers->invisibleRootItem(), id);
}

void MainWindow::m_activerBoutonsMesFichiers()
{
    const bool racine = m_racineMesFichiers() != nullptr;
    // Creating folders and adding files both need a root folder to attach to, so both are disabled
    // when there is none.
    ui->btnCreerDossier->setEnabled(racine);
    ui->btnAjoutFichiers->setEnabled(racine);
}

void MainWindow::m_afficherLoaderFichiers()
{
    if (!loaderFichiersLabel) {
        loaderFichiersLabel = new QLabel(ui->page_5_mesFichiers);
        loaderFichiersLabel->setStyleSheet(QStringLiteral("background-color:rgba(255,255,255,0);"));
    }
    // The label and the movie are created on first use and then reused. The label's geometry is
    // fixed at 25 by 25 pixels at position 434, 370 of the page.
    if (!loaderFichiersMovie)
        loaderFichiersMovie
            = std::make_unique<QMovie>(QStringLiteral(":/images/images/ajax-loader.gif"));
    loaderFichiersMovie->setBackgroundColor(QColor(255, 255, 255, 0));
    loaderFichiersLabel->setMovie(loaderFichiersMovie.get());
    loaderFichiersLabel->setGeometry(434, 370, 25, 25);
    loaderFichiersLabel->show();
    loaderFichiersMovie->start();
}

// The result is false when the window started closing during the DAO call. Callers must stop at
// once in that case.
bool MainWindow::m_chargerDossier(int id)
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    m_afficherLoaderFichiers();
    daoUser->childrenFolder(id);
    return !attente.fermeture();
}

void MainWindow::m_viderTableFichiers()
{
    tableFichiers->clearContents();
}

void MainWindow::init_data_page_mes_fichiers()
{
    const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
    // The rows borrow records that the full list's reply deletes.
    m_viderTableFichiers();
    // The row count is reset to 0 as well, because clearContents() leaves empty rows behind.
    tableFichiers->setRowCount(0);
    if (auto *dao = qobject_cast<DaoUserV2 *>(daoUser))
        dao->listMyFiles();
    if (m_fermetureDemandee())
        return;

    // The cache is reset before removeRows() deletes the item it points to.
    itemMesFichiers = nullptr;
    modelDossiers->removeRows(0, modelDossiers->rowCount());
    const QList<MyDossier *> dossiers
        = daoUser ? daoUser->getListeDossiers() : QList<MyDossier *>();
    // The set is shared by both roots, so a folder reachable from both is shown only once.
    QSet<int> vus;
    const auto racine = std::find_if(dossiers.begin(), dossiers.end(), estDossierMesFichiers);
    if (racine != dossiers.end()) {
        QStandardItem *item = itemDossier(tr("Mes fichiers"), (*racine)->getIdDossier());
        itemMesFichiers = item;
        modelDossiers->appendRow(item);
        vus.insert((*racine)->getIdDossier());
        ajouterSousDossiers(item, (*racine)->getIdDossier(), vus);
    }
    const auto boite = std::find_if(dossiers.begin(), dossiers.end(), estDossierBoiteReception);
    if (boite != dossiers.end()) {
        QStandardItem *item = itemDossier(tr("Boîte de reception"), (*boite)->getIdDossier());
        modelDossiers->appendRow(item);
        vus.insert((*boite)->getIdDossier());
        ajouterSousDossiers(item, (*boite)->getIdDossier(), vus);
    }
    m_activerBoutonsMesFichiers();
    if (!itemMesFichiers) {
        qCInfo(lcMainWindow) << "the personal space has no root folder";
        return;
    }
    // The root is selected, and clicked is emitted so that whatever is connected to it runs as if
    // the user had clicked the root.
    const QModelIndex index = modelDossiers->indexFromItem(itemMesFichiers);
    ui->treeView_2->selectionModel()->select(index, QItemSelectionModel::Select);
    emit ui->treeView_2->clicked(index);
}

void MainWindow::ajouterSousDossiers(QStandardItem *item, int id, QSet<int> &vus)
{
    if (!daoUser)
        return;
    for (MyDossier *dossier : daoUser->getListeDossiers()) {
        // Skipping ids already seen stops the recursion on a parent loop, such as A being the
        // parent of B and B the parent of A.
        if (dossier->getDossierParent() != id || vus.contains(dossier->getIdDossier()))
            continue;
        vus.insert(dossier->getIdDossier());
        QStandardItem *enfant = itemDossier(dossier->getNom(), dossier->getIdDossier());
        item->appendRow(enfant);
        ajouterSousDossiers(enfant, dossier->getIdDossier(), vus);
    }
}

// This is a depth-first search of column 0 under item, item itself excluded. It returns the first
// match, or nullptr when item is null or no child has the id.
QStandardItem *MainWindow::chercherDossier(QStandardItem *item, int id) const
{
    if (!item)
        return nullptr;
    for (int row = 0; row < item->rowCount(); ++row) {
        QStandardItem *enfant = item->child(row, 0);
        if (!enfant)
            continue;
        if (idDe(enfant) == id)
            return enfant;
        if (QStandardItem *trouve = chercherDossier(enfant, id))
            return trouve;
    }
    return nullptr;
}

void MainWindow::OnTreeDossiersClicked(QModelIndex index)
{
    const QStandardItem *item = modelDossiers->itemFromIndex(index);
    if (!item || !daoUser)
        return;
    m_viderTableFichiers();
    m_chargerDossier(idDe(item));
}

void MainWindow::OnCollapsed(QModelIndex mi)
{
    if (QStandardItem *item = modelDossiers->itemFromIndex(mi))
        item->setIcon(iconeDossier());
}

void MainWindow::OnExpanded(QModelIndex mi)
{
    if (QStandardItem *item = modelDossiers->itemFromIndex(mi))
        item->setIcon(QIcon(QStringLiteral(":/icones/icones/folder_open.png")));
}

void MainWindow::OnRefreshMesFichiers(long iddossier)
{
    // The displayed folder is recorded before the table is rebuilt. The loader started by
    // m_chargerDossier is stopped here.
    m_dossierAffiche = iddossier;
    if (loaderFichiersMovie)
        loaderFichiersMovie->stop();
    if (loaderFichiersLabel)
        loaderFichiersLabel->hide();
    m_viderTableFichiers();
    tableFichiers->setRowCount(0);
    remplirMesFichiers(iddossier);
}

void MainWindow::remplirMesFichiers(long id)
{
    if (!daoUser)
        return;
    // Only files with status 1 in this folder are shown. Each is inserted at row 0, so the last
    // file listed ends up at the top.
    for (MyFichier *fichier : daoUser->getListeFichiersDossier()) {
        if (fichier->getStatut() != 1 || fichier->getIdDossier() != id)
            continue;
        auto *ligne
            = new TableWidgetFileItem(fichier, fichier->getNom(), nullptr, false, tableFichiers,
                                      Qt::WindowFlags(), kTypeLigneMesFichiers);
        tableFichiers->insertRow(0);
        tableFichiers->setCellWidget(0, 0, ligne);
        tableFichiers->setItem(0, 1,
                               celluleCentree(fichier->getDateUpload().toString(kFormatDate)));
        tableFichiers->setItem(0, 2,
                               celluleCentree(fichier->getDateExpiration().toString(kFormatDate)));
        tableFichiers->setItem(0, 3, celluleCentree(CellStyle::texteTaille(fichier->getTaille())));
    }
    // Folders are inserted after the files, so they end up above them.
    for (MyDossier *dossier : daoUser->getListeSousDossiers())
        if (dossier->getDossierParent() == id)
            m_ajouterLigneDossier(dossier, true);
}

void MainWindow::m_ajouterLigneDossier(MyDossier *dossier, bool avecDate)
{
    auto *ligne = new TableWidgetFileItem(nullptr, dossier->getNom(), dossier, true, tableFichiers,
                                          Qt::WindowFlags(), kTypeLigneMesFichiers);
    tableFichiers->insertRow(0);
    tableFichiers->setCellWidget(0, 0, ligne);
    connect(ligne, &TableWidgetFileItem::sigDoubleClick, this, &MainWindow::OnDoubleClickDossier);
    connect(ligne->getDossierPB(), &DossierPB::sigDoubleClickPB, this,
            &MainWindow::OnDoubleClickDossierPB);
    // New folders from OnNouveauDossier pass false and get an empty date cell.
    tableFichiers->setItem(0, 1,
                           avecDate ? celluleCentree(dossier->getDateAjout().toString(kFormatDate))
                                    : new QTableWidgetItem);
}

void MainWindow::OnDoubleClickDossier()
{
    m_ouvrirDossierDeLaTable(sender());
}

void MainWindow::OnDoubleClickDossierPB()
{
    // The button's parent widget is taken as the row item, so both double-click paths end in the
    // same lookup.
    const auto *bouton = qobject_cast<const QWidget *>(sender());
    m_ouvrirDossierDeLaTable(bouton ? bouton->parentWidget() : nullptr);
}

void MainWindow::m_ouvrirDossierDeLaTable(const QObject *source)
{
    const auto *ligne = qobject_cast<const TableWidgetFileItem *>(source);
    if (!ligne || !ligne->getDossier() || !daoUser)
        return;
    const int id = ligne->getDossier()->getIdDossier();
    m_viderTableFichiers(); // the row goes once back in the event loop
    // Only the tree under "Mes fichiers" is searched. A folder outside it is still loaded, but the
    // tree is not moved.
    if (QStandardItem *item = chercherDossier(itemMesFichiers, id)) {
        const QModelIndex index = modelDossiers->indexFromItem(item);
        ui->treeView_2->scrollTo(index);
        // The view does not delete the selection model it replaces, so the old one is released
        // here once control is back in the event loop.
        QItemSelectionModel *ancien = ui->treeView_2->selectionModel();
        auto *selection = new QItemSelectionModel(modelDossiers, ui->treeView_2);
        selection->select(index, QItemSelectionModel::Select);
        ui->treeView_2->setSelectionModel(selection);
        if (ancien)
            ancien->deleteLater();
    }
    m_chargerDossier(id);
}

void MainWindow::on_btnCreerDossier_clicked()
{
    // The first selected tree item is the parent of the new folder. Without a selection, the root
    // is used.
    const QModelIndexList selection = ui->treeView_2->selectionModel()
        ? ui->treeView_2->selectionModel()->selectedIndexes()
        : QModelIndexList();
    const QStandardItem *cible
        = selection.isEmpty() ? nullptr : modelDossiers->itemFromIndex(selection.first());
    if (!cible)
        cible = m_racineMesFichiers();
    if (!cible || !user)
        return;
    // This is stored before the dialog runs so that OnNouveauDossier can tell whether the new
    // folder belongs under it.
    dossierCourant = idDe(cible);
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    creerDossierDialog dialogue(user->getId(), dossierCourant, this);
    dialogue.exec();
    if (attente.fermeture())
        return;
}

void MainWindow::OnNouveauDossier(MyDossier *pd)
{
    // The slot takes the record: it is deleted when there is no DAO, and otherwise appended to the
    // DAO's folder list.
    if (!pd)
        return;
    if (!daoUser) {
        delete pd;
        return;
    }
    if (pd->getDossierParent() == dossierCourant)
        if (QStandardItem *parent = m_itemDossier(dossierCourant))
            parent->appendRow(itemDossier(pd->getNom(), pd->getIdDossier()));
    m_ajouterLigneDossier(pd, false);
    daoUser->getListeDossiers().append(pd);
}

void MainWindow::collecterFichiersDossier(MyDossier *dossier, QList<MyFichier *> &liste)
{
    if (!dossier || !daoUser)
        return;
    QSet<int> vus;
    // This walks every folder below the given one and collects status-1 files from the full file
    // list. The set stops loops and repeated visits.
    std::function<void(int)> collecter = [&](int id) {
        if (vus.contains(id))
            return;
        vus.insert(id);
        for (MyFichier *fichier : daoUser->getListeFichiers())
            if (fichier->getIdDossier() == id && fichier->getStatut() == 1)
                liste.append(fichier);
        for (const MyDossier *sous : daoUser->getListeDossiers())
            if (sous->getDossierParent() == id)
                collecter(sous->getIdDossier());
    };
    collecter(dossier->getIdDossier());
}

void MainWindow::on_btnEnvoyerFichier_clicked()
{
    QList<MyFichier *> fichiers;
    QList<MyDossier *> dossiers;
    for (int row = 0; row < tableFichiers->rowCount(); ++row) {
        const auto *ligne = qobject_cast<TableWidgetFileItem *>(tableFichiers->cellWidget(row, 0));
        if (!ligne || !ligne->getCheckBox()->isChecked())
            continue;
        if (ligne->isDossier())
            dossiers.append(ligne->getDossier());
        else
            fichiers.append(ligne->getFichier());
    }
    if (fichiers.isEmpty() && dossiers.isEmpty())
        return;
    // A running upload reads the send list.
    if (m_uploadThread) {
        msgdialog box(tr("Veillez attendre la fin de l'envoi en cours"), nullptr);
        const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
        box.exec();
        return;
    }
    // The rows of the send list go before the records they show.
    listeDestinataires.clear();
    ui->tableWidgetDestinataires->clearContents();
    dropArea->clearContents();
    while (!listeFichiersEnvoi->empty()) {
        // Each record in the send list is deleted before its pointer is removed.
        delete listeFichiersEnvoi->back();
        listeFichiersEnvoi->pop_back();
    }
    renvoiFichiers = true;
    m_pbMesfichiers->setStyleSheet(
        QStringLiteral("background-color:#f2f2f2;color:rgb(130,135,142);border-radius:4px"));
    m_pbEnvoyer->setStyleSheet(
        QStringLiteral("background-color:rgb(130, 135, 142);color:#FFF;border-radius:4px"));
    // Page 5 is the send page, whose buttons are restyled just above.
    emit changePage(5);
    const auto ajouter = [this](const MyFichier *fichier) {
        // The send list holds its own copies, so it does not depend on the records the table
        // borrows.
        auto *copie = new MyFichier(*fichier);
        m_ajouterLigneFichier(copie);
        listeFichiersEnvoi->push_back(copie);
    };
    for (const MyFichier *fichier : qAsConst(fichiers))
        ajouter(fichier);
    for (MyDossier *dossier : qAsConst(dossiers)) {
        QList<MyFichier *> collectes;
        collecterFichiersDossier(dossier, collectes);
        for (const MyFichier *fichier : qAsConst(collectes))
            ajouter(fichier);
    }
    dropArea->resizeRowsToContents();
}

void MainWindow::OnRefreshListeFichiers()
{
    // The end of the upload itself (records handed over, send list emptied)
    // ran before; what is left is the reload of its folder.
    if (dossierCourant < 0 || !daoUser)
        return;
    // A negative current folder, or no DAO, means there is nothing to reload.
    const int id = dossierCourant;
    m_viderTableFichiers();
    if (!m_chargerDossier(id))
        return;
    OnRefreshMesFichiers(id);
}

void MainWindow::menuEnvoyerFichiers()
{
    on_btnEnvoyerFichier_clicked();
}

void MainWindow::menuTelechargerFichier(int row)
{
    if (row < 0 || !user)
        return;
    const auto *ligne = qobject_cast<TableWidgetFileItem *>(tableFichiers->cellWidget(row, 0));
    // Folder rows carry no file, so they are skipped.
    if (!ligne || !ligne->getFichier())
        return;
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    daoFichier->downloadFile(user->getId(), ligne->getFichier()->getId());
    if (attente.fermeture())
        return;
}

void MainWindow::menuRenommerFichier(int row)
{
    if (row < 0)
        return;
    // Looks the row's file up; renaming is not offered.
    static_cast<void>(qobject_cast<TableWidgetFileItem *>(tableFichiers->cellWidget(row, 0)));
}

void MainWindow::menuDeplacerFichier(int) { }
void MainWindow::menuSupprimerFichier(int) { }

void MainWindow::on_listWidgetFichiers_currentItemChanged(QListWidgetItem *, QListWidgetItem *) { }
void MainWindow::OnSupprimerDossier() { }
