#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/mainwindow/mainwindow.h"
#include "client/mainwindow/mainwindowguest.h"
#include "client/transfer/daocontactv2.h"
#include "client/transfer/daoenvoiv2.h"
#include "client/transfer/daogroupe.h"

#include "testrunner.h"

#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void sendListTakesEachFileOnce();
    void fileArgumentsOfTheCommandLine_data();
    void fileArgumentsOfTheCommandLine();
    void closeHidesUnlessAllowed();
    void guestHeader();
    void addressBookDaosReachTheWindow();

private:
    QString makeFile(const QTemporaryDir &folder, const QString &name, int bytes) const;
};

namespace {

QStringList g_warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

} // namespace

QString MainWindowTest::makeFile(const QTemporaryDir &folder, const QString &name, int bytes) const
{
    QFile file(folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(bytes, 'x'));
    return file.fileName();
}

void MainWindowTest::sendListTakesEachFileOnce()
{
    QTemporaryDir folder;
    const QString first = makeFile(folder, "a.txt", 1536);
    const QString second = makeFile(folder, "b.bin", 10);
    MyUser user;
    user.setId(1234);
    user.setHash("h");
    MainWindow window(nullptr, &user);
    const int before = int(window.fichiersEnvoi().size()); // the test runner's own arguments

    window.OnMessage({first, "", folder.filePath("missing.txt"), first});
    window.OnMessage({second, first});

    QCOMPARE(int(window.fichiersEnvoi().size()), before + 2);
    const MyFichier *added = window.fichiersEnvoi().at(before);
    QCOMPARE(added->getNom(), QStringLiteral("a.txt"));
    QCOMPARE(added->getNomInterne(), first);
    QCOMPARE(added->getTaille(), 1.5);
    QCOMPARE(added->getIdUser(), 1234);
    auto *table = window.findChild<QTableWidget *>("tableEnvoi");
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("b.bin")); // newest at the top
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("1.50 Ko"));
}

void MainWindowTest::fileArgumentsOfTheCommandLine_data()
{
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<int>("files");

    QTest::newRow("files") << QStringList{"a.txt", "b.bin"} << 2;
    QTest::newRow("-auto alone") << QStringList{"-auto"} << 0;
    QTest::newRow("-auto with a file") << QStringList{"-auto", "a.txt", ""} << 1;
}

void MainWindowTest::fileArgumentsOfTheCommandLine()
{
    QFETCH(QStringList, parameters);
    QFETCH(int, files);

    QTemporaryDir folder;
    makeFile(folder, "a.txt", 1);
    makeFile(folder, "b.bin", 1);
    QStringList commandLine{"/opt/parvox/parvox-desktop"};
    for (const QString &parameter : parameters)
        commandLine << (parameter.startsWith('-') || parameter.isEmpty()
                            ? parameter
                            : folder.filePath(parameter));
    MainWindow::setArgumentsProcessus(commandLine);
    MainWindow window;
    MainWindow::setArgumentsProcessus({});
    QCOMPARE(int(window.fichiersEnvoi().size()), files);
}

void MainWindowTest::closeHidesUnlessAllowed()
{
    MainWindow window;
    window.show();
    QVERIFY(!window.close());
    QVERIFY(!window.isVisible());
    window.show();
    window.setCloseAllowed(true);
    QVERIFY(window.close());
}

void MainWindowTest::guestHeader()
{
    MyUser user;
    user.setEmail("invite<b>@x.example");
    MainWindowGuest window(nullptr, &user, nullptr, nullptr);
    QCOMPARE(window.findChild<QLabel *>("libelleoffre")->text(),
             QStringLiteral("invite&lt;b&gt;@x.example - <b>RÉCEPTION DE FICHIER</b>"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Parvox Desktop 2.2"));
}

void MainWindowTest::addressBookDaosReachTheWindow()
{
    MyUser user;
    MainWindow window(nullptr, &user);
    auto *services = qobject_cast<DaoWindow *>(&window);
    QVERIFY(services);
    QCOMPARE(services->getUser(), &user);
    QVERIFY(!services->getGestionGroupesDialog());
    QObject dialog;
    window.setGestionGroupesDialog(&dialog);
    QCOMPARE(services->getGestionGroupesDialog(), &dialog);

    // Every connection by signature text finds its slot (a miss only warns).
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    QList<MyContact *> contacts;
    DaoContactV2 daoContact(&window, nullptr, &contacts);
    auto *daoGroupe = new DaoGroupe(&window, nullptr, &window);
    auto *daoEnvoi = new DaoEnvoiV2(nullptr, &window);
    QObject stranger;
    DaoGroupe orphan(&stranger, nullptr, nullptr);
    qInstallMessageHandler(previous);

    QCOMPARE(g_warnings.size(), 3); // only the three of the window without the slots
    QVERIFY(g_warnings.first().contains(QStringLiteral("OnGroupAdded(MyGroupe*)")));
    QCOMPARE(daoGroupe->parent(), &window);
    QCOMPARE(daoEnvoi->parent(), &window);
}

PARVOX_TEST_CLASS(MainWindowTest)
#include "tst_mainwindow.moc"
