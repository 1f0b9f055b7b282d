/*
 * Drives an SFTP back-end against a real sshd reached through a relay that can cut a link after a
 * byte count or refuse new links, and checks how uploads, forced uploads, secure transfers and
 * single directory steps recover. Each test's init starts the relay and a fake web service. It
 * also sets a configuration guard to two reconnections one second apart and makes a per-test
 * server folder; cleanup takes these down in reverse order. A test builds its tool with
 * relayedTool, arms the relay and calls one back-end method. It then compares server files, the
 * relay's per-link byte counts and the rows the tool wrote to the log database, which rows reads
 * back.
 */
#include "engine/cloud/sftptool.h"
#include "engine/common/util.h"
#include "engine/tools/logtool.h"
#include "platform/kit/cksftpw.h"

#include "tests/engine/tools/sqlitecli.h"
#include "tests/engine/tools/taskstandin.h"

#include "configguard.h"
#include "cuttingrelay.h"
#include "fakeservice.h"
#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace sftpsession;

/**
 * What a back-end does when a transfer breaks: the analysis and retry of a
 * failed upload step, the forced uploads and the secure transfers, against a
 * real sshd behind a relay that cuts or refuses the link.
 */
class UploadRecoveryTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cutUploadResumesAfterAnalysis();
    void giveUp_data();
    void giveUp();
    void repeatedSteps_data();
    void repeatedSteps();
    void uploadForceRetriesAfterACut();
    void uploadForceFailsWhenNoReconnectionWorks_data();
    void uploadForceFailsWhenNoReconnectionWorks();
    void uploadForceX_data();
    void uploadForceX();
    void secureUploadResumesIntoTheFolderTemporary();
    void secureDownloadResumes();
    void secureDownloadGivesUpAfterTheConfiguredCycles();
    void secureCreateDir();
    void downloadAndUnzip_data();
    void downloadAndUnzip();

private:
    /** A back-end logging into the test's database, connected through the relay. */
    std::unique_ptr<SFTPTool> relayedTool();
    // Reads the log database's rows in id order. For a given action each entry is "desc|state";
    // for an empty action it is "action|desc|state". The "|state" part is dropped when the state
    // is empty, so a row (upload, "sleep for 1 secs", "") gives "sleep for 1 secs" or
    // "upload|sleep for 1 secs".
    QStringList rows(const QString &action) const;
    QString local(const QString &name) const { return m_dir->filePath(name); }
    // Folder name on the server carries the test's serial, so runs and rows never share remote
    // files.
    QString remoteFolder() const { return QStringLiteral("/data/r%1").arg(m_serial); }

    // Sits between the tool and the sshd, counts bytes per link and is what tests cut or make
    // refuse connections.
    std::unique_ptr<CuttingRelay> m_relay;
    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<ConfigGuard> m_config;
};

void UploadRecoveryTest::init()
{
    SftpBackendTest::init();
    // The relay forwards to the sshd's own port; tools are later aimed at the relay's port so
    // every byte passes through it.
    m_relay = std::make_unique<CuttingRelay>(m_sshd->port());
    QVERIFY(m_relay->start());
    m_fake = std::make_unique<FakeService>();
    QVERIFY(m_fake->start());
    // Two reconnections one second apart keep retry paths short. The service origin sends quota
    // checks to the fake service, where tests can count them.
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->reconnectnum = 2;
    (*m_config)->reconnectsecs = 1;
    (*m_config)->serviceurl = m_fake->origin();
    // Each test gets a fresh folder, so server trees compared later hold only this test's files.
    QVERIFY(makeServerFolder(*m_sshd, remoteFolder()));
}

void UploadRecoveryTest::cleanup()
{
    // Released in reverse order of init, the relay before the base class's own cleanup.
    m_config.reset();
    m_fake.reset();
    m_relay.reset();
    SftpBackendTest::cleanup();
}

std::unique_ptr<SFTPTool> UploadRecoveryTest::relayedTool()
{
    // Aimed at the relay's port rather than the sshd's, so cuts and refusals apply to this tool.
    auto sftp = tool(*m_sshd, m_relay->port());
    sftp->logTool = m_log;
    sftp->logEnabled = true;
    // The task name carries the serial; giveUp finds its error report by this name.
    sftp->taskName = QStringLiteral("t%1").arg(m_serial);
    sftp->user = m_sshd->user();
    // A failed connect is only warned about; the test's later checks then fail on the tool's
    // state.
    if (!sftp->Connect())
        qWarning("cannot connect: %s", qPrintable(sftp->GetLastErrorText()));
    return sftp;
}

