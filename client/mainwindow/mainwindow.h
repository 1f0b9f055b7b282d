#pragma once

#include "suppressiondifferee.h"

#include "client/core/daowindow.h"
#include "client/dialogs/selecteursfichiers.h"
#include "client/forms/menufichiers.h"
#include "client/transfer/daocontactv2.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/daogroupe.h"
#include "client/transfer/percentworker.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class ArchiveDossier;
class DaoEnvoiV2;
class DaoFichierV2;
class DaoUser;
class DropArea;
class Item;
class MyContact;
class MyDossier;
class MyEnvoi;
class MyFichier;
class MyGroupe;
class MyUser;
class PageButton;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QPalette;
class QPushButton;
class QMovie;
class QNetworkAccessManager;
class QStandardItem;
class QStandardItemModel;
class QTableWidget;
class ReceptionTableModel;
class TableWidgetFichiers;
class UpLoadThread;
struct UploadResult;

namespace Ui {
class MainWindow;
}

/**
 * The main window of a signed-in subscriber: the designer form, completed in
 * code by the global initialisation (DAOs, navigation bar, tables, header),
 * then the send page.
 *
 * The window offers the contact, group and sending DAOs and the groups dialog
 * their services as a DaoWindow, and carries the slots they connect by
 * signature text. The user DAO hands the token over through the `token`
 * property (it knows the window only as a QObject).
 *
 * Every page has an initialisation slot that the navigation runs before it
 * switches the stacked widget; the slot shows the shared loader while it
 * waits for its requests. Page slots whose pages are not built yet are empty.
 *
 * Slots wait in nested event loops, where a logout or an accepted close may
 * ask for the window's deletion. A slot that waits holds an Attente (the
 * loader of a page slot holds one too): the deletion then waits until the
 * last such slot has returned, and each slot checks after each wait whether
 * the window is going and returns at once if so. The running upload and
 * download are stopped as soon as the deletion is asked, and the destructor
 * waits for the upload thread before any DAO goes.
 */
class MainWindow : public QMainWindow, public DaoWindow, public MenuFichiers
{
    Q_OBJECT
    Q_INTERFACES(DaoWindow)
    Q_PROPERTY(QString token MEMBER token)

signals:
    int changePage(int numPage);
    int sigUpdateProgressBarValue(int value);
    void sigRenvoyer();
    void sigFailZip();

public slots:
    virtual void init_data_page_reception();

    void init_data_page_global();
    void on_compteLabel_linkActivated(const QString &);
    void start_loader();
    void stop_loader();
    void OnDiskSpace(double, double);
    void OnShowMain(bool val);
    void on_label_2_linkActivated(QString link);

    // Send page: recipients and options.
    void init_data_page_envoyer();
    void on_pbAjouter_clicked();
    void OnFermerContacts();
    void OnFilelifeActivated(QString c);
    void OnSendinglifeActivated(QString c);
    void OnSupprimerDestinataire();
    void on_optProtegerEnvoiMdp_clicked();
    void on_optCryptageFichier_clicked();
    void on_optProtegerEnvoiMdp_toggled(bool checked);
    void on_comboBoxModeEnvoiMDP_currentIndexChanged(QString arg1);
    void on_comboBox_2typEnvoiCLeCryptage_currentIndexChanged(QString arg1);
    void on_pushButton_6_clicked();
    void OnAddItemClicked(int a, int b);
    void OnBtnRetirerToutDestinataire();
    void onBtnAJouterDestinataireClick();
    void on_txtBoxDestinaires_editingFinished();
    void on_txtBoxDestinaires_textChanged(QString arg1);
    void on_txtBoxDestinaires_textChanged();
    void on_txtBoxDestinaires_cursorPositionChanged();
    void on_mesContactsBtn_clicked();
    void OnSelectAllContacts();
    void OnSearchContact2();

    // Files of the sending.
    /** Adds each new path of an existing file to the send list, newest at the top. */
    void OnMessage(QStringList filenames);
    void OnRemoveTempZip();
    void OnShowFailReason();
    void on_btnAjoutFichiers_clicked();
    void on_btnAjoutDossier_clicked();
    void on_toolBtnAjoutFichier_clicked();
    void OnSupprimerFichier();

