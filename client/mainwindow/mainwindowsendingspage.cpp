/*
 * Runs the "my sendings" page: a QTableWidget of the user's sendings built from daoUser's list
 * after daoEnvoi's request, with all/active/inactive filters, rows that expand into one row per
 * file, and details, delete and resend actions. Every cell widget carries its MyEnvoi; a slot
 * finds it through sender() with m_envoiDuBouton and finds its row through the hidden id column
 * with m_ligneEnvoi. m_attendreRequeteEnvois sets m_requeteEnvoisEnCours around each blocking
 * request, and the page's slots return early while it is set. Resending copies the chosen files
 * and recipients into the send page's drop area and recipients table, and sets renvoiFichiers.
 */
#include "mainwindow.h"

#include "logging.h"

#include "client/core/daouser.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/core/textetaille.h"
#include "client/core/myuser.h"
#include "client/dialogs/confirmersuppressiondialog.h"
#include "client/dialogs/detailsdialog.h"
#include "client/dialogs/msgdialog.h"
#include "client/forms/droparea.h"
#include "client/forms/mainwindowform.h"
#include "client/forms/pagebutton.h"
#include "client/forms/tablewidget3pbitem.h"
#include "client/forms/tablewidgetbitem.h"
#include "client/forms/tablewidgetflistitem.h"
#include "client/forms/tablewidgetflitem.h"
#include "client/forms/tablewidgetfpbitem.h"
#include "client/forms/tablewidgetlistitem.h"
#include "client/forms/tablewidgetpbdateitem.h"
#include "client/transfer/daoenvoiv2.h"

#include <QLabel>
#include <QMovie>
#include <QPalette>
#include <QPushButton>
#include <QToolTip>

// MainWindow's sendings page: the user's sendings, their details and resending.

namespace {

// Used for the hidden date column and the file rows' expiry dates.
const QString kFormatDateHeure = QStringLiteral("dd/MM/yyyy HH:mm:ss");

// Type codes passed to the cell widgets' constructors, one for each kind of cell.
enum TypeCellule {
    kTypeFichierSupprime = 1210,
    kTypeRenvoiFichier = 1220,
    kTypeActions = 1250,
    kTypeDestinataire = 1260,
    kTypeFichierEnvoi = 1270,
    kTypeBouton = 1300,
    kTypeDate = 1350,
};

// The tool-tip palette of the recipients cell: the default one on white.
QPalette paletteBlanche()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    return palette;
}

QTableWidgetItem *celluleId(int idEnvoi)
{
    auto *item = new QTableWidgetItem;
    // A number, so that the filters sort ids as numbers (100 before 12).
    item->setData(Qt::DisplayRole, idEnvoi);
    return item;
}

} // namespace

// The waiter covers the request, and the flag makes the slots that check it return early while the
// request runs.
void MainWindow::m_attendreRequeteEnvois(const std::function<void()> &requete)
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    m_requeteEnvoisEnCours = true;
    requete();
    m_requeteEnvoisEnCours = false;
}

void MainWindow::init_data_page_mes_envois()
{
    // No second listing while a request runs.
    if (m_requeteEnvoisEnCours)
        return;
    const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
    if (!daoEnvoi || !daoUser)
        return;
    m_attendreRequeteEnvois([this] {
        // daoEnvoi is given daoUser's list before the request, and the table below is built from
        // that same list.
        daoEnvoi->setListeEnvois(daoUser->getListeEnvois());
        daoEnvoi->getListeEnvois(token, 0);
    });
    if (m_fermetureDemandee())
        return;
    const QList<MyEnvoi *> envois = *daoUser->getListeEnvois();
    // Every sending gets a row here, whatever filter is selected.
    ui->tableWidgetEnvois->setRowCount(envois.size());
    const QPalette palette = paletteBlanche();
    for (int i = 0; i < envois.size(); ++i)
        remplirTableEnvois(envois.at(i), i, palette);
}