QStringList UploadRecoveryTest::rows(const QString &action) const
{
    QStringList found;
    for (const QVariantMap &row : sqlitecli::rows(
             m_dir->filePath("log.dat"), "select action, desc, state from actif order by id"))
        if (action.isEmpty() || row.value("action").toString() == action)
            found << (action.isEmpty() ? row.value("action").toString() + "|" : QString())
                    + row.value("desc").toString()
                    + (row.value("state").toString().isEmpty()
                           ? QString()
                           : "|" + row.value("state").toString());
    return found;
}

void UploadRecoveryTest::cutUploadResumesAfterAnalysis()
{
    // Just over 6 MiB with the cut at 3 MiB, so the first link breaks midway through the file.
    const qint64 size = (6 << 20) + 777;
    const qint64 cut = 3 << 20;
    QVERIFY(writeFile(local("big.bin"), randomBytes(size, 21)));
    const QString remote = remoteFolder() + "/big.bin";
    auto sftp = relayedTool();
    m_relay->cutAfter(cut);

    // The message on failure prints every log row, so a failed run shows which recovery steps were
    // taken. local("") is the folder that the test row logs as existing.
    QVERIFY2(
        sftp->UploadAndDelete(remote, local("big.bin"), false, local(""), true, false, 1, nullptr),
        qPrintable(rows(QString()).join('\n')));

    QCOMPARE(readServerFile(*m_sshd, remote), readFile(local("big.bin")));
    QCOMPARE(serverTree(*m_sshd, remoteFolder()), QStringList{"big.bin"});
    // Exactly one failure is counted, the cut attempt; the resumed transfer is not counted as
    // another.
    QCOMPARE(sftp->uploadFailures, 1);
    const QStringList upload = rows("upload");
    QVERIFY(upload.first().startsWith("error info : "));
    QVERIFY(upload.contains("sleep for 1 secs"));
    QVERIFY(upload.contains("wake after 1 secs"));
    QVERIFY(upload.contains("connect success"));
    QCOMPARE(rows("disconnect"), QStringList{"disconnection analyse, Total (1), this (0)"});
    QCOMPARE(rows("test-file"), QStringList{remote});
    QCOMPARE(rows("test"), (QStringList{local("big.bin") + " exist", local("") + " exist"}));
    QCOMPARE(rows("reupload-try"), QStringList{"try to UploadFileS again..."});
    // The resume writes to the ".tmp" name, yet the tree check above shows only the final name is
    // left.
    QCOMPARE(rows("reupload-resume"), QStringList{"resume upload : " + remote + ".tmp|success"});
    QCOMPARE(rows("reupload-result"), QStringList{remote + "|success"});

    // The second link continued the file instead of sending it again. (What
    // was in flight at the cut, up to about a megabyte, is lost with the link.)
    QCOMPARE(m_relay->connectionCount(), 2);
    // Example: with size 6 MiB + 777 and cut 3 MiB, the second link must carry at least the 3 MiB
    // + 777 still missing and less than 5 MiB + 777. A full resend of the file would exceed that.
    const qint64 again = m_relay->connections().at(1).clientToServer;
    QVERIFY2(again >= size - cut && again < size - (1 << 20), qPrintable(QString::number(again)));
    // A recovered upload makes no quota check; giveUp shows that one is made only on giving up.
    QVERIFY(m_fake->requestsTo("/api_check_quota.php").isEmpty());
}

void UploadRecoveryTest::giveUp_data()
{
    QTest::addColumn<int>("debug");
    QTest::newRow("no error report") << 0;
    QTest::newRow("error report") << 1;
}

