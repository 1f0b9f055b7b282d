/*
 * Runs one data-driven test that injects a single fault into a three-file upload and checks what
 * every side sees afterwards. Each row names the fault, whether encryption is on, the key, the
 * expected "name: reason" failures and the text of the one error box. The test alters the SFTP
 * settings, the files or the fake service's reply before the thread is made. It captures log
 * messages through a chained handler and runs the thread to its end while a modal box closer
 * records any boxes. Then it compares the result with the id list, the service's requests, the
 * server's entries, the boxes seen and the log.
 */
#include "uploadtestbase.h"

#include "configguard.h"
#include "modalboxcloser.h"
#include "testrunner.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <sys/stat.h>

namespace {

// Turns a failure reason into the word used in the data rows, so failures can be compared as
// "name: reason" strings; a value outside the switch gives an empty string.
QString reasonWord(UploadResult::Reason reason)
{
    switch (reason) {
    case UploadResult::Reason::Connection: return QStringLiteral("connection");
    case UploadResult::Reason::LocalFile: return QStringLiteral("local file");
    case UploadResult::Reason::Encryption: return QStringLiteral("encryption");
    case UploadResult::Reason::Transfer: return QStringLiteral("transfer");
    case UploadResult::Reason::Announcement: return QStringLiteral("announcement");
    case UploadResult::Reason::Stopped: return QStringLiteral("stopped");
    }
    return QString();
}

// Box text expected when the announcement fails without a message of its own: a fileId of 0 with
// an empty message, an HTTP 500, or no reply at all.
const QString kGeneric = QStringLiteral("Erreur lors de l'upload");

// Log lines captured during one run; at the end they are searched for the SFTP password.
QStringList g_messages;
// Handler that was active before recordMessages was installed; each message is passed on to it so
// the usual output still appears.
QtMessageHandler g_previousHandler = nullptr;

void recordMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_messages << text;
    g_previousHandler(type, context, text);
}

} // namespace

/** Uploads that fail in part or in whole: what the result, the server, the service and the user
 * see. */
class UploadFailureTest : public UploadTestBase
{
    Q_OBJECT

private slots:
    void failures_data();
    void failures();
};

void UploadFailureTest::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("crypt");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("failed"); // "name: reason"
    QTest::addColumn<QString>("box");        // text of the one error box, if any

    // Faults on the connection side keep any file from going, so all three fail with the
    // connection reason and nothing is stored or announced.
    const QStringList all{"un.txt: connection", "deux.txt: connection", "trois.txt: connection"};
    QTest::newRow("refused port") << "port" << false << "" << all << "";
    QTest::newRow("wrong password") << "password" << false << "" << all << "";
    QTest::newRow("changed host key") << "host key" << false << "" << all << "";
    QTest::newRow("unknown host key") << "unknown host" << false << "" << all << "";
    // These rows touch only the second file, so only it fails while the first and third are still
    // put and announced.
    QTest::newRow("missing file") << "missing" << false << "" << QStringList{"deux.txt: local file"}
                                  << "";
    QTest::newRow("name with a slash")
        << "slash" << false << "" << QStringList{"sous/deux.txt: local file"} << "";
    QTest::newRow("encryption fails for the second")
        << "encryption" << true << "K" << QStringList{"deux.txt: encryption"} << "";
    // No fault is set up here: the key alone, which holds a line break, makes every file fail at
    // encryption.
    QTest::newRow("key the program refuses")
        << "" << true << "deux\nlignes"
        << QStringList{"un.txt: encryption", "deux.txt: encryption", "trois.txt: encryption"} << "";
    QTest::newRow("read-only server folder")
        << "read-only" << false << ""
        << QStringList{"un.txt: transfer", "deux.txt: transfer", "trois.txt: transfer"} << "";
    // Only the announcement of the first file is scripted to fail. The two later files are still
    // announced, and the first stays stored on the server although its announcement failed.
    QTest::newRow("fileId 0 with a message")
        << "quota" << false << "" << QStringList{"un.txt: announcement"} << "Quota dépassé";
    QTest::newRow("fileId 0 without a message")
        << "fileId 0" << false << "" << QStringList{"un.txt: announcement"} << kGeneric;
    QTest::newRow("500") << "500" << false << "" << QStringList{"un.txt: announcement"} << kGeneric;
    QTest::newRow("no answer") << "silence" << false << "" << QStringList{"un.txt: announcement"}
                               << kGeneric;
}

