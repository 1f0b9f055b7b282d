/*
 * Runs the main window. The constructor wires the pages, the tables, the send list's drop area and
 * the data-access objects, then opens the send page. Files to send come from the command line or
 * OnMessage; each becomes a MyFichier in listeFichiersEnvoi and a row at the top of the drop area.
 * Page buttons go through m_naviguer, which runs a page's initialiser under a deferred-deletion
 * wait and switches page only if the window is not going. Closing just hides the window unless
 * closeAllowed is set, and the destructor stops transfers before freeing what they use.
 */
#include "mainwindow.h"

#include "archivedossier.h"
#include "logging.h"

#include "client/core/constapplication.h"
#include "client/core/daouser.h"
#include "client/core/lienscompte.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/core/recordmetatypes.h"
#include "client/forms/droparea.h"
#include "client/forms/mainwindowform.h"
#include "client/forms/pagebutton.h"
#include "client/forms/tablewidgetfichiers.h"
#include "client/forms/tablewidgetflistitem.h"
#include "client/transfer/daocontactv2.h"
#include "client/transfer/daoenvoiv2.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/daogroupe.h"
#include "client/transfer/uploadthread.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMovie>
#include <QStandardItemModel>
#include <QUrl>

#include <algorithm>

namespace {

// Holds the arguments set through setArgumentsProcessus; while it is empty, commandLine falls back
// to QCoreApplication::arguments.
QStringList &argumentsProcessus()
{
    static QStringList arguments;
    return arguments;
}

QStringList commandLine()
{
    return argumentsProcessus().isEmpty() ? QCoreApplication::arguments() : argumentsProcessus();
}

// The file arguments of the command line: none for a start at log-on ("-auto"
// alone), never "-auto" or an empty argument, always absolute.
QStringList fileArguments()
{
    // The first argument is the program itself and is skipped.
    const QStringList parameters = commandLine().mid(1);
    QStringList files;
    // For example, [prog, -auto] gives no file, while [prog, -auto, a.txt] gives only the absolute
    // path of a.txt.
    if (parameters.size() == 1 && parameters.first() == QLatin1String("-auto"))
        return files;
    for (const QString &argument : parameters)
        if (!argument.isEmpty() && argument != QLatin1String("-auto"))
            files << QFileInfo(argument).absoluteFilePath();
    return files;
}

// Page-button styles: the selected page gets the filled grey one, the others the light one.
const QString kStyleBoutonPage
    = QStringLiteral("color:#FFF;background-color:rgb(130,135,142);border-radius:4px;");
const QString kStyleBoutonAutre
    = QStringLiteral("color:rgb(130,135,142);background-color:#f2f2f2;border-radius:4px;");

} // namespace

// Arguments set here replace QCoreApplication::arguments for fileArguments. They must be set
// before the window is built, because the constructor reads them.
void MainWindow::setArgumentsProcessus(const QStringList &arguments)
{
    argumentsProcessus() = arguments;
}

MainWindow::MainWindow(QWidget *parent, MyUser *user, DaoUser *daoUser,
                       QNetworkAccessManager *manager)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
    , user(user)
    , listeFichiersEnvoi(std::make_unique<std::vector<MyFichier *>>())
    , manager(manager)
    , daoUser(daoUser)
{
    // setupUi must run first, because init_data_page_global reads and restyles ui's widgets.
    ui->setupUi(this);
    libelleoffre = ui->libelleoffre;
    init_data_page_global();
    ui->lblfreemium->setText(
        QStringLiteral("<html><head/><body><p><a href=\"%1\"><span style=\" color:#ff9900;\">")
            .arg(URL_SITE + QStringLiteral("/inscription"))
        + QStringLiteral("Pour accéder aux options ou bénéficier de plus de capacité  vous <br> "
                         "devez souscrire une offre ")
        + NOM_PRODUIT + QStringLiteral(" Premium ou supérieure.</span></a></p></body></html>"));
    // The click goes through the connection made in init_data_page_global, so it selects the send
    // button, runs the send page's initialiser and shows page 5.
    m_pbEnvoyer->click();
    ui->stackedWidget->show();
    setWindowTitle(QStringLiteral("%1 %2.%3").arg(NOM_APPLICATION).arg(2).arg(2));
}