    // Send flow.
    void on_qPushBtnEnvoyer_clicked();
    void Envoyer();
    void OnUploadProgress(qlonglong a, qlonglong b);
    void on_progressEnvoiChanged(qlonglong a, qlonglong b);
    void fullUploadProgressBar(qlonglong a, qlonglong b, ulong speed);

    // Received files and their download.
    void init_ui_page_reception();
    void update_recep_index_page();
    void update_recep_view_page();
    void init_download_file(QModelIndex __index);
    void init_download_file();
    void fullDownloadProgressBar(qlonglong a, qlonglong b, ulong speed);
    void OnDownloadProgress(qlonglong a, qlonglong b);

public:
    // Handlers named like connections by name ("on_" + object + "_" + signal)
    // whose object or signal the form lacks. They are no slots, so the form's
    // set-up, which connects every slot so named, does not look for them in
    // vain. The code connects the navigation buttons, the reception pager and
    // the recipients field's editingFinished() to theirs; nothing connects the
    // others.
    void on_m_pbEnvoyer_clicked();
    void on_m_pbReception_clicked();
    void on_m_pbMesfichiers_clicked();
    void on_m_pbMesenvois_clicked();
    void on_m_pbMescontacts_clicked();
    void on_btnContact_linkActivated(QString link);
    void on_toolButton_clicked();
    void on_txtBoxDestinaires_focusOut();
    void on_groupBox__toggled(bool arg1);
    void on_listWidgetDestinataires_itemDoubleClicked(QStandardItem *item);
    void on_listWidgetDestinataires_itemClicked(QListWidgetItem *item);
    void on_btnToutRetirerContact_clicked();
    void on_toolBtnAjoutFichier_2_clicked();
    void on_progressBarEnvoi_valueChanged(int value);
    void on_progressEnvoi_valueChanged(int value);
    void on_recep_begin_page_requested();
    void on_recep_previous_page_requested();
    void on_recep_next_page_requested();
    void on_recep_end_page_requested();
    void on_listWidgetFichiers_currentItemChanged(QListWidgetItem *current,
                                                  QListWidgetItem *previous);

protected:
    // Reception page, built once by init_ui_page_reception; the widgets belong
    // to the layouts of "recep_top_widget" and "recep_bottom_widget".
    ReceptionTableModel *recep_model = nullptr; // a child of the window
    QPushButton *recep_invitations_button = nullptr;
    QPushButton *recep_download_button = nullptr;
    QPushButton *recep_begin_button = nullptr;
    QPushButton *recep_previous_button = nullptr;
    QPushButton *recep_next_button = nullptr;
    QPushButton *recep_end_button = nullptr;
    QLabel *recep_page_label = nullptr;
    QComboBox *recep_group_per_page_combo = nullptr;
    /** The "Télécharger l'ensemble" buttons, index widgets of the view. */
    QList<QPointer<QPushButton>> m_boutonsEnsemble;
    /** True from the first prompt of a download run to its end. */
    bool m_telechargementEnCours = false;
    /** The bytes the running download expects in all; 0 when the sizes are missing. */
    qint64 m_octetsATelecharger = 0;

    /**
     * The end of a download run, from the copies of the files to fetch whose
     * password and keys were accepted: the destination folder, the transfers
     * one by one with the progress bar, then the end popup, or one box listing
     * what failed. An empty list says so and stops. The page's controls and the
     * navigation stay disabled meanwhile. A guest window reuses it as it stands.
     */
    void m_telechargerFichiers(const QList<Item *> &fichiers);
    /** Every control that could start, change or leave the reception page. */
    QList<QWidget *> m_controlesReception() const;
    /** Controls a derived window adds to the reception page, locked with its own. */
    QList<QPointer<QWidget>> m_controlesReceptionEnPlus;
    /** True when the file DAO can ask the service (a window built without a network cannot). */
    bool m_listesReceptionPossibles() const { return daoFichier && manager; }
    /** A modal "Message <application>" box without parent; false when the window is going. */
    bool m_messageTelechargement(const QString &texte, Qt::TextFormat format = Qt::AutoText);
    void m_afficherPageReception(int page);

public slots:
    // My sendings (the DAOs reach two of them by signature text).
    void init_data_page_mes_envois();
    void OnFiltreTousEnvois();
    void OnFiltreActifEnvois();
    void OnFiltreInactifEnvois();
    void OnRefreshEnvois(MyEnvoi *e);
    void OnSupprimerEnvoi();
    void OnDetailsEnvoi();
    void OnReponseSuppressionEnvoi(bool brep, long idenvoi);
    void OnExpandEnvoiRow();
    void Renvoyer();
    void OnRenvoyerFichier();

