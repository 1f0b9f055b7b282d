/*
 * Runs the send page of the main window: recipients typed or picked in a contacts dialog, files
 * and zipped folders, the send options, then validation, upload on an UpLoadThread and the final
 * request that creates the sending. listeDestinataires and listeFichiersEnvoi hold the page state,
 * and the rows of tableWidgetDestinataires and dropArea mirror them. A send follows
 * on_qPushBtnEnvoyer_clicked, then m_demarrerUpload, then the thread's finished() into
 * m_finUpload, which calls Envoyer on a complete upload or m_echecUpload otherwise. The same
 * thread path also uploads files straight into the folder tree, and m_terminerEnvoiMesFichiers
 * closes that case. Modal boxes run under m_attenteDansCeSlot, and attente.fermeture() is checked
 * after them so a slot stops once the window is going.
 */
#include "mainwindow.h"

#include "archivedossier.h"
#include "logging.h"

#include "client/core/adresseemail.h"
#include "client/core/daouser.h"
#include "client/core/daouserv2.h"
#include "client/core/mycontact.h"
#include "client/core/myfichier.h"
#include "client/core/myoffre.h"
#include "client/core/myuser.h"
#include "client/dialogs/fichierenvoyedialog.h"
#include "client/dialogs/msgdialog.h"
#include "client/dialogs/msgdialogscroll.h"
#include "client/forms/droparea.h"
#include "client/forms/mainwindowform.h"
#include "client/forms/tablewidgetflistitem.h"
#include "client/forms/tablewidgetlistitem.h"
#include "client/transfer/daocontactv2.h"
#include "client/transfer/daoenvoiv2.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/uploadthread.h"
#include "widgets/msgbox.h"

#include <QCompleter>
#include <QDateTime>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// MainWindow's send page: recipients, files, options and the send flow.