MainWindow::~MainWindow()
{
    // The transfers first: the upload thread works with daoFichier and the
    // send list's records, a download with daoFichier's reply and file.
    m_arreterTransferts();
    if (m_uploadThread)
        m_uploadThread->arreterEtAttendre();
    m_uploadThread.reset();
    ui.reset();
    // The send list owns its MyFichier records and deletes them from the last added to the first.
    for (auto it = listeFichiersEnvoi->rbegin(); it != listeFichiersEnvoi->rend(); ++it)
        delete *it;
    listeFichiersEnvoi.reset();
    qDeleteAll(fichiersMesFichiers); // a personal-space upload that never ended
    fichiersMesFichiers.clear();
    dropArea.reset();
    daoFichier.reset();
    daoContact.reset();
    daoEnvoi.reset();
    // loaderLabel is null if no loader was ever shown. It is deleted before the movie it plays is
    // freed.
    delete loaderLabel;
    loaderMovie.reset();
}

void MainWindow::init_data_page_global()
{
    // With closeAllowed false, closeEvent hides the window instead of closing it; WA_DeleteOnClose
    // deletes the window once a close is accepted.
    closeAllowed = false;
    setAttribute(Qt::WA_DeleteOnClose);
    registerRecordMetaTypes();
    daoFichier = std::make_unique<DaoFichierV2>(this, manager);
    daoContact = std::make_unique<DaoContactV2>(this, manager,
                                                daoUser ? daoUser->getListeContacts() : nullptr);
    daoGroupe = new DaoGroupe(this, manager, this);
    filtreEnvois = 0;
    daoEnvoi = std::make_unique<DaoEnvoiV2>(manager, this);
    listeFichiersEnvoi->clear();
    optionsEnvoi = std::make_unique<QMap<QString, bool>>();
    if (daoUser) {
        daoUser->setMainWindow(this);
        daoUser->transmettreToken();
    }
    // Passes token to each DAO created above.
    transmettreTokenAuxDaos();

    ui->helpLabel->setText(
        QStringLiteral("<html><head/><body><p><a href=\"%1\"><span style=\" text-decoration: "
                       "none; color:#000000;\">%2</span></a></p></body></html>")
            .arg(URL_EDITEUR + CHEMIN_MANUEL, tr("Aide")));
    ui->lblenvoi->hide();
    ui->lblinfo->setToolTip(
        tr("Vous pouvez sélectionner vos fichiers à envoyer \n"
           "en utilisant les boutons « Ajouter un dossier », « Ajouter un fichier », \n"
           "en faisant glisser des fichiers dans la fenêtre « Liste des fichiers » \n"
           "ou depuis l’explorateur de Windows (fonction du clic droit de la souris \n"
           "« Envoyer avec %1 » sur les fichiers à envoyer )")
            .arg(NOM_APPLICATION));
    // Without a user DAO the offer is empty, which also keeps the free-tier notice hidden below.
    const QString offre = daoUser ? daoUser->getLibOffre() : QString();
    ui->libelleoffre->setText(
        QStringLiteral("%1 - <b>%2</b>")
            .arg(user ? user->getEmail().toHtmlEscaped() : QString(), offre.toHtmlEscaped()));

    ui->progressBar->setMinimumWidth(300);
    // A transparent label laid over the progress bar at its current size; it stays hidden until
    // OnDiskSpace reports a quota.
    progressLabel = new QLabel(ui->progressBar);
    progressLabel->setGeometry(0, 0, ui->progressBar->width(), ui->progressBar->height());
    progressLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progressLabel->setStyleSheet(QStringLiteral("background-color: transparent; color: black;"));
    progressLabel->hide();
    ui->progressBar->hide();
    ui->lblDiskUtilise->hide();

    // The five page buttons sit in one row, in the same order as m_selectionnerBouton's list.
    m_pbEnvoyer = new PageButton(tr("ENVOYER"), ui->groupBox_2);
    m_pbReception = new PageButton(tr("RECEPTION"), ui->groupBox_2);
    m_pbMesfichiers = new PageButton(tr("MES FICHIERS"), ui->groupBox_2);
    m_pbMesenvois = new PageButton(tr("MES ENVOIS"), ui->groupBox_2);
    m_pbMescontacts = new PageButton(tr("MES CONTACTS"), ui->groupBox_2);
    auto *barre = new QHBoxLayout(ui->groupBox_2);
    for (PageButton *bouton :
         {m_pbEnvoyer, m_pbReception, m_pbMesfichiers, m_pbMesenvois, m_pbMescontacts})
        barre->addWidget(bouton);
    connect(m_pbEnvoyer, &QPushButton::clicked, this, &MainWindow::on_m_pbEnvoyer_clicked);
    connect(m_pbReception, &QPushButton::clicked, this, &MainWindow::on_m_pbReception_clicked);
    connect(m_pbMesfichiers, &QPushButton::clicked, this, &MainWindow::on_m_pbMesfichiers_clicked);
    connect(m_pbMesenvois, &QPushButton::clicked, this, &MainWindow::on_m_pbMesenvois_clicked);
    connect(m_pbMescontacts, &QPushButton::clicked, this, &MainWindow::on_m_pbMescontacts_clicked);

    ui->btnCreerDossier->show();
    ui->tableWidgetDestinataires->setColumnWidth(0, ui->tableWidgetDestinataires->width());
    ui->tableWidgetDestinataires->resizeRowsToContents();
    ui->tableWidgetDestinataires->setShowGrid(false);
    ui->lblfreemium->setVisible(offre == QStringLiteral("Libre accès"));
    // Every send option starts unchecked, and the groupBox_Crypt and groupBox_4 panels start
    // hidden.
    for (QCheckBox *option :
         {ui->optAccuseTelechargement, ui->optAutoriserDestAuhentifies, ui->optCopieMail,
          ui->optCryptageFichier, ui->optProtegerEnvoiMdp, ui->optSupprimerFichierApres})
        option->setChecked(false);
    ui->groupBox_Crypt->hide();
    ui->groupBox_4->hide();
    // Both delivery combos hold the same three entries; their user data (email, sms, moyens) stays
    // fixed while the labels are translated.
    for (QComboBox *mode : {ui->comboBoxModeEnvoiMDP, ui->comboBox_2typEnvoiCLeCryptage}) {
        mode->addItem(tr("email"), QStringLiteral("email"));
        mode->addItem(tr("sms"), QStringLiteral("sms"));
        mode->addItem(tr("Mes propres moyens"), QStringLiteral("moyens"));
    }

    // The drop area is a one-column table without headers that only accepts drops; each file to
    // send becomes a row widget as wide as the column.
    dropArea = std::make_unique<DropArea>(this, ui->groupBox_7);
    dropArea->setGeometry(29, 40, 340, 151);
    dropArea->setColumnCount(1);
    dropArea->horizontalHeader()->hide();
    dropArea->verticalHeader()->hide();
    dropArea->setStyleSheet(QStringLiteral(
        "background-color:#f9f9f9;\nborder: 1px solid rgb(189,189,189);border-radius:4px;"));
    dropArea->setSelectionMode(QAbstractItemView::SingleSelection);
    dropArea->setDragDropMode(QAbstractItemView::DropOnly);
    dropArea->setAcceptDrops(true);
    dropArea->viewport()->setAcceptDrops(true);
    dropArea->setDropIndicatorShown(true);
    dropArea->setColumnWidth(0, dropArea->width());
    dropArea->setShowGrid(false);
    dropArea->resizeRowsToContents();

    // Command-line files are added only after the drop area exists, because OnMessage inserts rows
    // into it.
    m_ajouterFichiersLigneDeCommande();

    ui->txtBoxDestinaires->setTextMargins(1, 1, 1, 1);
    ui->txtBoxDestinaires->setContentsMargins(1, 1, 1, 1);
    ui->txtBoxObjet->setTabChangesFocus(true);
    connect(ui->newFileLifeTime, &QComboBox::textActivated, this, &MainWindow::OnFilelifeActivated);
    connect(ui->sendingLifeTime, &QComboBox::textActivated, this,
            &MainWindow::OnSendinglifeActivated);
    ui->qPushBtnAnnuler->hide();
    init_ui_page_reception();

    // The folder model is parented to the tree view, which also gets an explicit selection model
    // on that model.
    modelDossiers = new QStandardItemModel(0, 1, ui->treeView_2);
    ui->treeView_2->setModel(modelDossiers);
    ui->treeView_2->setHeaderHidden(true);
    ui->treeView_2->setAllColumnsShowFocus(true);
    ui->treeView_2->setSelectionModel(new QItemSelectionModel(modelDossiers, ui->treeView_2));
    connect(ui->treeView_2, &QTreeView::clicked, this, &MainWindow::OnTreeDossiersClicked);
    connect(ui->treeView_2, &QTreeView::collapsed, this, &MainWindow::OnCollapsed);
    connect(ui->treeView_2, &QTreeView::expanded, this, &MainWindow::OnExpanded);
    m_suivreRacineDossiers();

    // The personal-files table has name, date, expiry and size columns, with fixed widths only for
    // name and size.
    tableFichiers = new TableWidgetFichiers(this, ui->page_5_mesFichiers);
    tableFichiers->setGeometry(186, 153, 664, 535);
    tableFichiers->setColumnCount(4);
    tableFichiers->setHorizontalHeaderLabels(
        {tr("Nom"), tr("Date"), tr("Date d'expiration"), tr("Taille")});
    tableFichiers->verticalHeader()->hide();
    tableFichiers->setShowGrid(false);
    tableFichiers->setColumnWidth(0, 320);
    tableFichiers->setColumnWidth(3, 120);
    tableFichiers->setStyleSheet(
        QStringLiteral("padding:3px; text-align:center; height:30px; background-color:#EDEDED ; "
                       "color:rgb(139, 139, 139);  border:none;"));
    QFont tahoma(QStringLiteral("tahoma"));
    tahoma.setPointSize(9);
    tableFichiers->setFont(tahoma);

    // setHorizontalHeaderLabels grows the 1×1 model to seven columns. Column 0 (id) is hidden
    // below, and column 5 keeps its default width.
    modelContacts = new QStandardItemModel(1, 1, ui->tableViewContacts);
    modelContacts->setHorizontalHeaderLabels({QStringLiteral("id"), QStringLiteral("Société "),
                                              QStringLiteral("Nom "), QStringLiteral("Prenom "),
                                              QStringLiteral("Email "), QStringLiteral("N° mobile"),
                                              QStringLiteral("Actions")});
    ui->btnOutlook->hide();
    ui->tableViewContacts->setSortingEnabled(true);
    ui->tableViewContacts->setAlternatingRowColors(true);
    ui->tableViewContacts->setShowGrid(false);
    ui->tableViewContacts->setStyleSheet(QStringLiteral("background-color: #FFF"));
    ui->tableViewContacts->verticalHeader()->hide();
    ui->tableWidgetGroupes->verticalHeader()->hide();
    ui->tableWidgetGroupes->setShowGrid(false);
    ui->tableWidgetGroupes->setHorizontalHeaderLabels({tr("Mes groupes")});
    // Column 1 of the groups table is hidden, so the group names in column 0 take the full width.
    ui->tableWidgetGroupes->setColumnHidden(1, true);
    ui->tableWidgetGroupes->setColumnWidth(0, ui->tableWidgetGroupes->width());
    connect(ui->tableWidgetGroupes, &QTableWidget::cellClicked, this,
            &MainWindow::OnGroupeSelected);
    ui->tableViewContacts->setModel(modelContacts);
    ui->tableViewContacts->setColumnHidden(0, true);
    ui->tableViewContacts->setColumnWidth(1, 75);
    ui->tableViewContacts->setColumnWidth(2, 80);
    ui->tableViewContacts->setColumnWidth(3, 80);
    ui->tableViewContacts->setColumnWidth(4, 160);
    ui->tableViewContacts->setColumnWidth(6, 140);

    // Emitting changePage(n) shows page n of the stacked widget.
    connect(this, &MainWindow::changePage, ui->stackedWidget, &QStackedWidget::setCurrentIndex);
    connect(ui->searchContact, &QLineEdit::returnPressed, this, &MainWindow::on_searchContact);
    connect(ui->txtBoxDestinaires, &QLineEdit::editingFinished, this,
            &MainWindow::on_txtBoxDestinaires_focusOut);

    // Without a network manager the country list is neither requested nor handed to the user DAO.
    if (manager) {
        daoContact->getListePays(token);
        if (daoUser)
            daoUser->setListePays(daoContact->copieListePays());
    }

    // pushButton_6, connected below to OnFiltreTousEnvois, starts bold; the other two filters
    // start normal.
    ui->pushButton_6->setStyleSheet(QStringLiteral("font-weight: bold"));
    ui->pushButton_7->setStyleSheet(QStringLiteral("font-weight: normal"));
    ui->pushButton_8->setStyleSheet(QStringLiteral("font-weight: normal"));
    ui->tableWidgetEnvois->setHorizontalHeaderLabels(
        {tr("Date Envoi"), tr("Id envoi"), tr("Date Envoi"), tr("Destinataires"), tr("Fichier"),
         tr("Taille"), tr("Date d'expiration"), tr("Téléchargé"), tr("Actions  ")});
    ui->tableWidgetEnvois->verticalHeader()->hide();
    ui->tableWidgetEnvois->setShowGrid(false);
    ui->tableWidgetEnvois->setColumnWidth(8, 230);
    // The dates, sizes and counts get the room their texts take; the recipients and
    // the file names, of any length, share what is left and elide what they must.
    for (const auto &[colonne, largeur] : {std::pair{2, 125}, {5, 70}, {6, 115}, {7, 75}})
        ui->tableWidgetEnvois->setColumnWidth(colonne, largeur);
    ui->tableWidgetEnvois->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    ui->tableWidgetEnvois->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    // Columns 0 and 1, labelled with the date and the sending id, are hidden from view.
    ui->tableWidgetEnvois->setColumnHidden(0, true);
    ui->tableWidgetEnvois->setColumnHidden(1, true);
    connect(ui->pushButton_6, &QPushButton::clicked, this, &MainWindow::OnFiltreTousEnvois);
    connect(ui->pushButton_7, &QPushButton::clicked, this, &MainWindow::OnFiltreActifEnvois);
    connect(ui->pushButton_8, &QPushButton::clicked, this, &MainWindow::OnFiltreInactifEnvois);
    connect(this, &MainWindow::sigRenvoyer, this, &MainWindow::Envoyer);
    connect(this, &MainWindow::sigFailZip, this, &MainWindow::OnShowFailReason);

    // The header box is reparented to the window itself and raised, so it stays on top whatever
    // page is shown.
    ui->groupBoxEntete->setParent(this);
    ui->groupBoxEntete->setGeometry(0, -1, 851, 111);
    ui->groupBoxEntete->raise();
    ui->groupBoxEntete->show();
    // Two pages are appended: groupBox_3, then a blank widget with an empty frame. Index 5, the
    // send page's index in on_m_pbEnvoyer_clicked, is then made current.
    ui->stackedWidget->addWidget(ui->groupBox_3);
    // Created without a parent; addWidget reparents it to the stacked widget.
    auto *vide = new QWidget;
    vide->setGeometry(3, 150, 780, 660);
    auto *cadre = new QGroupBox(vide);
    cadre->setGeometry(0, 0, 635, 151);
    ui->stackedWidget->addWidget(vide);
    ui->stackedWidget->setCurrentIndex(5);
}

