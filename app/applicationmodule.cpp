/*
 * Runs the desktop client from start-up to teardown. initApplication checks the encryption
 * program, hands the arguments to an instance already running, or else builds the network manager,
 * user, customer, user DAO and tray menu, then opens a session from the stored token or shows the
 * welcome dialog. A sign-in goes through traiterAuthentification and traiterConnexion to
 * ouvrirFenetrePrincipale, which builds a main or guest window. Each step saves m_session before a
 * request that waits and checks sessionToujoursLa after it. seDeconnecter and cleanupApplication
 * raise that counter, so any step still waiting stops.
 */
#include "applicationmodule.h"

#include "client/core/constapplication.h"
#include "client/core/constsysteme.h"
#include "client/core/daouserv2.h"
#include "client/core/formencoding.h"
#include "client/core/lienscompte.h"
#include "client/core/myclient.h"
#include "client/core/mycontact.h"
#include "client/core/mydossier.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/core/mygroupe.h"
#include "client/core/myuser.h"
#include "client/core/tokenstore.h"
#include "client/dialogs/aproposdialog.h"
#include "client/dialogs/inputdialog.h"
#include "client/dialogs/signinrefusal.h"
#include "client/dialogs/typeconnexiondialog.h"
#include "client/dialogs/upgradedialog.h"
#include "client/forms/policesinterface.h"
#include "client/mainwindow/mainwindow.h"
#include "client/mainwindow/mainwindowguest.h"
#include "client/transfer/opensslcmdline.h"
#include "engine/common/debuginfo.h"
#include "environnementqt.h"
#include "logging.h"
#include "platform/os/autostartentry.h"
#include "platform/qtsolutions/instancechannel.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTranslator>
#include <QUrl>

#include <algorithm>

namespace {

// Each file path sent to the first instance gets this timeout in milliseconds (5 s).
constexpr int kMessageTimeoutMs = 5000;
// setLancerAuDemarrage writes and removes the entry under this name, and construireMenuTray reads
// it back under the same name, so all three must use one value.
const QString kAutostartName = QStringLiteral("parvox-desktop");

// Builds the rich-text body of the encryption error box. Both %1 places receive the contact URL:
// one is the link target and the other is its visible text.
QString encryptionErrorText()
{
    const QChar quote(QLatin1Char('"'));
    const QString text
        = QStringLiteral("<html><head/><body><p>Merci de procéder à la réinstallation du "
                         "logiciel.<br>Si l'erreur persiste merci de contacter le support "
                         "Parvox.<br><a href=")
        + quote + QStringLiteral("%1") + quote + QStringLiteral("><span style=") + quote
        + QStringLiteral(" text-decoration: none; color:#0000ff;") + quote
        + QStringLiteral(">%1</span></a></p></body></html>");
    // The text is translated under the "MainSystem" context from its UTF-8 form before the URL
    // goes in. A field width of 0 means the fill character pads nothing.
    return QCoreApplication::translate("MainSystem", text.toUtf8().constData())
        .arg(URL_CONTACT, 0, QLatin1Char(' '));
}

void showInformation(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // service messages are shown as they are
    box.exec();
}

} // namespace

// The default factory makes a fresh QNetworkAccessManager. initApplication calls the factory once,
// so a replacement set through setNetworkManagerFactory counts only if it is set before that call.
ApplicationModule::ApplicationModule(InstanceChannel *instance, const QStringList &arguments,
                                     const QString &applicationFolder, QObject *parent)
    : QObject(parent)
    , applicationUnique(instance)
    , m_arguments(arguments)
    , m_applicationFolder(applicationFolder)
    , m_networkFactory([] { return std::make_unique<QNetworkAccessManager>(); })
{
}

// After an earlier run, every member is already empty, so this second run deletes nothing.
ApplicationModule::~ApplicationModule()
{
    cleanupApplication();
}

void ApplicationModule::setNetworkManagerFactory(
    std::function<std::unique_ptr<QNetworkAccessManager>()> factory)
{
    m_networkFactory = std::move(factory);
}

// Example: a step saved 3 and then waited, and a logout raised the counter to 4. The step gets
// false and must stop. A quit or a teardown also makes every saved count invalid.
bool ApplicationModule::sessionToujoursLa(quint64 session) const
{
    return session == m_session && !m_quitRequested && !m_cleanedUp;
}

// Returns true only when the program is found and reports a non-empty version. Otherwise it shows
// the error box, and initApplication returns false.
bool ApplicationModule::verifierModuleChiffrement()
{
    // The program beside the executable first, else the one on the PATH.
    bool found = opensslCmdLine.setRepertoire(m_applicationFolder);
    if (!found) {
        const QString onPath = QStandardPaths::findExecutable(OpensslCmdLine::nomProgramme());
        // setRepertoire is tried on the found program's folder only when findExecutable returned a
        // path.
        found = !onPath.isEmpty() && opensslCmdLine.setRepertoire(QFileInfo(onPath).absolutePath());
    }
    if (found && !opensslCmdLine.version().isEmpty())
        return true;
    InputDialog::information(
        QCoreApplication::translate("MainSystem", "Erreur du module de chiffrement"),
        encryptionErrorText(), nullptr);
    return false;
}