namespace {

/** The refusal text of a typed secret and its confirmation; null when they agree and are not empty.
 */
const char *erreurConfirmation(const QString &saisie, const QString &confirmation,
                               const char *differents, const char *vide)
{
    // The mismatch is tested before emptiness, so "abc" against "" returns differents, and only ""
    // against "" returns vide.
    if (saisie != confirmation)
        return differents;
    return saisie.isEmpty() ? vide : nullptr;
}

// Passed as the last constructor argument of every recipient row widget; kTypeLigneFichier plays
// the same part for the file rows in dropArea.
const int kTypeLigneDestinataire = 1260;
const int kTypeLigneFichier = 1270;

// The row widget that holds `widget` (a delete button), or null.
template<typename Row> Row *ligneDe(QObject *widget)
{
    // Walks up from the sender through its parents and returns the first object of type Row, so a
    // click on the button or on any child of the row finds it; a null widget gives null.
    for (QObject *o = widget; o; o = o->parent())
        if (auto *row = qobject_cast<Row *>(o))
            return row;
    return nullptr;
}

QTableWidgetItem *itemAdresse(const QString &adresse)
{
    // ItemIsEditable is left out, so contact addresses can be selected and double-clicked but
    // never edited in place.
    auto *item = new QTableWidgetItem(adresse, 0);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

// --- Recipients and options -------------------------------------------------

void MainWindow::init_data_page_envoyer()
{
    // The returned object lives until the slot returns, early returns included.
    const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
    // Only a DaoUserV2 with a manager fetches the send information; after each service call the
    // slot stops if a close was requested meanwhile, before it touches any widget.
    if (auto *v2 = dynamic_cast<DaoUserV2 *>(daoUser); v2 && manager)
        v2->getInfosPourEnvoi();
    if (m_fermetureDemandee())
        return;
    if (daoUser) {
        // Each option checkbox is enabled only when the account grants the matching right; its
        // checked state is left as it was.
        ui->optAccuseTelechargement->setEnabled(daoUser->accuserTelechargement);
        ui->optAutoriserDestAuhentifies->setEnabled(daoUser->autoriserUtilisateursAuthentifier);
        ui->optCopieMail->setEnabled(daoUser->recevoirCopieMail);
        ui->optSupprimerFichierApres->setEnabled(daoUser->supprimerFichierApresTelechargement);
        ui->optProtegerEnvoiMdp->setEnabled(daoUser->protegerEnvoiPassword);
        ui->optCryptageFichier->setEnabled(daoUser->crypterNouveauxFichiers);
    }
    ui->newFileLifeTime->clear();
    ui->sendingLifeTime->clear();
    // Without a user both durations are 0: the combos stay empty and the stored texts become "0
    // Jours".
    const int dureeFichier = user ? user->getDureeVieFichier() : 0;
    const int dureeEnvoi = user ? user->getDureeVieEnvoi() : 0;
    // The items are listed from longest to shortest, so a duration of 3 gives "3 Jours", "2
    // Jours", "1 Jours"; the first item is the maximum, which matches the texts stored just below.
    for (int n = dureeFichier; n >= 1; --n)
        ui->newFileLifeTime->addItem(QString::number(n) + tr(" Jours"));
    for (int n = dureeEnvoi; n >= 1; --n)
        ui->sendingLifeTime->addItem(QString::number(n) + tr(" Jours"));
    dureeVieFichierTexte = QString::number(dureeFichier) + tr(" Jours");
    dureeVieEnvoiTexte = QString::number(dureeEnvoi) + tr(" Jours");

    if (daoContact && manager)
        daoContact->getListeContacts(token);
    if (m_fermetureDemandee())
        return;
    QStringList adresses;
    if (daoUser && daoUser->getListeContacts())
        for (const MyContact *contact : *daoUser->getListeContacts())
            adresses << contact->getEmail();
    // The previous completer is deleted so that repeated initialisation leaves only one; the new
    // one takes the current contact addresses.
    delete ui->txtBoxDestinaires->completer();
    auto *completer = new QCompleter(adresses, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    ui->txtBoxDestinaires->setCompleter(completer);
}

void MainWindow::m_ajouterLigneDestinataire(const QString &adresse)
{
    auto *ligne = new TableWidgetListItem(adresse, ui->tableWidgetDestinataires, Qt::WindowFlags(),
                                          kTypeLigneDestinataire);
    // Recipient rows are widgets put in cells, and each one goes in at the top, so the newest
    // recipient shows first.
    ui->tableWidgetDestinataires->insertRow(0);
    ui->tableWidgetDestinataires->setCellWidget(0, 0, ligne);
    connect(ligne->getDeleteButton(), &QPushButton::clicked, this,
            &MainWindow::OnSupprimerDestinataire);
}

void MainWindow::on_txtBoxDestinaires_focusOut()
{
    // The address is trimmed before checking; a duplicate is found by exact, case-sensitive
    // comparison with listeDestinataires.
    const QString adresse = ui->txtBoxDestinaires->text().trimmed();
    if (!adresseEmailValide(adresse) || listeDestinataires.contains(adresse)) {
        // On refusal the text stays in the field so it can be corrected, and a red cross is shown.
        ui->label_valid->setPixmap(QPixmap(QStringLiteral(":/images/images/croixrouge.png")));
        return;
    }
    ui->label_valid->clear();
    listeDestinataires.append(adresse);
    ui->txtBoxDestinaires->clear();
    m_ajouterLigneDestinataire(adresse);
    ui->tableWidgetDestinataires->resizeRowsToContents();
}

void MainWindow::on_pbAjouter_clicked()
{
    // The button takes the same path as leaving the field, so both refuse invalid or repeated
    // addresses alike.
    on_txtBoxDestinaires_focusOut();
}

void MainWindow::OnSupprimerDestinataire()
{
    // The sender is the row's delete button; the row is then found by its address text, not by
    // pointer.
    const TableWidgetListItem *clique = ligneDe<TableWidgetListItem>(sender());
    if (!clique)
        return;
    const QString adresse = clique->getText();
    QTableWidget *table = ui->tableWidgetDestinataires;
    for (int row = 0; row < table->rowCount(); ++row) {
        auto *ligne = qobject_cast<TableWidgetListItem *>(table->cellWidget(row, 0));
        if (ligne && ligne->getText() == adresse) {
            // Only the first row carrying that address is removed, while removeAll below drops
            // every equal entry from the list.
            table->removeRow(row);
            break;
        }
    }
    listeDestinataires.removeAll(adresse);
}

void MainWindow::on_mesContactsBtn_clicked()
{
    QStringList adresses;
    if (daoUser && daoUser->getListeContacts())
        for (const MyContact *contact : *daoUser->getListeContacts()) {
            const QString adresse = contact->getEmail();
            if (!adresse.trimmed().isEmpty() && adresseEmailValide(adresse))
                adresses << adresse;
        }
    // The list is sorted for the completer; the table is filled with insertRow(0), which reverses
    // it, and sortItems below puts it back in ascending order.
    adresses.sort(Qt::CaseSensitive);

    // The dialog and its widgets are kept in members so the connected slots can reach
    // contactsTable and contactsRecherche while exec() runs.
    contactsDialog = new QDialog(this);
    contactsDialog->setWindowTitle(tr("Liste des contacts"));
    auto *loupe = new QLabel(contactsDialog);
    loupe->setPixmap(QPixmap(QStringLiteral(":/images/images/search.png")));
    contactsRecherche = new QLineEdit(contactsDialog);
    contactsTable = new QTableWidget(0, 1, contactsDialog);
    contactsTable->setHorizontalHeaderLabels({tr("Email ")});
    contactsTable->verticalHeader()->hide();
    contactsTable->setShowGrid(true);
    contactsTable->setMinimumHeight(250);
    contactsTable->setMaximumHeight(250);
    contactsTable->setSelectionMode(QAbstractItemView::MultiSelection);
    contactsTable->setAlternatingRowColors(true);
    contactsTable->setSortingEnabled(true);
    contactsTable->setColumnWidth(0, 100);
    for (const QString &adresse : qAsConst(adresses)) {
        contactsTable->insertRow(0);
        contactsTable->setItem(0, 0, itemAdresse(adresse));
        contactsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    }
    contactsTable->sortItems(0, Qt::AscendingOrder);
    auto *completer = new QCompleter(adresses, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    contactsRecherche->setCompleter(completer);

    // A weight of 75 is QFont::Bold in Qt 5; the same font is shared by the four buttons.
    QFont tahoma(QStringLiteral("Tahoma"), 8, 75);
    auto bouton = [&](const QString &texte) {
        auto *b = new QPushButton(texte, contactsDialog);
        b->setStyleSheet(
            QStringLiteral("background-color:#ffd648;color:#727981;border-radius:2px;"));
        b->setFont(tahoma);
        b->setFixedHeight(20);
        return b;
    };
    QPushButton *ajouter = bouton(tr("Ajouter"));
    QPushButton *fermer = bouton(tr("Fermer"));
    QPushButton *tout = bouton(tr("Sélectionner tout"));
    QPushButton *aucun = bouton(tr("Désélectionner"));
    connect(contactsRecherche, &QLineEdit::returnPressed, this, &MainWindow::OnSearchContact2);
    connect(ajouter, &QPushButton::clicked, this, &MainWindow::onBtnAJouterDestinataireClick);
    connect(fermer, &QPushButton::clicked, this, &MainWindow::OnFermerContacts);
    connect(tout, &QPushButton::clicked, this, &MainWindow::OnSelectAllContacts);
    connect(aucun, &QPushButton::clicked, this, &MainWindow::OnBtnRetirerToutDestinataire);
    connect(contactsTable, &QTableWidget::cellDoubleClicked, this, &MainWindow::OnAddItemClicked);

    auto *colonne = new QVBoxLayout(contactsDialog);
    auto *recherche = new QHBoxLayout;
    recherche->addWidget(loupe);
    recherche->addWidget(contactsRecherche);
    colonne->addLayout(recherche);
    colonne->addWidget(contactsTable);
    auto *rangee1 = new QHBoxLayout;
    rangee1->addWidget(ajouter);
    rangee1->addWidget(fermer);
    colonne->addLayout(rangee1);
    auto *rangee2 = new QHBoxLayout;
    rangee2->addWidget(tout);
    rangee2->addWidget(aucun);
    colonne->addLayout(rangee2);
    // The wait guard covers the modal exec(); the dialog's buttons act on the recipients while it
    // is open.
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    contactsDialog->exec();
}

void MainWindow::OnSearchContact2()
{
    if (!contactsTable || !contactsRecherche)
        return;
    const QString recherche = contactsRecherche->text();
    const QList<MyContact *> contacts = daoUser && daoUser->getListeContacts()
        ? *daoUser->getListeContacts()
        : QList<MyContact *>();
    // An empty search refills the table with every contact whose address is valid, undoing an
    // earlier single-match filter.
    if (recherche.isEmpty()) {
        contactsTable->clearContents();
        contactsTable->setRowCount(0);
        for (const MyContact *contact : contacts)
            if (!contact->getEmail().isEmpty() && adresseEmailValide(contact->getEmail())) {
                contactsTable->insertRow(0);
                contactsTable->setItem(0, 0, itemAdresse(contact->getEmail()));
            }
        return;
    }
    // A search is taken as a whole address, not a part of one: text that is not a valid address
    // does nothing.
    if (!adresseEmailValide(recherche))
        return;
    // The comparison ignores case; the first matching contact replaces the table's content with
    // one row, and when nothing matches the table is left as it was.
    for (const MyContact *contact : contacts)
        if (contact->getEmail().toLower() == recherche.toLower()) {
            contactsTable->clearContents();
            contactsTable->setRowCount(0);
            contactsTable->insertRow(0);
            contactsTable->setItem(0, 0, itemAdresse(contact->getEmail()));
            return;
        }
}

void MainWindow::OnAddItemClicked(int a, int b)
{
    if (!contactsTable)
        return;
    const QTableWidgetItem *item = contactsTable->item(a, b);
    if (!item)
        return;
    const QString adresse = item->text();
    // A double-click adds one address at once and leaves the dialog open; an address already
    // chosen is skipped.
    if (listeDestinataires.contains(adresse))
        return;
    m_ajouterLigneDestinataire(adresse);
    listeDestinataires.append(adresse);
}

void MainWindow::onBtnAJouterDestinataireClick()
{
    if (!contactsTable)
        return;
    // Selected addresses join the list with duplicates and empty items skipped; the whole
    // recipient table is then rebuilt from the list.
    for (const QTableWidgetItem *item : contactsTable->selectedItems())
        if (item && !item->text().isEmpty() && !listeDestinataires.contains(item->text()))
            listeDestinataires.append(item->text());
    ui->tableWidgetDestinataires->clearContents();
    ui->tableWidgetDestinataires->setRowCount(0);
    // Each rebuilt row goes in at the top, so the last address in the list is shown first.
    for (const QString &adresse : qAsConst(listeDestinataires))
        m_ajouterLigneDestinataire(adresse);
}

void MainWindow::OnSelectAllContacts()
{
    // Selecting all affects only the dialog's selection; nothing joins the recipients until
    // "Ajouter" is clicked.
    if (contactsTable)
        contactsTable->selectAll();
}

void MainWindow::OnBtnRetirerToutDestinataire()
{
    // Clears only the selection in the dialog; recipients already added stay.
    if (contactsTable)
        contactsTable->clearSelection();
}

void MainWindow::OnFermerContacts()
{
    if (contactsDialog)
        contactsDialog->close();
}

void MainWindow::OnFilelifeActivated(QString c)
{
    // Stores the chosen item text as is, e.g. "5 Jours"; the send reads currentText again before
    // it goes.
    dureeVieFichierTexte = c;
}

void MainWindow::OnSendinglifeActivated(QString c)
{
    dureeVieEnvoiTexte = c;
}

void MainWindow::on_optProtegerEnvoiMdp_clicked()
{
    if (ui->optProtegerEnvoiMdp->isChecked()) {
        // Both password fields get an 8-point font before the password box is shown.
        for (QLineEdit *champ : {ui->mdpEnvoi, ui->mdpEnvoiBis}) {
            QFont font = champ->font();
            font.setPointSize(8);
            champ->setFont(font);
        }
        ui->groupBox_4->show();
    } else {
        ui->groupBox_4->hide();
    }
}

void MainWindow::on_optCryptageFichier_clicked()
{
    // The key fields are shown only while encryption is checked.
    ui->groupBox_Crypt->setVisible(ui->optCryptageFichier->isChecked());
}

void MainWindow::desactiverFormulaireEnvoi()
{
    m_activerFormulaireEnvoi(false);
}

void MainWindow::activerFormulaireEnvoi()
{
    m_activerFormulaireEnvoi(true);
}

void MainWindow::m_activerFormulaireEnvoi(bool actif)
{
    // The send button is not in this list: callers set its state themselves, and dropArea must
    // already exist.
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->txtBoxDestinaires, ui->mesContactsBtn, ui->btnAjoutDossier,
             ui->toolBtnAjoutFichier, ui->txtBoxObjet, ui->txtBoxMessage, ui->groupBox_5,
             ui->tableWidgetDestinataires, ui->pbAjouter, dropArea.get()})
        w->setEnabled(actif);
}

void MainWindow::on_btnToutRetirerContact_clicked()
{
    // The list and every table row are cleared together so the two stay matched.
    listeDestinataires.clear();
    while (ui->tableWidgetDestinataires->rowCount() > 0)
        ui->tableWidgetDestinataires->removeRow(0);
}

void MainWindow::on_listWidgetDestinataires_itemDoubleClicked(QStandardItem *item)
{
    if (item)
        item->removeRow(item->row());
}

// These handlers have empty bodies: their signals change nothing on the page.
void MainWindow::on_optProtegerEnvoiMdp_toggled(bool) { }
void MainWindow::on_groupBox__toggled(bool) { }
void MainWindow::on_comboBoxModeEnvoiMDP_currentIndexChanged(QString) { }
void MainWindow::on_comboBox_2typEnvoiCLeCryptage_currentIndexChanged(QString) { }
void MainWindow::on_pushButton_6_clicked() { }
void MainWindow::on_txtBoxDestinaires_editingFinished() { }
void MainWindow::on_txtBoxDestinaires_textChanged(QString) { }
void MainWindow::on_txtBoxDestinaires_textChanged() { }
void MainWindow::on_listWidgetDestinataires_itemClicked(QListWidgetItem *) { }
void MainWindow::on_txtBoxDestinaires_cursorPositionChanged() { }

// --- Files of the sending ---------------------------------------------------

MyFichier *MainWindow::m_nouveauFichier(const QString &chemin) const
{
    // The record takes the full path as internal name, the file name as display name and the size
    // in KiB: a 2048-byte file gives 2.0. The caller owns it, and its folder id is 0.
    const QFileInfo info(chemin);
    auto *fichier = new MyFichier;
    fichier->setIdUser(user ? user->getId() : 0);
    fichier->setNomInterne(chemin);
    fichier->setNom(info.fileName());
    fichier->setHash(user ? user->getHash() : QString());
    fichier->setTaille(double(info.size()) / 1024);
    fichier->setIdDossier(0);
    return fichier;
}

double MainWindow::m_espaceLibre() const
{
    if (!daoUser)
        return 0;
    // Offer id 1 uses the monthly limit less what was already sent; any other offer uses total
    // quota less used quota. Without daoUser the free space is 0.
    if (daoUser->offre && daoUser->offre->getId() == 1)
        return daoUser->limiteMensuelle - daoUser->totalEnvoi;
    return daoUser->getQuotaTotal() - daoUser->getQuotaUtilise();
}

void MainWindow::m_ajouterLigneFichier(MyFichier *fichier)
{
    // The row widget keeps the record pointer, which OnSupprimerFichier later uses to find the
    // row.
    auto *ligne = new TableWidgetFListItem(fichier, fichier->getNom(), fichier->getTaille(),
                                           dropArea.get(), Qt::WindowFlags(), kTypeLigneFichier);
    dropArea->insertRow(0);
    dropArea->setCellWidget(0, 0, ligne);
    connect(ligne->getDeleteButton(), &QPushButton::clicked, this, &MainWindow::OnSupprimerFichier);
}

bool MainWindow::ajouterFichierEnvoi(MyFichier *fichier, bool avecLigne)
{
    // Ownership of fichier passes to this method: it is deleted, kept as refused, or stored.
    const auto memeChemin = [fichier](const MyFichier *f) {
        return f->getNomInterne() == fichier->getNomInterne();
    };
    // A path already in the send list counts as added: the new record is deleted and true
    // returned.
    if (std::any_of(listeFichiersEnvoi->begin(), listeFichiersEnvoi->end(), memeChemin)) {
        delete fichier;
        return true;
    }
    // A path already refused stays refused until verifierEspaceLibre clears the refused list.
    if (std::any_of(fichiersRefuses.begin(), fichiersRefuses.end(), memeChemin)) {
        delete fichier;
        return false;
    }
    double somme = 0;
    for (const MyFichier *f : *listeFichiersEnvoi)
        somme = std::floor(somme + f->getTaille());
    if (somme + fichier->getTaille() > m_espaceLibre()) {
        // A refused record is kept in fichiersRefuses, which then owns it, until
        // verifierEspaceLibre reports and deletes it.
        fichiersRefuses.append(fichier);
        return false;
    }
    if (avecLigne) {
        // With a row, the send list and the row widget share the same record.
        listeFichiersEnvoi->push_back(fichier);
        m_ajouterLigneFichier(fichier);
    } else {
        // Without a row the send list gets a copy and the original goes to fichiersMesFichiers at
        // the same position, which m_terminerEnvoiMesFichiers relies on to pair them up.
        listeFichiersEnvoi->push_back(new MyFichier(*fichier));
        fichiersMesFichiers.append(fichier);
    }
    return true;
}

void MainWindow::ajouterDossierEnvoi(QString chemin, QString nomDossier)
{
    // Hidden entries are skipped and linked folders not entered, so a link loop ends.
    QDirIterator it(chemin, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Only regular files become records, each tagged with the source folder name; refusals pile up
    // in fichiersRefuses for the caller to report.
    while (it.hasNext()) {
        const QString chemin = it.next();
        if (!it.fileInfo().isFile())
            continue;
        MyFichier *fichier = m_nouveauFichier(it.fileInfo().absoluteFilePath());
        fichier->setNomDossierSource(nomDossier);
        ajouterFichierEnvoi(fichier, true);
    }
}

void MainWindow::verifierEspaceLibre()
{
    // Nothing to report when every file fitted.
    if (fichiersRefuses.isEmpty())
        return;
    QString noms;
    for (const MyFichier *f : qAsConst(fichiersRefuses))
        noms += QLatin1Char('\n') + f->getNom();
    // The refused records are deleted and the list cleared before the box opens, so the same files
    // can be offered again later.
    qDeleteAll(fichiersRefuses);
    fichiersRefuses.clear();
    MsgDialog box(tr("Plus assez d'espace libre sur le compte pour les fichiers :\n") + noms, this);
    box.setWindowTitle(tr("Erreur"));
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    box.exec();
}

void MainWindow::on_toolBtnAjoutFichier_clicked()
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    // The file picker is an optional function; without one the list is empty and nothing happens.
    const QStringList chemins = m_selecteurs.fichiers ? m_selecteurs.fichiers(this) : QStringList();
    if (attente.fermeture() || chemins.isEmpty())
        return;
    // Empty paths are skipped; refusals are reported once, after the whole batch.
    for (const QString &chemin : chemins)
        if (!chemin.isEmpty())
            ajouterFichierEnvoi(m_nouveauFichier(chemin), true);
    dropArea->resizeRowsToContents();
    verifierEspaceLibre();
}

void MainWindow::on_btnAjoutDossier_clicked()
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    const QString dossier = m_selecteurs.dossier ? m_selecteurs.dossier(this) : QString();
    if (attente.fermeture() || dossier.isEmpty())
        return;
    // The archive helper is created on first use and then kept, so later calls can ask whether a
    // path is one of its archives.
    if (!m_archives)
        m_archives = std::make_unique<ArchiveDossier>();
    QString erreur;
    const QString archive = m_archives->creer(dossier, &erreur);
    // On failure the reason is stored for OnShowFailReason and sigFailZip is emitted; nothing is
    // added.
    if (archive.isEmpty()) {
        raisonEchecZip = erreur;
        emit sigFailZip();
        return;
    }
    raisonEchecZip.clear();
    // The archive path is recorded so OnRemoveTempZip can delete it after the upload.
    zipTemporaire = true;
    cheminZipTemporaire = archive;
    if (!ajouterFichierEnvoi(m_nouveauFichier(archive), true)) {
        // Refused for lack of space: nothing will send it.
        QFile::remove(archive);
        zipTemporaire = false;
        cheminZipTemporaire.clear();
    }
    dropArea->resizeRowsToContents();
    verifierEspaceLibre();
}

void MainWindow::OnRemoveTempZip()
{
    // Only the one recorded archive is removed, and the flag makes a second call do nothing.
    if (!zipTemporaire)
        return;
    QFile::remove(cheminZipTemporaire);
    zipTemporaire = false;
    cheminZipTemporaire.clear();
}

void MainWindow::OnShowFailReason()
{
    // Nothing is shown when no reason is stored, e.g. after a later archive succeeded and cleared
    // it.
    if (raisonEchecZip.isEmpty())
        return;
    // The reason is followed by 15 empty lines in the list given to MsgBox.
    QStringList lignes{raisonEchecZip};
    for (int i = 0; i < 15; ++i)
        lignes << QString();
    MsgBox box(lignes, 350, true, true, this);
    box.SetContent(QStringLiteral("Attention"), lignes,
                   QPixmap(QStringLiteral(":/loginDialog/attention")), false);
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    box.exec();
}

void MainWindow::OnSupprimerFichier()
{
    const TableWidgetFListItem *clique = ligneDe<TableWidgetFListItem>(sender());
    if (!clique)
        return;
    MyFichier *fichier = clique->getFichier();
    // The row is found by record pointer, so two files with the same name are told apart.
    for (int row = 0; row < dropArea->rowCount(); ++row) {
        auto *ligne = qobject_cast<TableWidgetFListItem *>(dropArea->cellWidget(row, 0));
        if (ligne && ligne->getFichier() == fichier) {
            dropArea->removeRow(row);
            break;
        }
    }
    const auto it = std::find(listeFichiersEnvoi->begin(), listeFichiersEnvoi->end(), fichier);
    // A record not in the send list is left alone and not deleted.
    if (it == listeFichiersEnvoi->end())
        return;
    listeFichiersEnvoi->erase(it);
    // If the file is one of the helper's archives, the file on disk goes too; the temporary marker
    // is cleared only when it named this archive, so OnRemoveTempZip will not remove it again.
    if (m_archives && m_archives->contient(fichier->getNomInterne())) {
        QFile::remove(fichier->getNomInterne());
        if (cheminZipTemporaire == fichier->getNomInterne()) {
            zipTemporaire = false;
            cheminZipTemporaire.clear();
        }
    }
    delete fichier;
}

void MainWindow::on_btnAjoutFichiers_clicked()
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    // The upload thread reads listeFichiersEnvoi, so this is refused while a send list exists or a
    // thread is still alive.
    if (!listeFichiersEnvoi->empty() || m_uploadThread) {
        msgdialog box(tr("Veillez attendre la fin de l'envoi en cours"), nullptr);
        box.exec();
        return;
    }
    const QModelIndexList selection = ui->treeView_2->selectionModel()
        ? ui->treeView_2->selectionModel()->selectedIndexes()
        : QModelIndexList();
    // The target is the first selected folder of the tree, or the root when nothing is selected.
    QStandardItem *cible
        = selection.isEmpty() ? nullptr : modelDossiers->itemFromIndex(selection.first());
    if (!cible)
        cible = m_racineMesFichiers();
    if (!cible) // no folder tree yet: nowhere to put the files
        return;
    ui->btnAjoutFichiers->setEnabled(false);
    // The folder id is read from the item's Qt::UserRole + 1 data.
    const long dossier = cible->data(Qt::UserRole + 1).toInt();
    dossierCourant = int(dossier); // the folder reloaded once the upload ends
    // Both lists are emptied so each copy in listeFichiersEnvoi sits at the same index as its
    // original in fichiersMesFichiers.
    listeFichiersEnvoi->clear();
    fichiersMesFichiers.clear();
    const QStringList chemins = m_selecteurs.fichiers ? m_selecteurs.fichiers(this) : QStringList();
    // If the window is going, the slot stops here with the button still disabled.
    if (attente.fermeture())
        return;
    if (chemins.isEmpty()) {
        ui->btnAjoutFichiers->setEnabled(true);
        return;
    }
    for (const QString &chemin : chemins) {
        if (chemin.isEmpty())
            continue;
        MyFichier *fichier = m_nouveauFichier(chemin);
        fichier->setDateUpload(QDateTime::currentDateTime());
        fichier->setIdDossier(int(dossier));
        fichier->setStatut(1); // available once announced, as the service lists it
        // Added without rows, so the send page's file table is untouched and the thread gets
        // copies.
        ajouterFichierEnvoi(fichier, false);
    }
    verifierEspaceLibre();
    if (attente.fermeture())
        return;
    // This flag sends m_finUpload to the folder-tree branch and mutes the progress handlers.
    envoiMesFichiersEnCours = true;
    // Uploads into the folder tree are never encrypted; m_demarrerUpload also passes no key for
    // them.
    optionCryptage = false;
    // The labels and the animation are created once and reused for later uploads.
    if (!labelEnvoiMesFichiers) {
        labelEnvoiMesFichiers = new QLabel(ui->page_5_mesFichiers);
        labelEnvoiMesFichiers->setStyleSheet(
            QStringLiteral("background-color:rgba(255,255,255,0);"));
    }
    if (!labelEnvoiMesFichiersBis) {
        labelEnvoiMesFichiersBis = new QLabel(ui->page_5_mesFichiers);
        labelEnvoiMesFichiersBis->setStyleSheet(
            QStringLiteral("background-color:rgba(255,255,255,0);"));
    }
    if (!movieEnvoiMesFichiers) {
        movieEnvoiMesFichiers = std::make_unique<QMovie>(QStringLiteral(":/images/images/45.gif"));
        movieEnvoiMesFichiers->setBackgroundColor(QColor(255, 255, 255, 0));
    }
    labelEnvoiMesFichiers->setMovie(movieEnvoiMesFichiers.get());
    labelEnvoiMesFichiers->setGeometry(370, 370, 128, 128);
    // The second label sits 64 pixels to the right of the first, at the same height.
    labelEnvoiMesFichiersBis->setGeometry(434, 370, 128, 128);
    labelEnvoiMesFichiers->show();
    labelEnvoiMesFichiersBis->show();
    movieEnvoiMesFichiers->start();
    // The thread reads the send list: the send page stays locked until it ends.
    desactiverFormulaireEnvoi();
    ui->qPushBtnEnvoyer->setEnabled(false);
    m_demarrerUpload(true);
    // The button is re-enabled right away; a new click while the thread runs is caught by the
    // m_uploadThread check above.
    ui->btnAjoutFichiers->setEnabled(true);
}

