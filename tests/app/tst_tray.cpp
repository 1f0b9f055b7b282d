/*
 * Checks the tray menu after start-up: its entries and their order, signing out, reopening the
 * welcome dialog, the about box, the account link and the start-at-log-on entry. Each test builds
 * a Startup, runs initApplication and finds menu actions by their exact text. LinkRecorder takes
 * over the https URL handler for its lifetime, so opened links are recorded instead of reaching
 * the desktop. Before each test, init stores an empty token and removes the autostart entry, so no
 * test inherits a session or a log-on entry from another.
 */
#include "startupfixture.h"

#include "client/core/daouserv2.h"
#include "client/core/mycontact.h"
#include "client/core/mypays.h"
#include "client/core/myuser.h"
#include "client/dialogs/aproposdialog.h"
#include "client/dialogs/typeconnexiondialog.h"
#include "client/mainwindow/mainwindow.h"
#include "platform/os/autostartentry.h"

#include "modalboxcloser.h"
#include "testrunner.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QTest>

using namespace startup;

/** Records the links the application asks the desktop to open. */
class LinkRecorder : public QObject
{
    Q_OBJECT

public:
    // QDesktopServices calls the `open` slot by name for each https URL, so `open` must stay a
    // slot with this signature.
    LinkRecorder() { QDesktopServices::setUrlHandler("https", this, "open"); }
    // Unregisters on destruction, so later tests never call into a deleted recorder.
    ~LinkRecorder() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> links;

public slots:
    void open(const QUrl &url) { links << url; }
};

class TrayTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuHoldsSixActionsInOrder();
    void logoutEndsTheSession();
    void ouvrirAfterLogoutShowsWelcome();
    void aboutTwiceGivesTwoBoxes();
    void accountLink_data();
    void accountLink();
    void startAtLogOn();
    void failedStartAtLogOnWriteUnchecks();

private:
    QAction *action(const Startup &start, const QString &text) const;
};

void TrayTest::init()
{
    storeToken(QString());
    AutostartEntry("parvox-desktop").remove();
}

void TrayTest::cleanup()
{
    TypeConnexionDialog::release();
}

// Returns the first menu action whose text matches exactly, or nullptr if none does.
QAction *TrayTest::action(const Startup &start, const QString &text) const
{
    for (QAction *candidate : start.module->menu()->actions())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

void TrayTest::menuHoldsSixActionsInOrder()
{
    Startup start;
    QVERIFY(start.module->initApplication());

    QStringList texts;
    for (QAction *entry : start.module->menu()->actions())
        texts << entry->text();
    QCOMPARE(texts,
             QStringList({"MonCompte", "Ouvrir Parvox", "Lancer au démarrage", "A propos",
                          "Se Déconnecter", "Quitter"}));
    QVERIFY(action(start, "Lancer au démarrage")->isCheckable());
    // The entry starts unchecked because init removed the autostart entry.
    QVERIFY(!action(start, "Lancer au démarrage")->isChecked());
    // The tray icon's context menu is the same menu object that holds these actions.
    QCOMPARE(start.module->icone()->contextMenu(), start.module->menu());
}

void TrayTest::logoutEndsTheSession()
{
    storeToken(kDemoToken);
    Startup start;
    QVERIFY(start.module->initApplication());
    // The QPointer reads null once the window is deleted, which QTRY_VERIFY waits for.
    QPointer<MainWindow> window = start.module->fenetreCourante();
    QVERIFY(window);
    DaoUserV2 *dao = start.module->utilisateurDao();
    // Adds a contact and a country so the test can see which lists sign-out empties: contacts are
    // emptied, while the country list stays at one entry.
    dao->getListeContacts()->append(new MyContact);
    dao->setListePays({new MyPays});

    action(start, "Se Déconnecter")->trigger();

    QTRY_VERIFY(!window);
    QVERIFY(!start.module->fenetreCourante());
    // Signing out must send a request to the logout path of the fake service.
    QVERIFY(start.paths().contains("/logout"));
    QCOMPARE(start.module->utilisateurCourant()->getId(), 0);
    QVERIFY(dao->getListeContacts()->isEmpty());
    QVERIFY(dao->getListeFichiers().isEmpty());
    QVERIFY(dao->getListeDossiers().isEmpty());
    QCOMPARE(dao->getListePays().size(), 1);
    QVERIFY(TypeConnexionDialog::instance()->isVisible());
}

void TrayTest::ouvrirAfterLogoutShowsWelcome()
{
    storeToken(kDemoToken);
    Startup start;
    QVERIFY(start.module->initApplication());
    action(start, "Se Déconnecter")->trigger();
    // Hides the welcome dialog, so the next check shows that "Ouvrir Parvox" is what makes it
    // visible again.
    TypeConnexionDialog::instance()->hide();

    action(start, "Ouvrir Parvox")->trigger();
    QVERIFY(TypeConnexionDialog::instance()->isVisible());
    QVERIFY(!start.module->fenetreCourante());
}

void TrayTest::aboutTwiceGivesTwoBoxes()
{
    Startup start;
    QVERIFY(start.module->initApplication());
    action(start, "A propos")->trigger();
    // Each trigger must open its own box, so two about dialogs are visible at once.
    action(start, "A propos")->trigger();

    int open = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        open += qobject_cast<aproposdialog *>(widget) && widget->isVisible() ? 1 : 0;
    QCOMPARE(open, 2);
    // After cleanupApplication, no about dialog remains among the top-level widgets.
    start.module->cleanupApplication();
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<aproposdialog *>(widget));
}

