/*
 * Drives DaoFichierV2::streamFile, which downloads one file of a sending from a scripted fake
 * service into a folder. It decrypts the file with the openssl command line when it is encrypted,
 * checks its SHA-1 and reports a StreamOutcome of Success, Refused, Failed or ChecksumWarning. The
 * service is started once in initTestCase and reached through a loopback network manager. init
 * reloads the service's data, clears its scripts and links, and builds a new DAO, temporary folder
 * and one-file sending for each test. Across the cases, a failed or refused download leaves any
 * existing file at the target untouched and no stray entry in the folder.
 */
#include "client/transfer/daofichierv2.h"
#include "client/transfer/item.h"
#include "client/transfer/itemgroup.h"
#include "client/transfer/opensslcmdline.h"

#include "client/core/constapi.h"
#include "client/core/servicerequest.h"

#include "fakeendpoints.h"
#include "fakeservice.h"
#include "loopbacknetworkmanager.h"
#include "modalboxcloser.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Service data reloaded before each test; passwordOnlyForProtectedSendings relies on the sending
// and file it holds.
const QString kFixture = QStringLiteral(PARVOX_TEST_FIXTURES "/demo.json");
const QString kToken = QStringLiteral("demo-session-token-1234");
const QString kStreamPath = fakeApiPath("/streamFile");
// Written at the target before a download so the test can tell whether the old file survived.
const QByteArray kOld = "the file that was there before\n";

QByteArray randomBytes(int size)
{
    // Sized first, then every byte is filled from the global generator, so the content differs at
    // each run.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // Returns a marker for an absent file, so a comparison with any expected content, even empty,
    // fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/**
 * `clear` encrypted by the program as the sender's client does it, with a
 * fixed salt: the same clear text gives the same bytes at every run.
 */
QByteArray encrypted(const QByteArray &clear, const QString &key, bool base64)
{
    QTemporaryDir dir;
    // Fixed salt, passed to openssl with -S in hex.
    const QByteArray salt = QByteArray::fromHex("5a17c0de5a17c0de");
    writeFile(dir.filePath("in"), clear);
    QProcess::execute("openssl",
                      {"enc", "-aes-256-cbc", "-md", "md5", "-pass", "pass:" + key, "-S",
                       QString::fromLatin1(salt.toHex()), "-in", dir.filePath("in"), "-out",
                       dir.filePath("out")});
    // Given the salt, the program leaves out the header it writes with a salt of its own.
    writeFile(dir.filePath("salted"), "Salted__" + salt + readFile(dir.filePath("out")));
    // decryption asks for base64 text only for the first of its two types; checksum uses raw
    // bytes.
    if (!base64)
        return readFile(dir.filePath("salted"));
    QProcess::execute("openssl",
                      {"base64", "-in", dir.filePath("salted"), "-out", dir.filePath("armored")});
    return readFile(dir.filePath("armored"));
}

// A 200 reply carrying `body` as raw octets.
FakeReply octets(const QByteArray &body)
{
    return FakeReply::raw(200, body, "application/octet-stream");
}

} // namespace

class DaoFichierV2StreamTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bodyInChunksIsWrittenExactly();
    void refusalShowsTheServiceMessage_data();
    void refusalShowsTheServiceMessage();
    void cutBodyFails_data();
    void cutBodyFails();
    void bodyWithoutLengthEndsAtClose();
    void cutChunkedBodyIsNeverASuccess();
    void decryption_data();
    void decryption();
    void localNames_data();
    void localNames();
    void passwordOnlyForProtectedSendings();
    void progress();
    void busyRefusesAndStopEndsTheStream();
    void stopDuringDecryption();
    void checksum_data();
    void checksum();
    void nodeWithoutSendingIsRefused();

private:
    /** The folder's entries besides `keep`. */
    QStringList othersInFolder(const QString &keep = QString()) const;
    // Always downloads m_file into the test's temporary folder.
    StreamOutcome stream() { return m_dao->streamFile(kToken, m_file, m_dir->path()); }
    // The path under the file's own name; localNames checks the folder instead, since odd names
    // are changed.
    QString target() const { return m_dir->filePath(m_file->nom); }

    // Runs for the whole test case; only its data, scripts and recorded requests are reset between
    // tests.
    FakeService m_fake;
    // Sends requests for URL_SERVEUR_API to the fake service's origin.
    std::unique_ptr<LoopbackNetworkManager> m_network;
    std::unique_ptr<DaoFichierV2> m_dao;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ItemGroup> m_sending;
    Item *m_file = nullptr; // owned by m_sending
};