void ApplicationModule::transmettreAuPremierLancement(int argumentCount)
{
    // A count of 1 means only the program path was given, so there is nothing to pass on and the
    // user is only told.
    if (argumentCount == 1) {
        QMessageBox box(QMessageBox::Information, NOM_APPLICATION,
                        QStringLiteral("%1 est déjà lancé!").arg(NOM_APPLICATION), QMessageBox::Ok);
        box.exec();
        return;
    }
    // Paths go over absolute, resolved in this process's folder; "-auto" and
    // empty arguments are no files.
    for (const QString &argument : m_arguments.mid(1)) {
        if (argument.isEmpty() || argument == QLatin1String("-auto"))
            continue;
        // Each file arrives in the running instance's traiterMessageInstance as its own message.
        applicationUnique->sendMessage(QFileInfo(argument).absoluteFilePath(), kMessageTimeoutMs);
    }
}

// Returns false when the encryption program is missing or another instance runs. Otherwise it
// returns true, unless "Quitter" was chosen during one of its waits. The French catalogue comes
// first so the error box already uses it.
bool ApplicationModule::initApplication()
{
    m_traductionQt = installerFrancais();
    if (!verifierModuleChiffrement())
        return false;

    PolicesInterface::installer();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("System"));

    const int argumentCount = m_arguments.size();
    // A second instance stops here and builds no window, DAO or tray.
    if (applicationUnique->isRunning()) {
        transmettreAuPremierLancement(argumentCount);
        return false;
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icones/icones/ico.png")));
    connect(applicationUnique, &InstanceChannel::messageReceived, this,
            &ApplicationModule::traiterMessageInstance);

    MainWindow::setArgumentsProcessus(m_arguments);
    // The manager, user and customer are created before the DAO, which receives pointers to them.
    gestionnaireReseau = m_networkFactory();
    utilisateur = std::make_unique<MyUser>();
    client = std::make_unique<MyClient>();
    daoUtilisateur
        = std::make_unique<DaoUserV2>(utilisateur.get(), client.get(), gestionnaireReseau.get());
    daoUtilisateur->setGestionnaireMiseAJour(
        [this](const QString &lien, int vmaj, int vmin) { ouvrirMiseAJour(lien, vmaj, vmin); });

    // The tray is built before any window exists, so actionOuvrir is already there when
    // ouvrirFenetrePrincipale connects it.
    construireMenuTray();

    TypeConnexionDialog::setDaoUser(daoUtilisateur.get());
    connect(TypeConnexionDialog::instance(), &TypeConnexionDialog::authenticated, this,
            &ApplicationModule::traiterAuthentification);

    QString token;
    chargerToken(token, daoUtilisateur->settings.get());

    // This is the count the waits of this start-up are checked against.
    const quint64 session = m_session;
    if (!token.isEmpty()) {
        // Only exactly two arguments with "-auto" second count as a start at log-on. For example,
        // "app -auto file" has three arguments and opens normally. At log-on the version check is
        // skipped and the window stays hidden.
        const bool startAtLogOn
            = argumentCount == 2 && m_arguments.at(1).toLocal8Bit() == QByteArrayLiteral("-auto");
        if (startAtLogOn)
            demarrageAuto = true;
        else
            verifierVersion();
        // Returns true even then, so the event loop still runs for the tray after a logout.
        if (!sessionToujoursLa(session))
            return !m_quitRequested;
        // Set before the wait: a logout during checkToken resets it to false, which is how
        // oublierReponseTardive tells a logout from a newer sign-in.
        sessionOuverte = true;
        daoUtilisateur->checkToken(token);
        if (!sessionToujoursLa(session)) {
            oublierReponseTardive();
            return !m_quitRequested;
        }
        traiterConnexion();
    } else {
        afficherAccueil();
        sessionOuverte = false;
        verifierVersion();
    }
    return !m_quitRequested;
}

void ApplicationModule::afficherAccueil()
{
    TypeConnexionDialog::instance()->show();
}

// A non-zero mode opens the guest window without checking any token. Mode 0 reads the token from
// the settings and checks it like a start-up does.
void ApplicationModule::traiterAuthentification(int mode)
{
    if (mode != 0) {
        ouvrirFenetrePrincipale(mode);
        return;
    }
    QString token;
    chargerToken(token, daoUtilisateur->settings.get());
    sessionOuverte = true;
    const quint64 session = m_session;
    daoUtilisateur->checkToken(token);
    if (sessionToujoursLa(session))
        traiterConnexion();
    else
        oublierReponseTardive();
}

