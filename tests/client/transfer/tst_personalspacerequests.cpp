/*
 * Drives DaoFichier's personal space requests against FakeService, through a
 * LoopbackNetworkManager built from URL_SERVEUR_API and the fake's origin. Each test starts from
 * the demo fixture with the fake's request log and scripted replies cleared. It also gets a new
 * download folder and a new DaoFichier, which hands new folders to a FolderReceiver. Each test
 * then reads what the fake received, what the receiver got and what sits in the download folder,
 * right after the call.
 */
#include "client/transfer/daofichier.h"

#include "client/core/constapi.h"
#include "client/core/myclient.h"
#include "client/core/mydossier.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/core/servicerequest.h"

#include "fakeendpoints.h"
#include "fakeservice.h"
#include "loopbacknetworkmanager.h"
#include "modalboxcloser.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reloaded in init before every test, so a change such as a rename does not carry over.
const QString kFixture = QStringLiteral(PARVOX_TEST_FIXTURES "/demo.json");
const QString kToken = QStringLiteral("demo-session-token-1234");

/** A window that takes each new folder over. */
class FolderReceiver : public QObject
{
    Q_OBJECT

public:
    // The receiver owns the folders it is given and deletes them with itself.
    ~FolderReceiver() override { qDeleteAll(received); }
    QList<MyDossier *> received;

public slots:
    void OnNouveauDossier(MyDossier *dossier) { received << dossier; }
};

QStringList entries(const QString &folder)
{
    // Lists files only, hidden and system ones included, sorted by name, so any leftover partial
    // file would show up in the comparisons.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

/** The personal space's folder, download, rename and multipart requests on the fake service. */
class PersonalSpaceRequestsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void folderReplies_data();
    void folderReplies();
    void folderRequestOnTheWire();
    void downloadsTakeFreeNames();
    void downloadNames_data();
    void downloadNames();
    void failedDownloadsLeaveNothing_data();
    void failedDownloadsLeaveNothing();
    void renameOnTheWire();
    void multipartUpload();

private:
    FakeService m_fake;
    std::unique_ptr<LoopbackNetworkManager> m_network;
    std::unique_ptr<QTemporaryDir> m_downloads;
    std::unique_ptr<FolderReceiver> m_window;
    std::unique_ptr<DaoFichier> m_dao;
};

void PersonalSpaceRequestsTest::initTestCase()
{
    // The fake and the network manager are made once per class; everything a test can change is
    // rebuilt in init.
    QVERIFY(m_fake.start());
    m_fake.installServiceEndpoints();
    m_network = std::make_unique<LoopbackNetworkManager>(URL_SERVEUR_API, m_fake.origin());
}

void PersonalSpaceRequestsTest::init()
{
    QVERIFY(m_fake.loadFixture(kFixture));
    m_fake.clearRequests();
    m_fake.clearScripts();
    m_downloads = std::make_unique<QTemporaryDir>();
    m_window = std::make_unique<FolderReceiver>();
    // New folders are reported to the receiver passed as the first argument.
    m_dao = std::make_unique<DaoFichier>(m_window.get(), m_network.get());
    m_dao->setToken(kToken);
    m_dao->setDossierTelechargement(m_downloads->path());
}

void PersonalSpaceRequestsTest::cleanup()
{
    // The DAO goes before the window it reports to, and any transfer timeout a test set goes back
    // to 0.
    m_dao.reset();
    m_window.reset();
    ServiceRequest::setTransferTimeout(0);
}

void PersonalSpaceRequestsTest::folderReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // id/idUser/nom/parent, empty: no record

    // Fractional numbers such as 12.9 and 3.7 are truncated to 12 and 3. Id 0, a reply without
    // newFolder, and a page that is not JSON all give no record.
    QTest::newRow("created") << QByteArray(
        R"({"newFolder":{"id":7,"idUser":3,"nom":"Projets","dossierParent":0}})")
                             << "7/3/Projets/0";
    QTest::newRow("numbers as text, truncated")
        << QByteArray(R"({"newFolder":{"id":12.9,"idUser":3.7,"nom":"a","dossierParent":5}})")
        << "12/3/a/5";
    QTest::newRow("id 0") << QByteArray(R"({"newFolder":{"id":0,"nom":"x"}})") << "";
    QTest::newRow("no newFolder") << QByteArray(R"({"id":7})") << "";
    QTest::newRow("html") << QByteArray("<h1>Erreur</h1>") << "";
}