// Columns: 0 is the date, 1 the id (both later hidden), 2 the expand button, 3 the recipients, 4
// to 7 clickable cells that also expand the row, and 8 the actions.
void MainWindow::remplirTableEnvois(MyEnvoi *envoi, int row, const QPalette &palette)
{
    QTableWidget *table = ui->tableWidgetEnvois;
    const QString date = envoi->getDate().toString(kFormatDateHeure);
    table->setItem(row, 0, new QTableWidgetItem(date));
    table->setItem(row, 1, celluleId(envoi->getIdEnvoi()));

    auto *deplier = new TableWidgetPbDateItem(date, envoi, table, kTypeDate);
    table->setCellWidget(row, 2, deplier);
    connect(deplier, SIGNAL(clicked()), this, SLOT(OnExpandEnvoiRow()));

    auto *destinataires = new TableWidgetBItem(envoi, table, kTypeBouton);
    destinataires->setStyleSheet(QStringLiteral("text-align:left;"));
    const QStringList adresses = envoi->getListeDestinataires();
    // One address is shown as is; several show a label plus a tool tip with one address per line;
    // none leaves the cell blank.
    if (adresses.size() == 1) {
        destinataires->setText(adresses.first());
    } else if (adresses.size() > 1) {
        destinataires->setText(tr("plusieurs destinataires"));
        QString infobulle;
        for (const QString &adresse : adresses)
            infobulle += adresse + QLatin1Char('\n');
        destinataires->QPushButton::setToolTip(infobulle);
        // QToolTip::setPalette is static, so the palette applies to every tool tip in the
        // application.
        QToolTip::setPalette(palette);
    }
    table->setCellWidget(row, 3, destinataires);

    for (int colonne : {4, 5, 6, 7}) {
        auto *bouton = new TableWidgetBItem(envoi, table, kTypeBouton);
        // Only column 6 gets text, the expiry date; columns 4, 5 and 7 are blank clickable cells.
        if (colonne == 6)
            bouton->setText(envoi->getDateExpiration().toString(QStringLiteral("dd/MM/yyyy")));
        table->setCellWidget(row, colonne, bouton);
        connect(bouton, SIGNAL(clicked()), this, SLOT(OnExpandEnvoiRow()));
    }

    auto *actions = new tablewidget3pbitem(envoi, table, Qt::WindowFlags(), kTypeActions);
    table->setCellWidget(row, 8, actions);
    connect(actions->m_detailsButton, SIGNAL(clicked()), this, SLOT(OnDetailsEnvoi()));
    connect(actions->m_resendButton, SIGNAL(clicked()), this, SLOT(Renvoyer()));
    connect(actions->m_deleteButton, SIGNAL(clicked()), this, SLOT(OnSupprimerEnvoi()));
}

// File rows repeat the sending's date and id; they are inserted below the sending's row, so
// m_ligneEnvoi still finds the sending row first.
void MainWindow::m_ecrireLigneFichier(MyEnvoi *envoi, MyFichier *fichier, int row)
{
    QTableWidget *table = ui->tableWidgetEnvois;
    table->setItem(row, 0, new QTableWidgetItem(envoi->getDate().toString(kFormatDateHeure)));
    table->setItem(row, 1, celluleId(envoi->getIdEnvoi()));
    // Columns 4 to 7 hold the name, the size, the expiry and the download count.
    const QString textes[] = {fichier->getNom(), texteTailleKo(fichier->getTaille()),
                              fichier->getDateExpiration().toString(kFormatDateHeure),
                              QStringLiteral("%1").arg(fichier->getNbTelechargement())};
    for (int i = 0; i < 4; ++i) {
        auto *bouton = new TableWidgetBItem(envoi, table, kTypeBouton);
        if (i == 0)
            bouton->setStyleSheet(QStringLiteral("text-align:left;"));
        bouton->setText(textes[i]);
        table->setCellWidget(row, 4 + i, bouton);
    }
    // Files with status 3 or 7 get a label and no resend button.
    if (fichier->getStatut() == 3 || fichier->getStatut() == 7) {
        table->setCellWidget(row, 8,
                             new TableWidgetFLItem(tr("Fichier supprimé"), table, Qt::WindowFlags(),
                                                   kTypeFichierSupprime));
        return;
    }
    auto *renvoi
        = new TableWidgetFPbItem(envoi, fichier, table, Qt::WindowFlags(), kTypeRenvoiFichier);
    table->setCellWidget(row, 8, renvoi);
    connect(renvoi->getResendButton(), SIGNAL(clicked()), this, SLOT(OnRenvoyerFichier()));
}

// The sender is either a cell button that carries the sending itself, or a button whose parent is
// an actions cell or a file-resend cell. Anything else, including a call with no sender, yields
// null.
MyEnvoi *MainWindow::m_envoiDuBouton() const
{
    QObject *bouton = sender();
    if (auto *cellule = dynamic_cast<TableWidgetBItem *>(bouton))
        return cellule->getEnvoi();
    QObject *ligne = bouton ? bouton->parent() : nullptr;
    if (auto *actions = qobject_cast<tablewidget3pbitem *>(ligne))
        return actions->getEnvoi();
    if (auto *renvoi = qobject_cast<TableWidgetFPbItem *>(ligne))
        return renvoi->getEnvoi();
    return nullptr;
}