void UploadRecoveryTest::giveUp()
{
    QFETCH(int, debug);
    (*m_config)->reconnectnum = 0;
    (*m_config)->debug = debug;
    // Reports are looked for in the debug folder; the filter uses this test's task name, so other
    // runs' reports are not counted.
    const QDir reports(Util::DebugDir());
    const QStringList reportFilter{QStringLiteral("Error-t%1-*.txt").arg(m_serial)};
    QVERIFY(writeFile(local("a.bin"), randomBytes(3 << 20, 22)));
    QVERIFY(writeFile(local("b.bin"), "b"));
    const QString remote = remoteFolder() + "/a.bin";
    auto sftp = relayedTool();
    TaskStandIn owner;
    sftp->ownerTask = &owner;
    m_relay->cutAfter(1 << 20);

    // With reconnectnum 0 the cut upload fails without sleeping or redialling, which the empty
    // "sleep for" filter below confirms.
    QVERIFY(!sftp->UploadAndDelete(remote, local("a.bin"), false, "", true, false, 1, nullptr));
    QVERIFY(sftp->stopFlag.load());
    // No link is left: the owner hears that the server is gone.
    QVERIFY(owner.m_connectionLost.load());
    QCOMPARE(rows("disconnect"),
             (QStringList{"disconnection analyse, Total (1), this (0)",
                          "completely disconnected after 0 times : " + remote,
                          "not enough espace or internet interruption, please check"}));
    QVERIFY(rows("upload").filter("sleep for").isEmpty());
    const QList<FakeRequest> quota = m_fake->requestsTo("/api_check_quota.php");
    QCOMPARE(quota.size(), 1);
    // The quota request sends the login and a fixed key as form fields.
    QCOMPARE(quota.first().body, "login=" + m_sshd->user().toUtf8() + "&key=vartolin&");

    // Later files fail at once, without a link.
    const int links = m_relay->connectionCount();
    // stopFlag is left set, so this upload returns false before opening a link, as the unchanged
    // connection count shows.
    QVERIFY(!sftp->UploadAndDelete(remoteFolder() + "/b.bin", local("b.bin"), false, "", true,
                                   false, 1, nullptr));
    QCOMPARE(m_relay->connectionCount(), links);

    const QStringList found = reports.entryList(reportFilter, QDir::Files);
    // A report is written only when debug is on.
    QCOMPARE(found.size(), debug ? 1 : 0);
    if (debug) {
        // Expected name: "Error-t", the serial, "-", eight digits, an underscore and six digits,
        // then ".txt".
        QVERIFY(QRegularExpression(QStringLiteral("^Error-t%1-\\d{8}_\\d{6}\\.txt$").arg(m_serial))
                    .match(found.first())
                    .hasMatch());
        QFile report(reports.filePath(found.first()));
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(report.fileName()).constData(), &info), 0);
        // Only the owner may read and write the report, and its text must not hold the server
        // password.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray text = report.readAll();
        QVERIFY(!text.isEmpty());
        QVERIFY(!text.contains(m_sshd->password().toUtf8()));
        report.close();
        // Removed so that a later run's filter does not count it.
        report.remove();
    }
}

void UploadRecoveryTest::repeatedSteps_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("resultRow");

    // "%1" in resultRow is filled with the remote path. The state at the end is success, error or
    // unknown for the step.
    QTest::newRow("createdir makes the folder") << "createdir"
                                                << "made/deep" << true << "createdir|%1|success";
    QTest::newRow("opendir of a missing folder gives up")
        << "opendir"
        << "absent" << false << "opendir|%1|error";
    QTest::newRow("rename moves the temporary name") << "rename"
                                                     << "f.bin" << true << "rename|%1|success";
    QTest::newRow("closedir reconnects without a retry") << "closedir"
                                                         << "d" << true << "closedir|%1|unknown";
}

