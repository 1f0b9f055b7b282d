/*
 * Checks how a MainWindow ends in three cases. The first is a plain close, which hides the window
 * until closing is allowed. The second is a deletion asked while one of its slots waits on a
 * request or a modal dialog. The third is a logout while an upload thread runs and a download slot
 * waits. Subclasses add journaled slots that wait, then check whether closing was asked after the
 * wait. Each test appends to a shared QStringList journal in the order things happen, and watches
 * the window through a QPointer. That journal order, plus a destroyed counter, shows the window is
 * freed exactly once, and only after the waiting slot has returned.
 */
#include "client/core/daouserv2.h"
#include "client/core/myclient.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/core/servicerequest.h"
#include "client/forms/pagebutton.h"
#include "client/mainwindow/mainwindow.h"
#include "client/transfer/daocontactv2.h"
#include "client/transfer/daoenvoiv2.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/daogroupe.h"
#include "client/transfer/item.h"
#include "client/transfer/itemgroup.h"
#include "client/transfer/uploadthread.h"

#include "../core/daotestkit.h"
#include "cuttingrelay.h"
#include "sshdtest.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

namespace {

/** What the client core does to the window at a logout. */
void logout(MainWindow *window)
{
    // Closing has to be allowed before close(); otherwise close() only hides the window, as
    // closeHidesThenClosesOnce shows.
    window->setCloseAllowed(true);
    window->close();
    // The deletion is queued rather than immediate, so it can only run from an event loop, which
    // may be one nested inside a waiting slot.
    window->deleteLater();
}

// No deleteLater here: the tests still expect the window to be freed, so an allowed close alone
// leads to the window's destruction.
void acceptedClose(MainWindow *window)
{
    window->setCloseAllowed(true);
    window->close();
}

// Fake-service paths that the tests both script replies for and match against incoming requests.
const QString kStreamPath = fakeApiPath(QStringLiteral("/streamFile"));
const QString kCountriesPath = fakeApiPath(QStringLiteral("/getListePays"));

} // namespace

/** A reception page that waits for its request, or in a dialog, as the real pages do. */
class SlowPageWindow : public MainWindow
{
    Q_OBJECT

public:
    using MainWindow::MainWindow;

    // Reception-page slot that waits either in a dialog's exec or in the countries request. After
    // the wait it checks m_fermetureDemandee() and returns before filling the page if closing was
    // asked meanwhile.
    void init_data_page_reception() override
    {
        // Held until the slot returns. The test expects "window freed" only after "returns, window
        // going", i.e. after this object is released.
        const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
        *journal << QStringLiteral("waits");
        if (inDialog) {
            // A modal dialog runs its own event loop. The dialog case of the test finds it as the
            // active modal widget and asks for the deletion from inside it.
            QDialog dialog(this);
            // The test expects "dialog rejected", so asking for the window's deletion ends this
            // exec with Rejected.
            if (dialog.exec() == QDialog::Rejected)
                *journal << QStringLiteral("dialog rejected");
        } else {
            // In the test this path replies slowly in chunks, so the deletion is asked while the
            // call is still waiting for its reply.
            getDaoContact()->getListePays(token);
        }
        // Checked after the wait, not before: the close is only requested during the wait.
        if (m_fermetureDemandee()) {
            *journal << QStringLiteral("returns, window going");
            return;
        }
        *journal << QStringLiteral("page filled");
    }

    // Chooses which wait the slot uses; the test sets it per data row before clicking.
    bool inDialog = false;
    QStringList *journal = nullptr; // the test's; outlives the window
};

/** The window's lifetime: closing, and a deletion asked while one of its slots waits. */
class MainWindowLifetimeTest : public QObject
{
    Q_OBJECT

private slots:
    // Puts the static transfer timeout back to 0 after every test function, so no test inherits
    // another's value.
    void cleanup();

    void closeHidesThenClosesOnce();
    void deletionWaitsForTheWaitingSlot_data();
    void deletionWaitsForTheWaitingSlot();
    void pageSlotStopsAfterItsWait_data();
    void pageSlotStopsAfterItsWait();
};