MyFichier *MainWindow::m_fichierDuBouton() const
{
    QObject *bouton = sender();
    auto *renvoi = bouton ? qobject_cast<TableWidgetFPbItem *>(bouton->parent()) : nullptr;
    return renvoi ? renvoi->getFichier() : nullptr;
}

// A linear scan of the id column that returns the first matching row, or -1 when there is none.
int MainWindow::m_ligneEnvoi(int idEnvoi) const
{
    const QTableWidget *table = ui->tableWidgetEnvois;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *id = table->item(row, 1);
        if (id && id->text().toInt() == idEnvoi)
            return row;
    }
    return -1;
}

void MainWindow::OnRefreshEnvois(MyEnvoi *e)
{
    // Under the inactive filter a new sending is not shown; otherwise it goes on top.
    if (filtreEnvois == 2 || !e)
        return;
    ui->tableWidgetEnvois->insertRow(0);
    remplirTableEnvois(e, 0, paletteBlanche());
    ui->tableWidgetEnvois->setColumnHidden(0, true);
    ui->tableWidgetEnvois->setColumnHidden(1, true);
}

bool MainWindow::m_filtreAdmet(const MyEnvoi *envoi, int filtre) const
{
    const QDateTime maintenant = m_horlogeEnvois();
    const QDateTime expiration = envoi->getDateExpiration();
    // A missing or unreadable expiry counts as long past.
    const bool expireAvant = !expiration.isValid() || expiration < maintenant;
    const bool expireApres = expiration.isValid() && expiration > maintenant;
    // Filter 1 keeps status other than 1 and 2 with an expiry not yet passed, so status 0 expiring
    // tomorrow is shown. Filter 2 keeps any status other than 0, or an expiry not strictly later
    // than now, so status 1 is shown there and not under filter 1.
    switch (filtre) {
    case 1: return envoi->getStatut() != 1 && envoi->getStatut() != 2 && !expireAvant;
    case 2: return envoi->getStatut() != 0 || !expireApres;
    default: return true;
    }
}

void MainWindow::m_filtrerEnvois(int filtre)
{
    // Choosing the current filter again, or choosing during a request, changes nothing.
    if (m_requeteEnvoisEnCours || filtreEnvois == filtre)
        return;
    // The button whose index equals the filter is made bold.
    QPushButton *const boutons[] = {ui->pushButton_6, ui->pushButton_7, ui->pushButton_8};
    for (int i = 0; i < 3; ++i)
        boutons[i]->setStyleSheet(i == filtre ? QStringLiteral("font-weight: bold")
                                              : QStringLiteral("font-weight: normal"));
    filtreEnvois = filtre;

    QTableWidget *table = ui->tableWidgetEnvois;
    for (int k = table->rowCount(); k > 0; --k)
        table->removeRow(0);
    const QList<MyEnvoi *> envois = daoUser ? *daoUser->getListeEnvois() : QList<MyEnvoi *>();
    table->setRowCount(envois.size());
    const QPalette palette = paletteBlanche();
    for (int i = 0; i < envois.size(); ++i)
        if (m_filtreAdmet(envois.at(i), filtre))
            remplirTableEnvois(envois.at(i), i, palette);
    table->setColumnHidden(0, true);
    table->setColumnHidden(1, true);
    // The id cells hold numbers, so newest ids come first: 100 before 12.
    table->sortItems(1, Qt::DescendingOrder);
}

void MainWindow::OnFiltreTousEnvois()
{
    m_filtrerEnvois(0);
}

void MainWindow::OnFiltreActifEnvois()
{
    m_filtrerEnvois(1);
}

void MainWindow::OnFiltreInactifEnvois()
{
    m_filtrerEnvois(2);
}