void MainWindow::m_terminerEnvoiMesFichiers(const UploadResult &resultat)
{
    envoiMesFichiersEnCours = false;
    if (movieEnvoiMesFichiers)
        movieEnvoiMesFichiers->stop();
    if (labelEnvoiMesFichiers)
        labelEnvoiMesFichiers->hide();
    if (labelEnvoiMesFichiersBis)
        labelEnvoiMesFichiersBis->hide();
    // The thread worked on copies, in the order of fichiersMesFichiers.
    std::vector<bool> annonce(size_t(fichiersMesFichiers.size()), false);
    // Each announced copy is found in the send list, and its index picks the original from
    // fichiersMesFichiers.
    for (const UploadResult::Announced &a : resultat.announced) {
        const auto it
            = std::find(listeFichiersEnvoi->begin(), listeFichiersEnvoi->end(), a.fichier);
        const auto index = size_t(it - listeFichiersEnvoi->begin());
        if (it == listeFichiersEnvoi->end() || index >= annonce.size())
            continue;
        MyFichier *original = fichiersMesFichiers.at(int(index));
        // The original takes the id from the service and the copy's internal name, then moves into
        // the user's file list, which owns it from then on; without daoUser it is deleted.
        original->setId(a.id);
        original->setNomInterne((*it)->getNomInterne());
        annonce[index] = true;
        if (daoUser)
            daoUser->getListeFichiers().append(original);
        else
            delete original;
    }
    // Originals that were never announced are deleted: with three files and announcements for
    // indexes 0 and 2, only original 1 is deleted here, while all three copies go below.
    for (size_t i = 0; i < annonce.size(); ++i)
        if (!annonce[i])
            delete fichiersMesFichiers.at(int(i));
    fichiersMesFichiers.clear();
    while (!listeFichiersEnvoi->empty()) {
        delete listeFichiersEnvoi->back();
        listeFichiersEnvoi->pop_back();
    }
}

