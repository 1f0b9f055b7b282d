/*
 * Runs the application module's start-up against the fake service and checks which requests it
 * makes, in order, and whether the main window or the welcome dialog ends up shown, for each
 * stored token and command-line parameter. Other tests cover the error boxes for a refused token
 * or a missing encryption program, a second start, forwarded paths, and a logout or quit arriving
 * while a reply is still in flight. Each test builds its own Startup and usually a ModalBoxCloser
 * that records and closes boxes. init saves PATH and clears the token, and cleanup restores PATH
 * and releases the welcome dialog.
 */
#include "startupfixture.h"

#include "client/core/daouserv2.h"
#include "client/core/myuser.h"
#include "client/dialogs/typeconnexiondialog.h"
#include "client/mainwindow/mainwindow.h"

#include "modalboxcloser.h"
#include "testrunner.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace startup;

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startPaths_data();
    void startPaths();
    void refusedTokenShowsErrorThenWelcome_data();
    void refusedTokenShowsErrorThenWelcome();
    void encryptionProgramMissingOrSilent_data();
    void encryptionProgramMissingOrSilent();
    void secondStartWithoutParameterShowsBox();
    void forwardedPathsWaitForTheSubscriberWindow();
    void guestWindowNeverGetsTheQueue();
    void forwardedPathReachesAnOpenWindow();
    void logoutDuringTokenCheckOpensNoWindow();
    void quitDuringTokenCheckIsKept();
    void logoutWhileTheWindowIsBuiltShowsNoWindow();
    void teardownTwice();

private:
    // Saved in init and put back in cleanup, because the encryption test points PATH at an empty
    // folder.
    QByteArray m_path;
};

void StartupTest::init()
{
    m_path = qgetenv("PATH");
    // Every test starts without a token unless it stores one itself.
    storeToken(QString());
}

void StartupTest::cleanup()
{
    qputenv("PATH", m_path);
    TypeConnexionDialog::release();
}

void StartupTest::startPaths_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<int>("window"); // 0 none, 1 shown, 2 hidden
    QTest::addColumn<bool>("welcome");

    // Without a token only the version is checked and the welcome dialog shows. With -auto alone
    // the version check is skipped and the window is built but stays hidden. With -auto and a file
    // the start is the same as with the token alone, and without a token -auto changes nothing.
    QTest::newRow("no token") << QString() << QStringList()
                              << QStringList{"/getVersionParvoxDesktop"} << 0 << true;
    QTest::newRow("token")
        << kDemoToken << QStringList()
        << QStringList{"/getVersionParvoxDesktop", "/checkToken",       "/getListePays",
                       "/getInfosPourEnvoi",       "/GetListeContacts", "/getEspaceUtilise"}
        << 1 << false;
    QTest::newRow("token, -auto alone")
        << kDemoToken << QStringList{"-auto"}
        << QStringList{"/checkToken", "/getListePays", "/getInfosPourEnvoi", "/GetListeContacts",
                       "/getEspaceUtilise"}
        << 2 << false;
    QTest::newRow("token, -auto with a file")
        << kDemoToken << QStringList{"-auto", "/tmp/a.txt"}
        << QStringList{"/getVersionParvoxDesktop", "/checkToken",       "/getListePays",
                       "/getInfosPourEnvoi",       "/GetListeContacts", "/getEspaceUtilise"}
        << 1 << false;
    QTest::newRow("-auto without token") << QString() << QStringList{"-auto"}
                                         << QStringList{"/getVersionParvoxDesktop"} << 0 << true;
}

void StartupTest::startPaths()
{
    QFETCH(QString, token);
    QFETCH(QStringList, parameters);
    QFETCH(QStringList, requests);
    QFETCH(int, window);
    QFETCH(bool, welcome);

    storeToken(token);
    Startup start(parameters);
    ModalBoxCloser closer;
    QVERIFY(start.module->initApplication());

    // Compared as a whole list, so an extra, missing or reordered request fails.
    QCOMPARE(start.paths(), requests);
    MainWindow *opened = start.module->fenetreCourante();
    // A window must exist exactly when the row expects one (1 or 2); for 1 it must be visible, for
    // 2 hidden.
    QCOMPARE(opened != nullptr, window != 0);
    if (opened)
        QCOMPARE(opened->isVisible(), window == 1);
    QCOMPARE(TypeConnexionDialog::instance()->isVisible(), welcome);
    // None of these starts raises a box.
    QVERIFY(closer.seen().isEmpty());
}

void StartupTest::refusedTokenShowsErrorThenWelcome_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("refuse"); // the service is down
    QTest::addColumn<QString>("message");

    // The service's own message is shown as given, markup characters included; an empty reply
    // falls back to a fixed text, and a stopped service gives the connection error.
    QTest::newRow("service message")
        << FakeReply::json({{"error", QJsonObject{{"message", "Session expirée <b>"}}}}) << false
        << "Session expirée <b>";
    QTest::newRow("no message") << FakeReply::json({}) << false << "Identifiants incorrect";
    QTest::newRow("service down") << FakeReply() << true << "Problème de connection internet";
}