// Toggles the sending: expanding inserts one row per file below it; collapsing removes as many
// rows below it as the sending has files.
void MainWindow::OnExpandEnvoiRow()
{
    if (m_requeteEnvoisEnCours)
        return;
    MyEnvoi *envoi = m_envoiDuBouton();
    const int r = envoi ? m_ligneEnvoi(envoi->getIdEnvoi()) : -1;
    QTableWidget *table = ui->tableWidgetEnvois;
    auto *deplier
        = r < 0 ? nullptr : dynamic_cast<TableWidgetPbDateItem *>(table->cellWidget(r, 2));
    if (!deplier)
        return;
    // The file count is taken now, and the collapse branch relies on it still matching the rows
    // inserted at expansion.
    const QList<MyFichier *> fichiers = *envoi->getListeFichiers();
    if (deplier->getExpanded() == 0) {
        deplier->getIconLabel()->setPixmap(QPixmap(QStringLiteral(":/images/images/moins.png")));
        deplier->setExpanded(1);
        for (int i = 0; i < fichiers.size(); ++i) {
            table->insertRow(r + 1 + i);
            m_ecrireLigneFichier(envoi, fichiers.at(i), r + 1 + i);
            table->setColumnHidden(0, true);
            table->setColumnHidden(1, true);
        }
        return;
    }
    deplier->getIconLabel()->setPixmap(QPixmap(QStringLiteral(":/images/images/plus.png")));
    deplier->setExpanded(0);
    for (int i = 0; i < fichiers.size(); ++i)
        table->removeRow(r + 1);
}

// The row is removed only on the service's answer in OnReponseSuppressionEnvoi.
void MainWindow::OnSupprimerEnvoi()
{
    if (m_requeteEnvoisEnCours)
        return;
    MyEnvoi *envoi = m_envoiDuBouton();
    if (!envoi || !daoEnvoi)
        return;
    const int idEnvoi = envoi->getIdEnvoi();
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    confirmersuppressionDialog question(tr("Souhaitez vous supprimer cet envoi ?"), this);
    const bool confirme = question.exec() == QDialog::Accepted;
    // The flag is checked again because a request may have started while the dialog was open.
    if (attente.fermeture() || !confirme || m_requeteEnvoisEnCours)
        return;
    // 0 is sent as the user id when there is no user.
    const long idUser = user ? user->getId() : 0;
    m_attendreRequeteEnvois([this, idUser, idEnvoi] { daoEnvoi->deleteUnEnvoi(idUser, idEnvoi); });
}

void MainWindow::OnReponseSuppressionEnvoi(bool brep, long idenvoi)
{
    if (!brep) {
        msgdialog boite(tr("Echec à la suppression de l'envoi"), this);
        boite.setWindowTitle(tr("Suppression envoi"));
        const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
        boite.exec();
        return;
    }
    const int r = m_ligneEnvoi(int(idenvoi));
    if (r < 0)
        return;
    QTableWidget *table = ui->tableWidgetEnvois;
    auto *deplier = dynamic_cast<TableWidgetPbDateItem *>(table->cellWidget(r, 2));
    // File rows of an expanded sending are removed first, while r still points at the sending.
    if (deplier && deplier->getExpanded() != 0 && deplier->getEnvoi()) {
        for (int i = deplier->getEnvoi()->getListeFichiers()->size(); i > 0; --i)
            table->removeRow(r + 1);
    }
    table->removeRow(r);
    if (!daoUser)
        return;
    // The MyEnvoi is deleted once it is taken out of daoUser's list.
    QList<MyEnvoi *> *envois = daoUser->getListeEnvois();
    for (int i = 0; i < envois->size(); ++i) {
        if (envois->at(i)->getIdEnvoi() == idenvoi) {
            delete envois->takeAt(i);
            return;
        }
    }
}

void MainWindow::OnDetailsEnvoi()
{
    if (m_requeteEnvoisEnCours)
        return;
    MyEnvoi *envoi = m_envoiDuBouton();
    if (!envoi || !daoEnvoi)
        return;
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    // Held in a QPointer because the dialog can be destroyed while the request runs.
    const QPointer<DetailsDialog> dialogue = new DetailsDialog(envoi, this);
    m_detailsDialog = dialogue.data();

    m_montrerLoader(ui->page_4_envois);

    const long idUser = user ? user->getId() : 0;
    const int idEnvoi = envoi->getIdEnvoi();
    m_attendreRequeteEnvois([this, idUser, idEnvoi] { daoEnvoi->detailsEnvoi(idUser, idEnvoi); });
    // On a close request the dialog is released later instead of being shown.
    if (attente.fermeture()) {
        if (dialogue)
            dialogue->deleteLater();
        return;
    }
    if (dialogue)
        dialogue->exec();
}