void MainWindow::m_suivreRacineDossiers()
{
    // The Mes Fichiers buttons are recomputed whenever folder rows are added or removed or the
    // model resets, and once now for the current state.
    const auto suivre = [this] {
        m_activerBoutonsMesFichiers();
    };
    connect(modelDossiers, &QStandardItemModel::rowsInserted, this, suivre);
    connect(modelDossiers, &QStandardItemModel::rowsRemoved, this, suivre);
    connect(modelDossiers, &QStandardItemModel::modelReset, this, suivre);
    suivre();
}

void MainWindow::on_toolBtnAjoutFichier_2_clicked() { }

// --- Send flow --------------------------------------------------------------

void MainWindow::m_boiteErreur(const QString &texte, bool texteBrut)
{
    msgdialog box(texte, this);
    // Plain text makes names with "<" or "&" show as typed instead of being read as rich text.
    if (texteBrut)
        box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(tr("Erreur"));
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    box.exec();
}

bool MainWindow::destinatairesSansMobile(QStringList &liste)
{
    const QList<MyContact *> *contacts = daoUser ? daoUser->getListeContacts() : nullptr;
    // Returns false and adds nothing when the account has no contacts or there are no recipients.
    if (!contacts || contacts->isEmpty() || listeDestinataires.isEmpty())
        return false;
    // A phone number counts only if it holds at least one digit: "06 12" passes, while "--" or an
    // empty field does not.
    static const QRegularExpression chiffre(QStringLiteral("\\d"));
    for (const QString &adresse : qAsConst(listeDestinataires)) {
        const auto it = std::find_if(contacts->begin(), contacts->end(),
                                     [&](const MyContact *c) { return c->getEmail() == adresse; });
        // A recipient missing from the contacts is listed as well; liste is appended to, not
        // cleared.
        if (it == contacts->end() || !(*it)->getPortable().trimmed().contains(chiffre))
            liste << adresse;
    }
    return !liste.isEmpty();
}

