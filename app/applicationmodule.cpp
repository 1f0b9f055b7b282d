#include "applicationmodule.h"

#include "client/core/constapplication.h"
#include "client/core/constsysteme.h"
#include "client/core/daouserv2.h"
#include "client/core/myclient.h"
#include "client/core/myuser.h"
#include "client/core/tokenstore.h"
#include "client/dialogs/aproposdialog.h"
#include "client/dialogs/inputdialog.h"
#include "client/dialogs/signinrefusal.h"
#include "client/dialogs/typeconnexiondialog.h"
#include "client/dialogs/upgradedialog.h"
#include "client/mainwindow/mainwindow.h"
#include "client/mainwindow/mainwindowguest.h"
#include "client/transfer/opensslcmdline.h"
#include "engine/common/debuginfo.h"
#include "logging.h"
#include "platform/qtsolutions/instancechannel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTextCodec>

namespace {

constexpr int kMessageTimeoutMs = 5000;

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

ApplicationModule::ApplicationModule(InstanceChannel *instance, const QStringList &arguments,
                                     const QString &applicationFolder, QObject *parent)
    : QObject(parent)
    , applicationUnique(instance)
    , m_arguments(arguments)
    , m_applicationFolder(applicationFolder)
    , m_networkFactory([] { return new QNetworkAccessManager; })
{
}

ApplicationModule::~ApplicationModule()
{
    cleanupApplication();
}

void ApplicationModule::setNetworkManagerFactory(std::function<QNetworkAccessManager *()> factory)
{
    m_networkFactory = std::move(factory);
}

bool ApplicationModule::sessionToujoursLa(quint64 session) const
{
    return session == m_session && !m_quitRequested && !m_cleanedUp;
}

bool ApplicationModule::verifierModuleChiffrement()
{
    // The program beside the executable first, else the one on the PATH.
    bool found = opensslCmdLine.setRepertoire(m_applicationFolder);
    if (!found) {
        const QString onPath = QStandardPaths::findExecutable(OpensslCmdLine::nomProgramme());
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
        applicationUnique->sendMessage(QFileInfo(argument).absoluteFilePath(), kMessageTimeoutMs);
    }
}

bool ApplicationModule::initApplication()
{
    if (!verifierModuleChiffrement())
        return false;

    for (const char *font :
         {":/fonts/OpenSans/OpenSans-Regular.ttf", ":/fonts/OpenSans/OpenSans-Bold.ttf",
          ":/fonts/Tahoma/Tahoma-Regular.ttf", ":/fonts/Tahoma/Tahoma-Bold.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(font));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("System"));

    const int argumentCount = m_arguments.size();
    if (applicationUnique->isRunning()) {
        transmettreAuPremierLancement(argumentCount);
        return false;
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icones/icones/ico.png")));
    connect(applicationUnique, &InstanceChannel::messageReceived, this,
            &ApplicationModule::traiterMessageInstance);

    MainWindow::setArgumentsProcessus(m_arguments);
    gestionnaireReseau = m_networkFactory();
    utilisateur = new MyUser;
    client = new MyClient;
    daoUtilisateur = new DaoUserV2(utilisateur, client, gestionnaireReseau);
    daoUtilisateur->setGestionnaireMiseAJour(
        [this](const QString &lien, int vmaj, int vmin) { ouvrirMiseAJour(lien, vmaj, vmin); });

    construireMenuTray();

    TypeConnexionDialog::setDaoUser(daoUtilisateur);
    connect(TypeConnexionDialog::instance(), &TypeConnexionDialog::authenticated, this,
            &ApplicationModule::traiterAuthentification);

    QString token;
    chargerToken(token, daoUtilisateur->settings.get());

    const quint64 session = m_session;
    if (!token.isEmpty()) {
        const bool startAtLogOn
            = argumentCount == 2 && m_arguments.at(1).toLocal8Bit() == QByteArrayLiteral("-auto");
        if (startAtLogOn)
            demarrageAuto = true;
        else
            verifierVersion();
        if (!sessionToujoursLa(session))
            return !m_quitRequested;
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
    if (utilisateur->getId() != 0) {
        ouvrirFenetrePrincipale(0);
        return;
    }
    QString message = daoUtilisateur->getMessageErreur();
    if (message.isEmpty()) {
        message = reseauInjoignable(daoUtilisateur) ? tr("Problème de connection internet")
                                                    : tr("Identifiants incorrect");
    }
    const quint64 session = m_session;
    showInformation(tr("Erreur"), message);
    if (sessionToujoursLa(session))
        afficherAccueil();
}

void ApplicationModule::ouvrirFenetrePrincipale(int mode)
{
    if (mode != 0) {
        fenetre = new MainWindowGuest(nullptr, utilisateur, daoUtilisateur, gestionnaireReseau);
        fenetre->show();
        return;
    }

    MainWindow *window = new MainWindow(nullptr, utilisateur, daoUtilisateur, gestionnaireReseau);
    fenetre = window;
    const quint64 session = m_session;
    daoUtilisateur->getEspaceUtilise(utilisateur->getId());
    if (!sessionToujoursLa(session) || fenetre != window)
        return;

    if (demarrageAuto)
        window->hide();
    else
        window->show();
    if (fichiersEnAttentePresents) {
        window->showMaximized();
        const QStringList fichiers = fichiersEnAttente;
        fichiersEnAttente.clear();
        fichiersEnAttentePresents = false;
        window->OnMessage(fichiers);
    }
    if (!connect(actionOuvrir, SIGNAL(triggered()), window, SLOT(showNormal())))
        qCWarning(lcApp) << "the \"Ouvrir\" action could not reach the main window";
}

void ApplicationModule::traiterMessageInstance(const QString &message)
{
    if (fenetre) {
        fenetre->showMaximized();
        fenetre->OnMessage(QStringList{message});
        return;
    }
    fichiersEnAttentePresents = true;
    fichiersEnAttente.append(message);
}

void ApplicationModule::verifierVersion()
{
    daoUtilisateur->getVersion(2, 2, NOM_SYSTEME, 64);
}

void ApplicationModule::ouvrirMiseAJour(const QString &lien, int vmaj, int vmin)
{
    auto *dialog = new upgradedialog(daoUtilisateur, lien, vmaj, vmin, nullptr);
    dialoguesMiseAJour.append(dialog);
    dialog->show();
}

void ApplicationModule::cleanupApplication()
{
    ++m_session;
    m_cleanedUp = true;

    TypeConnexionDialog::release();
    DebugInfo::release();
    delete fenetre.data();
    fenetre = nullptr;
    if (daoUtilisateur)
        daoUtilisateur->abandonnerTelechargement();
    delete gestionnaireReseau;
    gestionnaireReseau = nullptr;
    delete daoUtilisateur;
    daoUtilisateur = nullptr;
    delete utilisateur;
    utilisateur = nullptr;
    delete client;
    client = nullptr;
    delete menuTray; // the icon and the six actions are its children
    menuTray = nullptr;
    iconeTray = nullptr;
    for (const QPointer<aproposdialog> &box : qAsConst(boitesAPropos))
        delete box.data();
    boitesAPropos.clear();
    for (const QPointer<upgradedialog> &dialog : qAsConst(dialoguesMiseAJour))
        delete dialog.data();
    dialoguesMiseAJour.clear();
}