    // Contacts (the DAOs reach six of them by signature text).
    void init_data_page_mes_contacts();
    void OnGroupAdded(MyGroupe *pg);
    void OnGroupRenamed(MyGroupe *pg);
    void OnGroupeSupprime(bool isdeleted, long idgroupe);
    void OnGroupeSelected(int row, int col);
    void OnListeContactsUpdated();
    void OnModifierContact();
    void OnSupprimerContact();
    void OnContactSupprime(bool isdeleted, long idcontact);
    void on_btnImportcsv_clicked();
    void on_searchContact();
    void on_btnAjoutUnContact_clicked();
    void on_btnGroupes_clicked();
    void on_searchContact_textChanged(QString arg1);
    void OnUpdateItemContact(QStandardItem *item);
    void OnAddContact();
    void OnFiltrerContactGroupe(QModelIndex index);

private:
    // Contacts page helpers: the row build, the action cell of a row, the id
    // of the row whose cell holds a button (0 when none), and an empty table.
    void m_construireLigneContact(int row, MyContact *contact);
    void m_installerCelluleContact(int row, MyContact *contact);
    int m_idContactDuBouton(const QObject *bouton) const;
    void m_viderContacts();

public slots:
    // My files (the user DAO reaches OnRefreshMesFichiers by signature text).
    void init_data_page_mes_fichiers();
    void OnRefreshMesFichiers(long iddossier);
    void OnRefreshListeFichiers();
    void on_btnEnvoyerFichier_clicked();
    void on_btnCreerDossier_clicked();
    void OnNouveauDossier(MyDossier *pd);
    void OnDoubleClickDossier();
    void OnDoubleClickDossierPB();
    void OnTreeDossiersClicked(QModelIndex);
    void OnSupprimerDossier();
    void OnCollapsed(QModelIndex mi);
    void OnExpanded(QModelIndex mi);

public:
    // My files: the table's right-click menu (only the first is shown; row -1: none).
    void menuEnvoyerFichiers() override;
    void menuTelechargerFichier(int row) override;
    void menuRenommerFichier(int row) override;
    void menuDeplacerFichier(int row) override;
    void menuSupprimerFichier(int row) override;
    /** The folder that the last folder creation or personal-space upload targets; -1: none. */
    int getDossierCourant() const { return dossierCourant; }

    static bool estDossierMesFichiers(const MyDossier *dossier);
    static bool estDossierBoiteReception(const MyDossier *dossier);

private:
    void remplirMesFichiers(long id);
    /** Adds below `item` the sub-folders of `id`, recursively; `vus` ends a cycle. */
    void ajouterSousDossiers(QStandardItem *item, int id, QSet<int> &vus);
    /** The descendant of `item` holding folder `id`; null when none. */
    QStandardItem *chercherDossier(QStandardItem *item, int id) const;
    /** Appends every available file of the folder and of its sub-folders, each folder once. */
    void collecterFichiersDossier(MyDossier *dossier, QList<MyFichier *> &liste);
    /** The "Mes fichiers" item of the tree; null while the tree has none. */
    QStandardItem *m_racineMesFichiers() const;
    /** The tree item of folder `id`, top-level items included; null when none. */
    QStandardItem *m_itemDossier(int id) const;
    /** "Créer un dossier" and "Ajouter des fichiers" work only under a root. */
    void m_activerBoutonsMesFichiers();
    void m_afficherLoaderFichiers();
    void m_viderTableFichiers();
    /** Asks folder `id`'s content, loader shown; false when the window is going meanwhile. */
    bool m_chargerDossier(int id);
    /** The row of a folder at the top of the table; `avecDate`: its creation date, centred. */
    void m_ajouterLigneDossier(MyDossier *dossier, bool avecDate);
    /** Opens the folder of a folder row, selecting it in the tree when it is found there. */
    void m_ouvrirDossierDeLaTable(const QObject *ligne);

