/*
 * Builds and runs the reception page: a three-level tree from ReceptionTableModel (pages, then
 * sendings, then files) shown one page at a time, with paging buttons, an envois-per-page combo
 * and a download flow. init_ui_page_reception creates recep_model and every control the other
 * methods use, and init_data_page_reception fills the model through daoFichier and then shows the
 * first page. A download starts in init_download_file, which works on copies of the chosen files.
 * It asks for a password for each protected sending and a key for each encrypted file, and
 * unchecks the files that are refused. It then hands the rest to m_telechargerFichiers, which
 * streams them one by one into a chosen folder, with progress coming back through
 * fullDownloadProgressBar and OnDownloadProgress. m_telechargementEnCours and a lock on the page's
 * controls stop a second run from starting, and after each modal step attente.fermeture() ends the
 * run if a close was requested.
 */
#include "mainwindow.h"

#include "controlesverrouilles.h"
#include "copiestelechargement.h"
#include "customstyleditemdelegate.h"
#include "empreintessecrets.h"
#include "logging.h"

#include "client/core/constapplication.h"
#include "client/core/daouser.h"
#include "client/core/lienscompte.h"
#include "client/dialogs/downendwidget.h"
#include "client/dialogs/inputdialog.h"
#include "client/dialogs/msgdialog.h"
#include "client/dialogs/popupdialog.h"
#include "client/forms/mainwindowform.h"
#include "client/forms/pagebutton.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/item.h"
#include "client/transfer/itemgroup.h"
#include "client/transfer/receptiontablemodel.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeView>

#include <algorithm>
#include <climits>
#include <cmath>

// MainWindow's reception page: received files and their download.

