/*
 * Qt Test cases for upgradedialog, the window that announces a new version and downloads the
 * installer through a DaoUser. Each test runs with a new temporary folder as the current
 * directory, so the saved installer lands there and entries() can check exactly what was written.
 * Requests to URL_SERVEUR_API go through LoopbackNetworkManager to a local FakeService. The tests
 * script its replies, including chunked, truncated and error responses. ModalBoxCloser collects
 * the error boxes that appear. Cleanup abandons any download still running before it tears down
 * the manager, the DAO, the service and the folder.
 */
#include "client/core/constapi.h"
#include "client/core/constapplication.h"
#include "client/core/daouser.h"
#include "client/core/myclient.h"
#include "client/core/myuser.h"
#include "client/dialogs/msgdialog.h"
#include "client/dialogs/upgradedialog.h"

#include "fakeendpoints.h"
#include "fakeservice.h"
#include "loopbacknetworkmanager.h"
#include "modalboxcloser.h"
#include "testrunner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The full installer link on the API host. The dialog receives it, and the fake service answers on
// fakeInstallerPath().
const QString kLink = URL_SERVEUR_API + fakeInstallerPath();
// The name under which the download is expected in the current directory.
const QString kSavedName = QStringLiteral("ParvoxDesktopSetup.exe");

// Builds installer content whose JSON version.taille field is size. The tests compare the saved
// file byte for byte with what this returns.
QByteArray installerBytes(int size)
{
    return fakeInstallerContent(QJsonObject{{"version", QJsonObject{{"taille", size}}}});
}

} // namespace

class UpgradeDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void progress_data();
    void progress();
    void downloadWithProgress();
    void fermerLetsTheDownloadGoOn();
    void failedDownloadSaysSo_data();
    void failedDownloadSaysSo();
    void secondPressIgnored();
    void deletedMidDownload();
    void deletedWithItsErrorBoxOpen();
    void daoGoneFirst();

private:
    QProgressBar *bar(upgradedialog &dialog) const
    {
        return dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    }
    QPushButton *button(upgradedialog &dialog, const char *name) const
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }
    // Lists everything in the temporary folder, hidden and system entries included, so any partial
    // or extra file makes the comparisons fail.
    QStringList entries() const
    {
        return QDir(m_folder->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Restored in cleanup before m_folder is reset, so the process does not keep a deleted folder
    // as its current directory.
    QString m_oldCurrent;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<LoopbackNetworkManager> m_network;
    // Plain members handed to DaoUser by pointer. They are destroyed after m_dao, which is reset
    // in cleanup.
    MyUser m_user;
    MyClient m_client;
    std::unique_ptr<DaoUser> m_dao;
};

void UpgradeDialogTest::initTestCase()
{
    // The pictures live in a static library: register them.
    Q_INIT_RESOURCE(resources);
}

void UpgradeDialogTest::init()
{
    m_oldCurrent = QDir::currentPath();
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // Makes the temporary folder current, which is where the dialog's relative file name is saved.
    QVERIFY(QDir::setCurrent(m_folder->path()));
    m_fake = std::make_unique<FakeService>();
    m_fake->installServiceEndpoints();
    QVERIFY(m_fake->start());
    // Sends requests for URL_SERVEUR_API to the fake service's origin instead of the real host.
    m_network = std::make_unique<LoopbackNetworkManager>(URL_SERVEUR_API, m_fake->origin());
    // A new DAO for each test, built on this test's network manager.
    m_dao = std::make_unique<DaoUser>(&m_user, &m_client, m_network.get());
}

void UpgradeDialogTest::cleanup()
{
    // The teardown's order: stop the download, then the manager, then the DAO.
    if (m_dao)
        m_dao->abandonnerTelechargement();
    m_network.reset();
    m_dao.reset();
    m_fake.reset();
    // The working directory is restored before the folder it points to is deleted.
    QDir::setCurrent(m_oldCurrent);
    m_folder.reset();
}

void UpgradeDialogTest::layout()
{
    // The version numbers 2 and 10 are expected to appear in lblv as "2.10".
    upgradedialog dialog(m_dao.get(), kLink, 2, 10);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Mise à jour"));
    QCOMPARE(dialog.size(), QSize(400, 300));
    QVERIFY(!dialog.isModal());
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblv"))->text(), QStringLiteral("2.10"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label"))->text(),
             QStringLiteral("Nouvelle version disponible :"));
    QCOMPARE(button(dialog, "pbdownload")->text(),
             QStringLiteral("Télécharger la nouvelle version"));
    QCOMPARE(button(dialog, "pbdownload")->geometry(), QRect(70, 120, 211, 23));
    QCOMPARE(button(dialog, "pbFermer")->text(), QStringLiteral("Fermer"));
    QCOMPARE(button(dialog, "pbFermer")->geometry(), QRect(290, 260, 75, 23));

    auto *link = dialog.findChild<QLabel *>(QStringLiteral("label_2"));
    QVERIFY(link->text().contains(QStringLiteral("href=\"%1/inscription\"").arg(URL_SITE)));
    QVERIFY(link->text().contains(
        QStringLiteral("<span style=\" color:#666666;\">Consulter les mises à jour</span>")));
    // The label opens its link itself, with no slot of the dialog involved.
    QVERIFY(link->openExternalLinks());

    dialog.show();
    // Before any download the bar is hidden and at 0.
    QVERIFY(!bar(dialog)->isVisible());
    QCOMPARE(bar(dialog)->value(), 0);
    QCOMPARE(bar(dialog)->geometry(), QRect(70, 180, 251, 23));
}