void MainWindow::m_renvoyer(MyEnvoi *envoi, const QList<MyFichier *> &fichiers, FormeRenvoi forme)
{
    if (!envoi)
        return;
    QList<MyFichier *> renvoyables;
    // Only files with status 1 are resent.
    for (MyFichier *fichier : fichiers)
        if (fichier->getStatut() == 1)
            renvoyables.append(fichier);
    // Checked first, so that the sending being composed is not lost for nothing.
    if (renvoyables.isEmpty())
        return;
    if (uploadEnCours()) {
        qCInfo(lcMainWindow) << "resend refused while an upload runs";
        msgdialog boite(tr("Veillez attendre la fin de l'envoi en cours"));
        const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
        boite.exec();
        return;
    }

    // The send page's send button now creates the sending from these files,
    // already on the service: nothing is uploaded again.
    renvoiFichiers = true;
    const QStringList adresses = envoi->getListeDestinataires();

    // Files pending on the send page are deleted and replaced with copies, so the send page owns
    // objects separate from this page's list.
    dropArea->clearContents();
    for (MyFichier *enAttente : *listeFichiersEnvoi)
        delete enAttente;
    listeFichiersEnvoi->clear();
    for (int k = 0; k < renvoyables.size(); ++k) {
        auto *copie = new MyFichier(*renvoyables.at(k));
        listeFichiersEnvoi->push_back(copie);
        auto *ligne
            = new TableWidgetFListItem(copie, copie->getNom(), copie->getTaille(), dropArea.get(),
                                       Qt::WindowFlags(), kTypeFichierEnvoi);
        dropArea->insertRow(k);
        dropArea->setCellWidget(k, 0, ligne);
        connect(ligne->getDeleteButton(), SIGNAL(clicked()), this, SLOT(OnSupprimerFichier()));
    }
    dropArea->resizeRowsToContents();

    // Both forms style the tab buttons so that the send tab looks selected.
    if (forme == FormeRenvoi::Envoi) {
        m_pbMesenvois->setStyleSheet(
            QStringLiteral("background-color:#f2f2f2; color:rgb(130,135,142);border-radius:4px"));
        m_pbEnvoyer->setStyleSheet(
            QStringLiteral("background-color:rgb(130, 135, 142); color:#FFF;border-radius:4px"));
    } else {
        m_pbMesenvois->setStyleSheet(
            QStringLiteral("background-color:#f2f2f2;color:rgb(130,135,142);border-radius:4px"));
        m_pbEnvoyer->setStyleSheet(
            QStringLiteral("background-color:rgb(130, 135, 142);color:#FFF;border-radius:4px"));
    }
    // Switches the stacked widget to page 5, where the send page's table and drop area live.
    ui->stackedWidget->setCurrentIndex(5);

    listeDestinataires = adresses;
    QTableWidget *table = ui->tableWidgetDestinataires;
    // From the details dialog the recipient rows are removed; otherwise only their contents are
    // cleared and the new rows are inserted above the old ones.
    if (forme == FormeRenvoi::EnvoiDepuisDetails)
        table->setRowCount(0);
    else
        table->clearContents();
    for (int i = 0; i < adresses.size(); ++i) {
        auto *ligne
            = new TableWidgetListItem(adresses.at(i), table, Qt::WindowFlags(), kTypeDestinataire);
        table->insertRow(i);
        table->setCellWidget(i, 0, ligne);
        connect(ligne->getDeleteButton(), SIGNAL(clicked()), this, SLOT(OnSupprimerDestinataire()));
    }
    table->resizeRowsToContents();
}

// From an actions cell: the whole sending is resent.
void MainWindow::Renvoyer()
{
    if (m_requeteEnvoisEnCours)
        return;
    MyEnvoi *envoi = m_envoiDuBouton();
    if (envoi)
        m_renvoyer(envoi, *envoi->getListeFichiers(), FormeRenvoi::Envoi);
}

// From the details dialog, with the sending passed in rather than found through sender().
void MainWindow::renvoyerEnvoi(MyEnvoi *envoi)
{
    if (envoi)
        m_renvoyer(envoi, *envoi->getListeFichiers(), FormeRenvoi::EnvoiDepuisDetails);
}

// From a file row: only that file, with the sending's recipients.
void MainWindow::OnRenvoyerFichier()
{
    if (m_requeteEnvoisEnCours)
        return;
    MyEnvoi *envoi = m_envoiDuBouton();
    MyFichier *fichier = m_fichierDuBouton();
    if (envoi && fichier)
        m_renvoyer(envoi, {fichier}, FormeRenvoi::Fichier);
}