namespace {

// Number of tries for each password or key prompt before that sending or file is given up.
constexpr int kEssais = 3;

// %1 is the vertical and %2 the horizontal padding in pixels: the download button uses 4 and 12,
// the paging buttons 4 and 4.
const QString kStyleBoutonJaune
    = QStringLiteral("color: black; background-color: #FFDA45; border-radius: 3px; "
                     "padding: %1px %2px;");

// A new spacer on each call, because a layout takes ownership of every item added to it, so one
// spacer cannot be shared.
QSpacerItem *espaceur()
{
    return new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

/** The model's index of a file node, found page by page; invalid when it is gone. */
QModelIndex indexDuFichier(const ReceptionTableModel *modele, const Item *fichier)
{
    // Walks root rows (pages), their children (sendings) and their children (files), matching the
    // node by pointer. The index returned is in column 6 of the file's row, the cell whose check
    // state init_download_file clears.
    for (int p = 0; p < modele->rowCount(); ++p) {
        const QModelIndex page = modele->index(p, 0);
        for (int e = 0; e < modele->rowCount(page); ++e) {
            const QModelIndex envoi = modele->index(e, 0, page);
            for (int f = 0; f < modele->rowCount(envoi); ++f) {
                if (modele->itemFromIndex(modele->index(f, 0, envoi)) == fichier)
                    return modele->index(f, 6, envoi);
            }
        }
    }
    // No match, for example when the model was reset and the node no longer exists.
    return {};
}

} // namespace

void MainWindow::init_ui_page_reception()
{
    const QFont police(QStringLiteral("Tahoma"), 9);
    recep_model = new ReceptionTableModel(this);

    recep_invitations_button = new QPushButton(tr("Gestion des invitations"));
    recep_download_button = new QPushButton(tr("Télécharger séléction"));
    recep_invitations_button->setFont(police);
    recep_download_button->setFont(police);
    recep_invitations_button->setStyleSheet(
        QStringLiteral("color: white; background-color: #00C9F3; border-radius: 3px; "
                       "padding: 4px 12px;"));
    recep_download_button->setStyleSheet(kStyleBoutonJaune.arg(4).arg(12));

    auto *haut = new QHBoxLayout;
    haut->addWidget(recep_invitations_button);
    haut->addItem(espaceur());
    haut->addWidget(recep_download_button);
    ui->recep_top_widget->setLayout(haut);

    connect(recep_download_button, &QPushButton::clicked, this, [this] { init_download_file(); });
    connect(recep_invitations_button, &QPushButton::clicked, this, [this] {
        // The URL carries the session token: never logged.
        QDesktopServices::openUrl(urlInvitationsReception(daoUser ? daoUser->token : QString()));
    });

    QTreeView *vue = ui->recep_tableView;
    vue->setModel(recep_model);
    vue->setAlternatingRowColors(true);
    vue->setSelectionMode(QAbstractItemView::NoSelection);
    vue->setFont(police);
    // The view does not delete a delegate it replaces, so the default one is freed here before the
    // custom one is installed.
    delete vue->itemDelegate();
    vue->setItemDelegate(new CustomStyledItemDelegate(vue));
    // Widths for the first six columns only; the last section stretches to fill the rest.
    const int largeurs[] = {130, 150, 90, 160, 60, 105};
    for (int colonne = 0; colonne < 6; ++colonne)
        vue->setColumnWidth(colonne, largeurs[colonne]);
    vue->header()->setSectionResizeMode(QHeaderView::Fixed);
    vue->header()->setStretchLastSection(true);

    recep_group_per_page_combo = new QComboBox;
    recep_group_per_page_combo->setFont(police);
    recep_group_per_page_combo->addItems({QStringLiteral("1"), QStringLiteral("2"),
                                          QStringLiteral("3"), QStringLiteral("4"),
                                          QStringLiteral("5")});
    auto *parPage = new QLabel(tr("envoi(s) par page"));
    parPage->setFont(police);
    connect(recep_group_per_page_combo, &QComboBox::currentTextChanged, recep_model,
            [this](const QString &texte) { recep_model->set_group_per_page(texte.toInt()); });
    connect(recep_model, &ReceptionTableModel::group_per_page_changed, this, [this](int nombre) {
        const QString texte = QString::number(nombre);
        // Compared first so the round trip ends: a combo change calls set_group_per_page, the
        // model emits group_per_page_changed with the same number, and the texts already match.
        if (recep_group_per_page_combo->currentText() != texte)
            recep_group_per_page_combo->setCurrentText(texte);
    });
    // The signal is already connected, so this also pushes the model's own value back to it; the
    // check above stops the echo.
    recep_group_per_page_combo->setCurrentText(QString::number(recep_model->group_per_page()));

    recep_begin_button = new QPushButton(tr("<<"));
    recep_previous_button = new QPushButton(tr(" < "));
    recep_next_button = new QPushButton(tr(" > "));
    recep_end_button = new QPushButton(tr(">>"));
    recep_page_label = new QLabel;
    recep_page_label->setFont(police);
    recep_group_per_page_combo->setStyleSheet(QStringLiteral("color: black;"));
    recep_group_per_page_combo->setMinimumWidth(50);
    for (QPushButton *bouton :
         {recep_begin_button, recep_previous_button, recep_next_button, recep_end_button}) {
        bouton->setFont(police);
        bouton->setStyleSheet(kStyleBoutonJaune.arg(4).arg(4));
    }

    auto *bas = new QHBoxLayout;
    bas->addWidget(recep_begin_button);
    bas->addWidget(recep_previous_button);
    bas->addItem(espaceur());
    bas->addWidget(recep_group_per_page_combo);
    bas->addWidget(parPage);
    bas->addWidget(new QLabel(tr(" - ")));
    bas->addWidget(recep_page_label);
    bas->addItem(espaceur());
    bas->addWidget(recep_next_button);
    bas->addWidget(recep_end_button);
    ui->recep_bottom_widget->setLayout(bas);

    connect(recep_begin_button, &QPushButton::clicked, this,
            &MainWindow::on_recep_begin_page_requested);
    connect(recep_previous_button, &QPushButton::clicked, this,
            &MainWindow::on_recep_previous_page_requested);
    connect(recep_next_button, &QPushButton::clicked, this,
            &MainWindow::on_recep_next_page_requested);
    connect(recep_end_button, &QPushButton::clicked, this,
            &MainWindow::on_recep_end_page_requested);
    // Each model update rebuilds the per-sending buttons and returns the view to page 1.
    connect(recep_model, &ReceptionTableModel::update_view_requested, this, [this] {
        update_recep_view_page();
        on_recep_begin_page_requested();
    });
}

void MainWindow::init_data_page_reception()
{
    // The loader lives for the whole slot and is released on any return.
    const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
    // Nothing is reloaded while a download runs.
    if (m_telechargementEnCours)
        return;
    if (m_listesReceptionPossibles()) {
        daoFichier->setReceptionModel(recep_model);
        daoFichier->listDownload(token);
        // If a close was requested while listing, the view is left untouched.
        if (m_fermetureDemandee())
            return;
    }
    // Runs even when listing was not possible, so any pages already in the model are shown.
    on_recep_begin_page_requested();
}

void MainWindow::m_afficherPageReception(int page)
{
    // Page p is root row p; making it the root shows only its sendings and their files.
    ui->recep_tableView->setRootIndex(recep_model->index(page, 0));
    update_recep_index_page();
}

void MainWindow::on_recep_begin_page_requested()
{
    // With no pages the root index stays as it is.
    if (recep_model && recep_model->rowCount() > 0)
        m_afficherPageReception(0);
}

void MainWindow::on_recep_previous_page_requested()
{
    const int pages = recep_model ? recep_model->rowCount() : 0;
    // The root row is the current page, or -1 when no page is shown yet; from -1, "next" moves to
    // page 0 and "previous" does nothing.
    const int courante = ui->recep_tableView->rootIndex().row();
    if (pages == 0 || courante - 1 < 0)
        return;
    m_afficherPageReception(courante - 1);
}

void MainWindow::on_recep_next_page_requested()
{
    const int pages = recep_model ? recep_model->rowCount() : 0;
    const int courante = ui->recep_tableView->rootIndex().row();
    if (pages == 0 || courante + 1 >= pages)
        return;
    m_afficherPageReception(courante + 1);
}

void MainWindow::on_recep_end_page_requested()
{
    const int pages = recep_model ? recep_model->rowCount() : 0;
    if (pages > 0)
        m_afficherPageReception(pages - 1);
}

void MainWindow::update_recep_index_page()
{
    // Shown 1-based: root row 0 of 3 pages gives "Page 1 sur 3"; with no page shown it reads "Page
    // 0 sur N".
    recep_page_label->setText(tr("Page %1 sur %2")
                                  .arg(ui->recep_tableView->rootIndex().row() + 1)
                                  .arg(recep_model->rowCount()));
}

void MainWindow::update_recep_view_page()
{
    // Only the QPointer list is cleared here; the buttons themselves belong to the view.
    m_boutonsEnsemble.clear();
    QTreeView *vue = ui->recep_tableView;
    for (int p = 0; p < recep_model->rowCount(); ++p) {
        const QModelIndex page = recep_model->index(p, 0);
        for (int i = 0; i < recep_model->rowCount(page); ++i) {
            // The sending's last column hosts its "download all" button.
            const QModelIndex cellule
                = recep_model->index(i, recep_model->columnCount(page) - 1, page);
            auto *bouton = new QPushButton(tr("Télécharger l'ensemble"));
            bouton->setStyleSheet(recep_download_button->styleSheet()
                                  + QStringLiteral("margin: 4px;"));
            bouton->setFont(recep_download_button->font());
            bouton->setAutoFillBackground(true);
            vue->setIndexWidget(cellule, bouton); // the view takes it
            // Buttons go with their rows at each reset: the index lives as long.
            const QPersistentModelIndex envoi(recep_model->index(i, 0, page));
            connect(bouton, &QPushButton::clicked, this,
                    [this, envoi] { init_download_file(QModelIndex(envoi)); });
            m_boutonsEnsemble.append(bouton);
        }
    }
}

// Every widget that could start or disturb a download, including each per-sending button and any
// extra controls, so that all of them can be locked together during a run.
QList<QWidget *> MainWindow::m_controlesReception() const
{
    QList<QWidget *> controles{
        recep_invitations_button, recep_download_button, recep_group_per_page_combo,
        recep_begin_button,       recep_previous_button, recep_next_button,
        recep_end_button,         m_pbEnvoyer,           m_pbReception,
        m_pbMesfichiers,          m_pbMesenvois,         m_pbMescontacts};
    for (const QPointer<QPushButton> &bouton : m_boutonsEnsemble)
        controles.append(bouton.data());
    for (const QPointer<QWidget> &controle : m_controlesReceptionEnPlus)
        controles.append(controle.data());
    return controles;
}

bool MainWindow::m_messageTelechargement(const QString &texte, Qt::TextFormat format)
{
    // The waiter spans the modal box, so a close requested while it is open can be reported.
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    msgdialog boite(texte, nullptr);
    boite.setTextFormat(format);
    boite.setWindowTitle(tr("Message %1").arg(NOM_APPLICATION));
    boite.exec();
    // False means a close was requested, and callers end their run at once.
    return !attente.fermeture();
}

void MainWindow::init_download_file()
{
    init_download_file(QModelIndex());
}

void MainWindow::init_download_file(QModelIndex __index)
{
    // The run cannot be entered again, and nothing happens without a model or a DAO.
    if (m_telechargementEnCours || !recep_model || !daoFichier)
        return;
    // A valid index comes from a per-sending button and takes that sending's files; otherwise the
    // checked selection is used.
    const QList<Item *> choisis
        = __index.isValid() ? recep_model->filesOfGroup(__index) : recep_model->selectedFiles();
    if (choisis.isEmpty())
        return;

    // The run works on copies: a reset of the model during a prompt or a
    // transfer frees the model's nodes, never these.
    const CopiesTelechargement copies(choisis);
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    m_telechargementEnCours = true;
    // A shared_ptr built on nullptr still calls its deleter, so the flag is reset on every return
    // path.
    const std::shared_ptr<void> finDuRun(nullptr,
                                         [this](void *) { m_telechargementEnCours = false; });
    // The listed controls are handed to ControlesVerrouilles for the lifetime of the run.
    const ControlesVerrouilles verrou(m_controlesReception());
    QList<Item *> liste = copies.fichiers();

    // Sendings involved, in order of their first file, with the files whose key was accepted.
    QList<ItemGroup *> envois;
    QHash<ItemGroup *, QList<Item *>> clesAcceptees;
    // Each sending is listed once, in order of its first file, and starts with no accepted keys.
    for (Item *fichier : qAsConst(liste)) {
        ItemGroup *envoi = CopiesTelechargement::envoiDe(fichier);
        if (envoi && !envois.contains(envoi)) {
            envois.append(envoi);
            clesAcceptees.insert(envoi, {});
        }
    }

    int proteges = 0;
    for (const ItemGroup *envoi : qAsConst(envois))
        proteges += envoi->passwordDownload ? 1 : 0;
    // Two or more password-protected sendings in one selection stop the whole run before any
    // prompt.
    if (proteges > 1) {
        InputDialog::information(
            tr("Téléchargements multiples<br/>de fichiers chiffrés"),
            tr("La sélection multiple de fichiers chiffrés ne peut être réalisée que pour des "
               "fichiers d’un même envoi."),
            nullptr);
        return;
    }

    QList<ItemGroup *> abandonnes;
    // An empty entry gives up the sending at once; a wrong one shows an error and retries, up to
    // kEssais tries in all.
    for (ItemGroup *envoi : qAsConst(envois)) {
        if (!envoi->passwordDownload)
            continue;
        bool accepte = false;
        for (int essai = 0; essai < kEssais && !accepte; ++essai) {
            const QString saisie = InputDialog::getText(QString(), QString(), tr("Mot de passe"),
                                                        QLineEdit::Password, QString(), nullptr);
            // A close requested during the prompt ends the run with nothing downloaded.
            if (attente.fermeture())
                return;
            if (saisie.isEmpty())
                break;
            if (EmpreintesSecrets::motDePasseAccepte(saisie, envoi->passwordDownloadHash)) {
                envoi->motDePasseSaisi = saisie;
                accepte = true;
            } else if (!m_messageTelechargement(tr("Erreur de saisie du mot de passe."))) {
                return;
            }
        }
        if (!accepte)
            abandonnes.append(envoi);
    }
    // Files of abandoned sendings leave the list; the const_cast is there because removeAll needs
    // an Item* value.
    for (ItemGroup *envoi : qAsConst(abandonnes)) {
        for (const Item *fichier : qAsConst(envoi->enfants))
            liste.removeAll(const_cast<Item *>(fichier));
        envois.removeOne(envoi);
        clesAcceptees.remove(envoi);
    }

    // Counts encrypted files per sending, which feeds the "+ N autres" subtitle.
    QList<Item *> chiffres;
    QHash<ItemGroup *, quint16> aDemander;
    for (Item *fichier : qAsConst(liste)) {
        if (!fichier->crypte)
            continue;
        chiffres.append(fichier);
        ++aDemander[CopiesTelechargement::envoiDe(fichier)];
    }

    QList<Item *> retires;
    for (int k = 0; k < chiffres.size(); ++k) {
        Item *fichier = chiffres.at(k);
        ItemGroup *envoi = CopiesTelechargement::envoiDe(fichier);
        // If a file of the same sending already accepted a key with the same hash, that key is
        // reused without a prompt.
        QList<Item *> &acceptes = clesAcceptees[envoi];
        const auto memeCle = std::find_if(acceptes.cbegin(), acceptes.cend(), [&](Item *autre) {
            return autre->hashPassword == fichier->hashPassword;
        });
        if (memeCle != acceptes.cend()) {
            fichier->motDePasseSaisi = (*memeCle)->motDePasseSaisi;
            continue;
        }
        // Decremented before the prompt: with 3 encrypted files in a sending, the first prompt
        // shows " + 2 autres".
        const quint16 restants = --aDemander[envoi];
        const QString sousTitre
            = fichier->nom + (restants > 0 ? tr(" + %1 autres").arg(restants) : QString());
        bool accepte = false;
        bool derniereVide = false;
        for (int essai = 0; essai < kEssais && !accepte; ++essai) {
            const QString saisie = InputDialog::getText(
                tr("Fichier(s) protégé(s)<br/>par clef de chiffrement"),
                tr("Les fichiers figurants dans cet envoi sont chiffrés.<br/>Merci de saisir leur "
                   "clef de chiffrement. Si vous ne la connaissez pas, merci de prendre contact "
                   "avec l’émetteur de ces fichiers."),
                tr("clé de chiffrement"), QLineEdit::Password, sousTitre, this);
            if (attente.fermeture())
                return;
            // Records whether the last attempt was left empty, which decides below whether the run
            // ends.
            derniereVide = saisie.isEmpty();
            if (derniereVide)
                break;
            if (EmpreintesSecrets::cleAcceptee(saisie, fichier->hashPassword)) {
                fichier->motDePasseSaisi = saisie;
                acceptes.append(fichier);
                accepte = true;
            } else if (!m_messageTelechargement(
                           tr("Erreur de saisie de la clef de chiffrement."))) {
                return;
            }
        }
        if (accepte)
            continue;
        // The refusal is mirrored on the original node: through setData when it is still in the
        // model, so the view updates, or else directly on its flag.
        Item *original = copies.original(fichier);
        if (original && original->coche) {
            const QModelIndex index = indexDuFichier(recep_model, original);
            if (index.isValid())
                recep_model->setData(index, int(Qt::Unchecked), Qt::CheckStateRole);
            else
                original->coche = false;
        }
        // False means a close was requested during the message.
        if (!m_messageTelechargement(tr("Le fichier a été retiré de la selection")))
            return;
        retires.append(fichier);
        // When the last encrypted file is refused by an empty entry, the run ends without
        // downloading anything.
        if (k == chiffres.size() - 1 && derniereVide)
            return;
    }
    for (Item *fichier : qAsConst(retires))
        liste.removeAll(fichier);

    // Clears the checks and repaints at once, before the blocking transfer starts.
    recep_model->deselectAll();
    ui->recep_tableView->viewport()->update();
    m_telechargerFichiers(liste);
}

void MainWindow::m_telechargerFichiers(const QList<Item *> &fichiers)
{
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    // The previous value is restored rather than false, so a call from init_download_file, where
    // the flag is already true, leaves it to the outer run to reset.
    const bool dejaEnCours = m_telechargementEnCours;
    m_telechargementEnCours = true;
    const std::shared_ptr<void> finDuRun(
        nullptr, [this, dejaEnCours](void *) { m_telechargementEnCours = dejaEnCours; });
    const ControlesVerrouilles verrou(m_controlesReception());

    // Reached for example when every chosen file was removed by the prompts.
    if (fichiers.isEmpty()) {
        m_messageTelechargement(tr("Impossible de télécharger les fichiers"));
        return;
    }
    // The folder picker is optional; without one, or when the user cancels, the folder is empty
    // and the run ends.
    const QString dossier = m_selecteurs.dossierTitre
        ? m_selecteurs.dossierTitre(nullptr, tr("Dossier de destination"))
        : QString();
    if (attente.fermeture() || dossier.isEmpty())
        return;

    QProgressBar *barre = ui->progressBar;
    barre->setRange(0, 100);
    barre->setValue(0);
    barre->setFormat(tr("Téléhargement : %p %"));
    barre->setTextVisible(false);
    barre->show();
    progressLabel->show();
    progressLabel->setText(tr("  Préparation du téléchargement"));
    progressLabel->setFixedSize(barre->size());
    // Sizes are in KB: two files of 1.5 and 2 KB give 3584 bytes. A total that is not finite or
    // not positive becomes 0, which fullDownloadProgressBar treats as unknown.
    double octets = 0;
    for (const Item *fichier : fichiers)
        octets += fichier->tailleReelleKo * 1024;
    m_octetsATelecharger = std::isfinite(octets) && octets > 0 ? qint64(octets) : 0;
    percentWorker.reset();
    percentWorker.setRange(0, m_octetsATelecharger);
    // UniqueConnection keeps repeated runs from connecting the progress slots more than once.
    connect(daoFichier.get(), &DaoFichierV2::sig_update_progress, this,
            &MainWindow::OnDownloadProgress, Qt::UniqueConnection);
    connect(daoFichier.get(), &DaoFichierV2::sig_full_download_progress, this,
            &MainWindow::fullDownloadProgressBar, Qt::UniqueConnection);

    QStringList echecs;
    {
        // The loader's scope ends before the result dialogs, so it is gone when they appear.
        const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
        for (int i = 0; i < fichiers.size(); ++i) {
            Item *fichier = fichiers.at(i);
            percentWorker.setCurrentIndex(i);
            // Files are streamed one after another; the index tells percentWorker which file the
            // progress belongs to.
            const StreamOutcome issue = daoFichier->streamFile(token, fichier, dossier);
            if (attente.fermeture())
                return;
            const QString nom = DaoFichierV2::nomLocal(fichier->nom);
            // Every outcome other than Success adds a line naming the file.
            switch (issue.kind) {
            case StreamOutcome::Kind::Success: break;
            case StreamOutcome::Kind::ChecksumWarning:
                echecs << tr("%1 : conservé, mais %2").arg(nom, issue.message);
                break;
            case StreamOutcome::Kind::Refused:
                echecs << tr("%1 : refusé par le service.").arg(nom);
                break;
            case StreamOutcome::Kind::Failed:
                echecs << tr("%1 : non téléchargé. %2").arg(nom, issue.message);
                break;
            }
        }
        progressLabel->hide();
        barre->hide();
    }

    if (!echecs.isEmpty()) {
        qCInfo(lcMainWindow) << echecs.size() << "of" << fichiers.size()
                             << "received files not downloaded cleanly";
        // Shown as plain text so that file names and service messages are not read as markup.
        m_messageTelechargement(tr("Le téléchargement n'a pas abouti pour :\n") + echecs.join('\n'),
                                Qt::PlainText);
        return;
    }
    PopUpDialog fin(this);
    fin.setWidget(new DownEndWidget(dossier, &fin));
    fin.exec();
}

void MainWindow::fullDownloadProgressBar(qlonglong a, qlonglong, ulong speed)
{
    QString texte;
    // Without a total the time left is unknown: no speed, so no division by it.
    const int vitesse = m_octetsATelecharger > 0 ? int(qMin<ulong>(speed, INT_MAX)) : 0;
    const int pourcentage = percentWorker.getProgressText(a, vitesse, &texte);
    progressLabel->setText(tr("  Téléchargement: ") + texte);
    ui->progressBar->setValue(pourcentage);
}

void MainWindow::OnDownloadProgress(qlonglong a, qlonglong)
{
    // The bar takes percentWorker's percentage for a byte count of a.
    ui->progressBar->setValue(int(percentWorker.getPercent(a)));
}