void PersonalSpaceRequestsTest::folderReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    m_fake.scriptReply(fakeApiPath("/createNewFolder"), FakeReply::raw(200, body));

    m_dao->createNewFolder(1234, QStringLiteral("Projets"), 0);

    QStringList got;
    for (const MyDossier *d : qAsConst(m_window->received))
        got << QStringLiteral("%1/%2/%3/%4")
                   .arg(d->getIdDossier())
                   .arg(d->getIdUser())
                   .arg(d->getNom())
                   .arg(d->getDossierParent());
    QCOMPARE(got, expected.isEmpty() ? QStringList() : QStringList{expected});
}

void PersonalSpaceRequestsTest::folderRequestOnTheWire()
{
    // A name made of two blanks is sent unchanged.
    m_dao->createNewFolder(1234, QStringLiteral("  "), 7);

    const QList<FakeRequest> sent = m_fake.requestsTo(fakeApiPath("/createNewFolder"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().method, QByteArray("POST"));
    // The token goes into the Authorization header exactly as set, with no prefix.
    QVERIFY(sent.first().header("Authorization") == kToken.toUtf8());
    const QList<QByteArray> names = sent.first().headerNames();
    QVERIFY(names.contains("authorization") && names.contains("x-requested-with"));
    // Header names are compared in lower case and must appear in the order authorization, accept,
    // content-type, x-requested-with.
    QVERIFY(names.indexOf("authorization") < names.indexOf("accept"));
    QVERIFY(names.indexOf("accept") < names.indexOf("content-type"));
    QVERIFY(names.indexOf("content-type") < names.indexOf("x-requested-with"));
    // The form carries the parent, the name and the user id, with arguments given as user, name,
    // parent.
    QCOMPARE(sent.first().form, FakeItems({{"idParent", "7"}, {"nom", "  "}, {"idUser", "1234"}}));
    // The fake created it: the record came back under the fake's new id.
    QCOMPARE(m_window->received.size(), 1);
    QCOMPARE(m_window->received.first()->getNom(), QStringLiteral("  "));
    QCOMPARE(m_window->received.first()->getDossierParent(), 7);
}

void PersonalSpaceRequestsTest::downloadsTakeFreeNames()
{
    // The fake's address for the content of file 101, fetched after the link request.
    const QString report = fakePersonalFilePath(101, QStringLiteral("rapport-annuel.pdf"));
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        // The same file three times: the first keeps its name and later ones take .0, then .1, so
        // no existing file is overwritten.
        m_dao->downloadFile(1234, 101);
        // Written before the call returns.
        written << QFileInfo(m_dao->fichierTelecharge()).fileName();
    }
    QCOMPARE(written,
             QStringList({"rapport-annuel.pdf", "rapport-annuel.pdf.0", "rapport-annuel.pdf.1"}));
    QCOMPARE(entries(m_downloads->path()), written);
    QCOMPARE(testfiles::readFile(m_downloads->filePath("rapport-annuel.pdf.1")),
             QByteArray("contenu de rapport-annuel.pdf\n"));

    const QList<FakeRequest> asked = m_fake.requestsTo(fakeApiPath("/downloadFile"));
    QCOMPARE(asked.size(), 3);
    // The link request carries the user and file ids in its query.
    QCOMPARE(asked.first().query, FakeItems({{"idUser", "1234"}, {"idFichier", "101"}}));
    QVERIFY(asked.first().header("Authorization") == kToken.toUtf8());
    // The file itself is fetched without any credential.
    const QList<FakeRequest> fetched = m_fake.requestsTo(report);
    QCOMPARE(fetched.size(), 3);
    QVERIFY(!fetched.first().hasHeader("Authorization"));
}