// Adds the file arguments of the command line with OnMessage's existence and duplicate checks.
void MainWindow::m_ajouterFichiersLigneDeCommande()
{
    OnMessage(fileArguments());
}

// Passes token to each DAO that exists and skips null ones, so it can run before all of them are
// created.
void MainWindow::transmettreTokenAuxDaos()
{
    if (daoFichier)
        daoFichier->setToken(token);
    if (daoContact)
        daoContact->setToken(token);
    if (daoGroupe)
        daoGroupe->setToken(token);
    if (daoEnvoi)
        daoEnvoi->setToken(token);
}

void MainWindow::m_selectionnerBouton(PageButton *selected)
{
    // Two passes over the same list: first the style sheets, then the selected flags, so only the
    // clicked button is filled and marked.
    const PageButton *const boutons[]
        = {m_pbEnvoyer, m_pbReception, m_pbMesfichiers, m_pbMesenvois, m_pbMescontacts};
    for (const PageButton *bouton : boutons)
        const_cast<PageButton *>(bouton)->setStyleSheet(bouton == selected ? kStyleBoutonPage
                                                                           : kStyleBoutonAutre);
    for (const PageButton *bouton : boutons)
        const_cast<PageButton *>(bouton)->setSelected(bouton == selected);
}

void MainWindow::m_naviguer(PageButton *bouton, void (MainWindow::*initialisation)(), int page)
{
    // The wait holds back a deletion requested while the initialiser runs. If one was requested,
    // the page is not switched, since the window is going.
    const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
    m_selectionnerBouton(bouton);
    (this->*initialisation)(); // virtual: a guest window runs its own reception page
    if (attente.fermeture())
        return;
    emit changePage(page);
}

