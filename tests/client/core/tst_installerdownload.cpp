/*
 * Tests the installer download: an upgradethread started with a DaoUser and a link fetches the
 * file through the fake Service and writes it into the current folder. It reports through
 * sigProgressionTelechargement (received, total) and sigTelechargementTermine (saved path, error
 * text). init makes a temporary folder current, starts the service, builds the DAO and spies on
 * both signals. cleanup abandons any download before tearing down in reverse order. Threads are
 * tracked through QPointer, since the tests expect each thread to be deleted once it ends. Cases
 * cover file naming, reply shapes, abandoning, losing the network manager, unwritable targets, a
 * name taken mid-transfer, concurrent starts and a refused link.
 */
#include "client/core/daouser.h"
#include "client/core/upgradethread.h"

#include "daotestkit.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace daotest;

namespace {

// The link the fake service answers for the installer; kSavedName is the name the tests expect its
// download to be saved under.
const QString kLink = URL_SERVEUR_API + fakeInstallerPath();
const QString kSavedName = QStringLiteral("ParvoxDesktopSetup.exe");

QByteArray installerBytes(int size)
{
    // Builds the installer body for a given size the way the fake builds it from its state, so a
    // test can compare the written file with what was served.
    return fakeInstallerContent(QJsonObject{{"version", QJsonObject{{"taille", size}}}});
}

/** Bytes of the status line and headers the fake sends before this reply's body. */
int headerSize(const FakeReply &reply)
{
    // Used as an offset for cutAfter: cutAfter(headerSize(whole) + n) lets through the headers and
    // exactly n body bytes.
    return reply.serialize(true).size() - reply.body.size();
}

} // namespace

class InstallerDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freeName_data();
    void freeName();
    void outcomes_data();
    void outcomes();
    void servedByTheFakeService();
    void requestOnTheGuiThreadMidDownload();
    void abandonMidDownload();
    void abandonBeforeTheThreadAsks();
    void managerGoneMidDownload();
    void unwritableFolder();
    void uncreatableFile_data();
    void uncreatableFile();
    void nameTakenDuringDownload();
    void oneDownloadAtATime();
    void refusedLinkIsNotFetched();

private:
    QPointer<upgradethread> start(const QString &link = kLink);
    QStringList entries() const;
    void waitForProgress();

    QString m_oldCurrent;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<Service> m_service;
    std::unique_ptr<DaoUser> m_dao;
    std::unique_ptr<QSignalSpy> m_ended;
    std::unique_ptr<QSignalSpy> m_progress;
};

void InstallerDownloadTest::init()
{
    // Downloads land in the current folder, so the temporary folder is made current and the old
    // one is restored in cleanup.
    m_oldCurrent = QDir::currentPath();
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    QVERIFY(QDir::setCurrent(m_folder->path()));
    m_service = std::make_unique<Service>();
    QVERIFY(m_service->started);
    // The id is set directly; these tests never sign in.
    m_service->user.setId(1234);
    m_dao
        = std::make_unique<DaoUser>(&m_service->user, &m_service->client, m_service->network.get());
    // The spies exist before any thread starts, so no signal can be missed.
    m_ended = std::make_unique<QSignalSpy>(m_dao.get(), &DaoUser::sigTelechargementTermine);
    m_progress = std::make_unique<QSignalSpy>(m_dao.get(), &DaoUser::sigProgressionTelechargement);
}

void InstallerDownloadTest::cleanup()
{
    // A running thread is stopped before the spies, the DAO it uses and the service are destroyed.
    // The current folder is restored before the temporary folder is removed.
    if (m_dao)
        m_dao->abandonnerTelechargement();
    m_progress.reset();
    m_ended.reset();
    m_dao.reset();
    m_service.reset();
    QDir::setCurrent(m_oldCurrent);
    m_folder.reset();
    ServiceRequest::setTransferTimeout(0);
}