void PersonalSpaceRequestsTest::downloadNames_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected"); // the file written, empty: none and nothing fetched

    // The file name is the last segment of the decoded link, with parent steps and backslashes
    // dropped: %2F..%2Fx becomes x. A link ending in / gives download. Another host, whether named
    // outright or through a user name part, another scheme, or no link at all writes nothing.
    QTest::newRow("plain") << "/fichiers/1/report.pdf"
                           << "report.pdf";
    QTest::newRow("path ending in /") << "/fichiers/1/"
                                      << "download";
    QTest::newRow("encoded parent steps") << "/fichiers/1/%2F..%2Fx"
                                          << "x";
    QTest::newRow("encoded backslash") << "/fichiers/1/..%5C..%5Cy"
                                       << "y";
    QTest::newRow("another host by a user name") << "@host/x"
                                                 << "";
    QTest::newRow("another host") << "http://example.org/fichiers/1/x"
                                  << "";
    QTest::newRow("another scheme") << "ftp://127.0.0.1/x"
                                    << "";
    QTest::newRow("no link") << ""
                             << "";
}

void PersonalSpaceRequestsTest::downloadNames()
{
    QFETCH(QString, link);
    QFETCH(QString, expected);
    // urlTelechargement gives the address the DAO would fetch; the fake only answers on that path
    // when the address is valid.
    const QUrl url = DaoFichier::urlTelechargement(link);
    if (url.isValid())
        m_fake.scriptReply(url.path(), FakeReply::raw(200, "octets", "application/octet-stream"));
    m_fake.scriptReply(
        fakeApiPath("/downloadFile"),
        FakeReply::json(link.isEmpty() ? QJsonObject() : QJsonObject{{"url", link}}));

    m_dao->downloadFile(1234, 101);

    QCOMPARE(entries(m_downloads->path()),
             expected.isEmpty() ? QStringList() : QStringList{expected});
    if (expected.isEmpty())
        QCOMPARE(m_fake.requests().size(), 1); // the link request only
    else
        QCOMPARE(testfiles::readFile(m_downloads->filePath(expected)), QByteArray("octets"));
}

void PersonalSpaceRequestsTest::failedDownloadsLeaveNothing_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("timeoutMs"); // 0: the usual one
    QTest::newRow("404") << FakeReply::html(404, "<h1>Introuvable</h1>") << 0;
    QTest::newRow("500") << FakeReply::raw(500, "erreur", "text/plain") << 0;
    QTest::newRow("cut")
        << FakeReply::raw(200, QByteArray(64 * 1024, 'a'), "application/pdf").cutAfter(8 * 1024)
        << 0;
    // The stalled reply is paired with a 300 ms transfer timeout, so the download is given up
    // rather than waited out.
    QTest::newRow("stalls")
        << FakeReply::raw(200, QByteArray(64 * 1024, 'a'), "application/pdf").inChunks(1024, 1000)
        << 300;
}

void PersonalSpaceRequestsTest::failedDownloadsLeaveNothing()
{
    QFETCH(FakeReply, reply);
    QFETCH(int, timeoutMs);
    if (timeoutMs > 0)
        ServiceRequest::setTransferTimeout(timeoutMs);
    // An earlier download of the same name stays as it was.
    QVERIFY(testfiles::writeFile(m_downloads->filePath("rapport-annuel.pdf"), "ancien"));
    m_fake.scriptReply(fakePersonalFilePath(101, QStringLiteral("rapport-annuel.pdf")), reply);

    m_dao->downloadFile(1234, 101);

    // A failed download reports no file and leaves neither a partial file nor a renamed copy
    // beside the earlier one.
    QCOMPARE(m_dao->fichierTelecharge(), QString());
    QCOMPARE(entries(m_downloads->path()), QStringList{"rapport-annuel.pdf"});
    QCOMPARE(testfiles::readFile(m_downloads->filePath("rapport-annuel.pdf")),
             QByteArray("ancien"));
}