void MainWindow::on_qPushBtnEnvoyer_clicked()
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    // The mode is compared by display text here, while the send itself later reads the item data.
    const bool smsMotDePasse = ui->comboBoxModeEnvoiMDP->currentText() == QLatin1String("sms")
        && ui->optProtegerEnvoiMdp->isChecked();
    const bool smsCle = ui->comboBox_2typEnvoiCLeCryptage->currentText() == QLatin1String("sms")
        && ui->optCryptageFichier->isChecked();
    if (smsMotDePasse || smsCle) {
        QStringList sansMobile;
        destinatairesSansMobile(sansMobile);
        if (!sansMobile.isEmpty()) {
            MsgDialog box(QStringLiteral("Vérifiez que ces destinataires suivants ont renseigné\n"
                                         "un numéro de téléphone :\n\n"),
                          this);
            box.appendText(sansMobile.join(QLatin1Char('\n')));
            box.exec();
            return;
        }
    }
    ui->qPushBtnEnvoyer->setEnabled(false);
    // Each failed check sets envoiValide to false but goes on unless the window is closing, so a
    // password mismatch and a key mismatch both show their boxes before the check at the end
    // restores the page.
    envoiValide = true;
    // True when the window went while the box was open: the slot returns at once.
    const auto refuser = [this, &attente](const char *texte) {
        envoiValide = false;
        if (texte)
            m_boiteErreur(tr(texte), false);
        return attente.fermeture();
    };

    optionPassword = ui->optProtegerEnvoiMdp->isChecked();
    if (optionPassword) {
        motDePasseEnvoi = ui->mdpEnvoi->text();
        motDePasseConfirmation = ui->mdpEnvoiBis->text();
        const char *erreur = erreurConfirmation(motDePasseEnvoi, motDePasseConfirmation,
                                                "mots de passe différents", "mot de passe vide");
        if (erreur && refuser(erreur))
            return;
    }
    optionCryptage = ui->optCryptageFichier->isChecked();
    if (optionCryptage) {
        cleCryptage = ui->mdpCrypt->text();
        cleConfirmation = ui->mdpCryptBis->text();
        const char *erreur = erreurConfirmation(
            cleCryptage, cleConfirmation, "clés de cryptage differentes", "clé de cryptage vide");
        if (erreur && refuser(erreur))
            return;
    }
    // Without recipients or files there is no box: only envoiValide is cleared.
    if (listeDestinataires.isEmpty())
        refuser(nullptr);
    if (listeFichiersEnvoi->empty()) {
        refuser(nullptr);
    } else {
        // Without daoUser the limit is 0, so any file of non-zero size counts as too large.
        const double tailleMax = daoUser ? daoUser->tailleMaxFichier : 0;
        const bool tropGrand
            = std::any_of(listeFichiersEnvoi->begin(), listeFichiersEnvoi->end(),
                          [tailleMax](const MyFichier *f) { return f->getTaille() > tailleMax; });
        if (tropGrand
            && refuser("taille d'un fichier dépasse la taille maximale\npour l'abonnement"))
            return;
    }
    double total = 0;
    for (const MyFichier *f : *listeFichiersEnvoi)
        total += f->getTaille();
    // An encrypted send is counted 35% larger: 100 becomes 135.
    if (optionCryptage)
        total *= 1.35;
    const bool offreMensuelle = daoUser && daoUser->offre && daoUser->offre->getId() == 1;
    // Space is checked only when the quota is known: a non-zero total quota, or a monthly offer
    // with a non-zero limit.
    const bool quotaConnu = daoUser
        && (daoUser->getQuotaTotal() != 0 || (offreMensuelle && daoUser->limiteMensuelle != 0));
    if (quotaConnu && total > m_espaceLibre()
        && refuser("plus assez d'espace libre sur le compte\npour la taille totale d'envoi des "
                   "fichiers"))
        return;

    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(0);
    ui->progressBar->setFormat(tr("Chargement : %p %"));
    ui->progressBar->setTextVisible(false);
    ui->progressBar->show();
    progressLabel->setFixedSize(ui->progressBar->size());
    progressLabel->show();
    progressLabel->setText(tr("  Préparation de l'envoi"));
    percentWorker.reset();
    // The total is in KiB, so the range is in bytes: 2.5 gives 2560.
    percentWorker.setRange(0, qint64(total * 1024));

    // The options are copied into members now because Envoyer reads them only after the upload
    // ends.
    optionAccuse = ui->optAccuseTelechargement->isChecked();
    optionNoForward = ui->optAutoriserDestAuhentifies->isChecked();
    optionCopie = ui->optCopieMail->isChecked();
    optionAutoDelete = ui->optSupprimerFichierApres->isChecked();
    // Modes come from the items' Qt::UserRole data and are cleared below when their option is
    // unchecked.
    modeMotDePasse = ui->comboBoxModeEnvoiMDP->currentData(Qt::UserRole).toString();
    modeCle = ui->comboBox_2typEnvoiCLeCryptage->currentData(Qt::UserRole).toString();
    dureeVieEnvoiTexte = ui->sendingLifeTime->currentText();
    dureeVieFichierTexte = ui->newFileLifeTime->currentText();
    objetEnvoi = ui->txtBoxObjet->toPlainText();
    messageEnvoi = ui->txtBoxMessage->toPlainText();
    if (!ui->optProtegerEnvoiMdp->isChecked())
        modeMotDePasse.clear();
    if (!ui->optCryptageFichier->isChecked())
        modeCle.clear();

    // Any failed check lands here: the progress display shown just above is hidden again and the
    // send button returns.
    if (!envoiValide) {
        ui->qPushBtnEnvoyer->setEnabled(true);
        progressLabel->hide();
        ui->progressBar->hide();
        ui->lblDiskUtilise->hide();
        return;
    }
    // A record with id 0 is a local file not yet on the service; m_nouveauFichier never sets an
    // id.
    const bool fichiersLocaux = std::any_of(listeFichiersEnvoi->begin(), listeFichiersEnvoi->end(),
                                            [](const MyFichier *f) { return f->getId() == 0; });
    // A resend where every file is already on the service skips the upload: the records go to
    // daoFichier and sigRenvoyer is emitted.
    if (renvoiFichiers && !fichiersLocaux) {
        daoFichier->setListeIdNewFile(
            QVector<MyFichier *>(listeFichiersEnvoi->begin(), listeFichiersEnvoi->end()));
        desactiverFormulaireEnvoi();
        emit sigRenvoyer();
        return;
    }
    desactiverFormulaireEnvoi();
    start_loader();
    ui->qPushBtnAnnuler->show();
    ui->qPushBtnEnvoyer->hide();
    ui->lblenvoi->show();
    m_demarrerUpload(false);
}