void UploadRecoveryTest::repeatedSteps()
{
    QFETCH(QString, action);
    QFETCH(QString, target);
    QFETCH(bool, result);
    QFETCH(QString, resultRow);
    (*m_config)->reconnectnum = 1;
    const QString remote = remoteFolder() + "/" + target;
    // The remote path is filled in here because each row's target only becomes a full path inside
    // the test's folder.
    resultRow = resultRow.arg(remote);
    QString local;
    // For rename, both the ".tmp" source and an older file at the target exist. The step therefore
    // has to delete the target before renaming, as the delete row checked below shows.
    if (action == "rename") {
        QVERIFY(writeServerFile(*m_sshd, remote + ".tmp", "renamed"));
        QVERIFY(writeServerFile(*m_sshd, remote, "older"));
        local = remote + ".tmp";
    }
    auto sftp = relayedTool();
    TaskStandIn owner;
    sftp->ownerTask = &owner;

    // Calls one step directly over a live link, with one reconnection allowed by the
    // configuration.
    QCOMPARE(sftp->UploadFileS(action, "message", 0, remote, local, "", false, nullptr), result);
    // A step that fails over a live link stops the owner; its server is not gone.
    QCOMPARE(owner.m_stop.load(), !result);
    QVERIFY(!owner.m_connectionLost.load());

    // Only the row naming this action and path is kept, and there must be exactly one, holding the
    // expected state.
    QCOMPARE(rows(QString()).filter(QRegularExpression("^" + action + "\\|" + remote)),
             QStringList{resultRow});
    // Every row ends with two relay links: the first one and one more opened during the step.
    QCOMPARE(m_relay->connectionCount(), 2);
    QCOMPARE(sftp->stopFlag.load(), !result);
    if (action == "createdir")
        QVERIFY(QFileInfo(m_sshd->serverPath(remote)).isDir());
    if (action == "rename") {
        QCOMPARE(rows("delete"), QStringList{remote + "|success"});
        QCOMPARE(readServerFile(*m_sshd, remote), QByteArray("renamed"));
        QCOMPARE(rows("test-rename"), QStringList{local});
    }
    // closedir reconnects but writes no retry row; its state is "unknown" while the call still
    // returns true.
    if (action == "closedir")
        QVERIFY(rows("reupload-try").isEmpty());
}

void UploadRecoveryTest::uploadForceRetriesAfterACut()
{
    QVERIFY(writeFile(local("record"), randomBytes(3 << 20, 23)));
    const QByteArray content = readFile(local("record"));
    const QString remote = remoteFolder() + "/dir.case";
    auto sftp = relayedTool();
    m_relay->cutAfter(1 << 20);

    // The third argument is true here and the local record is gone after success, as checked
    // below.
    QVERIFY(sftp->UploadForce(remote, local("record"), true, true, 0, false));
    QCOMPARE(readServerFile(*m_sshd, remote), content);
    QVERIFY(!QFile::exists(local("record")));
    // One force3 row for the broken first attempt, one successful reconnection and no force4 row:
    // a single reconnect was enough.
    QCOMPARE(rows("force3"), QStringList{"cannot upload " + remote + " - Force"});
    QCOMPARE(rows("connect").filter("reconnection successful").size(), 1);
    QVERIFY(rows("force4").isEmpty());
    QVERIFY(!sftp->stopFlag.load());
}

void UploadRecoveryTest::uploadForceFailsWhenNoReconnectionWorks_data()
{
    QTest::addColumn<bool>("closeOnly");
    QTest::newRow("the transfer breaks") << false;
    QTest::newRow("only the close breaks") << true;
}

void UploadRecoveryTest::uploadForceFailsWhenNoReconnectionWorks()
{
    QFETCH(bool, closeOnly);
    QVERIFY(writeFile(local("record"), randomBytes(256 * 1024, 24)));
    const QString remote = remoteFolder() + "/dir.case";

    // Default cut: 64 KiB into a 256 KiB upload, so the data transfer itself breaks.
    qint64 cut = 64 * 1024;
    if (closeOnly) {
        // What a link carries up to the close of this very upload, measured on a dry run.
        auto dry = relayedTool();
        // The dry run sends the same open and data writes over a relayed link without any cut.
        const QString handle = dry->sftpClient->OpenFile(remote, "writeOnly", "createTruncate");
        QVERIFY(!handle.isNull());
        QVERIFY(dry->sftpClient->UploadFile(handle, local("record")));
        // Retries until the relay reports the link, before its byte count is read.
        QTRY_COMPARE(m_relay->connectionCount(), 1);
        // One byte past everything sent before the close, so on the real run only the close
        // request is lost.
        cut = m_relay->connections().first().clientToServer + 1;
        QVERIFY(dry->sftpClient->CloseHandle(handle));
        dry.reset();
        // The dry run's server file and relay records are cleared, so the real run starts from
        // nothing.
        QVERIFY(QFile::remove(m_sshd->serverPath(remote)));
        m_relay->clearConnections();
    }
    auto sftp = relayedTool();
    m_relay->cutAfter(cut);
    // Every new link is refused from now on, so each reconnection fails.
    m_relay->refuseNext(1000);

    QVERIFY(!sftp->UploadForce(remote, local("record"), false, true, 0, false));
    // Five waits are logged while the configuration allows two reconnections, so this count does
    // not follow reconnectnum.
    QCOMPARE(rows("connect").filter("wait for 30 seconds and try again").size(), 5);
    QCOMPARE(rows("disconnect"),
             QStringList{"completely disconnected after 5 times : " + remote + " - Force"});
    if (closeOnly) // every byte arrived; the close's answer did not
        QCOMPARE(readServerFile(*m_sshd, remote), readFile(local("record")));
}