void DaoFichierV2StreamTest::initTestCase()
{
    QVERIFY(m_fake.start());
    m_fake.installServiceEndpoints();
    m_network = std::make_unique<LoopbackNetworkManager>(URL_SERVEUR_API, m_fake.origin());
    // The decryption program is looked up on PATH and its folder is handed to the shared
    // opensslCmdLine; setRepertoire must accept that folder for any test to run.
    const QString program = QStandardPaths::findExecutable(OpensslCmdLine::nomProgramme());
    QVERIFY(opensslCmdLine.setRepertoire(QFileInfo(program).absolutePath()));
}

void DaoFichierV2StreamTest::init()
{
    // Reloading the fixture undoes data changes made by the previous test.
    QVERIFY(m_fake.loadFixture(kFixture));
    m_fake.clearRequests();
    m_fake.clearScripts();
    // Fresh links for each test: Qt allows each link a few silent resends, a
    // dropped reply uses them up and only a complete reply gives them back, so
    // a link broken by one test would make the next one's close an error.
    m_network->clearConnectionCache();
    // A new DAO for each test, with no parent, on the shared network manager.
    m_dao = std::make_unique<DaoFichierV2>(nullptr, m_network.get());
    m_dir = std::make_unique<QTemporaryDir>();
    m_sending = std::make_unique<ItemGroup>();
    m_sending->id = 501;
    // The file is linked both ways, by parent pointer and by the enfants list;
    // nodeWithoutSendingIsRefused shows that a file with no parent sending is refused.
    m_file = new Item;
    m_file->id = 9001;
    m_file->nom = QStringLiteral("rapport.pdf");
    m_file->parent = m_sending.get();
    m_sending->enfants.append(m_file);
}

void DaoFichierV2StreamTest::cleanup()
{
    m_dao.reset();
    m_sending.reset();
    m_dir.reset();
    // The transfer timeout is set through a static call on ServiceRequest, so it is put back to 0
    // for the next test.
    ServiceRequest::setTransferTimeout(0);
}

QStringList DaoFichierV2StreamTest::othersInFolder(const QString &keep) const
{
    // Hidden entries are listed too, so a dot-named leftover from a download would show up.
    QStringList names
        = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(keep);
    return names;
}

void DaoFichierV2StreamTest::bodyInChunksIsWrittenExactly()
{
    // 150000 bytes sent as three 50000-byte pieces 100 ms apart must replace the old file byte for
    // byte and leave nothing else behind.
    const QByteArray body = randomBytes(150000);
    writeFile(target(), kOld);
    m_fake.scriptReply(kStreamPath, octets(body).inChunks(50000, 100));
    const StreamOutcome outcome = stream();
    QCOMPARE(int(outcome.kind), int(StreamOutcome::Kind::Success));
    QVERIFY(readFile(target()) == body);
    QCOMPARE(othersInFolder(m_file->nom), QStringList());
    QFileInfo info(target());
    // The written file must be readable by its owner or its group.
    QVERIFY(info.permissions() & QFileDevice::ReadGroup
            || info.permissions() & QFileDevice::ReadOwner);
    // The DAO is no longer busy once the stream returns.
    QVERIFY(!m_dao->isBusy());
}

void DaoFichierV2StreamTest::refusalShowsTheServiceMessage_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("text");
    // Only an error object's message reaches the box; an error given as a bare string, or an HTML
    // page, shows a box with empty text.
    QTest::newRow("error object") << fakeError(403, "Lien expiré") << "Lien expiré";
    QTest::newRow("error as text") << FakeReply::json({{"error", "Lien expiré"}}, 403) << QString();
    QTest::newRow("html") << FakeReply::html(500, "<html>panne</html>") << QString();
}