void MainWindowLifetimeTest::cleanup()
{
    ServiceRequest::setTransferTimeout(0);
}

// Without permission, close() returns false and only hides the window. With permission, close()
// returns true and the window is destroyed exactly once, with no deleteLater called here.
void MainWindowLifetimeTest::closeHidesThenClosesOnce()
{
    QPointer<MainWindow> window = new MainWindow;
    int destroyed = 0;
    connect(window, &QObject::destroyed, this, [&] { ++destroyed; });
    window->show();
    QVERIFY(!window->close());
    QVERIFY(!window->isVisible());
    // Lets pending events, including any queued deletion, run; the QPointer would then be null if
    // the hide had deleted the window.
    QTest::qWait(50);
    QVERIFY(window); // hidden, living on

    window->show();
    window->setCloseAllowed(true);
    QVERIFY(window->close());
    QTRY_VERIFY(!window);
    // Extra event processing so that a second destruction would show up in the counter.
    QTest::qWait(50);
    QCOMPARE(destroyed, 1);
}

// There are three rows, each combining a wait kind (network request or dialog exec) with a
// deletion kind (logout or accepted close).
void MainWindowLifetimeTest::deletionWaitsForTheWaitingSlot_data()
{
    QTest::addColumn<bool>("inDialog");
    QTest::addColumn<bool>("byLogout"); // else an accepted close

    QTest::newRow("logout during a request") << false << true;
    QTest::newRow("accepted close during a request") << false << false;
    QTest::newRow("logout in a dialog's exec") << true << true;
}

void MainWindowLifetimeTest::deletionWaitsForTheWaitingSlot()
{
    QFETCH(bool, inDialog);
    QFETCH(bool, byLogout);

    daotest::Service service;
    QVERIFY(service.started);
    // A preset demo token stands in for a login, so no login request reaches the fake service.
    DaoUserV2 daoUser(&service.user, &service.client, service.network.get());
    daoUser.token = QString::fromLatin1(daotest::kDemoToken);
    QStringList journal;
    QPointer<SlowPageWindow> window
        = new SlowPageWindow(nullptr, &service.user, &daoUser, service.network.get());
    window->journal = &journal;
    window->inDialog = inDialog;
    window->show();
    int destroyed = 0;
    connect(window, &QObject::destroyed, this, [&] {
        ++destroyed;
        journal << QStringLiteral("window freed");
    });

    // Records the request in the journal before acting, so the journal shows it came before the
    // slot returned.
    auto deletion = [&] {
        journal << QStringLiteral("deletion asked");
        if (byLogout)
            logout(window);
        else
            acceptedClose(window);
    };
    QTimer poll;
    // The dialog has no network signal to hook. A 20 ms poll waits for it to become the active
    // modal widget, then stops so the deletion is asked only once.
    if (inDialog) {
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &poll, [&] {
            if (QApplication::activeModalWidget()) {
                poll.stop();
                deletion();
            }
        });
        poll.start();
    } else {
        // The request waits; the deletion comes inside that wait.
        service.fake.scriptReply(kCountriesPath,
                                 FakeReply::raw(200, R"({"tousLesPays":[]})").inChunks(4, 60));
        connect(&service.fake, &FakeService::requestReceived, &poll,
                [&] { QTimer::singleShot(0, &poll, deletion); });
    }

    // The second page button starts the reception page, and so SlowPageWindow's overridden slot;
    // click() returns only after that slot returns.
    window->findChildren<PageButton *>().at(1)->click();

    // Back from the slot: the window is still there, did not switch pages, and goes now.
    QVERIFY(window);
    // Still index 5: the slot returned before switching pages.
    QCOMPARE(window->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 5);
    QVERIFY(!window->getDetailsLoaderLabel()->isVisible());
    // The queued deletion now runs from the test's own event processing.
    QTRY_VERIFY(!window);
    QTest::qWait(50);
    QCOMPARE(destroyed, 1);
    // The expected order proves the slot saw the request and returned, and only then was the
    // window freed.
    QStringList expected{"waits", "deletion asked"};
    if (inDialog)
        expected << "dialog rejected";
    expected << "returns, window going"
             << "window freed";
    QCOMPARE(journal, expected);
}