void ApplicationModule::oublierReponseTardive()
{
    // A logout that ran meanwhile left nobody signed in; a sign-in that ran
    // meanwhile owns the session now. Only the first must be kept as it is.
    if (!m_cleanedUp && !sessionOuverte)
        viderSession();
}

void ApplicationModule::traiterConnexion()
{
    // A non-zero id means checkToken signed a user in.
    if (utilisateur->getId() != 0) {
        ouvrirFenetrePrincipale(0);
        return;
    }
    QString message = daoUtilisateur->getMessageErreur();
    if (message.isEmpty()) {
        // The DAO's own message wins. Only without one does the network check choose between the
        // two texts.
        message = reseauInjoignable(daoUtilisateur.get()) ? tr("Problème de connection internet")
                                                          : tr("Identifiants incorrect");
    }
    const quint64 session = m_session;
    // The box waits modally. If the session ends meanwhile, the welcome dialog is not shown again.
    showInformation(tr("Erreur"), message);
    if (sessionToujoursLa(session))
        afficherAccueil();
}

void ApplicationModule::ouvrirFenetrePrincipale(int mode)
{
    // The window's construction waits for requests: a logout or a quit may run
    // meanwhile, and then the new window belongs to a closed session.
    const quint64 session = m_session;
    std::unique_ptr<MainWindow> nouvelle;
    if (mode != 0)
        nouvelle = std::make_unique<MainWindowGuest>(
            nullptr, utilisateur.get(), daoUtilisateur.get(), gestionnaireReseau.get());
    else
        nouvelle = std::make_unique<MainWindow>(nullptr, utilisateur.get(), daoUtilisateur.get(),
                                                gestionnaireReseau.get());
    if (!sessionToujoursLa(session)) {
        qCInfo(lcApp) << "the session ended while its window was being built";
        // `nouvelle` is destroyed when it goes out of scope on this return.
        return; // the window was never shown: deleted here, once
    }
    if (mode != 0) {
        // The guest window is shown at once, with no used-space request.
        remplacerFenetre(std::move(nouvelle))->show();
        return;
    }

    MainWindow *window = remplacerFenetre(std::move(nouvelle));
    daoUtilisateur->getEspaceUtilise(utilisateur->getId());
    // getEspaceUtilise waits, and another sign-in may have replaced the window meanwhile. That is
    // why the pointer is compared as well as the count.
    if (!sessionToujoursLa(session) || fenetre.get() != window)
        return;

    if (demarrageAuto)
        window->hide();
    else
        window->show();
    if (fichiersEnAttentePresents) {
        window->showMaximized();
        // The queue is copied and cleared before OnMessage, so a later window does not receive the
        // same files again.
        const QStringList fichiers = fichiersEnAttente;
        fichiersEnAttente.clear();
        fichiersEnAttentePresents = false;
        window->OnMessage(fichiers);
    }
    // Each new main window is connected here. seDeconnecter disconnects a window it closes, so
    // "Ouvrir" reaches only the current one.
    if (!connect(actionOuvrir, SIGNAL(triggered()), window, SLOT(showNormal())))
        qCWarning(lcApp) << "the \"Ouvrir\" action could not reach the main window";
}

MainWindow *ApplicationModule::remplacerFenetre(std::unique_ptr<MainWindow> window)
{
    // The previous window is kept alive rather than deleted, since one of its slots may still be
    // on the stack.
    if (fenetre)
        m_fenetresRemplacees.push_back(std::move(fenetre));
    fenetre = std::move(window);
    return fenetre.get();
}

void ApplicationModule::traiterMessageInstance(const QString &message)
{
    if (fenetre) {
        fenetre->showMaximized();
        fenetre->OnMessage(QStringList{message});
        return;
    }
    // Without a window, messages queue up in arrival order until ouvrirFenetrePrincipale delivers
    // them all at once.
    fichiersEnAttentePresents = true;
    fichiersEnAttente.append(message);
}

void ApplicationModule::verifierVersion()
{
    daoUtilisateur->getVersion(2, 2, NOM_SYSTEME, 64);
}

void ApplicationModule::ouvrirMiseAJour(const QString &lien, int vmaj, int vmin)
{
    // Each update offer adds one more dialog. None is removed before the teardown.
    m_dialoguesMiseAJour.push_back(
        std::make_unique<upgradedialog>(daoUtilisateur.get(), lien, vmaj, vmin, nullptr));
    m_dialoguesMiseAJour.back()->show();
}

// The tray menu and its actions.