void DaoFichierV2StreamTest::refusalShowsTheServiceMessage()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, text);
    writeFile(target(), kOld);
    m_fake.scriptReply(kStreamPath, reply);
    // Closes each message box the download opens and records its text, so the test does not wait
    // on a modal box.
    ModalBoxCloser closer;
    const StreamOutcome outcome = stream();
    QCOMPARE(int(outcome.kind), int(StreamOutcome::Kind::Refused));
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().text, text);
    QVERIFY(readFile(target()) == kOld);
    QCOMPARE(othersInFolder(m_file->nom), QStringList());
}

void DaoFichierV2StreamTest::cutBodyFails_data()
{
    QTest::addColumn<FakeReply>("reply");
    // A body cut after 20000 of its 60000 bytes, and a link dropped with no reply.
    QTest::newRow("cut after 200") << octets(randomBytes(60000)).cutAfter(20000);
    QTest::newRow("dropped") << FakeReply::dropped();
}

void DaoFichierV2StreamTest::cutBodyFails()
{
    QFETCH(FakeReply, reply);
    writeFile(target(), kOld);
    m_fake.scriptReply(kStreamPath, reply, 2);
    ModalBoxCloser closer;
    const StreamOutcome outcome = stream();
    QCOMPARE(int(outcome.kind), int(StreamOutcome::Kind::Failed));
    // A failure carries a message, and the old file and the folder stay as they were.
    QVERIFY(!outcome.message.isEmpty());
    QVERIFY(readFile(target()) == kOld);
    QCOMPARE(othersInFolder(m_file->nom), QStringList());
}

void DaoFichierV2StreamTest::bodyWithoutLengthEndsAtClose()
{
    // Without a length the end of the link is the end of the body: a cut
    // there cannot be told from the end.
    const QByteArray body = randomBytes(30000);
    m_fake.scriptReply(kStreamPath, octets(body).withoutLength());
    QCOMPARE(int(stream().kind), int(StreamOutcome::Kind::Success));
    QVERIFY(readFile(target()) == body);

    const QByteArray chunked = randomBytes(70000);
    // A chunked body of 70000 bytes in 30000-byte pieces also ends at its last chunk.
    m_fake.scriptReply(kStreamPath, octets(chunked).withChunkedEncoding().inChunks(30000, 50));
    QCOMPARE(int(stream().kind), int(StreamOutcome::Kind::Success));
    QVERIFY(readFile(target()) == chunked);
    QCOMPARE(othersInFolder(m_file->nom), QStringList());
}

void DaoFichierV2StreamTest::cutChunkedBodyIsNeverASuccess()
{
    // Qt does not always report a chunked body cut at the link's close, so
    // the end of the link can pass for the end of the body; the checksum
    // still tells.
    const QByteArray body = randomBytes(60000);
    // The SHA-1 of the whole body. If the cut passes for the end, the short file is flagged as
    // ChecksumWarning; if the cut is detected, the download fails and the old file stays.
    m_file->checksum = QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex();
    writeFile(target(), kOld);
    m_fake.scriptReply(kStreamPath, octets(body).withChunkedEncoding().cutAfter(20000), 2);
    ModalBoxCloser closer;
    const StreamOutcome outcome = stream();
    QVERIFY(outcome.kind == StreamOutcome::Kind::Failed
            || outcome.kind == StreamOutcome::Kind::ChecksumWarning);
    if (outcome.kind == StreamOutcome::Kind::Failed)
        QVERIFY(readFile(target()) == kOld);
    QCOMPARE(othersInFolder(m_file->nom), QStringList());
}

// Rows cover the right key with the target absent or present, a wrong key with the name free or
// taken, and an unknown type. A failed decryption keeps an existing file; with the name free, the
// encrypted body is left there as downloaded.
void DaoFichierV2StreamTest::decryption_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("decrypted");

    QTest::newRow("parvox1") << "parvox1"
                             << "K-1 clé" << false << true;
    QTest::newRow("parvox2") << "parvox2"
                             << "K-1 clé" << true << true;
    QTest::newRow("wrong key, name free") << "parvox2"
                                          << "wrong" << false << false;
    QTest::newRow("wrong key, name taken") << "parvox1"
                                           << "wrong" << true << false;
    QTest::newRow("unknown type") << "parvox9"
                                  << "K-1 clé" << false << false;
}