void MainWindow::on_m_pbEnvoyer_clicked()
{
    m_naviguer(m_pbEnvoyer, &MainWindow::init_data_page_envoyer, 5);
}

void MainWindow::on_m_pbReception_clicked()
{
    m_naviguer(m_pbReception, &MainWindow::init_data_page_reception, 2);
}

void MainWindow::on_m_pbMesfichiers_clicked()
{
    m_naviguer(m_pbMesfichiers, &MainWindow::init_data_page_mes_fichiers, 4);
}

void MainWindow::on_m_pbMesenvois_clicked()
{
    m_naviguer(m_pbMesenvois, &MainWindow::init_data_page_mes_envois, 3);
}

void MainWindow::on_m_pbMescontacts_clicked()
{
    m_naviguer(m_pbMescontacts, &MainWindow::init_data_page_mes_contacts, 1);
}

void MainWindow::on_compteLabel_linkActivated(const QString &)
{
    // Opens the online account page built with the user DAO's token, or with an empty token when
    // there is no DAO.
    QDesktopServices::openUrl(urlCompteEnLigne(daoUser ? daoUser->token : QString()));
}

void MainWindow::start_loader()
{
    m_montrerLoader(this);
    loaderLabel->raise();
}

// Creates the label and the movie only once and reuses them afterwards; parentSiNouveau is used
// only when the label is first created.
void MainWindow::m_montrerLoader(QWidget *parentSiNouveau)
{
    if (!loaderLabel)
        loaderLabel = new QLabel(parentSiNouveau);
    loaderLabel->setStyleSheet(QStringLiteral("background-color:rgba(255,255,255,0);"));
    if (!loaderMovie)
        loaderMovie = std::make_unique<QMovie>(QStringLiteral(":/images/images/45.gif"));
    loaderMovie->setBackgroundColor(QColor(255, 255, 255, 0));
    loaderLabel->setMovie(loaderMovie.get());
    // Placed at a fixed 128×128 position whatever the window size.
    loaderLabel->setGeometry(370, 370, 128, 128);
    loaderLabel->show();
    loaderMovie->start();
}