void MainWindow::m_demarrerUpload(bool mesFichiers)
{
    // A resend uploads only the files added here; the others are on the service already.
    QVector<MyFichier *> fichiers;
    for (MyFichier *f : *listeFichiersEnvoi)
        if (mesFichiers || !renvoiFichiers || f->getId() == 0)
            fichiers.append(f);
    // Both flags are reset so m_finUpload sees only this thread's outcome.
    m_uploadTermine = false;
    m_uploadAnnule = false;
    // For the folder tree the thread never encrypts and gets no key, whatever the page options
    // say.
    m_uploadThread = std::make_unique<UpLoadThread>(
        mesFichiers, &fichiers, user, daoUser ? daoUser->getClient() : nullptr, daoFichier.get(),
        mesFichiers ? false : optionCryptage, mesFichiers ? QString() : cleCryptage, nullptr);
    UpLoadThread *thread = m_uploadThread.get();
    thread->setPercentWorker(&percentWorker);
    // Either upload signal marks completion; m_finUpload calls Envoyer only if this was set and no
    // cancel came.
    const auto termine = [this] {
        m_uploadTermine = true;
    };
    connect(thread, &UpLoadThread::uploaded, this, termine);
    connect(thread, &UpLoadThread::uploaded2, this, termine);
    // Cancel is wired only for the send page; an upload into the folder tree cannot be stopped
    // this way.
    if (!mesFichiers) {
        connect(ui->qPushBtnAnnuler, &QPushButton::clicked, thread, &UpLoadThread::stopUpload);
        connect(thread, &UpLoadThread::aborted, this, [this] { m_annulerEnvoi(); });
    }
    connect(thread, &QThread::finished, this, [this] { m_finUpload(); });
    qCInfo(lcMainWindow) << "upload of" << fichiers.size() << "files starts";
    thread->start(QThread::InheritPriority);
}