void DaoFichierV2StreamTest::decryption()
{
    QFETCH(QString, type);
    QFETCH(QString, key);
    QFETCH(bool, targetExists);
    QFETCH(bool, decrypted);

    // Fixed bytes: a wrong key's decryption of random ones passes CBC's padding check by
    // chance about once in 256 runs, and then yields garbage as if it were the file.
    const QByteArray clear = testfiles::randomBytes(5000, 2024);
    // The body is always encrypted with the right key; only the first type is sent as base64.
    const QByteArray body = encrypted(clear, QStringLiteral("K-1 clé"), type == "parvox1");
    QVERIFY(!body.isEmpty());
    if (targetExists)
        writeFile(target(), kOld);
    m_file->crypte = true;
    m_file->typeCryptage = type;
    m_file->motDePasseSaisi = key;
    m_fake.scriptReply(kStreamPath, octets(body));

    const StreamOutcome outcome = stream();
    QCOMPARE(outcome.kind, decrypted ? StreamOutcome::Kind::Success : StreamOutcome::Kind::Failed);
    if (decrypted)
        QVERIFY(readFile(target()) == clear);
    else if (targetExists)
        QVERIFY(readFile(target()) == kOld);
    else
        QVERIFY(readFile(target()) == body);
    // Whatever the outcome, no temporary or decrypted leftover stays beside the target.
    QCOMPARE(othersInFolder(m_file->nom), QStringList());
}

// nomLocal keeps only the last component, splitting on slashes and backslashes; when that leaves
// an empty name, a dot or two dots, the file is saved as download.
void DaoFichierV2StreamTest::localNames_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("local");
    QTest::newRow("plain") << "a.txt"
                           << "a.txt";
    QTest::newRow("parent") << "../x"
                            << "x";
    QTest::newRow("absolute") << "/etc/x"
                              << "x";
    QTest::newRow("backslash") << "a\\b.txt"
                               << "b.txt";
    QTest::newRow("empty") << ""
                           << "download";
    QTest::newRow("dot") << "."
                         << "download";
    QTest::newRow("dot dot") << ".."
                             << "download";
    QTest::newRow("trailing slash") << "dir/"
                                    << "download";
}

void DaoFichierV2StreamTest::localNames()
{
    QFETCH(QString, nom);
    QFETCH(QString, local);
    QCOMPARE(DaoFichierV2::nomLocal(nom), local);
    if (nom != "plain") {
        m_file->nom = nom;
        m_fake.scriptReply(kStreamPath, octets("x"));
        // The file must land as the folder's only entry, under the local name.
        QCOMPARE(int(stream().kind), int(StreamOutcome::Kind::Success));
        QCOMPARE(othersInFolder(), QStringList{local});
    }
}

void DaoFichierV2StreamTest::passwordOnlyForProtectedSendings()
{
    // This sending and file are protected in the fixture; the typed password goes out as the
    // pwd_envoi form field only while passwordDownload is set.
    m_sending->id = 502;
    m_sending->passwordDownload = true;
    m_sending->motDePasseSaisi = QStringLiteral("s3cret");
    m_file->id = 9003;
    m_file->nom = QStringLiteral("contrat.txt");
    QCOMPARE(int(stream().kind), int(StreamOutcome::Kind::Success));
    QCOMPARE(readFile(target()), QByteArray("Contrat signé.\n"));

    m_sending->passwordDownload = false; // the service then refuses it
    ModalBoxCloser closer;
    // The service's refusal text reaches the message box.
    QCOMPARE(int(stream().kind), int(StreamOutcome::Kind::Refused));
    QCOMPARE(closer.seen().first().text, QStringLiteral("Mot de passe incorrect"));

    const QList<FakeRequest> requests = m_fake.requestsTo(kStreamPath);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).formValue("pwd_envoi"), QStringLiteral("s3cret"));
    // With the password the form has 3 fields, and without it 2.
    QCOMPARE(requests.at(0).form.size(), 3);
    QCOMPARE(requests.at(1).form.size(), 2);
    // The first request is a URL-encoded form post that accepts JSON.
    QCOMPARE(requests.at(0).header("Accept"), QByteArray("application/json, text/javascript"));
    QCOMPARE(requests.at(0).header("Content-Type"),
             QByteArray("application/x-www-form-urlencoded"));
}