void MainWindowLifetimeTest::pageSlotStopsAfterItsWait_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("send page: ENVOYER's error box") << "send";
    QTest::newRow("sendings page: the list request") << "sendings";
    QTest::newRow("contacts page: the contacts request") << "contacts";
}

// Same check against MainWindow's real page slots. The first modal box, or the page's own list
// request, triggers a logout. Any further modal box would be code run after the wait; it is
// journaled as "another box" and rejected so the test cannot hang.
void MainWindowLifetimeTest::pageSlotStopsAfterItsWait()
{
    QFETCH(QString, page);

    daotest::Service service;
    QVERIFY(service.started);
    DaoUserV2 daoUser(&service.user, &service.client, service.network.get());
    QVERIFY(daoUser.doLogin(daotest::kDemoEmail, daotest::kDemoPassword));
    QStringList journal;
    QPointer<MainWindow> window
        = new MainWindow(nullptr, &service.user, &daoUser, service.network.get());
    window->show();
    int destroyed = 0;
    connect(window, &QObject::destroyed, this, [&] {
        ++destroyed;
        journal << QStringLiteral("window freed");
    });
    auto deletion = [&] {
        journal << QStringLiteral("deletion asked");
        logout(window);
    };
    // Clears the login's requests so that requestsTo below counts only what the page slot sent.
    service.fake.clearRequests();

    // Every box after the first would be something run after the wait: counted, then closed.
    QTimer poll;
    QPointer<QWidget> premiere;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget *boite = QApplication::activeModalWidget();
        // Ignores ticks with no box or with the first box still open; only a new box counts.
        if (!boite || boite == premiere)
            return;
        if (!premiere) {
            premiere = boite;
            deletion();
        } else {
            journal << QStringLiteral("another box");
            if (auto *dialog = qobject_cast<QDialog *>(boite))
                dialog->reject();
        }
    });
    poll.start();

    // The first box here is the send button's error box, and the logout is asked while it is open.
    if (page == "send") {
        // Both the passwords and the key are wrong: the second box never comes.
        window->findChild<QCheckBox *>("optProtegerEnvoiMdp")->setChecked(true);
        window->findChild<QCheckBox *>("optCryptageFichier")->setChecked(true);
        window->findChild<QLineEdit *>("mdpEnvoi")->setText("x");
        window->findChild<QLineEdit *>("mdpEnvoiBis")->setText("y");
        window->on_qPushBtnEnvoyer_clicked();
    } else {
        const QString attendue
            = service.path(page == "sendings" ? "/getListeEnvois" : "/GetListeContacts");
        // Other requests the slot may send do not trigger the deletion; only the page's list
        // request does.
        connect(&service.fake, &FakeService::requestReceived, &poll, [&](const FakeRequest &r) {
            if (r.path == attendue)
                QTimer::singleShot(0, &poll, deletion);
        });
        if (page == "sendings")
            window->init_data_page_mes_envois();
        else
            window->init_data_page_mes_contacts();
    }
    journal << QStringLiteral("slot returned");

    QVERIFY(window);
    if (page == "sendings") {
        // The DAO's list was filled by the reply, yet the table stayed empty: the slot stopped
        // after the wait instead of filling the page.
        QVERIFY(!daoUser.getListeEnvois()->isEmpty()); // the reply came, the page took none
        QCOMPARE(window->findChild<QTableWidget *>("tableWidgetEnvois")->rowCount(), 0);
    }
    if (page == "contacts") // the second request of the page never went
        QCOMPARE(service.fake.requestsTo(service.path("/getListeGroupeContacts")).size(), 0);
    QTRY_VERIFY(!window);
    QTest::qWait(50);
    QCOMPARE(destroyed, 1);
    // No "another box" entry: nothing after the wait opened a box.
    QCOMPARE(journal, (QStringList{"deletion asked", "slot returned", "window freed"}));
}