void StartupTest::refusedTokenShowsErrorThenWelcome()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, refuse);
    QFETCH(QString, message);

    // Any stored token makes the start ask checkToken, whose reply is then replaced or, with the
    // service stopped, never comes.
    storeToken(QStringLiteral("stale-token"));
    Startup start;
    if (refuse) {
        start.fake.stop();
    } else {
        start.fake.setReply(fakeApiPath("/checkToken"), reply);
    }
    ModalBoxCloser closer;
    // The start still succeeds: after the error box it falls back to the welcome dialog, with no
    // window.
    QVERIFY(start.module->initApplication());

    QVERIFY(closer.waitForBoxes(1));
    QCOMPARE(closer.seen().first().title, QStringLiteral("Erreur"));
    QCOMPARE(closer.seen().first().text, message);
    QVERIFY(!start.module->fenetreCourante());
    QVERIFY(TypeConnexionDialog::instance()->isVisible());
}

void StartupTest::encryptionProgramMissingOrSilent_data()
{
    // The enum is carried as an int in the data column and cast back in the test.
    QTest::addColumn<int>("encryption");
    QTest::newRow("missing") << int(Encryption::Missing);
    QTest::newRow("silent") << int(Encryption::Silent);
}

void StartupTest::encryptionProgramMissingOrSilent()
{
    QFETCH(int, encryption);

    storeToken(kDemoToken);
    Startup start({"/tmp/a.txt"}, Encryption(encryption));
    QTemporaryDir emptyPath;
    // PATH is set after the Startup is built and points at an empty folder, so no program is found
    // through it.
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    ModalBoxCloser closer;
    QVERIFY(!start.module->initApplication());

    QVERIFY(closer.waitForBoxes(1));
    QVERIFY(closer.seen().first().text.contains("Erreur du module de chiffrement"));
    QVERIFY(closer.seen().first().text.contains(URL_CONTACT));
    // The encryption check comes first: no request reaches the service and no user DAO is created.
    QVERIFY(start.fake.requests().isEmpty());
    QVERIFY(!start.module->utilisateurDao());
    // The single-instance lock was never taken.
    InstanceChannel other(start.id);
    // A fresh channel on the same id finds nothing running, which shows the failed start never
    // took the single-instance lock.
    QVERIFY(!other.isRunning());
}

void StartupTest::secondStartWithoutParameterShowsBox()
{
    Startup start;
    // The test takes the channel first, so the module finds an instance already running; with no
    // parameter to forward, it shows this box and fails before any request.
    InstanceChannel first(start.id);
    QVERIFY(!first.isRunning());
    ModalBoxCloser closer;
    QVERIFY(!start.module->initApplication());

    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().title, NOM_APPLICATION);
    QCOMPARE(closer.seen().first().text, QStringLiteral("Parvox Desktop est déjà lancé!"));
    QVERIFY(start.fake.requests().isEmpty());
}

void StartupTest::forwardedPathsWaitForTheSubscriberWindow()
{
    QTemporaryDir files;
    QFile(files.filePath("a.txt")).open(QIODevice::WriteOnly);
    Startup start;
    QVERIFY(start.module->initApplication());
    start.module->traiterMessageInstance(files.filePath("a.txt"));
    // With no token only the welcome dialog is up, so the forwarded path is queued rather than
    // delivered.
    QCOMPARE(start.module->fichiersEnAttenteDeFenetre(), QStringList{files.filePath("a.txt")});

    // The subscriber signs in: the sign-in stored a token, then the dialog says so.
    storeToken(kDemoToken);
    // Stores the token first, since the window built on this signal is the subscriber's; the
    // queued file becomes its one entry and the queue is emptied.
    emit TypeConnexionDialog::instance()->authenticated(0);

    MainWindow *window = start.module->fenetreCourante();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowState() & Qt::WindowMaximized);
    QCOMPARE(int(window->fichiersEnvoi().size()), 1);
    QVERIFY(start.module->fichiersEnAttenteDeFenetre().isEmpty());
}

void StartupTest::guestWindowNeverGetsTheQueue()
{
    QTemporaryDir files;
    QFile(files.filePath("a.txt")).open(QIODevice::WriteOnly);
    Startup start;
    QVERIFY(start.module->initApplication());
    start.module->traiterMessageInstance(files.filePath("a.txt"));
    const int requests = start.fake.requests().size();

    // The guest window is built and shown, but the queued file is not handed to it.
    emit TypeConnexionDialog::instance()->authenticated(1);

    MainWindow *window = start.module->fenetreCourante();
    QVERIFY(window && window->isVisible());
    QVERIFY(window->fichiersEnvoi().empty());
    // The guest window asks for the countries as it is built, and its send page for the
    // sending options and the contacts; never for the quota.
    QCOMPARE(start.fake.requests().size(), requests + 3);
    QCOMPARE(start.paths().mid(requests),
             (QStringList{"/getListePays", "/getInfosPourEnvoi", "/GetListeContacts"}));
}