void DaoFichierV2StreamTest::progress()
{
    QSignalSpy finished(m_dao.get(), &DaoFichierV2::sigStream_file_finished);
    QSignalSpy progress(m_dao.get(), &DaoFichierV2::sig_full_download_progress);
    // A progress report with a total of 0, made before any stream, emits neither signal.
    m_dao->on_downloadProgress(10, 0);
    QVERIFY(finished.isEmpty() && progress.isEmpty());

    // The first piece comes 200 ms after the request: its speed is measured from the request.
    m_fake.scriptReply(kStreamPath, octets(randomBytes(40000)).inChunks(20000, 200));
    QCOMPARE(int(stream().kind), int(StreamOutcome::Kind::Success));
    QCOMPARE(finished.count(), 1);
    // The finished signal carries the file id first, then the sending id.
    QCOMPARE(finished.first().at(0).value<ulong>(), 9001ul);
    QCOMPARE(finished.first().at(1).value<ulong>(), 501ul);
    QVERIFY(!progress.isEmpty());
    const QList<QVariant> first = progress.first();
    // Progress is reported before all 40000 bytes arrive, with the full total.
    QVERIFY(first.at(0).toLongLong() < 40000);
    QCOMPARE(first.at(1).toLongLong(), 40000);
    // The third value is the speed. It is measured from the request, which came at least about 150
    // ms before the first 20000-byte piece, so it stays below received × 1000 / 150: for 20000
    // bytes, under 133333.
    QVERIFY2(first.at(2).toInt() < first.at(0).toLongLong() * 1000 / 150,
             qPrintable(QString::number(first.at(2).toInt())));

    // Outside a stream the next file starts from 0 again.
    progress.clear();
    m_dao->on_downloadProgress(100, 1000);
    QCOMPARE(progress.count(), 1);
    // The bound 100 × 1000 allows 100 bytes over as little as 1 ms.
    QVERIFY(progress.first().at(2).toInt() <= 100 * 1000);
}

void DaoFichierV2StreamTest::busyRefusesAndStopEndsTheStream()
{
    writeFile(target(), kOld);
    // 100000 bytes in 2000-byte pieces every 100 ms would take about 5 s, so finishing within 1500
    // ms shows that the stop at 500 ms ended the download.
    m_fake.scriptReply(kStreamPath, octets(randomBytes(100000)).inChunks(2000, 100));
    StreamOutcome second;
    // Runs inside stream()'s wait while the DAO is busy: both list requests and a second
    // streamFile must be turned away without reaching the service.
    QTimer::singleShot(300, this, [&] {
        m_dao->listDownload(kToken);
        m_dao->listDownloadInvite(kToken, 7003);
        second = m_dao->streamFile(kToken, m_file, m_dir->path());
    });
    QTimer::singleShot(500, m_dao.get(), &DaoFichierV2::arreterTelechargement);
    QElapsedTimer clock;
    clock.start();
    const StreamOutcome outcome = stream();
    QVERIFY(clock.elapsed() < 1500);
    QCOMPARE(int(outcome.kind), int(StreamOutcome::Kind::Failed));
    QCOMPARE(int(second.kind), int(StreamOutcome::Kind::Failed));
    QVERIFY(m_fake.requestsTo(fakeApiPath("/listDownload")).isEmpty());
    QVERIFY(m_fake.requestsTo(fakeApiPath("/listDownloadInvite")).isEmpty());
    // Only the first download's request reached the service.
    QCOMPARE(m_fake.requestsTo(kStreamPath).size(), 1);
    QVERIFY(m_dao->getRacine()); // the tree was not dropped
    QVERIFY(readFile(target()) == kOld);
    QCOMPARE(othersInFolder(m_file->nom), QStringList());
    QVERIFY(!m_dao->isBusy());
}