/** A window that uploads and downloads as its send and reception pages do. */
class TransferWindow : public MainWindow
{
    Q_OBJECT

public:
    using MainWindow::MainWindow;

    // Creates the window's own upload thread (held in m_uploadThread, so its lifetime follows the
    // window's) and starts it at once.
    void envoyer(QVector<MyFichier *> *files, MyClient *client)
    {
        m_uploadThread = std::make_unique<UpLoadThread>(false, files, getUser(), client,
                                                        getDaoFichier(), false, QString(), nullptr);
        m_uploadThread->start();
    }

    // Raw access only; the test wraps it in a QPointer to see it freed with the window.
    UpLoadThread *upload() const { return m_uploadThread.get(); }

    /** A download slot: waits in the stream, returns at once when the window goes. */
    void telecharger(Item *node, const QString &folder)
    {
        // Held for the whole slot; fermeture() is asked after the stream returns.
        const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
        *journal << QStringLiteral("download waits");
        // Returns once the stream ends or is stopped; fileKept() tells which of the two journal
        // lines is written.
        const StreamOutcome outcome = getDaoFichier()->streamFile(token, node, folder);
        *journal << (outcome.fileKept() ? QStringLiteral("download complete")
                                        : QStringLiteral("download stopped"));
        // When the window is going, the slot returns before the listing step, so "files listed"
        // never appears.
        if (attente.fermeture())
            return;
        *journal << QStringLiteral("files listed");
    }

    QStringList *journal = nullptr; // the test's; outlives the window
};

/** Teardown of a window whose upload runs (and whose download waits): transfers first, DAOs after.
 */
class MainWindowTeardownTest : public SshdTest
{
    Q_OBJECT

private slots:
    void initTestCase() { SshdTest::initTestCase(); }
    void cleanupTestCase() { SshdTest::cleanupTestCase(); }
    void init() { SshdTest::init(); }
    void cleanup();

    void transfersStopBeforeTheDaos_data();
    void transfersStopBeforeTheDaos();
};

// Resets the timeout before the SSH server fixture is cleaned up.
void MainWindowTeardownTest::cleanup()
{
    ServiceRequest::setTransferTimeout(0);
    SshdTest::cleanup();
}

void MainWindowTeardownTest::transfersStopBeforeTheDaos_data()
{
    QTest::addColumn<bool>("download");
    QTest::newRow("logout with the upload running") << false;
    QTest::newRow("logout while a download slot waits") << true;
}