void MainWindow::m_annulerEnvoi()
{
    // These flags send m_finUpload to its last branch, which removes the temporary archive and
    // re-enables sending.
    m_uploadAnnule = true;
    m_uploadTermine = false;
    ui->progressBar->hide();
    progressLabel->hide();
    ui->qPushBtnAnnuler->hide();
    ui->lblenvoi->hide();
    activerFormulaireEnvoi();
    stop_loader();
    ui->qPushBtnEnvoyer->setText(tr("ENVOYER"));
    ui->qPushBtnEnvoyer->show();
    // The stopped thread still reads the records: no new send before its finished().
    ui->qPushBtnEnvoyer->setEnabled(!m_uploadThread || m_uploadThread->isFinished());
    msgdialog box(tr("L'envoi a été annulé."), this);
    box.setWindowTitle(tr("Annulation"));
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    box.exec();
}

void MainWindow::m_pageApresInterruption()
{
    // Restores the page after a failed upload without clearing recipients or files, so the user
    // can try again.
    ui->progressBar->hide();
    progressLabel->hide();
    ui->lblDiskUtilise->hide();
    ui->qPushBtnAnnuler->hide();
    ui->lblenvoi->hide();
    activerFormulaireEnvoi();
    stop_loader();
    ui->qPushBtnEnvoyer->setText(tr("ENVOYER"));
    ui->qPushBtnEnvoyer->show();
    ui->qPushBtnEnvoyer->setEnabled(true);
}

void MainWindow::m_echecUpload(const UploadResult &resultat)
{
    // The list of new file ids is emptied so a retry starts from scratch.
    daoFichier->viderListeIdNewFile();
    m_pageApresInterruption();
    QStringList noms;
    for (const UploadResult::Failure &echec : resultat.failures)
        noms << echec.nom;
    m_boiteErreur(tr("Ces fichiers n'ont pas pu être envoyés :\n") + noms.join(QLatin1Char('\n')),
                  true);
}

void MainWindow::m_finUpload()
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    // The thread is moved out of the member first, so m_uploadThread is already null during any
    // box opened below and a new send or upload is no longer refused.
    std::unique_ptr<UpLoadThread> thread = std::move(m_uploadThread);
    if (!thread)
        return;
    // Waiting makes sure the thread is done before its result is read and the thread is destroyed.
    thread->wait();
    const UploadResult resultat = thread->resultat();
    thread.reset();
    if (envoiMesFichiersEnCours) {
        m_terminerEnvoiMesFichiers(resultat);
        activerFormulaireEnvoi();
        ui->qPushBtnEnvoyer->setEnabled(true);
        OnRemoveTempZip();
        OnRefreshListeFichiers();
        if (attente.fermeture())
            return;
    } else if (m_uploadTermine && !m_uploadAnnule) {
        OnRemoveTempZip();
        if (resultat.complete()) {
            if (renvoiFichiers) {
                // The files already on the service join those just uploaded.
                QList<int> *ids = daoFichier->getListeIdNewFile();
                int position = 0;
                // Ids of records already on the service go in front in list order: uploaded ids
                // [9] with earlier records 3 and 5 become [3, 5, 9].
                for (const MyFichier *f : *listeFichiersEnvoi)
                    if (f->getId() != 0)
                        ids->insert(position++, f->getId());
            }
            Envoyer();
        } else {
            m_echecUpload(resultat);
        }
        if (attente.fermeture())
            return;
    } else {
        OnRemoveTempZip();
        ui->qPushBtnEnvoyer->setEnabled(true);
    }
    // Queued messages are copied and cleared before being replayed, so OnMessage can queue again
    // without losing any.
    if (!m_messagesEnAttente.isEmpty() && !m_uploadThread) {
        const QStringList chemins = m_messagesEnAttente;
        m_messagesEnAttente.clear();
        OnMessage(chemins);
    }
}