void UpgradeDialogTest::progress_data()
{
    QTest::addColumn<QList<qlonglong>>("steps"); // received, total, received, total, ...
    QTest::addColumn<int>("value");

    // Each pair is fed to Ondownload in turn, and value is the bar's value after the last pair.
    // For example, 250 of 1000 gives 25 and 999 of 1000 gives 99, because the fraction is rounded
    // down.
    QTest::newRow("a quarter") << QList<qlonglong>{250, 1000} << 25;
    QTest::newRow("all") << QList<qlonglong>{250, 1000, 1000, 1000} << 100;
    QTest::newRow("rounded down") << QList<qlonglong>{999, 1000} << 99;
    // After 25, a total of 0 is expected to bring the bar back to 0, with no division by zero.
    QTest::newRow("total 0") << QList<qlonglong>{250, 1000, 0, 0} << 0;
    // A total of -1 means the size is unknown: with nothing received yet the bar stays at 0, and
    // in the next row it keeps the 40 from 400 of 1000.
    QTest::newRow("unknown size, nothing yet") << QList<qlonglong>{0, -1} << 0;
    QTest::newRow("unknown size keeps the value") << QList<qlonglong>{400, 1000, 500, -1} << 40;
    // 4e18 of 8e18 must give 50. Multiplying 4e18 by 100 in 64 bits would overflow, so this row
    // passes only if the percentage is computed without that product.
    QTest::newRow("huge sizes") << QList<qlonglong>{4000000000000000000LL, 8000000000000000000LL}
                                << 50;
}

void UpgradeDialogTest::progress()
{
    QFETCH(QList<qlonglong>, steps);
    QFETCH(int, value);
    upgradedialog dialog(m_dao.get(), kLink, 2, 3);
    // Feeds received and total in pairs. The i + 1 < size test skips an odd trailing value.
    for (int i = 0; i + 1 < steps.size(); i += 2)
        dialog.Ondownload(steps.at(i), steps.at(i + 1));
    QCOMPARE(bar(dialog)->value(), value);
    // The range stays fixed at 0 to 100, whatever totals were fed.
    QCOMPARE(bar(dialog)->maximum(), 100);
    QCOMPARE(bar(dialog)->minimum(), 0);
}

void UpgradeDialogTest::downloadWithProgress()
{
    const QByteArray bytes = installerBytes(300000);
    // The 300000 bytes arrive in 16384-byte chunks, so progress is reported in several steps
    // before the end.
    m_fake->setReply(fakeInstallerPath(), FakeReply::raw(200, bytes).inChunks(16384, 10));
    upgradedialog dialog(m_dao.get(), kLink, 2, 3);
    dialog.show();
    button(dialog, "pbdownload")->click();
    // The click shows the bar and disables the download button while the transfer runs.
    QVERIFY(bar(dialog)->isVisible());
    QVERIFY(!button(dialog, "pbdownload")->isEnabled());

    // Polls for up to 20 s until the folder holds only the installer, with no leftover temporary
    // file.
    QTRY_COMPARE_WITH_TIMEOUT(entries(), QStringList{kSavedName}, 20000);
    QFile saved(kSavedName);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == bytes);
    QCOMPARE(bar(dialog)->value(), 100);
    // The button is enabled again once the download has ended.
    QTRY_VERIFY(button(dialog, "pbdownload")->isEnabled());
}

void UpgradeDialogTest::fermerLetsTheDownloadGoOn()
{
    m_fake->setReply(fakeInstallerPath(),
                     FakeReply::raw(200, installerBytes(200000)).inChunks(16384, 20));
    upgradedialog dialog(m_dao.get(), kLink, 2, 3);
    dialog.show();
    button(dialog, "pbdownload")->click();
    // Fermer hides the dialog, but the download keeps going and the file is still saved.
    button(dialog, "pbFermer")->click();
    QVERIFY(!dialog.isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(entries(), QStringList{kSavedName}, 20000);
}

void UpgradeDialogTest::failedDownloadSaysSo_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("textPart");

    const FakeReply whole = FakeReply::raw(200, installerBytes(300000));
    // headers is the length of the serialized reply minus its body. Cutting after headers + 150000
    // therefore drops the connection exactly half-way through the 300000-byte body.
    const int headers = whole.serialize(true).size() - whole.body.size();
    // A 404 must be reported with "404" in the message, and a cut transfer with "interrompu".
    QTest::newRow("404 page") << FakeReply::html(404, "<html>Introuvable</html>") << "404";
    QTest::newRow("cut mid-transfer")
        << FakeReply(whole).cutAfter(headers + 150000) << "interrompu";
}