void TrayTest::accountLink_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("link");

    QTest::newRow("no token") << QString() << "https://fr.parvox.example/account/profil";
    QTest::newRow("plain") << "abc"
                           << "https://fr.parvox.example/?token=abc";
    // "&", "+", "#" and the space are percent-encoded, so they stay inside the token value instead
    // of splitting the query or starting a fragment.
    QTest::newRow("separators") << "a&b+c#d e"
                                << "https://fr.parvox.example/?token=a%26b%2Bc%23d%20e";
}

void TrayTest::accountLink()
{
    QFETCH(QString, token);
    QFETCH(QString, link);

    Startup start;
    QVERIFY(start.module->initApplication());
    // The token is set after start-up, so the link is built when the action fires.
    start.module->utilisateurDao()->token = token;
    LinkRecorder recorder;
    action(start, "MonCompte")->trigger();

    // Exactly one link must be opened per trigger.
    QCOMPARE(recorder.links.size(), 1);
    QCOMPARE(recorder.links.first().toString(QUrl::FullyEncoded), link);
}

void TrayTest::startAtLogOn()
{
    const AutostartEntry entry("parvox-desktop");
    const QString program = QCoreApplication::applicationFilePath();
    {
        Startup start;
        QVERIFY(start.module->initApplication());
        QAction *demarrage = action(start, "Lancer au démarrage");
        // Only checking the entry writes the file; start-up itself never does.
        QVERIFY(!QFile::exists(entry.fileName())); // a start never writes it
        demarrage->setChecked(true);
        QVERIFY(entry.pointsAt(program));
        demarrage->setChecked(false);
        QVERIFY(!QFile::exists(entry.fileName()));
        // Leaves the entry checked, so the second Startup must read it back as checked. The next
        // test's init removes it.
        demarrage->setChecked(true);
    }
    Startup again;
    QVERIFY(again.module->initApplication());
    QVERIFY(action(again, "Lancer au démarrage")->isChecked());
}

void TrayTest::failedStartAtLogOnWriteUnchecks()
{
    const AutostartEntry entry("parvox-desktop");
    // A folder at the entry's path makes writing the entry fail. The action must then go back to
    // unchecked.
    QVERIFY(QDir().mkpath(entry.fileName())); // nothing can replace a folder
    Startup start;
    QVERIFY(start.module->initApplication());
    QAction *demarrage = action(start, "Lancer au démarrage");
    demarrage->setChecked(true);
    QVERIFY(!demarrage->isChecked());
    // Removes the folder so it does not stay at the entry's path.
    QVERIFY(QDir(entry.fileName()).removeRecursively());
}

PARVOX_TEST_CLASS(TrayTest)
#include "tst_tray.moc"