QPointer<upgradethread> InstallerDownloadTest::start(const QString &link)
{
    // The thread is created with new and not owned here; the returned QPointer turns null once the
    // thread is deleted, which tells a test it has ended.
    auto *thread = new upgradethread(m_dao.get(), link);
    thread->start(QThread::InheritPriority);
    return thread;
}

QStringList InstallerDownloadTest::entries() const
{
    // Hidden and system entries are included so that a leftover partial file or dangling link also
    // shows up; sorting by name keeps comparisons stable.
    return QDir(m_folder->path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

void InstallerDownloadTest::waitForProgress()
{
    // Waits up to 10 s for a progress report with a positive received count, so the transfer is
    // under way before the test acts.
    QTRY_VERIFY_WITH_TIMEOUT(!m_progress->isEmpty() && m_progress->last().at(0).toLongLong() > 0,
                             10000);
}

void InstallerDownloadTest::freeName_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("name");

    // The name is the link's last path segment, decoded, with the query ignored. A clash adds (n)
    // before the last dot, or at the end if there is none, and links and folders count as clashes.
    // An empty name, a leading dot, "..", or a control character gives "download". An encoded
    // slash keeps only the part after it.
    const QString base = QStringLiteral("https://cdn.parvox.example/dl/");
    QTest::newRow("free") << QStringList() << base + "setup.exe"
                          << "setup.exe";
    QTest::newRow("taken") << QStringList{"setup.exe"} << base + "setup.exe"
                           << "setup(1).exe";
    QTest::newRow("taken twice") << QStringList{"setup.exe", "setup(1).exe"} << base + "setup.exe"
                                 << "setup(2).exe";
    QTest::newRow("last dot") << QStringList{"paquet.final.exe"} << base + "paquet.final.exe"
                              << "paquet.final(1).exe";
    QTest::newRow("root path") << QStringList() << "https://cdn.parvox.example/"
                               << "download";
    QTest::newRow("no path") << QStringList() << "https://cdn.parvox.example"
                             << "download";
    QTest::newRow("download taken") << QStringList{"download"} << "https://cdn.parvox.example/"
                                    << "download(1)";
    QTest::newRow("no dot") << QStringList{"installeur"} << base + "installeur"
                            << "installeur(1)";
    QTest::newRow("parentheses kept") << QStringList() << base + "(1).paquet"
                                      << "(1).paquet";
    QTest::newRow("extension only") << QStringList() << base + ".paquet"
                                    << "download";
    QTest::newRow("dot file") << QStringList() << base + ".profile"
                              << "download";
    QTest::newRow("encoded blank") << QStringList() << base + "setup%20v2.exe"
                                   << "setup v2.exe";
    QTest::newRow("dot dot") << QStringList() << base + ".."
                             << "download";
    QTest::newRow("encoded dot dot") << QStringList() << base + "%2E%2E"
                                     << "download";
    QTest::newRow("encoded slash") << QStringList() << base + "..%2Fsetup.exe"
                                   << "setup.exe";
    QTest::newRow("control character") << QStringList() << base + "set%0Aup.exe"
                                       << "download";
    QTest::newRow("query ignored") << QStringList() << base + "setup.exe?v=2.3"
                                   << "setup.exe";
    QTest::newRow("dangling link") << QStringList{"->setup.exe"} << base + "setup.exe"
                                   << "setup(1).exe";
    QTest::newRow("folder") << QStringList{"/setup.exe"} << base + "setup.exe"
                            << "setup(1).exe";
}

void InstallerDownloadTest::freeName()
{
    QFETCH(QStringList, present);
    QFETCH(QString, link);
    QFETCH(QString, name);

    // "->x": a link to nowhere; "/x": a folder; else a file.
    const QDir folder(m_folder->path());
    for (const QString &entry : present) {
        if (entry.startsWith(QLatin1String("->")))
            QVERIFY(QFile::link(folder.filePath("absent"), folder.filePath(entry.mid(2))));
        else if (entry.startsWith(QLatin1Char('/')))
            QVERIFY(folder.mkdir(entry.mid(1)));
        else
            QVERIFY(QFile(folder.filePath(entry)).open(QIODevice::WriteOnly));
    }
    // Without a folder, the current folder (the test folder) is searched for clashes; both forms
    // must give the same name.
    QCOMPARE(DaoUser::nomFichierTelechargement(QUrl(link, QUrl::TolerantMode)), name);
    QCOMPARE(DaoUser::nomFichierTelechargement(QUrl(link, QUrl::TolerantMode), folder), name);
}

void InstallerDownloadTest::outcomes_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("errorPart");

    // A row either saves the exact body or fails with errorPart in the error text. Saved cases: an
    // explicit length, a body ended by closing, a body sent in 32768-byte chunks, and an empty
    // body. Statuses other than 200 fail with their code, so a redirect is not followed. A cut
    // connection fails with "interrompu".
    const QByteArray bytes = installerBytes(300000);
    const FakeReply whole = FakeReply::raw(200, bytes, "application/octet-stream");
    QTest::newRow("with length") << whole << true << "";
    QTest::newRow("until close") << FakeReply(whole).withoutLength() << true << "";
    QTest::newRow("slow") << FakeReply(whole).inChunks(32768, 5) << true << "";
    QTest::newRow("empty body") << FakeReply::raw(200, "", "application/octet-stream") << true
                                << "";
    QTest::newRow("404 page") << FakeReply::html(404, "<html>Introuvable</html>") << false << "404";
    QTest::newRow("500 page") << FakeReply::html(500, "<html>Fatal error</html>") << false << "500";
    QTest::newRow("redirect") << FakeReply::raw(302, "", "").withHeader("Location", "/ailleurs")
                              << false << "302";
    QTest::newRow("cut mid-transfer")
        << FakeReply(whole).cutAfter(headerSize(whole) + bytes.size() / 2) << false << "interrompu";
    QTest::newRow("cut, slow") << FakeReply(whole).inChunks(32768, 5).cutAfter(headerSize(whole)
                                                                               + 100000)
                               << false << "interrompu";
    QTest::newRow("dropped") << FakeReply::dropped() << false << "interrompu";
}