void UpgradeDialogTest::failedDownloadSaysSo()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, textPart);

    m_fake->setReply(fakeInstallerPath(), reply);
    // Created before the click so that it sees the error box as soon as it appears.
    ModalBoxCloser closer;
    upgradedialog dialog(m_dao.get(), kLink, 2, 3);
    dialog.show();
    button(dialog, "pbdownload")->click();
    QVERIFY(closer.waitForBoxes(1, 20000));
    QTRY_VERIFY(button(dialog, "pbdownload")->isEnabled());
    // The extra 100 ms gives a second box time to appear if one were raised, so the count of 1
    // below means exactly one box.
    QTest::qWait(100); // no second box comes

    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().className, QStringLiteral("msgdialog"));
    QCOMPARE(closer.seen().first().title, QStringLiteral("Erreur"));
    QVERIFY2(closer.seen().first().text.contains(textPart), qPrintable(closer.seen().first().text));
    // A failed download leaves no file at all, partial or complete.
    QCOMPARE(entries(), QStringList());
}

void UpgradeDialogTest::secondPressIgnored()
{
    m_fake->setReply(fakeInstallerPath(),
                     FakeReply::raw(200, installerBytes(200000)).inChunks(16384, 20));
    upgradedialog dialog(m_dao.get(), kLink, 2, 3);
    // Two dialogs share one DAO, which only runs one download at a time.
    upgradedialog other(m_dao.get(), kLink, 2, 3);
    dialog.show();
    button(dialog, "pbdownload")->click();
    // A second direct call while the first download starts must not send another request.
    dialog.OnpbDownload();
    QTRY_VERIFY(m_dao->telechargementEnCours());
    // A press from another dialog on the same busy DAO is ignored and leaves that dialog's button
    // enabled.
    other.OnpbDownload(); // another window of the same DAO
    QVERIFY(button(other, "pbdownload")->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(entries(), QStringList{kSavedName}, 20000);
    QTRY_VERIFY(button(dialog, "pbdownload")->isEnabled());
    // Only one request for the installer ever reached the fake service.
    QCOMPARE(m_fake->requestsTo(fakeInstallerPath()).size(), 1);
}

void UpgradeDialogTest::deletedMidDownload()
{
    const QByteArray bytes = installerBytes(200000);
    m_fake->setReply(fakeInstallerPath(), FakeReply::raw(200, bytes).inChunks(16384, 20));
    auto *dialog = new upgradedialog(m_dao.get(), kLink, 2, 3);
    dialog->show();
    button(*dialog, "pbdownload")->click();
    // Waits until some bytes have arrived, so the deletion happens in the middle of the transfer.
    QTRY_VERIFY(bar(*dialog)->value() > 0);
    delete dialog;

    // With its dialog gone, the download still completes and saves the exact bytes.
    QTRY_COMPARE_WITH_TIMEOUT(entries(), QStringList{kSavedName}, 20000);
    QFile saved(kSavedName);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == bytes);
}

void UpgradeDialogTest::deletedWithItsErrorBoxOpen()
{
    m_fake->setReply(fakeInstallerPath(), FakeReply::html(404, "<html/>"));
    auto *dialog = new upgradedialog(m_dao.get(), kLink, 2, 3);
    dialog->show();
    button(*dialog, "pbdownload")->click();
    // Waits until the error box is the active modal widget before deleting the dialog.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<msgdialog *>(QApplication::activeModalWidget()), 20000);
    QPointer<QWidget> box = QApplication::activeModalWidget();
    delete dialog;
    // Deleting the dialog also deleted its error box, so the QPointer is null.
    QVERIFY(!box);
}

void UpgradeDialogTest::daoGoneFirst()
{
    upgradedialog dialog(m_dao.get(), kLink, 2, 3);
    // The DAO is destroyed before the press, and the dialog must cope with that.
    m_dao.reset();
    button(dialog, "pbdownload")->click();
    // isVisibleTo is used because the dialog was never shown. The bar stays hidden and no request
    // is sent.
    QVERIFY(!bar(dialog)->isVisibleTo(&dialog));
    QCOMPARE(m_fake->requestsTo(fakeInstallerPath()).size(), 0);
}

PARVOX_TEST_CLASS(UpgradeDialogTest)
#include "tst_upgradedialog.moc"
