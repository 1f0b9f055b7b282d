// The tray menu of the application module and its actions.

#include "applicationmodule.h"

#include "client/core/constapplication.h"
#include "client/core/daouserv2.h"
#include "client/core/formencoding.h"
#include "client/core/mycontact.h"
#include "client/core/mydossier.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/core/mygroupe.h"
#include "client/core/myuser.h"
#include "client/dialogs/aproposdialog.h"
#include "client/dialogs/typeconnexiondialog.h"
#include "client/mainwindow/mainwindow.h"
#include "logging.h"
#include "platform/os/autostartentry.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QSignalBlocker>
#include <QUrl>

namespace {

// This must match the module's entry name, or the check box and the entry disagree.
const QString kAutostartName = QStringLiteral("parvox-desktop");

} // namespace

// Builds the tray menu, its six actions and the icon, all parented to the menu. It fills the check
// box from the autostart entry, then connects each action and the icon's activation to its module
// method.
void ApplicationModule::construireMenuTray()
{
    menuTray = new QMenu;
    iconeTray = new QSystemTrayIcon(menuTray);

    actionMonCompte = new QAction(tr("MonCompte"), menuTray);
    actionOuvrir = new QAction(tr("Ouvrir %1").arg(NOM_PRODUIT, 0, QLatin1Char(' ')), menuTray);
    actionDeconnecter = new QAction(tr("Se Déconnecter"), menuTray);
    actionAPropos = new QAction(tr("A propos"), menuTray);
    actionQuitter = new QAction(tr("Quitter"), menuTray);
    actionDemarrage = new QAction(tr("Lancer au démarrage"), menuTray);
    actionDemarrage->setCheckable(true);

    // Read before toggled is connected: a start never writes the entry.
    actionDemarrage->setChecked(
        AutostartEntry(kAutostartName).pointsAt(QCoreApplication::applicationFilePath()));

    menuTray->setGeometry(0, 0, 100, 100);
    menuTray->setStyleSheet(QStringLiteral("Background-color:rgb(250,250,250);color:#727981;"));
    menuTray->addAction(actionMonCompte);
    menuTray->addAction(actionOuvrir);
    menuTray->addAction(actionDemarrage);
    menuTray->addAction(actionAPropos);
    menuTray->addAction(actionDeconnecter);
    menuTray->addAction(actionQuitter);
    iconeTray->setContextMenu(menuTray);

    iconeTray->setIcon(QIcon(QStringLiteral(":/icones/images/Parvoxico64.png")));
    iconeTray->setVisible(true);
    iconeTray->showMessage(NOM_APPLICATION, QStringLiteral(" "), QSystemTrayIcon::Information,
                           10000);

    // Each action is its own context object, so its connection goes when the menu deletes it.
    connect(actionOuvrir, &QAction::triggered, actionOuvrir, [this] { ouvrirFenetre(); });
    connect(actionMonCompte, &QAction::triggered, actionMonCompte, [this] { ouvrirMonCompte(); });
    connect(actionDeconnecter, &QAction::triggered, actionDeconnecter, [this] { seDeconnecter(); });
    connect(actionAPropos, &QAction::triggered, actionAPropos, [this] { ouvrirAPropos(); });
    connect(actionQuitter, &QAction::triggered, actionQuitter, [this] { quitterApplication(); });
    connect(actionDemarrage, &QAction::toggled, actionDemarrage,
            [this](bool on) { setLancerAuDemarrage(on); });
    connect(iconeTray, &QSystemTrayIcon::activated, iconeTray,
            [this](QSystemTrayIcon::ActivationReason reason) { traiterActivationTray(reason); });
}

// Without a token, opens the site's profile page. With a token, opens the site root with a query
// that encodeServiceParameters builds from the single pair token.
void ApplicationModule::ouvrirMonCompte()
{
    // There is no DAO before initialisation or after the teardown.
    const QString token = daoUtilisateur ? daoUtilisateur->token : QString();
    QUrl url;
    if (token.isEmpty())
        url = QUrl(URL_SITE + QStringLiteral("/account/profil"));
    else
        url = QUrl(
            URL_SITE + QStringLiteral("/?")
            + QString::fromLatin1(encodeServiceParameters({{QStringLiteral("token"), token}})));
    QDesktopServices::openUrl(url);
}

void ApplicationModule::ouvrirFenetre()
{
    // No window while a session is open (a token check still waiting) opens nothing.
    if (fenetre)
        fenetre->showNormal();
    else if (!sessionOuverte)
        afficherAccueil();
}

void ApplicationModule::setLancerAuDemarrage(bool on)
{
    const AutostartEntry entry(kAutostartName);
    const bool done = on ? entry.write(NOM_APPLICATION, QCoreApplication::applicationFilePath())
                         : entry.remove();
    // On failure the box is reset with its signals blocked, so toggled does not call this method
    // again.
    if (!done) {
        qCWarning(lcApp, "the start at log-on could not be %s", on ? "set" : "removed");
        const QSignalBlocker blocker(actionDemarrage);
        actionDemarrage->setChecked(!on);
    }
}

void ApplicationModule::ouvrirAPropos()
{
    // Every box opened is kept in the list and shown. A new one is made on each choice.
    auto *box = new aproposdialog(nullptr);
    boitesAPropos.append(box);
    box->show();
}

void ApplicationModule::seDeconnecter()
{
    ++m_session; // a start-up or sign-in still waiting must not open a window now
    // The current window is cleared first, so later messages queue up and tray actions show the
    // welcome dialog instead of reaching the closing window.
    if (MainWindow *window = fenetre) {
        fenetre = nullptr;
        window->setCloseAllowed(true);
        window->close();
        disconnect(actionOuvrir, nullptr, window, nullptr);
        window->deleteLater();
    }
    const quint64 session = m_session;
    // logout waits. A sign-in or a quit that ran meanwhile makes the session check fail, and
    // nothing is cleared.
    daoUtilisateur->logout();
    if (!sessionToujoursLa(session))
        return;
    sessionOuverte = false;
    viderSession();
    afficherAccueil();
}

void ApplicationModule::viderSession()
{
    utilisateur->setId(0);
    daoUtilisateur->token.clear();
    DaoUser::supprimerRecords(*daoUtilisateur->getListeContacts());
    DaoUser::supprimerRecords(*daoUtilisateur->getListeEnvois());
    DaoUser::supprimerRecords(*daoUtilisateur->getListeGroupes());
    // These two lists are passed directly, the three above through pointers.
    DaoUser::supprimerRecords(daoUtilisateur->getListeFichiers());
    DaoUser::supprimerRecords(daoUtilisateur->getListeDossiers());
}

void ApplicationModule::quitterApplication()
{
    // main reads this flag to skip exec when the quit came before the loop ran.
    m_quitRequested = true;
    QCoreApplication::quit();
}

void ApplicationModule::traiterActivationTray(QSystemTrayIcon::ActivationReason reason)
{
    // Only a double click reacts, opening the window or else the welcome dialog.
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    if (fenetre)
        fenetre->showNormal();
    else
        afficherAccueil();
}