void InstallerDownloadTest::outcomes()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, saved);
    QFETCH(QString, errorPart);

    m_service->fake.setReply(fakeInstallerPath(), reply);
    QPointer<upgradethread> thread = start();
    QVERIFY(m_ended->wait(20000));
    // The thread may outlive the signal briefly, hence the retrying check.
    QTRY_VERIFY(!thread); // deleted once finished

    QCOMPARE(m_ended->size(), 1);
    const QString file = m_ended->first().at(0).toString();
    const QString error = m_ended->first().at(1).toString();
    if (!saved) {
        QVERIFY(file.isEmpty());
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        // A failure leaves no file, not even a partial one.
        QCOMPARE(entries(), QStringList()); // no file, no leftover
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Success reports an absolute path inside the current folder.
    QCOMPARE(file, QDir(m_folder->path()).absoluteFilePath(kSavedName));
    QCOMPARE(entries(), QStringList{kSavedName});
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll() == reply.body);
    QVERIFY(!m_dao->telechargementEnCours());
}

void InstallerDownloadTest::servedByTheFakeService()
{
    // No reply is set, so the fake serves from its state; a size of 5000 gives a 5000-byte
    // installer.
    m_service->fake.state()["version"] = QJsonObject{{"taille", 5000}};
    QPointer<upgradethread> thread = start();
    QVERIFY(m_ended->wait(20000));
    QVERIFY(m_ended->first().at(1).toString().isEmpty());
    QFile written(kSavedName);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), installerBytes(5000));
    // The progress reached the whole size.
    QVERIFY(!m_progress->isEmpty());
    QCOMPARE(m_progress->last().at(0).toLongLong(), 5000LL);
    QCOMPARE(m_progress->last().at(1).toLongLong(), 5000LL);

    // A second download lands beside the first.
    QTRY_VERIFY(!thread);
    start();
    QVERIFY(m_ended->wait(20000));
    QCOMPARE(entries(), (QStringList{"ParvoxDesktopSetup(1).exe", kSavedName}));
}