namespace {

// What a page slot holds for its duration. Its Attente ends before
// destroyed() stops the loader: the window is still there for that.
class DureeDuSlot : public QObject
{
public:
    explicit DureeDuSlot(SuppressionDifferee &suppression)
        : m_attente(suppression.attendre())
    {
    }

private:
    const SuppressionDifferee::Attente m_attente;
};

} // namespace

std::unique_ptr<QObject> MainWindow::m_loaderPourCeSlot()
{
    // Holding the returned object keeps the loader shown and the window's deletion waiting;
    // destroying it runs stop_loader.
    auto fin = std::make_unique<DureeDuSlot>(m_suppression);
    start_loader();
    connect(fin.get(), &QObject::destroyed, this, &MainWindow::stop_loader);
    return fin;
}

// Hides the label and stops the movie but keeps both for reuse; does nothing if no loader was ever
// shown.
void MainWindow::stop_loader()
{
    if (loaderLabel)
        loaderLabel->hide();
    if (loaderMovie)
        loaderMovie->stop();
}

namespace {

// Ko to "x.xx Mo", or "x.xx Go" above 1024 Mo.
QString texteEspace(double ko)
{
    // For example, 3145728 Ko is 3072 Mo, which is above 1024, so it reads 3.00 Go; exactly 1024
    // Mo stays 1024.00 Mo.
    const double mo = ko / 1024;
    if (mo > 1024)
        return QString::number(mo / 1024, 'f', 2) + MainWindow::tr(" Go");
    return QString::number(mo, 'f', 2) + MainWindow::tr(" Mo");
}

} // namespace