void PersonalSpaceRequestsTest::renameOnTheWire()
{
    m_dao->renameFile(1234, 101, QStringLiteral("bilan & annexes.pdf"));

    const QList<FakeRequest> sent = m_fake.requestsTo(fakeApiPath("/renameFile"));
    QCOMPARE(sent.size(), 1);
    // The rename is a GET with the new name in the query; the blank and the & must survive
    // encoding.
    QCOMPARE(sent.first().method, QByteArray("GET"));
    QCOMPARE(
        sent.first().query,
        FakeItems({{"idUser", "1234"}, {"idFichier", "101"}, {"newName", "bilan & annexes.pdf"}}));
    QVERIFY(sent.first().header("Authorization") == kToken.toUtf8());
    // The fake's own state shows the rename reached the first fixture file.
    const QJsonArray fichiers = m_fake.state().value("fichiers").toArray();
    QCOMPARE(fichiers.first().toObject().value("nom").toString(),
             QStringLiteral("bilan & annexes.pdf"));
}

void PersonalSpaceRequestsTest::multipartUpload()
{
    QTemporaryDir local;
    const QString path = local.filePath("note.txt");
    QVERIFY(testfiles::writeFile(path, "contenu de la note\n"));
    MyFichier fichier;
    fichier.setNom(QStringLiteral("note.txt"));
    fichier.setNomInterne(path);
    fichier.setIdDossier(7);
    MyUser user;
    user.setId(1234);
    user.setNom(QStringLiteral("Martin"));
    user.setEmail(QStringLiteral("demo@parvox.example"));
    user.setSignupToken(QStringLiteral("jeton-secret"));
    MyClient client;
    client.setCleApi(QStringLiteral("cle-secrete"));
    QSignalSpy errors(m_dao.get(), &DaoFichier::error);

    // A missing file: nothing sent.
    MyFichier absent(fichier);
    // A copy pointing at a file that does not exist must emit error once, naming the path, and
    // send nothing.
    absent.setNomInterne(local.filePath("absent.txt"));
    m_dao->doUpload(&absent, &user, &client, false);
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().first().toString().endsWith(local.filePath("absent.txt")));
    QCOMPARE(m_fake.requests().size(), 0);

    // The last argument shows up as true in the isCrypted part.
    m_dao->doUpload(&fichier, &user, &client, true);

    const QList<FakeRequest> sent = m_fake.requestsTo(fakeApiPath("/doUpload"));
    QCOMPARE(sent.size(), 1);
    // The query must be exactly idPlatform=1.
    QCOMPARE(sent.first().rawQuery, QByteArray("idPlatform=1"));
    QVERIFY(sent.first().header("Authorization") == kToken.toUtf8());
    const QString body = QString::fromUtf8(sent.first().body);
    QStringList names;
    // Collects the form part names in the order they appear in the body, so both the set and the
    // order of parts are checked.
    const QRegularExpression part(
        QStringLiteral("Content-Disposition: form-data; name=\"([^\"]+)\""));
    for (auto it = part.globalMatch(body); it.hasNext();)
        names << it.next().captured(1);
    QCOMPARE(names,
             QStringList({"name", "nomSymbolique", "cheminPart", "idUser", "username", "keyPart",
                          "token", "email", "folderId", "file_path", "file", "isCrypted"}));
    QVERIFY(body.contains(QStringLiteral("filename=\"note.txt\"")));
    QVERIFY(body.contains(QStringLiteral("contenu de la note\n")));
    QVERIFY(body.contains(QStringLiteral("\r\n\r\ntrue\r\n")));
    QCOMPARE(m_dao->getListeIdNewFile()->size(), 1); // the reply's file id
}

PARVOX_TEST_CLASS(PersonalSpaceRequestsTest)
#include "tst_personalspacerequests.moc"