void UploadRecoveryTest::uploadForceX_data()
{
    QTest::addColumn<int>("reconnections");
    QTest::addColumn<bool>("result");
    QTest::newRow("no retry at 0") << 0 << false;
    QTest::newRow("resumed after a redial") << 1 << true;
}

void UploadRecoveryTest::uploadForceX()
{
    QFETCH(int, reconnections);
    QFETCH(bool, result);
    (*m_config)->reconnectnum = reconnections;
    QVERIFY(writeFile(local("index.zip"), randomBytes(3 << 20, 25)));
    const QString remote = remoteFolder() + "/index.tmp";
    auto sftp = relayedTool();
    m_relay->cutAfter(1 << 20);

    QCOMPARE(sftp->UploadForceX(remote, local("index.zip"), true, true), result);
    // Each allowed reconnection adds one relay link: one link at 0, two at 1.
    QCOMPARE(m_relay->connectionCount(), 1 + reconnections);
    // The local file is deleted whether the upload succeeded or not.
    QVERIFY(!QFile::exists(local("index.zip")));
    if (result)
        QCOMPARE(QFileInfo(m_sshd->serverPath(remote)).size(), qint64(3 << 20));
}

void UploadRecoveryTest::secureUploadResumesIntoTheFolderTemporary()
{
    (*m_config)->debug = 1; // the cycle's own rows are developer rows
    QVERIFY(writeFile(local("s.bin"), randomBytes(3 << 20, 26)));
    const QString remote = remoteFolder() + "/s.bin";
    auto sftp = relayedTool();
    // Two uploading signals mean the first attempt and the resume each announced the file.
    QSignalSpy uploading(sftp.get(), &Connection::sigUploadingFile);
    m_relay->cutAfter(1 << 20);

    QVERIFY(sftp->SecureUploadFileS(remote, local("s.bin")));
    QCOMPARE(readServerFile(*m_sshd, remote), readFile(local("s.bin")));
    // Only the final name is left in the folder, with no temporary file beside it.
    QCOMPARE(serverTree(*m_sshd, remoteFolder()), QStringList{"s.bin"});
    QVERIFY(sftp->lastUploadText.isEmpty());
    // The recovery cycle's rows in the order they are written.
    QCOMPARE(rows("uploadx2"),
             (QStringList{"sleep and reconnect", "before Resume", "succ", "fini check"}));
    QCOMPARE(uploading.size(), 2);
    // A missing local file fails before any transfer and is logged as not existing.
    QVERIFY(!sftp->SecureUploadFileS(remote, local("none")));
    QCOMPARE(rows("exist"), QStringList{local("none") + " not exist"});
}

void UploadRecoveryTest::secureDownloadResumes()
{
    (*m_config)->debug = 1;
    const QByteArray content = randomBytes(3 << 20, 27);
    const QString remote = remoteFolder() + "/d.bin";
    QVERIFY(writeServerFile(*m_sshd, remote, content));
    auto sftp = relayedTool();
    QSignalSpy downloading(sftp.get(), &Connection::sigDownloadingFile);
    // The target's parent folders do not exist; the download has to create them.
    const QString target = local("into/sub/d.bin");
    // The data flows towards the client: cut among the read requests.
    m_relay->cutAfter(m_relay->connections().first().clientToServer + 3000);

    QVERIFY(sftp->SecureDownloadFileS(remote, target));
    QCOMPARE(readFile(target), content);
    // localTarget is cleared on success; the give-up test shows it stays set when the download
    // fails.
    QVERIFY(sftp->localTarget.isEmpty());
    QCOMPARE(downloading.size(), 2);
    QCOMPARE(rows("download2"), QStringList{"fini check"});

    QVERIFY(!sftp->SecureDownloadFileS(remoteFolder() + "/none", target));
    // A missing remote file is reported under secure-exist and the call returns false.
    QCOMPARE(rows("secure-exist"), QStringList{remoteFolder() + "/none not exist"});
}