void MainWindow::OnDiskSpace(double utilise, double total)
{
    // A negative total hides the quota display entirely.
    if (total < 0) {
        ui->progressBar->hide();
        ui->lblDiskUtilise->hide();
        return;
    }
    ui->progressBar->setMaximum(100);
    // Percent used, truncated; a zero total gives 0 instead of dividing by zero. For example, 250
    // of 1000 gives 25.
    ui->progressBar->setValue(total > 0 ? int(utilise * 100 / total) : 0);
    ui->lblDiskUtilise->setText(texteEspace(utilise) + MainWindow::tr(" sur ") + texteEspace(total)
                                + MainWindow::tr(" utilisés"));
    ui->progressBar->show();
    progressLabel->show();
    ui->lblDiskUtilise->show();
}

void MainWindow::OnShowMain(bool)
{
    show();
}

void MainWindow::on_label_2_linkActivated(QString)
{
    emit changePage(1);
}

void MainWindow::on_btnContact_linkActivated(QString)
{
    emit changePage(2);
}

void MainWindow::on_toolButton_clicked() { }

void MainWindow::OnMessage(QStringList filenames)
{
    // A running upload reads the send list: the files join it once the upload ends.
    if (m_uploadThread) {
        m_messagesEnAttente << filenames;
        return;
    }
    for (const QString &path : filenames) {
        const QFileInfo info(path);
        // Empty paths and paths that do not exist are skipped without notice.
        if (path.isEmpty() || !info.exists())
            continue;
        // A path already in the send list, compared by its full internal name, is not added twice.
        const bool known = std::any_of(listeFichiersEnvoi->begin(), listeFichiersEnvoi->end(),
                                       [&](MyFichier *f) { return f->getNomInterne() == path; });
        if (known)
            continue;
        auto *fichier = new MyFichier;
        if (user) {
            fichier->setIdUser(user->getId());
            fichier->setHash(user->getHash());
        }
        fichier->setNomInterne(path);
        fichier->setNom(info.fileName());
        // Size in Ko as a double: a 1536-byte file gives 1.5.
        fichier->setTaille(info.size() / 1024.0);
        // The list takes ownership; the destructor deletes the record.
        listeFichiersEnvoi->push_back(fichier);

        auto *ligne = new TableWidgetFListItem(fichier, fichier->getNom(), fichier->getTaille(),
                                               dropArea.get(), Qt::WindowFlags(), 1270);
        // Row 0 puts the newest file at the top. The row widget shares the MyFichier with the
        // list.
        dropArea->insertRow(0);
        dropArea->setCellWidget(0, 0, ligne);
        // The delete button of every row is connected to the same slot.
        connect(ligne->getDeleteButton(), &QPushButton::clicked, this,
                &MainWindow::OnSupprimerFichier);
    }
}