    /** The tree's "Mes fichiers" item, owned by modelDossiers; null without one. */
    QStandardItem *itemMesFichiers = nullptr;
    /**
     * The target of the last folder creation or personal-space upload, as a
     * folder id: the tree's items go at each opening of the page, the id stays.
     */
    int dossierCourant = -1;
    QLabel *loaderFichiersLabel = nullptr; // a child of "page_5_mesFichiers"
    std::unique_ptr<QMovie> loaderFichiersMovie;

public:
    MainWindow(QWidget *parent = nullptr, MyUser *user = nullptr, DaoUser *daoUser = nullptr,
               QNetworkAccessManager *manager = nullptr);
    ~MainWindow() override;

    /**
     * The command line whose file arguments each new window takes into its
     * send list (program path first); the process's own when never set.
     */
    static void setArgumentsProcessus(const QStringList &arguments);

    /** Lets the next close really close the window instead of hiding it. */
    void setCloseAllowed(bool allowed) { closeAllowed = allowed; }

    // The send page (its slots above).
    bool ajouterFichierEnvoi(MyFichier *fichier, bool avecLigne) override;
    void ajouterDossierEnvoi(QString chemin, QString nomDossier) override;
    void verifierEspaceLibre() override;
    void desactiverFormulaireEnvoi();
    void activerFormulaireEnvoi();
    /** Appends to `liste` the recipients no SMS can reach; the result means nothing. */
    bool destinatairesSansMobile(QStringList &liste);
    /** The file choosers of the window and its dialogs (file dialogs unless replaced). */
    SelecteursFichiers &selecteurs() { return m_selecteurs; }
    const QStringList &destinataires() const { return listeDestinataires; }
    /** The upload running now (sending or personal space), null when none. */
    UpLoadThread *uploadEnCours() const { return m_uploadThread.get(); }
    /** Marks the listed records as files already on the service: the next send makes no upload. */
    void setRenvoiFichiers(bool renvoi) { renvoiFichiers = renvoi; }

    /** Files of the sending being composed, owned by the window. */
    const std::vector<MyFichier *> &fichiersEnvoi() const { return *listeFichiersEnvoi; }

    // My sendings: resending (the details dialog calls renvoyerEnvoi) and the send page's
    // state that a resend fills.
    /**
     * Puts the sending's files of status 1 (copies) and all its recipients on
     * the send page in resend mode and shows it; nothing changes when no file
     * can be sent again, or while an upload runs (a box says so).
     */
    void renvoyerEnvoi(MyEnvoi *envoi) override;
    /** Replaces the send page's recipient addresses. */
    void setDestinataires(const QStringList &destinataires) { listeDestinataires = destinataires; }
    /** Set by a resend: the send button then creates the sending from files already sent. */
    bool getRenvoiFichiers() const { return renvoiFichiers; }
    /** Writes the row of a sending at `row` of the sendings table. */
    void remplirTableEnvois(MyEnvoi *envoi, int row, const QPalette &palette);
    /** The time the sendings filters compare expiry dates with; the system clock by default. */
    void setHorlogeEnvois(std::function<QDateTime()> horloge)
    {
        m_horlogeEnvois = std::move(horloge);
    }

    /** The folder last refreshed by OnRefreshMesFichiers; -1 before the first. */
    long dossierAffiche() const { return m_dossierAffiche; }

    MyUser *getUser() const override { return user; }
    DaoUser *getDaoUser() const override { return daoUser; }
    DaoFichierV2 *getDaoFichier() const override { return daoFichier.get(); }
    DaoContactV2 *getDaoContact() const override { return daoContact.get(); }
    DaoGroupe *getDaoGroupe() const override { return daoGroupe; }
    DaoEnvoiV2 *getDaoEnvoi() const { return daoEnvoi.get(); }
    QObject *getGestionGroupesDialog() const override { return gestionGroupesDialog.data(); }
    /** Records the groups dialog being opened (null: none open). */
    void setGestionGroupesDialog(QObject *dialog) { gestionGroupesDialog = dialog; }
    /** The details dialog opened last; null once it has closed. */
    QWidget *getDetailsDialog() const override { return m_detailsDialog.data(); }
    void setDetailsDialog(QWidget *dialog) { m_detailsDialog = dialog; }
    QMovie *getDetailsLoaderMovie() const override { return loaderMovie.get(); }
    QLabel *getDetailsLoaderLabel() const override { return loaderLabel; }
    /** Copies the window's token into the file, contact, group and sending DAOs, in that order. */
    void transmettreTokenAuxDaos() override;

