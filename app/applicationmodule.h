#pragma once

#include "client/mainwindow/mainwindow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <vector>

class DaoUserV2;
class InstanceChannel;
class MyClient;
class MyUser;
class QAction;
class QMenu;
class QNetworkAccessManager;
class QTranslator;
class aproposdialog;
class upgradedialog;

/**
 * The client's application module: start-up, the session's start from the
 * stored token or the welcome dialog, the main or guest window, the tray menu
 * and its actions, and the teardown. It owns the objects shared by the whole
 * client: the network access manager, the user and customer records, the
 * user DAO, the tray menu and the top-level windows, and cleanupApplication
 * deletes them in one fixed order.
 *
 * Every request it makes waits in a nested event loop, so tray actions,
 * second-instance messages and dialog signals can run while one of its
 * methods is still on the stack; after each wait it checks that the session
 * it worked for still exists and stops otherwise.
 */
class ApplicationModule : public QObject
{
    Q_OBJECT

public:
    /**
     * `instance`: the single-instance channel (not owned); `arguments`: the
     * command line, program path first; `applicationFolder`: where the
     * encryption program is looked for first.
     */
    ApplicationModule(InstanceChannel *instance, const QStringList &arguments,
                      const QString &applicationFolder, QObject *parent = nullptr);
    ~ApplicationModule() override;

    /** Runs the initialisation; true when the event loop is to run. */
    bool initApplication();
    /** Deletes the module's objects; safe to run more than once. */
    void cleanupApplication();

    void traiterConnexion();
    void traiterAuthentification(int mode);
    void ouvrirFenetrePrincipale(int mode);
    void traiterMessageInstance(const QString &message);
    void verifierVersion();
    void ouvrirMiseAJour(const QString &lien, int vmaj, int vmin);

    // Tray actions.
    void ouvrirMonCompte();
    void ouvrirFenetre();
    void setLancerAuDemarrage(bool on);
    void ouvrirAPropos();
    void seDeconnecter();
    void quitterApplication();
    void traiterActivationTray(QSystemTrayIcon::ActivationReason reason);

    /** True once "Quitter" was chosen, also before the event loop ran. */
    bool quitRequested() const { return m_quitRequested; }

    /** Tests give the module a manager of their own. */
    void setNetworkManagerFactory(std::function<std::unique_ptr<QNetworkAccessManager>()> factory);

    // What tests and the windows look at.
    MainWindow *fenetreCourante() const { return fenetre.get(); }
    DaoUserV2 *utilisateurDao() const { return daoUtilisateur.get(); }
    MyUser *utilisateurCourant() const { return utilisateur.get(); }
    QMenu *menu() const { return menuTray.get(); }
    QSystemTrayIcon *icone() const { return iconeTray; }
    QStringList fichiersEnAttenteDeFenetre() const { return fichiersEnAttente; }
    bool estSessionOuverte() const { return sessionOuverte; }

private:
    bool verifierModuleChiffrement();
    void transmettreAuPremierLancement(int argumentCount);
    void construireMenuTray();
    void afficherAccueil();
    /**
     * Makes `window` the current window. One still open (a sign-in that ran
     * while a wait was pending opened it) stays open until the teardown.
     */
    MainWindow *remplacerFenetre(std::unique_ptr<MainWindow> window);
    /** Counts sessions: a wait that comes back to another count must stop. */
    bool sessionToujoursLa(quint64 session) const;
    /**
     * The local half of a logout: nobody signed in, no token, the five lists
     * of the session emptied (the countries stay).
     */
    void viderSession();
    /**
     * After a token check that came back once the session it belonged to was
     * closed: its late reply must not sign anybody in again.
     */
    void oublierReponseTardive();

    /** The single-instance channel; lives in main (or a test), never deleted here. */
    InstanceChannel *applicationUnique;
    QStringList m_arguments;
    QString m_applicationFolder;
    std::function<std::unique_ptr<QNetworkAccessManager>()> m_networkFactory;
    /** Qt's French catalogue, installed for as long as the module lives. */
    std::unique_ptr<QTranslator> m_traductionQt;

    std::unique_ptr<QNetworkAccessManager> gestionnaireReseau;
    std::unique_ptr<MyUser> utilisateur;
    std::unique_ptr<MyClient> client;
    std::unique_ptr<DaoUserV2> daoUtilisateur;
    std::unique_ptr<MainWindow> fenetre;
    std::vector<std::unique_ptr<MainWindow>> m_fenetresRemplacees;
    /**
     * Windows of ended sessions: each deletes itself once none of its slots
     * waits any more; the teardown deletes those still there before the
     * network manager goes.
     */
    std::vector<QPointer<MainWindow>> m_fenetresFermees;
    std::unique_ptr<QMenu> menuTray;
    // The icon and the six actions are children of menuTray, which deletes them.
    QSystemTrayIcon *iconeTray = nullptr;
    QAction *actionMonCompte = nullptr;
    QAction *actionOuvrir = nullptr;
    QAction *actionDemarrage = nullptr;
    QAction *actionAPropos = nullptr;
    QAction *actionDeconnecter = nullptr;
    QAction *actionQuitter = nullptr;
    /** Every about box and update dialog opened; each stays open until the teardown. */
    std::vector<std::unique_ptr<aproposdialog>> m_boitesAPropos;
    std::vector<std::unique_ptr<upgradedialog>> m_dialoguesMiseAJour;
    bool sessionOuverte = false;
    bool demarrageAuto = false;
    QStringList fichiersEnAttente;
    bool fichiersEnAttentePresents = false;

    quint64 m_session = 0;
    bool m_quitRequested = false;
    bool m_cleanedUp = false;
};