bool MainWindow::event(QEvent *event)
{
    // Events that the deferred deletion does not hold back go to QMainWindow unchanged.
    if (!m_suppression.retenir(event))
        return QMainWindow::event(event);
    qCInfo(lcMainWindow) << "the window goes once its" << m_suppression.attentes()
                         << "waiting slots have returned";
    // A held-back deletion stops transfers and rejects open dialogs at once; rejecting a dialog
    // ends any exec() that a waiting slot may be blocked in.
    m_arreterTransferts();
    m_fermerDialogues();
    return true;
}

void MainWindow::m_arreterTransferts()
{
    if (m_uploadThread) {
        // Its signals to the window are cut first, so none arrives while the window is going away.
        disconnect(m_uploadThread.get(), nullptr, this, nullptr);
        if (m_uploadThread->isRunning())
            m_uploadThread->stopUpload();
    }
    if (daoFichier)
        daoFichier->arreterTelechargement();
}

void MainWindow::m_fermerDialogues()
{
    // Only visible dialogs are rejected; hidden ones stay as they are.
    for (QDialog *dialog : findChildren<QDialog *>())
        if (dialog->isVisible())
            dialog->reject();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Only closeAllowed lets the close through, after which WA_DeleteOnClose deletes the window;
    // otherwise the window just hides.
    if (closeAllowed) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}