void InstallerDownloadTest::requestOnTheGuiThreadMidDownload()
{
    const QByteArray bytes = installerBytes(400000);
    m_service->fake.setReply(fakeInstallerPath(), FakeReply::raw(200, bytes).inChunks(16384, 20));
    start();
    waitForProgress();
    QVERIFY(m_dao->telechargementEnCours());

    // A request of the same DAO while the download runs.
    m_dao->token = QString::fromLatin1(kDemoToken);
    m_dao->getEspaceUtilise(1234);
    QCOMPARE(m_service->fake.requestsTo(m_service->path("/getEspaceUtilise")).size(), 1);
    QVERIFY(m_dao->getQuotaTotal() != 0);
    QVERIFY(m_ended->isEmpty());

    QVERIFY(m_ended->wait(20000));
    QVERIFY(m_ended->first().at(1).toString().isEmpty());
    QFile written(kSavedName);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll() == bytes);
    QVERIFY(!m_dao->telechargementEnCours());
}

void InstallerDownloadTest::abandonMidDownload()
{
    m_service->fake.setReply(fakeInstallerPath(),
                             FakeReply::raw(200, installerBytes(400000)).inChunks(4096, 50));
    QPointer<upgradethread> thread = start();
    waitForProgress();

    // abandonnerTelechargement is expected to block until the thread is deleted and to emit the
    // end signal once with empty path and error. It also removes the partial file.
    m_dao->abandonnerTelechargement();
    QVERIFY(!thread); // waited for and deleted
    QVERIFY(!m_dao->telechargementEnCours());
    QCOMPARE(m_ended->size(), 1);
    QVERIFY(m_ended->first().at(0).toString().isEmpty());
    QVERIFY(m_ended->first().at(1).toString().isEmpty()); // nothing to tell the user
    QCOMPARE(entries(), QStringList());

    // Nothing starts after the teardown asked to stop.
    QPointer<upgradethread> later = start();
    QTRY_VERIFY(!later);
    QCOMPARE(m_service->fake.requestsTo(fakeInstallerPath()).size(), 1);
    QCOMPARE(m_ended->size(), 1);
    m_dao->abandonnerTelechargement(); // twice is harmless
}

void InstallerDownloadTest::abandonBeforeTheThreadAsks()
{
    // No events run between start and abandon, so the thread has had no chance to send its
    // request.
    QPointer<upgradethread> thread = start();
    // No event processed: the request is at best queued, never sent.
    m_dao->abandonnerTelechargement();
    QVERIFY(!thread);
    // Gives a late request 50 ms to reach the fake before the count is checked.
    QTest::qWait(50);
    QCOMPARE(m_service->fake.requestsTo(fakeInstallerPath()).size(), 0);
    QCOMPARE(entries(), QStringList());
}

void InstallerDownloadTest::managerGoneMidDownload()
{
    m_service->fake.setReply(fakeInstallerPath(),
                             FakeReply::raw(200, installerBytes(400000)).inChunks(4096, 50));
    QPointer<upgradethread> thread = start();
    waitForProgress();

    // The end signal is expected at once, before any event loop runs, with an error and no path;
    // the partial file must be gone.
    m_service->network.reset(); // takes the reply with it
    QCOMPARE(m_ended->size(), 1);
    QVERIFY(m_ended->first().at(0).toString().isEmpty());
    QVERIFY(!m_ended->first().at(1).toString().isEmpty());
    QTRY_VERIFY(!thread);
    QCOMPARE(entries(), QStringList());
}