void StartupTest::forwardedPathReachesAnOpenWindow()
{
    QTemporaryDir files;
    QFile(files.filePath("b.txt")).open(QIODevice::WriteOnly);
    storeToken(kDemoToken);
    Startup start;
    QVERIFY(start.module->initApplication());
    MainWindow *window = start.module->fenetreCourante();
    QVERIFY(window);

    // A second channel on the running instance's id reports it running and forwards the path over
    // the local socket.
    InstanceChannel second(start.id);
    QVERIFY(second.isRunning());
    QVERIFY(second.sendMessage(files.filePath("b.txt"), 5000));

    // Delivery goes through the event loop, so the count is polled until it reaches 1.
    QTRY_COMPARE(int(window->fichiersEnvoi().size()), 1);
    QVERIFY(window->windowState() & Qt::WindowMaximized);
}

void StartupTest::logoutDuringTokenCheckOpensNoWindow()
{
    storeToken(kDemoToken);
    Startup start;
    // The checkToken reply arrives in chunks, so it is still incomplete when the logout fires 100
    // ms later, inside initApplication.
    start.fake.scriptReply(fakeApiPath("/checkToken"),
                           FakeReply::raw(200, R"({"id_user":1234})").inChunks(4, 60));
    QTimer::singleShot(100, start.module.get(), [&] { start.module->seDeconnecter(); });
    ModalBoxCloser closer;
    QVERIFY(start.module->initApplication());

    QVERIFY(!start.module->fenetreCourante());
    QVERIFY(TypeConnexionDialog::instance()->isVisible());
    // After the logout the current user has id 0 and the quota was never asked for, so the start
    // gave up its token path.
    QCOMPARE(start.module->utilisateurCourant()->getId(), 0);
    QVERIFY(start.paths().contains("/logout"));
    QVERIFY(!start.paths().contains("/getEspaceUtilise"));
}

void StartupTest::logoutWhileTheWindowIsBuiltShowsNoWindow()
{
    storeToken(kDemoToken);
    Startup start;
    start.fake.scriptReply(fakeApiPath("/getListePays"),
                           FakeReply::raw(200, R"({"liste_pays":[]})").inChunks(4, 60));
    // The logout runs while the window's constructor waits for the countries.
    QObject::connect(&start.fake, &FakeService::requestReceived, start.module.get(),
                     [&](const FakeRequest &request) {
                         // The logout is queued with a zero timer, so it runs on the next loop
                         // turn while the constructor is still waiting for the chunked country
                         // list, not inside the fake's signal.
                         if (request.path.endsWith(QLatin1String("/getListePays")))
                             QTimer::singleShot(0, start.module.get(),
                                                [&] { start.module->seDeconnecter(); });
                     });
    ModalBoxCloser closer;
    QVERIFY(start.module->initApplication());

    QVERIFY(start.paths().contains("/getListePays"));
    QVERIFY(start.paths().contains("/logout"));
    QVERIFY(!start.module->fenetreCourante());
    // Checks every top-level widget, so a MainWindow that was built but is no longer current must
    // not be visible either.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!(qobject_cast<MainWindow *>(widget) && widget->isVisible()));
    QVERIFY(TypeConnexionDialog::instance()->isVisible());
    QVERIFY(!start.paths().contains("/getEspaceUtilise"));
}

void StartupTest::quitDuringTokenCheckIsKept()
{
    storeToken(kDemoToken);
    Startup start;
    // checkToken never answers, so the start is still waiting when the quit fires 100 ms later; it
    // must return false and remember the quit.
    start.fake.scriptReply(fakeApiPath("/checkToken"), FakeReply::silence());
    QTimer::singleShot(100, start.module.get(), [&] { start.module->quitterApplication(); });
    QVERIFY(!start.module->initApplication());
    QVERIFY(start.module->quitRequested());
    QVERIFY(!start.module->fenetreCourante());

    // quit() leaves every later event loop of this test process returning at
    // once; one turn of the application's own loop clears that again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

void StartupTest::teardownTwice()
{
    storeToken(kDemoToken);
    Startup start;
    QVERIFY(start.module->initApplication());
    // A second cleanup after the first must run without harm and leave neither a window nor a user
    // DAO.
    start.module->cleanupApplication();
    start.module->cleanupApplication();
    QVERIFY(!start.module->fenetreCourante());
    QVERIFY(!start.module->utilisateurDao());
}

PARVOX_TEST_CLASS(StartupTest)
#include "tst_startup.moc"