void ApplicationModule::construireMenuTray()
{
    // The module owns the menu. The icon and the actions have it as parent and go with it.
    menuTray = std::make_unique<QMenu>();
    QMenu *tray = menuTray.get();
    iconeTray = new QSystemTrayIcon(tray);

    actionMonCompte = new QAction(tr("MonCompte"), tray);
    actionOuvrir = new QAction(tr("Ouvrir %1").arg(NOM_PRODUIT, 0, QLatin1Char(' ')), tray);
    actionDeconnecter = new QAction(tr("Se Déconnecter"), tray);
    actionAPropos = new QAction(tr("A propos"), tray);
    actionQuitter = new QAction(tr("Quitter"), tray);
    actionDemarrage = new QAction(tr("Lancer au démarrage"), tray);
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
    iconeTray->setContextMenu(tray);

    iconeTray->setIcon(QIcon(QStringLiteral(":/icones/images/Parvoxico64.png")));
    iconeTray->setVisible(true);
    // Shows a tray balloon for 10000 ms.
    iconeTray->showMessage(NOM_APPLICATION, QStringLiteral(" "), QSystemTrayIcon::Information,
                           10000);

    // Each action is the context object of its own connection, so the connection ends when the
    // menu deletes the action.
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

void ApplicationModule::ouvrirMonCompte()
{
    // Before initialisation or after the teardown there is no DAO, and the token stays empty.
    const QString token = daoUtilisateur ? daoUtilisateur->token : QString();
    QDesktopServices::openUrl(urlCompteEnLigne(token));
}

void ApplicationModule::ouvrirFenetre()
{
    // While a session is open but has no window yet (a token check still waiting), nothing opens,
    // so no second welcome dialog appears.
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
    // On failure the box goes back to its former state. The blocker keeps toggled from firing and
    // calling this method again.
    if (!done) {
        qCWarning(lcApp, "the start at log-on could not be %s", on ? "set" : "removed");
        const QSignalBlocker blocker(actionDemarrage);
        actionDemarrage->setChecked(!on);
    }
}

void ApplicationModule::ouvrirAPropos()
{
    m_boitesAPropos.push_back(std::make_unique<aproposdialog>(nullptr));
    m_boitesAPropos.back()->show();
}

void ApplicationModule::seDeconnecter()
{
    ++m_session; // a start-up or sign-in still waiting must not open a window now
    if (fenetre) {
        // Deleted by the event loop: the logout may run inside one of its
        // waits, and the window holds its deletion back until they are over.
        MainWindow *window = fenetre.release();
        window->setCloseAllowed(true);
        window->close();
        disconnect(actionOuvrir, nullptr, window, nullptr);
        window->deleteLater();
        // Pointers of windows already deleted are dropped first, so the list only holds windows
        // still alive.
        m_fenetresFermees.erase(
            std::remove(m_fenetresFermees.begin(), m_fenetresFermees.end(), QPointer<MainWindow>()),
            m_fenetresFermees.end());
        m_fenetresFermees.emplace_back(window);
    }
    const quint64 session = m_session;
    // logout waits. A sign-in or a quit that ran meanwhile owns the state now, so nothing is
    // cleared here.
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
    // These two lists are passed by reference directly, while the three above are dereferenced
    // from pointers.
    DaoUser::supprimerRecords(daoUtilisateur->getListeFichiers());
    DaoUser::supprimerRecords(daoUtilisateur->getListeDossiers());
}

void ApplicationModule::quitterApplication()
{
    // The flag is needed because a quit asked before exec starts does not stop the later loop.
    // main reads it and skips exec.
    m_quitRequested = true;
    QCoreApplication::quit();
}

void ApplicationModule::traiterActivationTray(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    // Unlike ouvrirFenetre, this shows the welcome dialog even while a session is open.
    if (fenetre)
        fenetre->showNormal();
    else
        afficherAccueil();
}

void ApplicationModule::cleanupApplication()
{
    // Any method still waiting sees its session gone when it resumes.
    ++m_session;
    m_cleanedUp = true;

    // A second run finds every member empty and deletes nothing.
    TypeConnexionDialog::release();
    DebugInfo::release();
    // All windows go before the DAO and network manager whose pointers they were given.
    fenetre.reset();
    m_fenetresRemplacees.clear();
    // No slot of theirs waits any more: the event loops have returned.
    for (const QPointer<MainWindow> &window : m_fenetresFermees)
        delete window.data();
    m_fenetresFermees.clear();
    if (daoUtilisateur)
        daoUtilisateur->abandonnerTelechargement();
    gestionnaireReseau.reset();
    daoUtilisateur.reset();
    utilisateur.reset();
    client.reset();
    // These are only nulled: resetting menuTray below deletes their objects.
    iconeTray = nullptr;
    actionMonCompte = actionOuvrir = actionDemarrage = nullptr;
    actionAPropos = actionDeconnecter = actionQuitter = nullptr;
    menuTray.reset();
    m_boitesAPropos.clear();
    m_dialoguesMiseAJour.clear();
}
