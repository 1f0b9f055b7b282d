#pragma once

#include "client/mainwindow/mainwindow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <functional>

class DaoUserV2;
class InstanceChannel;
class MyClient;
class MyUser;
class QAction;
class QMenu;
class QNetworkAccessManager;
class aproposdialog;
class upgradedialog;

/**
 * The client's application module: start-up, the session's start from the
 * stored token or the welcome dialog, the main or guest window, the tray menu
 * and its actions, and the teardown. It owns the objects shared by the whole
 * client: the network access manager, the user and customer records, the
 * user DAO, the tray menu and the top-level windows.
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

    /** Tests give the module a manager of their own (the module owns it). */
    void setNetworkManagerFactory(std::function<QNetworkAccessManager *()> factory);

    // What tests and the windows look at.
    MainWindow *fenetreCourante() const { return fenetre; }
    DaoUserV2 *utilisateurDao() const { return daoUtilisateur; }
    MyUser *utilisateurCourant() const { return utilisateur; }
    QMenu *menu() const { return menuTray; }
    QSystemTrayIcon *icone() const { return iconeTray; }
    QStringList fichiersEnAttenteDeFenetre() const { return fichiersEnAttente; }
    bool estSessionOuverte() const { return sessionOuverte; }

private:
    bool verifierModuleChiffrement();
    void transmettreAuPremierLancement(int argumentCount);
    void construireMenuTray();
    void afficherAccueil();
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

    InstanceChannel *applicationUnique;
    QStringList m_arguments;
    QString m_applicationFolder;
    std::function<QNetworkAccessManager *()> m_networkFactory;

    QNetworkAccessManager *gestionnaireReseau = nullptr;
    MyUser *utilisateur = nullptr;
    MyClient *client = nullptr;
    DaoUserV2 *daoUtilisateur = nullptr;
    QPointer<MainWindow> fenetre;
    QMenu *menuTray = nullptr;
    QSystemTrayIcon *iconeTray = nullptr; // child of menuTray
    QAction *actionMonCompte = nullptr;
    QAction *actionOuvrir = nullptr;
    QAction *actionDemarrage = nullptr;
    QAction *actionAPropos = nullptr;
    QAction *actionDeconnecter = nullptr;
    QAction *actionQuitter = nullptr;
    QList<QPointer<aproposdialog>> boitesAPropos;
    QList<QPointer<upgradedialog>> dialoguesMiseAJour;
    bool sessionOuverte = false;
    bool demarrageAuto = false;
    QStringList fichiersEnAttente;
    bool fichiersEnAttentePresents = false;

    quint64 m_session = 0;
    bool m_quitRequested = false;
    bool m_cleanedUp = false;
};