// An upload is stalled mid-put through a relay, optionally with a download slot waiting in a
// stream, then the window is logged out. Every DAO destroyed signal records whether the upload
// thread had finished and whether the download had stopped, so the test can require all four DAOs
// to die after both.
void MainWindowTeardownTest::transfersStopBeforeTheDaos()
{
    QFETCH(bool, download);

    daotest::Service service;
    QVERIFY(service.started);
    service.user.setId(1234);
    service.client.setId(5600);
    DaoUserV2 daoUser(&service.user, &service.client, service.network.get());
    daoUser.token = QString::fromLatin1(daotest::kDemoToken);
    QStringList journal;
    QPointer<TransferWindow> window
        = new TransferWindow(nullptr, &service.user, &daoUser, service.network.get());
    window->journal = &journal;

    // The upload's link goes silent a little way into its put: it runs until stopped.
    CuttingRelay relay(m_sshd->port());
    QVERIFY(relay.start());
    // 2 << 20 is 2097152 bytes (2 MiB). The 16 << 20 byte (16 MiB) source cannot finish, so the
    // upload stays running until stopped.
    relay.stallAfter(2 << 20);
    const QString knownHosts = m_dir->filePath("known_hosts");
    // The known_hosts entry is written for the relay's port, because the client connects to the
    // server through that port.
    QVERIFY(m_sshd->writeKnownHosts(knownHosts, {relay.port()}));
    SftpSettings viaRelay;
    viaRelay.host = m_sshd->host();
    viaRelay.port = QString::number(relay.port());
    viaRelay.user = m_sshd->user();
    viaRelay.password = m_sshd->password();
    viaRelay.knownHostsFile = knownHosts;
    window->getDaoFichier()->setSftpSettings(viaRelay);
    window->getDaoFichier()->setConnectAttempts(1, 1);

    MyFichier record;
    const QString source = m_dir->filePath("source/un.bin");
    QVERIFY(testfiles::writeFile(source, testfiles::randomBytes(16 << 20, 7)));
    record.setNom("un.bin");
    record.setNomInterne(source);
    QVector<MyFichier *> files{&record};

    // What each DAO sees of the transfers as it goes.
    std::atomic<bool> uploadEnded{false};
    QPointer<UpLoadThread> thread;
    QStringList deaths;
    // Captures name by value: the lambda outlives each call of watch.
    auto watch = [&](QObject *dao, const QString &name) {
        connect(dao, &QObject::destroyed, this, [&, name] {
            deaths << name + (uploadEnded.load() ? " after the upload" : " before the upload")
                    + (journal.contains("download stopped") || !download
                           ? QString()
                           : QStringLiteral(" before the download"));
        });
    };
    watch(window->getDaoFichier(), "file DAO");
    watch(window->getDaoContact(), "contact DAO");
    watch(window->getDaoGroupe(), "group DAO");
    watch(window->getDaoEnvoi(), "sending DAO");
    int freed = 0;
    connect(window, &QObject::destroyed, this, [&] { ++freed; });

    window->envoyer(&files, &service.client);
    thread = window->upload();
    // DirectConnection sets the flag in the emitting thread as soon as finished is emitted, before
    // any DAO destruction in the main thread could be recorded.
    connect(
        thread, &QThread::finished, thread, [&] { uploadEnded.store(true); }, Qt::DirectConnection);
    // Waits up to 20 s until the relay reports its first connection stalled, i.e. the upload is
    // mid-put and blocked.
    QTRY_VERIFY_WITH_TIMEOUT(!relay.connections().isEmpty() && relay.connections().first().stalled,
                             20000);
    QVERIFY(!uploadEnded.load());

    if (!download) {
        logout(window);
    } else {
        ItemGroup sending;
        sending.id = 501;
        auto *file = new Item; // owned by `sending`
        file->id = 9001;
        file->nom = QStringLiteral("rapport.pdf");
        file->parent = &sending;
        sending.enfants.append(file);
        // A 1 MiB body (1 << 20 bytes) in 4096-byte chunks keeps the stream open long enough for
        // the logout to land during it.
        service.fake.scriptReply(
            kStreamPath,
            FakeReply::raw(200, QByteArray(1 << 20, 'r'), "application/octet-stream")
                .inChunks(4096, 100));
        connect(&service.fake, &FakeService::requestReceived, this, [&](const FakeRequest &r) {
            if (r.path == kStreamPath)
                QTimer::singleShot(300, window.data(), [&] { logout(window); });
        });
        QTemporaryDir folder;
        // Returns after the logout stops the stream; the window survives until the slot is back.
        window->telecharger(file, folder.path());
        QCOMPARE(journal, (QStringList{"download waits", "download stopped"}));
        QVERIFY(window); // still there: the slot has only just returned
        QVERIFY(folder.isValid());
    }

    // The logout must stop the stalled upload thread before the window can be freed; up to 15 s
    // are allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!window, 15000);
    QTest::qWait(50);
    QCOMPARE(freed, 1);
    // The thread was held by the window's m_uploadThread, so it is destroyed with the window.
    QVERIFY(!thread); // the window owned it
    // The list order is the order the DAOs are destroyed in; each entry must read after the upload
    // and carry no "before the download" suffix.
    QCOMPARE(deaths,
             (QStringList{"file DAO after the upload", "contact DAO after the upload",
                          "sending DAO after the upload", "group DAO after the upload"}));
}

PARVOX_TEST_CLASS(MainWindowLifetimeTest)
PARVOX_TEST_CLASS(MainWindowTeardownTest)
#include "tst_mainwindowlifetime.moc"