void UploadFailureTest::failures()
{
    QFETCH(QString, fault);
    QFETCH(bool, crypt);
    QFETCH(QString, key);
    QFETCH(QStringList, failed);
    QFETCH(QString, box);

    addFile("un.txt", "1");
    // The second file is kept so the single-file faults can be set on it after all three are
    // added.
    MyFichier *second = addFile("deux.txt", "22");
    addFile("trois.txt", "333");
    ConfigGuard config;
    SftpSettings settings = UploadTestBase::settings();

    if (fault == "port") {
        // A local server that listens but never speaks SSH gives the upload a reachable port with
        // no SSH server behind it.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        settings.port = QString::number(closed.serverPort());
    } else if (fault == "password") {
        settings.password = "not-" + settings.password;
    } else if (fault == "host key") {
        settings.knownHostsFile = m_sshd->otherKnownHostsFile();
    } else if (fault == "unknown host") {
        // An empty known_hosts file leaves the server's key unknown, and the connection must fail
        // rather than accept it.
        settings.knownHostsFile = m_dir->filePath("empty_known_hosts");
        QVERIFY(testfiles::writeFile(settings.knownHostsFile, QByteArray()));
    } else if (fault == "missing") {
        QVERIFY(QFile::remove(second->getNomInterne()));
    } else if (fault == "slash") {
        second->setNom("sous/deux.txt");
    } else if (fault == "encryption") {
        // The wrapper written for the second file's path is what makes only that file fail at
        // encryption.
        writeWrapper(second->getNomInterne());
    } else if (fault == "read-only") {
        // One quick retry before the engine gives up (the product pauses 5 x 30 s).
        config->reconnectnum = 1;
        config->reconnectsecs = 1;
        // The folder is created and given to the server's account before it is made read-only with
        // mode 0555, so puts fail on permissions and not on a missing folder.
        const QString folder = m_sshd->serverPath(remoteFolder());
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(m_sshd->giveToAccount(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    } else if (fault == "quota") {
        m_fake.scriptReply(kAnnounce, fakeError(200, "Quota dépassé"));
    } else if (fault == "fileId 0") {
        m_fake.scriptReply(kAnnounce,
                           FakeReply::json({{"result", QJsonObject{{"fileId", 0}}},
                                            {"error", QJsonObject{{"message", ""}}}}));
    } else if (fault == "500") {
        m_fake.scriptReply(kAnnounce, FakeReply::html(500, "<html>Fatal</html>"));
    } else if (fault == "silence") {
        m_fake.scriptReply(kAnnounce, FakeReply::silence());
        // A 1000 ms transfer timeout ends the wait for the silent reply quickly.
        ServiceRequest::setTransferTimeout(1000);
    }
    // The settings are stored only after the fault has altered them, and before the thread is
    // made.
    m_dao->setSftpSettings(settings);

    g_messages.clear();
    // The handler is installed just before the thread is made and restored right after it ends, so
    // only messages of the run are recorded.
    g_previousHandler = qInstallMessageHandler(recordMessages);
    ModalBoxCloser closer;
    UpLoadThread &thread = makeThread(crypt, key);
    QSignalSpy uploaded(&thread, &UpLoadThread::uploaded);
    QElapsedTimer clock;
    clock.start();
    const bool ended = runToEnd(thread);
    // Delivers events still queued from the thread before the spies, the result and the closer are
    // read.
    QCoreApplication::processEvents();
    qInstallMessageHandler(g_previousHandler);
    QVERIFY(ended);
    qInfo("%s: %lld ms", QTest::currentDataTag(), clock.elapsed());

    // The run goes on past failed files and always ends with its signal.
    QCOMPARE(uploaded.size(), 1);
    const UploadResult result = thread.resultat();
    QStringList reported;
    for (const UploadResult::Failure &failure : result.failures) {
        reported << failure.nom + ": " + reasonWord(failure.reason);
        // Every failure must carry a non-empty detail, whatever its reason.
        QVERIFY(!failure.detail.isEmpty());
    }
    QCOMPARE(reported, failed);
    // complete() must be true exactly when no file failed.
    QCOMPARE(result.complete(), failed.isEmpty());

    // What was announced is exactly what the result and the id list say.
    const int sent = 3 - failed.size();
    QCOMPARE(result.announced.size(), sent);
    QList<int> ids;
    for (const UploadResult::Announced &announced : result.announced)
        ids << announced.id;
    QCOMPARE(*m_dao->getListeIdNewFile(), ids);
    const bool announcementFault = failed.first().endsWith("announcement");
    // A failed announcement still sent its request, so the service saw one request more than there
    // are announced files, 2 + 1 = 3; a failed announcement also leaves one entry more on the
    // server, except in the read-only folder, which must hold nothing.
    QCOMPARE(m_fake.requestsTo(kAnnounce).size(), sent + (announcementFault ? 1 : 0));

    // A file fails whole: stored only when it was put, never partial.
    if (fault != "read-only")
        QCOMPARE(serverEntries().size(), sent + (announcementFault ? 1 : 0));
    else
        QCOMPARE(serverEntries(), QStringList());
    // An entry ending in .tmp would be a partial copy left behind.
    for (const QString &entry : serverEntries())
        QVERIFY2(!entry.endsWith(".tmp"), qPrintable(entry));

    // Only rows that name a box expect exactly one; every other failure must stay silent to the
    // user.
    QCOMPARE(closer.seen().size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        QCOMPARE(closer.seen().first().title, QStringLiteral("Erreur"));
        QVERIFY2(closer.seen().first().text.contains(box), qPrintable(closer.seen().first().text));
        // The box's text need only contain the expected text, but the first failure's detail must
        // equal it exactly.
        QCOMPARE(result.failures.first().detail, box);
    }
    if (fault == "encryption") {
        const auto calls = callLog();
        // All three files went through encryption, and the folder of the first call's output must
        // be gone after the run.
        QCOMPARE(calls.size(), 3);
        QVERIFY(!QFileInfo::exists(QFileInfo(calls.first().output).path()));
    }
    // Every message captured during the run is searched for the password.
    QVERIFY2(!g_messages.join('\n').contains(settings.password), "the SFTP password was logged");

    // The folder is made writable again so it can be removed after the test.
    if (fault == "read-only")
        QCOMPARE(::chmod(QFile::encodeName(m_sshd->serverPath(remoteFolder())).constData(), 0755),
                 0);
}

PARVOX_TEST_CLASS(UploadFailureTest)
#include "tst_uploadfailures.moc"