void InstallerDownloadTest::unwritableFolder()
{
    // The current folder vanished: nothing can be created in it, not even by root.
    QVERIFY(QDir(m_folder->path()).mkdir("parti"));
    QVERIFY(QDir::setCurrent(m_folder->path() + "/parti"));
    QVERIFY(QDir(m_folder->path()).rmdir("parti"));

    // A removed folder reads as "": nothing may land in "/" instead.
    const QStringList atRoot = QDir::root().entryList(QDir::Files);

    m_service->fake.setReply(fakeInstallerPath(), FakeReply::raw(200, installerBytes(300000)));
    QPointer<upgradethread> thread = start();
    QVERIFY(m_ended->wait(20000));
    QVERIFY(m_ended->first().at(0).toString().isEmpty());
    QVERIFY2(m_ended->first().at(1).toString().contains("Impossible de créer"),
             qPrintable(m_ended->first().at(1).toString()));
    QTRY_VERIFY(!thread);
    QCOMPARE(entries(), QStringList());
    // The root listing taken before the download must be unchanged.
    QCOMPARE(QDir::root().entryList(QDir::Files), atRoot);
}

void InstallerDownloadTest::uncreatableFile_data()
{
    QTest::addColumn<QString>("folder"); // empty: the test's folder
    QTest::addColumn<QString>("name");

    // /proc accepts no new files; 300 characters exceed the usual 255-byte name limit of file
    // systems. cleanup restores the current folder after the /proc row.
    QTest::newRow("folder refuses files") << "/proc" << kSavedName;
    QTest::newRow("name too long") << "" << QString(300, QLatin1Char('a')) + ".exe";
}

void InstallerDownloadTest::uncreatableFile()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    if (!folder.isEmpty())
        QVERIFY(QDir::setCurrent(folder));

    // The link path ends in name, so the download tries to save under that name.
    const QString path = QStringLiteral("/telechargements/") + name;
    m_service->fake.setReply(path, FakeReply::raw(200, installerBytes(400000)).inChunks(4096, 20));
    QPointer<upgradethread> thread = start(URL_SERVEUR_API + path);
    QVERIFY(m_ended->wait(20000));
    QVERIFY(m_ended->first().at(0).toString().isEmpty());
    QVERIFY2(m_ended->first().at(1).toString().startsWith("Impossible"),
             qPrintable(m_ended->first().at(1).toString()));
    QTRY_VERIFY(!thread);
    QCOMPARE(entries(), QStringList());
    // Checked in the current folder too, which for the /proc row is not the test folder.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(name)));
}

void InstallerDownloadTest::nameTakenDuringDownload()
{
    m_service->fake.setReply(fakeInstallerPath(),
                             FakeReply::raw(200, installerBytes(200000)).inChunks(8192, 20));
    start();
    waitForProgress();
    {
        QFile other(kSavedName);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's");
    }
    QVERIFY(m_ended->wait(20000));
    QVERIFY(m_ended->first().at(0).toString().isEmpty());
    QVERIFY(m_ended->first().at(1).toString().contains(kSavedName));
    QFile other(kSavedName);
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("someone else's"));
    QCOMPARE(entries(), QStringList{kSavedName});
}

void InstallerDownloadTest::oneDownloadAtATime()
{
    const QByteArray bytes = installerBytes(200000);
    m_service->fake.setReply(fakeInstallerPath(), FakeReply::raw(200, bytes).inChunks(8192, 20));
    QPointer<upgradethread> first = start();
    waitForProgress();
    // A start while a download runs is expected to return at once without sending a request.
    QPointer<upgradethread> second = start();
    QTRY_VERIFY(!second); // returned at once
    QVERIFY(first);
    QVERIFY(m_ended->wait(20000));
    QCOMPARE(m_service->fake.requestsTo(fakeInstallerPath()).size(), 1);
    QCOMPARE(entries(), QStringList{kSavedName});
}

void InstallerDownloadTest::refusedLinkIsNotFetched()
{
    // This plain-http link on a host other than the API server is refused without a request, and
    // ends with an error and no file.
    QPointer<upgradethread> thread
        = start(QStringLiteral("http://downloads.parvox.example") + fakeInstallerPath());
    QVERIFY(m_ended->wait(20000));
    QVERIFY(m_ended->first().at(0).toString().isEmpty());
    QVERIFY(!m_ended->first().at(1).toString().isEmpty());
    QTRY_VERIFY(!thread);
    QCOMPARE(entries(), QStringList());
}

PARVOX_TEST_CLASS(InstallerDownloadTest)
#include "tst_installerdownload.moc"