    /** The session token, handed on to the DAOs the window creates; never logged. */
    QString token;

protected:
    void closeEvent(QCloseEvent *event) override;
    /** Holds back a deletion that comes while a slot waits (SuppressionDifferee). */
    bool event(QEvent *event) override;

    /**
     * Starts the loader and returns the object whose destruction stops it:
     * held by a page slot, the loader shows for exactly the slot's duration,
     * whichever way the slot returns. It holds an Attente too: the window
     * stays until the slot has returned.
     */
    std::unique_ptr<QObject> m_loaderPourCeSlot();
    /**
     * For a slot that waits (a request, a dialog's exec()) without the
     * loader: the window stays until the slot has returned.
     *
     *     const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
     *     dialog.exec();
     *     if (attente.fermeture())
     *         return;
     */
    SuppressionDifferee::Attente m_attenteDansCeSlot() { return m_suppression.attendre(); }
    /** True once the window's deletion was asked: a slot back from a wait returns at once. */
    bool m_fermetureDemandee() const { return m_suppression.demandee(); }
    /** Style sheets and selection of the navigation bar, `selected` being the page's button. */
    void m_selectionnerBouton(PageButton *selected);
    void m_ajouterFichiersLigneDeCommande();
    /** Runs one navigation button's page: selection, the page's initialisation, the switch. */
    void m_naviguer(PageButton *bouton, void (MainWindow::*initialisation)(), int page);
    /**
     * Stops the running upload (without waiting) and download, and takes no
     * more reports from the upload thread: the window is going.
     */
    void m_arreterTransferts();
    /** Rejects the window's open dialogs, so that a slot waiting in exec() returns. */
    void m_fermerDialogues();

    // My sendings.
    /** The sending (and file) of the cell button that sent the running slot. */
    MyEnvoi *m_envoiDuBouton() const;
    MyFichier *m_fichierDuBouton() const;
    /** Shows the window's loader (made with the given parent the first time) and starts it. */
    void m_montrerLoader(QWidget *parentSiNouveau);
    /** The first row whose column 1 holds this sending id; -1 when none. */
    int m_ligneEnvoi(int idEnvoi) const;
    /** The groups table's row of group `idGroupe` (row 0 is "Tous"); -1 when none. */
    int m_ligneGroupe(long idGroupe) const;
    void m_ecrireLigneFichier(MyEnvoi *envoi, MyFichier *fichier, int row);
    void m_filtrerEnvois(int filtre);
    /** True when the sending passes the filter at the clock's time. */
    bool m_filtreAdmet(const MyEnvoi *envoi, int filtre) const;
    enum class FormeRenvoi { Envoi, EnvoiDepuisDetails, Fichier };
    void m_renvoyer(MyEnvoi *envoi, const QList<MyFichier *> &fichiers, FormeRenvoi forme);
    /** Runs a request of the sendings page with the page's user slots held off meanwhile. */
    void m_attendreRequeteEnvois(const std::function<void()> &requete);