void MainWindow::Envoyer()
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    ui->lblenvoi->hide();
    // With envoiValide false only the tidy-up at the end runs.
    if (envoiValide) {
        optionsEnvoi->insert(QStringLiteral("optionPassword"), optionPassword);
        optionsEnvoi->insert(QStringLiteral("optionNoForward"), optionNoForward);
        optionsEnvoi->insert(QStringLiteral("optionCopie"), optionCopie);
        optionsEnvoi->insert(QStringLiteral("optionCryptage"), optionCryptage);
        optionsEnvoi->insert(QStringLiteral("optionAutoDelete"), optionAutoDelete);
        optionsEnvoi->insert(QStringLiteral("optionAccuse"), optionAccuse);
        // Password and key are sent only when their option is on; otherwise empty strings go.
        const bool cree = daoFichier->envoiDesktop(
            listeDestinataires, *optionsEnvoi, dureeVieEnvoiTexte, dureeVieFichierTexte,
            optionPassword ? motDePasseEnvoi : QString(), optionCryptage ? cleCryptage : QString(),
            modeMotDePasse, modeCle, objetEnvoi, messageEnvoi);
        if (attente.fermeture())
            return;
        // On success the confirmation dialog opens without blocking, the options are reset and the
        // page is emptied before the sends and used space are refreshed.
        if (cree) {
            QVector<MyFichier *> fichiers(listeFichiersEnvoi->begin(), listeFichiersEnvoi->end());
            auto *confirmation = new fichierenvoyeDialog(&fichiers, this);
            confirmation->show();
            envoiValide = true;
            optionPassword = optionNoForward = optionCopie = optionCryptage = optionAutoDelete
                = optionAccuse = false;
            m_viderPageEnvoi();
            // Each refresh is a service call after which the window may be going, hence the
            // checks.
            if (daoEnvoi && user)
                daoEnvoi->majEnvois(user->getId());
            if (attente.fermeture())
                return;
            if (daoUser && user)
                daoUser->getEspaceUtilise(user->getId());
            if (attente.fermeture())
                return;
        } else {
            // The service's message is preferred, then a fixed text; the page is emptied after the
            // box either way.
            QString texte = daoFichier->getMessageErreur();
            if (texte.isEmpty())
                texte = QStringLiteral("Une erreur s'est produit lors de l'envoi des fichiers");
            m_boiteErreur(texte, true);
            if (attente.fermeture())
                return;
            m_viderPageEnvoi();
        }
    }
    progressLabel->hide();
    ui->progressBar->hide();
    ui->lblDiskUtilise->hide();
    // The cancel button is hidden only if it is showing; the send button is shown and enabled
    // again.
    if (ui->qPushBtnAnnuler->isVisible())
        ui->qPushBtnAnnuler->hide();
    stop_loader();
    ui->qPushBtnEnvoyer->show();
    ui->qPushBtnEnvoyer->setEnabled(true);
}

void MainWindow::m_viderPageEnvoi()
{
    optionsEnvoi->clear();
    // Clearing renvoiFichiers ends resend mode, so the next send uploads every file.
    renvoiFichiers = false;
    activerFormulaireEnvoi();
    ui->tableWidgetDestinataires->clearContents();
    listeDestinataires.clear();
    dropArea->clearContents();
    daoFichier->viderListeIdNewFile();
    // The page owns the records in the send list, so they are deleted here, not just dropped.
    while (!listeFichiersEnvoi->empty()) {
        delete listeFichiersEnvoi->back();
        listeFichiersEnvoi->pop_back();
    }
    ui->groupBox_Crypt->hide();
    ui->groupBox_4->hide();
    for (QLineEdit *champ : {ui->mdpEnvoi, ui->mdpEnvoiBis, ui->mdpCryptBis, ui->mdpCrypt})
        champ->clear();
    ui->optCryptageFichier->setChecked(false);
    ui->qPushBtnEnvoyer->setText(tr("ENVOYER"));
    ui->txtBoxDestinaires->clear();
    ui->txtBoxMessage->clear();
    ui->txtBoxObjet->clear();
    ui->comboBox_2typEnvoiCLeCryptage->setCurrentIndex(0);
    ui->comboBoxModeEnvoiMDP->setCurrentIndex(0);
    // The five option boxes are unchecked; optCryptageFichier was already unchecked above.
    for (QCheckBox *option :
         {ui->optAccuseTelechargement, ui->optAutoriserDestAuhentifies, ui->optCopieMail,
          ui->optProtegerEnvoiMdp, ui->optSupprimerFichierApres})
        option->setChecked(false);
}

void MainWindow::OnUploadProgress(qlonglong a, qlonglong)
{
    // A count of zero or less only sets the button label to "Envoi ".
    if (a <= 0) {
        ui->qPushBtnEnvoyer->setText(tr("Envoi "));
        return;
    }
    // Uploads into the folder tree leave the send page's progress alone.
    if (envoiMesFichiersEnCours)
        return;
    // The percentage comes from percentWorker, whose range was set in bytes when the send started.
    ui->progressBar->setValue(int(percentWorker.getPercent(a)));
    ui->qPushBtnEnvoyer->setText(tr("Chargement "));
}

void MainWindow::fullUploadProgressBar(qlonglong a, qlonglong, ulong speed)
{
    if (a <= 0) {
        ui->qPushBtnEnvoyer->setText(tr("Envoi "));
        return;
    }
    if (envoiMesFichiersEnCours)
        return;
    QString texte;
    // Same as OnUploadProgress, but the speed is also passed and percentWorker writes the label
    // text.
    const int pourcentage = percentWorker.getProgressText(a, int(speed), &texte);
    texte.prepend(tr("  Chargement: "));
    ui->progressBar->setValue(pourcentage);
    progressLabel->setText(texte);
    ui->qPushBtnEnvoyer->setText(tr("Chargement "));
}

void MainWindow::on_progressBarEnvoi_valueChanged(int) { }
void MainWindow::on_progressEnvoi_valueChanged(int) { }
void MainWindow::on_progressEnvoiChanged(qlonglong, qlonglong) { }