void UploadRecoveryTest::secureDownloadGivesUpAfterTheConfiguredCycles()
{
    (*m_config)->reconnectnum = 1;
    (*m_config)->debug = 1;
    const QString remote = remoteFolder() + "/g.bin";
    QVERIFY(writeServerFile(*m_sshd, remote, randomBytes(3 << 20, 28)));
    auto sftp = relayedTool();
    m_relay->cutAfter(m_relay->connections().first().clientToServer + 3000);
    // Every reconnection is refused, so the single allowed cycle cannot resume.
    m_relay->refuseNext(1000);

    QVERIFY(!sftp->SecureDownloadFileS(remote, local("g.bin")));
    QCOMPARE(sftp->localTarget, local("g.bin"));
    // One reconnect cycle and no downloadx3 step. Unlike giveUp's upload, the failure leaves
    // stopFlag clear.
    QCOMPARE(rows("downloadx2"), QStringList{"sleep and reconnect"});
    QCOMPARE(rows("download2"), QStringList{"fini check"});
    QVERIFY(rows("downloadx3").isEmpty());
    QVERIFY(!sftp->stopFlag.load());
}

void UploadRecoveryTest::secureCreateDir()
{
    auto sftp = relayedTool();
    const QString folder = remoteFolder() + "/New/Folder";
    QVERIFY(sftp->SecureCreateDirS(folder));
    // The lower-cased path is a directory on the server after the call.
    QVERIFY(QFileInfo(m_sshd->serverPath(folder.toLower())).isDir());
    // Asking again for a folder that already exists still returns true.
    QVERIFY(sftp->SecureCreateDirS(folder.toLower()));

    // A folder that cannot be made: one try and one cycle, then false.
    (*m_config)->reconnectnum = 1;
    QVERIFY(writeServerFile(*m_sshd, remoteFolder() + "/file"));
    // A folder cannot be made under a regular file; the call makes one reconnect cycle and then
    // returns false.
    QVERIFY(!sftp->SecureCreateDirS(remoteFolder() + "/file/below"));
    QCOMPARE(rows("SecureCreateDirS"), QStringList{"sleep and reconnect"});
}

void UploadRecoveryTest::downloadAndUnzip_data()
{
    QTest::addColumn<bool>("unzip");
    QTest::newRow("unpacked beside the download") << true;
    QTest::newRow("download only") << false;
}

void UploadRecoveryTest::downloadAndUnzip()
{
    QFETCH(bool, unzip);
    const QByteArray content = randomBytes(2 << 20, 29);
    QVERIFY(writeFile(local("notes.txt"), content));
    Connection packer;
    QString archive;
    // Packs with a Connection that has no link; archive receives the path of the file written.
    QVERIFY(packer.ZipFile(archive, local("notes.txt"), false, QString(), 0, 6));
    const QString name = QFileInfo(archive).fileName();
    const QString remote = remoteFolder() + "/" + name;
    QVERIFY(writeServerFile(*m_sshd, remote, readFile(archive)));
    auto sftp = relayedTool();
    // The archive flows towards the client, so the cut falls among the read requests and the
    // download resumes on a second link.
    m_relay->cutAfter(m_relay->connections().first().clientToServer + 3000);

    const QString target = local("restore/notes/" + name);
    QVERIFY(sftp->DownloadAndUnzip(remote, target, unzip));
    // With unzip the downloaded archive is removed and notes.txt is unpacked beside it; without it
    // the archive stays and no notes.txt is read.
    QCOMPARE(QFile::exists(target), !unzip);
    QCOMPARE(readFile(local("restore/notes/notes.txt")), unzip ? content : QByteArray());
    // Two links show that the cut download was resumed once.
    QCOMPARE(m_relay->connectionCount(), 2);
}

PARVOX_TEST_CLASS(UploadRecoveryTest)
#include "tst_uploadrecovery.moc"