// A script under the decryption program's name that sleeps 30 s stands in for it. Stopping at 500
// ms must end it well within 2 s, leave the old file in place and report the interrupt message.
void DaoFichierV2StreamTest::stopDuringDecryption()
{
    // A program that never ends in place of the real one.
    QTemporaryDir stubs;
    const QString stub = stubs.filePath(OpensslCmdLine::nomProgramme());
    writeFile(stub, "#!/bin/sh\nexec sleep 30\n");
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString real = opensslCmdLine.getRepertoire();
    QVERIFY(opensslCmdLine.setRepertoire(stubs.path()));

    writeFile(target(), kOld);
    m_file->crypte = true;
    m_file->typeCryptage = QStringLiteral("parvox2");
    m_file->motDePasseSaisi = QStringLiteral("k");
    m_fake.scriptReply(kStreamPath, octets(randomBytes(1000)));
    QTimer::singleShot(500, m_dao.get(), &DaoFichierV2::arreterTelechargement);
    QElapsedTimer clock;
    clock.start();
    const StreamOutcome outcome = stream();
    const qint64 elapsed = clock.elapsed();
    // The real folder is restored before any check, so a failing check cannot leave the script in
    // place for later tests.
    QVERIFY(opensslCmdLine.setRepertoire(real));

    QVERIFY2(elapsed >= 450 && elapsed < 2000, qPrintable(QString::number(elapsed)));
    QCOMPARE(outcome.message, QStringLiteral("Téléchargement interrompu."));
    QCOMPARE(int(outcome.kind), int(StreamOutcome::Kind::Failed));
    QVERIFY(readFile(target()) == kOld);
    QCOMPARE(othersInFolder(m_file->nom), QStringList());
}

// The expected SHA-1 is of the clear content, even when the download is encrypted. An upper-case
// hash matches, so the comparison ignores case, and a value such as abc that is not a SHA-1 is not
// checked. A mismatch gives ChecksumWarning.
void DaoFichierV2StreamTest::checksum_data()
{
    const QByteArray body = "checked content";
    const QString sha1 = QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex();
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<int>("kind");
    QTest::newRow("matching") << sha1.toUpper() << false << int(StreamOutcome::Kind::Success);
    QTest::newRow("mismatching") << QString(40, 'a') << false
                                 << int(StreamOutcome::Kind::ChecksumWarning);
    QTest::newRow("not a sha-1") << "abc" << false << int(StreamOutcome::Kind::Success);
    QTest::newRow("decrypted, matching") << sha1 << true << int(StreamOutcome::Kind::Success);
    QTest::newRow("decrypted, mismatching")
        << QString(40, 'b') << true << int(StreamOutcome::Kind::ChecksumWarning);
}

void DaoFichierV2StreamTest::checksum()
{
    QFETCH(QString, checksum);
    QFETCH(bool, encrypt);
    QFETCH(int, kind);
    const QByteArray body = "checked content";
    m_file->checksum = checksum;
    if (encrypt) {
        m_file->crypte = true;
        m_file->typeCryptage = QStringLiteral("parvox2");
        m_file->motDePasseSaisi = QStringLiteral("k");
    }
    m_fake.scriptReply(kStreamPath, octets(encrypt ? encrypted(body, "k", false) : body));
    QCOMPARE(int(stream().kind), kind);
    // In every row, the warning rows included, the target holds the clear content.
    QVERIFY(readFile(target()) == body);
}

void DaoFichierV2StreamTest::nodeWithoutSendingIsRefused()
{
    // A file with no parent sending and a destination folder that does not exist both fail before
    // any request is sent.
    Item orphan;
    orphan.nom = QStringLiteral("x");
    QCOMPARE(int(m_dao->streamFile(kToken, &orphan, m_dir->path()).kind),
             int(StreamOutcome::Kind::Failed));
    QCOMPARE(int(m_dao->streamFile(kToken, m_file, m_dir->filePath("missing")).kind),
             int(StreamOutcome::Kind::Failed));
    QVERIFY(m_fake.requestsTo(kStreamPath).isEmpty());
}

PARVOX_TEST_CLASS(DaoFichierV2StreamTest)
#include "tst_streamfile.moc"
