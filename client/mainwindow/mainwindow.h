#pragma once

#include "client/core/daowindow.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class DaoUser;
class MyEnvoi;
class MyFichier;
class MyGroupe;
class MyUser;
class QLabel;
class QNetworkAccessManager;
class QTableWidget;

/**
 * The main window of a signed-in subscriber.
 *
 * So far the frame start-up needs: the send list that OnMessage and the
 * process's own file arguments fill, hide-on-close unless closing is allowed,
 * the token hand-over from the user DAO (through the `token` property: the
 * DAO knows the window only as a QObject) and the slot OnRefreshMesFichiers,
 * which the DAO connects by signature. The pages come with the main-window
 * work; keep these names and signatures as they are.
 *
 * The window offers the contact, group and sending DAOs and the groups dialog
 * their services as a DaoWindow, and carries the eight slots they connect by
 * signature text; those slots show nothing yet (the contacts and sendings
 * pages will).
 */
class MainWindow : public QMainWindow, public DaoWindow
{
    Q_OBJECT
    Q_INTERFACES(DaoWindow)
    Q_PROPERTY(QString token MEMBER token)

public slots:
    /** The content of folder `iddossier` has arrived in the user DAO's current-folder lists. */
    void OnRefreshMesFichiers(long iddossier);
    /** Adds each new path of an existing file to the send list, newest at the top. */
    void OnMessage(QStringList filenames);
    virtual void init_data_page_reception();

    // Reached by the contact, group and sending DAOs (signature text).
    void OnListeContactsUpdated();
    void OnContactSupprime(bool isdeleted, long idcontact);
    void OnGroupeSelected(int row, int column);
    void OnRefreshEnvois(MyEnvoi *envoi);
    void OnReponseSuppressionEnvoi(bool isdeleted, long idenvoi);
    void OnGroupAdded(MyGroupe *pg);
    void OnGroupRenamed(MyGroupe *pg);
    void OnGroupeSupprime(bool isdeleted, long idgroupe);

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

    /** Files of the sending being composed, owned by the window. */
    const std::vector<MyFichier *> &fichiersEnvoi() const { return *listeFichiersEnvoi; }

    /** The folder last refreshed by OnRefreshMesFichiers; -1 before the first. */
    long dossierAffiche() const { return m_dossierAffiche; }

    MyUser *getUser() const override { return user; }
    DaoUser *getDaoUser() const override { return daoUser; }
    QObject *getGestionGroupesDialog() const override { return gestionGroupesDialog.data(); }
    /** Records the groups dialog being opened (null: none open). */
    void setGestionGroupesDialog(QObject *dialog) { gestionGroupesDialog = dialog; }
    /** The window holds no contact, group or sending DAO yet: nothing to hand over. */
    void transmettreTokenAuxDaos() override;

    /** The session token, handed on to the DAOs the window creates; never logged. */
    QString token;

protected:
    void closeEvent(QCloseEvent *event) override;

    /** The header line above the pages (the guest window writes its own). */
    QLabel *libelleoffre = nullptr;

private:
    void init_data_page_global();

    MyUser *user;
    std::unique_ptr<std::vector<MyFichier *>> listeFichiersEnvoi;
    QNetworkAccessManager *manager;
    DaoUser *daoUser;
    QTableWidget *m_tableEnvoi = nullptr;
    bool closeAllowed = false;
    long m_dossierAffiche = -1;
    /** The groups dialog open now; a child of the window, never deleted here. */
    QPointer<QObject> gestionGroupesDialog;
};