    std::unique_ptr<Ui::MainWindow> ui;
    /** The header line above the pages (the guest window writes its own). */
    QLabel *libelleoffre = nullptr;
    /**
     * The upload running now, sending or personal space, made with no QObject
     * parent and deleted once its finished() is handled. Teardown stops it and
     * waits for its end before any DAO or record goes.
     */
    std::unique_ptr<UpLoadThread> m_uploadThread;

private:
    MyUser *user;
    std::unique_ptr<std::vector<MyFichier *>> listeFichiersEnvoi;
    QNetworkAccessManager *manager;
    std::unique_ptr<DaoFichierV2> daoFichier;
    DaoUser *daoUser;
    std::unique_ptr<DaoContactV2> daoContact;
    /** A child of the window. */
    DaoGroupe *daoGroupe = nullptr;
    /** A child of the window, deleted before the others by the destructor. */
    std::unique_ptr<DaoEnvoiV2> daoEnvoi;
    std::unique_ptr<QMap<QString, bool>> optionsEnvoi;
    /** Children of their views. */
    QStandardItemModel *modelContacts = nullptr;
    QStandardItemModel *modelDossiers = nullptr;
    int filtreEnvois = 0;
    /** True while a list, details or deletion request of the sendings page waits. */
    bool m_requeteEnvoisEnCours = false;
    std::function<QDateTime()> m_horlogeEnvois = [] {
        return QDateTime::currentDateTime();
    };
    /** The groups dialog open now; a child of the window, never deleted here. */
    QPointer<QObject> gestionGroupesDialog;
    /** The details dialog opened last; it deletes itself when closed. */
    QPointer<QWidget> m_detailsDialog;
    /** A child of "groupBox_7", deleted before the DAOs. */
    std::unique_ptr<DropArea> dropArea;
    /** A child of the window, created by the first start_loader. */
    QLabel *loaderLabel = nullptr;
    std::unique_ptr<QMovie> loaderMovie;
    /** A child of "page_5_mesFichiers". */
    TableWidgetFichiers *tableFichiers = nullptr;

protected:
    PageButton *m_pbEnvoyer = nullptr;
    PageButton *m_pbReception = nullptr;
    PageButton *m_pbMesfichiers = nullptr;
    PageButton *m_pbMesenvois = nullptr;
    PageButton *m_pbMescontacts = nullptr;

private:
    bool closeAllowed = false;
    /** Laid over the header's progress bar, its child. */
    QLabel *progressLabel = nullptr;
    PercentWorker percentWorker;
    long m_dossierAffiche = -1;
    SuppressionDifferee m_suppression{this};

    // Send page: recipients and options.
    QStringList listeDestinataires;
    QString dureeVieEnvoiTexte;
    QString dureeVieFichierTexte;
    /** The picker built last; a child of the window (each click builds a new one). */
    QDialog *contactsDialog = nullptr;
    QTableWidget *contactsTable = nullptr;  // a child of contactsDialog
    QLineEdit *contactsRecherche = nullptr; // a child of contactsDialog

    // Files of the sending.
    /** Owned; reported and deleted by verifierEspaceLibre. */
    QList<MyFichier *> fichiersRefuses;
    /** Owned until the personal-space upload ends. */
    QList<MyFichier *> fichiersMesFichiers;
    bool zipTemporaire = false;
    QString cheminZipTemporaire;
    QString raisonEchecZip;
    bool envoiMesFichiersEnCours = false;
    QLabel *labelEnvoiMesFichiers = nullptr;    // a child of "page_5_mesFichiers"
    QLabel *labelEnvoiMesFichiersBis = nullptr; // a child of "page_5_mesFichiers"
    std::unique_ptr<QMovie> movieEnvoiMesFichiers;
    std::unique_ptr<ArchiveDossier> m_archives;
    SelecteursFichiers m_selecteurs = SelecteursFichiers::dialoguesFichiers();
    /** Paths handed over by a second instance while an upload ran; listed once it ends. */
    QStringList m_messagesEnAttente;

    // Send flow.
    bool renvoiFichiers = false;
    bool envoiValide = true;
    bool optionPassword = false;
    bool optionNoForward = false;
    bool optionCopie = false;
    bool optionCryptage = false;
    bool optionAutoDelete = false;
    bool optionAccuse = false;
    QString modeMotDePasse;
    QString modeCle;
    QString objetEnvoi;
    QString messageEnvoi;
    QString motDePasseEnvoi; // never logged
    QString motDePasseConfirmation;
    QString cleCryptage; // never logged
    QString cleConfirmation;
    /** The running upload reached its end signal (uploaded() or uploaded2()). */
    bool m_uploadTermine = false;
    /** The running upload was cancelled by the user. */
    bool m_uploadAnnule = false;

    /** Enables or disables the send form's inputs together. */
    void m_activerFormulaireEnvoi(bool actif);
    void m_ajouterLigneDestinataire(const QString &adresse);
    void m_ajouterLigneFichier(MyFichier *fichier);
    MyFichier *m_nouveauFichier(const QString &chemin) const;
    double m_espaceLibre() const;
    void m_demarrerUpload(bool mesFichiers);
    void m_finUpload();
    void m_annulerEnvoi();
    void m_pageApresInterruption();
    void m_echecUpload(const UploadResult &resultat);
    void m_viderPageEnvoi();
    void m_terminerEnvoiMesFichiers(const UploadResult &resultat);
    void m_boiteErreur(const QString &texte, bool texteBrut);
    /** "btnAjoutFichiers" is enabled only while the folder tree has its root. */
    void m_suivreRacineDossiers();
};
