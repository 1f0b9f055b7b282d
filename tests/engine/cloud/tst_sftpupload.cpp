/*
 * Runs the SFTP back-end against a real sshd that the SftpBackendTest base provides. Each test
 * takes a connected SFTPTool from connectedTool, or a Connection from the factory. It drives
 * UploadAndDelete, the flight calls PostFlightUpload and NextFlightLanding, DeleteRemoteFile or
 * UploadForce. It then checks the server's files through serverPath, the local files, the tool's
 * in-memory maps and the rows in the log database. init must run first: it installs a ConfigGuard
 * with one reconnect after one second, and cleanup releases it before the base cleanup.
 * Data-driven tests pick their setup by a string column and list the outcome expected for it.
 */
#include "engine/cloud/connectionfactory.h"
#include "engine/cloud/sftptool.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/tools/hashtool.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"
#include "engine/tools/storednames.h"
#include "platform/kit/cksftpw.h"

#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "remotemapsdump.h"
#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace sftpsession;

namespace {
// Fourteen-digit stamps used in stored names; S1 sorts after S2, so S1 names the newer version.
const QString S1 = QStringLiteral("20200101120000");
const QString S2 = QStringLiteral("20190505101010");

// Computes a digest with the external sha1sum tool rather than the engine, so it cross-checks
// HashTool. The digest is the first space-separated field of the tool's output. If the tool is
// absent or runs past two minutes the output is empty, and the comparison that uses it fails.
QString sha1sum(const QString &file)
{
    QProcess process;
    process.start("sha1sum", {file});
    process.waitForFinished(120000);
    return QString::fromLatin1(process.readAllStandardOutput()).section(' ', 0, 0);
}

/** A local file of size random bytes, written in pieces. */
bool writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Writes 4 MiB at a time, so even the 200 MiB file needs only one piece in memory. Each piece
    // takes the next seed: 3 MiB + 5 bytes is one piece with the given seed, and 200 MiB is 50
    // pieces with seeds 3 to 52. A size of 0 leaves an empty file and returns true.
    const qint64 piece = 4 * 1024 * 1024;
    for (qint64 done = 0; done < size; done += piece) {
        const QByteArray data = randomBytes(qMin(piece, size - done), seed++);
        // A short write gives up at once and leaves a partial file behind.
        if (file.write(data) != data.size())
            return false;
    }
    return true;
}
} // namespace

/** The upload of one file and the removal of stored objects, against a real sshd. */
class SftpUploadTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clientRoad();
    void stopDuringALargeUpload();
    void knownBytesServeTheirFileOnly_data();
    void knownBytesServeTheirFileOnly();
    void flightStoresWhatOneExchangeWould_data();
    void flightStoresWhatOneExchangeWould();
    void flightPairsEachLandingWithItsArchive_data();
    void flightPairsEachLandingWithItsArchive();
    void putFileRecords_data();
    void putFileRecords();
    void badInput_data();
    void badInput();
    void deleteRemoteFile_data();
    void deleteRemoteFile();
    void deleteRemoteFileEmptiesTheFolder();
    void deleteRemoteFileWithoutConnection();
    void uploadForce();

private:
    // Builds a tool for the test sshd that logs to the test's log database, with its work folder
    // under the temporary dir, and connects it once. A failed connection only warns, so the test's
    // own checks are what fail.
    std::unique_ptr<SFTPTool> connectedTool();
    // Descriptions of the log rows with the given action, in the order they were written.
    QStringList rows(const QString &action) const;
    // Total log rows, compared before and after a step to show that the step wrote none.
    int rowCount() const;
    QString local(const QString &name) const { return m_dir->filePath(name); }

    // Config overrides for one test, created in init and released in cleanup.
    std::unique_ptr<ConfigGuard> m_config;
};

void SftpUploadTest::init()
{
    SftpBackendTest::init();
    // A failed step gets one quick retry before the back-end gives up.
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->reconnectnum = 1;
    (*m_config)->reconnectsecs = 1;
}

void SftpUploadTest::cleanup()
{
    // Released before the base tears down its fixtures.
    m_config.reset();
    SftpBackendTest::cleanup();
}

std::unique_ptr<SFTPTool> SftpUploadTest::connectedTool()
{
    auto sftp = tool(*m_sshd, m_sshd->port());
    sftp->logTool = m_log;
    sftp->logEnabled = true;
    sftp->workPath = m_dir->filePath("work");
    sftp->transferKind = UI_UPLOADING;
    // badInput looks for the missing-file row under the action "test", which is the label given
    // here.
    if (!sftp->Reconnect("test", 1, 1))
        qWarning("cannot connect: %s", qPrintable(sftp->GetLastErrorText()));
    return sftp;
}

QStringList SftpUploadTest::rows(const QString &action) const
{
    QStringList found;
    // Reads log.dat through the sqlite command-line helper and keeps only rows whose action
    // matches.
    for (const QVariantMap &row :
         sqlitecli::rows(m_dir->filePath("log.dat"), "select action, desc from actif order by id"))
        if (row.value("action").toString() == action)
            found << row.value("desc").toString();
    return found;
}

int SftpUploadTest::rowCount() const
{
    return sqlitecli::rows(m_dir->filePath("log.dat"), "select id from actif").size();
}

// Goes through CreateConnection by scheme name, not the tool helper, and uploads a file with
// non-ASCII characters and a quote in its name.
void SftpUploadTest::clientRoad()
{
    // The host key fingerprint goes in through the environment for the connect only. It is unset
    // before the result is checked, so a failed connect does not leave it set for later tests.
    qputenv("PARVOX_SFTP_HOSTKEY_SHA256", m_sshd->hostKeyFingerprint().toUtf8());
    std::unique_ptr<Connection> connection(
        CreateConnection("sftp", m_sshd->host(), QString::number(m_sshd->port()), m_sshd->user(),
                         m_sshd->password(), ""));
    QVERIFY(connection);
    connection->transferKind = UI_UPLOADING;
    const bool connected = connection->Reconnect("thread connect", 3, 15);
    qunsetenv("PARVOX_SFTP_HOSTKEY_SHA256");
    QVERIFY2(connected, qPrintable(connection->GetLastErrorText()));

    const QString cid = QStringLiteral("cid%1").arg(m_serial);
    // The name holds an apostrophe, accented letters and spaces, so the test shows they reach the
    // server as written.
    const QString name = "DATET-20240102030405_42_rapport d'été.pdf";
    const QString remote = "/data/" + cid + "/" + name;
    const QString file = local("rapport d'été.pdf");
    QVERIFY(writeRandomFile(file, 3 * 1024 * 1024 + 5, 1));
    // The sixth argument false keeps the local file, which is checked below; the /data/cid folder
    // does not exist yet and must be made on the way.
    QVERIFY(connection->UploadAndDelete(remote, file, false, file, false, false, 1, nullptr));

    QVERIFY(QFileInfo(m_sshd->serverPath("/data/" + cid)).isDir());
    // Only the final name is left, with no temporary beside it.
    QCOMPARE(serverTree(*m_sshd, "/data/" + cid), QStringList{name});
    QCOMPARE(readServerFile(*m_sshd, remote), readFile(file));
    QVERIFY(QFile::exists(file));
    const QString digest = HashTool::FileHash(file, "SHA1");
    // Two independent digests of the server copy must both match the local file.
    QCOMPARE(HashTool::FileHash(m_sshd->serverPath(remote), "SHA1"), digest);
    QCOMPARE(sha1sum(m_sshd->serverPath(remote)), digest);
    // transferredBytes counts exactly the file's size.
    QCOMPARE(connection->transferredBytes, qint64(3 * 1024 * 1024 + 5));

    // A second upload of the name replaces the older copy and its signature.
    const QString sign = "/data/" + cid + "/rapport.pdf." + S1 + ".sign";
    // A signature of the older copy is placed on the server, and the maps below are seeded as if
    // the older copy, its signature and its size were already known.
    QVERIFY(writeServerFile(*m_sshd, sign));
    const QString key = "/data/" + cid + "/" + StoredBaseName(name);
    connection->versionSigns.insert(remote, sign);
    connection->signFiles.insert(key, sign);
    connection->versionPaths.insert(key, remote);
    connection->objectSizes.insert(remote, 1);
    QVERIFY(writeRandomFile(file, 1000, 2));
    // Uploads 1000 new bytes under the same remote name.
    QVERIFY(connection->UploadAndDelete(remote, file, false, file, false, false, 1, nullptr));
    QCOMPARE(readServerFile(*m_sshd, remote), readFile(file));
    // The signature file is gone from the server as well.
    QCOMPARE(serverTree(*m_sshd, "/data/" + cid), QStringList{name});
    // No map entry is left for the replaced copy or its signature.
    QCOMPARE(dumpRemoteMaps(*connection, false), QStringList());
    // The connection is destroyed inside the test, while the sshd still runs.
    connection.reset();
}

// knownLocalFile pairs a local path with bytes held in memory. The rows show that those bytes are
// sent only for that path's own upload, with no other file's upload or a compression in between.
void SftpUploadTest::knownBytesServeTheirFileOnly_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("knownSent");

    QTest::newRow("the file's own upload") << "nothing" << true;
    QTest::newRow("known for another file") << "other path" << false;
    // The archive packed since may have taken the same name.
    QTest::newRow("an archive packed since") << "compress" << false;
    QTest::newRow("an upload of another file first") << "other upload" << false;
}

void SftpUploadTest::knownBytesServeTheirFileOnly()
{
    QFETCH(QString, between);
    QFETCH(bool, knownSent);
    auto sftp = connectedTool();
    QVERIFY(QDir().mkpath(sftp->workPath));
    // The file lies in the tool's work folder under a stamped archive name.
    const QString file = local("work/DATET" + S1 + "-report.txt.zip");
    QVERIFY(writeFile(file, "the bytes of the file"));
    const QString folder = QStringLiteral("/data/known%1").arg(m_serial);
    // Bytes that differ from the file's show which were sent; the pool's are the file's own.
    sftp->knownLocalFile = {between == "other path" ? local("work/other.zip") : file,
                            QByteArray("the bytes held in memory")};
    if (between == "compress") {
        const QString source = local("source.txt");
        QVERIFY(writeFile(source, "a source"));
        QString archive;
        QVERIFY(sftp->CompressFile(archive, source, QString(), 0, 6));
    } else if (between == "other upload") {
        const QString other = local("other.txt");
        QVERIFY(writeFile(other, "another file"));
        // Uploading another file first uses up or clears the held bytes before the report's
        // upload.
        QVERIFY(sftp->UploadAndDelete(folder + "/other.txt", other, false, other, false, false, 1,
                                      nullptr));
    }

    QVERIFY(sftp->UploadAndDelete(folder + "/report.txt.zip", file, false, file, false, false, 1,
                                  nullptr));
    QCOMPARE(readServerFile(*m_sshd, folder + "/report.txt.zip"),
             knownSent ? QByteArray("the bytes held in memory")
                       : QByteArray("the bytes of the file"));
    // In every row the held bytes are dropped after one upload.
    QVERIFY(sftp->knownLocalFile.path.isEmpty());
}

// taken is what PostFlightUpload returns; stored is what the archive's landing reports once
// drained.
void SftpUploadTest::flightStoresWhatOneExchangeWould_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("stored");

    QTest::newRow("folder step skipped") << "" << true << true;
    QTest::newRow("folder seen in this run") << "folder seen" << true << true;
    QTest::newRow("folder not seen") << "folder not seen" << false << false;
    QTest::newRow("bytes not known") << "bytes not known" << false << false;
    QTest::newRow("a delta stands for the name") << "delta" << false << false;
    QTest::newRow("the same name in flight") << "same name" << false << false;
    // The usual road then finds the older object, or makes the folder.
    QTest::newRow("final name there") << "final there" << true << false;
    QTest::newRow("folder gone") << "folder gone" << true << false;
}

void SftpUploadTest::flightStoresWhatOneExchangeWould()
{
    QFETCH(QString, setup);
    QFETCH(bool, taken);
    QFETCH(bool, stored);
    auto sftp = connectedTool();
    const QString folder = QStringLiteral("/data/flight%1").arg(m_serial);
    // The final stored name: the version prefix, stamp S1 and the original name.
    const QString storedPath = folder + "/" + VERSION_PREFIX + S1 + "-a.txt.zip";
    if (setup != "folder gone")
        QVERIFY(makeServerFolder(*m_sshd, folder));
    if (setup == "final there")
        QVERIFY(writeServerFile(*m_sshd, storedPath, "older"));
    if (setup == "folder seen")
        sftp->remoteFolders.insert(folder);
    // A delta mapped to the stored name makes the flight refuse it.
    if (setup == "delta")
        sftp->deltaBases.insert(storedPath, storedPath + DELTA_EXT);
    const QString archive = local("a.zip");
    QVERIFY(writeFile(archive, "the archive"));
    // An earlier archive is posted first under the same stored name, so the second post is refused
    // and only the earlier bytes land.
    if (setup == "same name") {
        QVERIFY(writeFile(local("b.zip"), "an earlier archive"));
        sftp->knownLocalFile = {local("b.zip"), "an earlier archive"};
        QVERIFY(sftp->PostFlightUpload(storedPath, local("b.zip"), false, true, false));
    }
    if (setup != "bytes not known")
        sftp->knownLocalFile = {archive, "the archive"};
    const int rowsBefore = rowCount();
    // Trace: "" gives true, "folder seen" false, "folder not seen" false, "folder gone" true. With
    // the folder step skipped on a missing folder, the flight is taken but cannot store. Without
    // the skip, a folder not in remoteFolders makes the post refuse.
    const bool skipFolderStep = !setup.startsWith("folder ") || setup == "folder gone";

    // The last argument asks for the archive to be removed once stored, checked below.
    QCOMPARE(sftp->PostFlightUpload(storedPath, archive, false, skipFolderStep, true), taken);
    Connection::FlightLanding landing;
    // Drains every landing; the earlier archive's landing in the "same name" row is skipped.
    while (sftp->NextFlightLanding(true, &landing)) {
        if (landing.localPath != archive)
            continue;
        QCOMPARE(landing.storedPath, storedPath);
        QCOMPARE(landing.stored, stored);
    }
    // Nothing is left in flight once the landings are drained.
    QCOMPARE(sftp->FilesInFlight(), 0);
    // Not taken, its bytes still serve its upload.
    if (setup != "bytes not known")
        QCOMPARE(sftp->knownLocalFile.path.isEmpty(), taken);
    // What the server holds by row: the archive when stored, the older object or the earlier
    // archive where one was there, and otherwise nothing, because the folder is missing or nothing
    // landed.
    const QByteArray expected = stored ? "the archive"
        : setup == "final there"       ? "older"
        : setup == "same name"         ? "an earlier archive"
                                       : "<missing>";
    QCOMPARE(readServerFile(*m_sshd, storedPath), expected);
    // No temporary is left in any row.
    QCOMPARE(readServerFile(*m_sshd, storedPath + TMP_SUFFIX), QByteArray("<missing>"));
    // Removed on request once stored; kept for the usual road otherwise.
    QCOMPARE(QFile::exists(archive), !stored);
    // The flight writes no log rows, not even when its landing did not store.
    QCOMPARE(rowCount(), rowsBefore);
}

// Shows that each landing the kit reports is matched with the archive the back-end posted in the
// same turn. A mismatch is logged and counts as not stored.
void SftpUploadTest::flightPairsEachLandingWithItsArchive_data()
{
    QTest::addColumn<QString>("foreign");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<bool>("stored");
    // "a x": the turn of archive a met the landing of file x.
    QTest::addColumn<QStringList>("mismatches");

    // Each mismatch yields one error row naming the archive's stored path and the one that landed
    // instead.
    QTest::newRow("every landing its own") << "" << true << true << QStringList();
    // Each archive meets the landing of the one after it; the last meets none: the kit's
    // answer that nothing landed, worth no row.
    QTest::newRow("a landing taken on the kit client")
        << "landing taken" << true << false << QStringList{"a b", "b c"};
    // The kit holds a file the back-end does not know of: it takes no archive.
    QTest::newRow("a file posted on the kit client first")
        << "posted first" << false << false << QStringList();
}

void SftpUploadTest::flightPairsEachLandingWithItsArchive()
{
    QFETCH(QString, foreign);
    QFETCH(bool, posted);
    QFETCH(bool, stored);
    QFETCH(QStringList, mismatches);
    auto sftp = connectedTool();
    const QString folder = QStringLiteral("/data/pairs%1").arg(m_serial);
    QVERIFY(makeServerFolder(*m_sshd, folder));
    const auto storedPath = [&](const QString &name) {
        return folder + "/" + VERSION_PREFIX + S1 + "-" + name + ".txt.zip";
    };
    const auto archive = [&](const QString &name) {
        return local(name + ".zip");
    };
    const auto bytes = [](const QString &name) {
        return "the archive " + name.toUtf8();
    };
    const QStringList names{"a", "b", "c"};
    // A file posted straight on the kit client, unknown to the back-end, makes every later post of
    // the back-end refuse.
    if (foreign == "posted first")
        QVERIFY(sftp->sftpClient->PostFlightUpload(storedPath("x") + TMP_SUFFIX, storedPath("x"),
                                                   bytes("x")));
    const qint64 bytesBefore = sftp->transferredBytes;
    for (const QString &name : names) {
        QVERIFY(writeFile(archive(name), bytes(name)));
        // The flight needs each archive's bytes held in memory, so they are set before each post.
        sftp->knownLocalFile = {archive(name), bytes(name)};
        QCOMPARE(sftp->PostFlightUpload(storedPath(name), archive(name), false, true, true),
                 posted);
    }
    // Taking one landing straight from the kit shifts the pairing by one: archive a meets b's
    // landing and b meets c's.
    if (foreign == "landing taken") {
        CkSFtpW::FlightLanding taken;
        QVERIFY(sftp->sftpClient->NextFlightLanding(true, &taken));
    }

    QVector<bool> landed;
    Connection::FlightLanding landing;
    // Landings come back in posting order and always name the back-end's own archive, even when
    // the kit's landing was another file's.
    while (sftp->NextFlightLanding(true, &landing)) {
        const QString name = names.value(landed.size());
        QCOMPARE(landing.storedPath, storedPath(name));
        QCOMPARE(landing.localPath, archive(name));
        landed << landing.stored;
    }
    // In the "landing taken" row there are three landings, none stored; in "posted first" there
    // are none.
    QCOMPARE(landed, QVector<bool>(posted ? names.size() : 0, stored));
    QStringList expectedRows;
    // For "a b" the row reads as a's stored path, then " : the flight landed ", then b's stored
    // path, then " in its place|error".
    for (const QString &pair : mismatches)
        expectedRows << storedPath(pair.section(' ', 0, 0)) + " : the flight landed "
                + storedPath(pair.section(' ', 1, 1)) + " in its place|error";
    QCOMPARE(SftpBackendTest::rows("upload-flight"), expectedRows);
    // Counted and removed once stored; otherwise kept, uncounted, for the usual road.
    for (const QString &name : names)
        QCOMPARE(QFile::exists(archive(name)), !stored);
    // Only stored landings count their bytes: each "the archive <name>" is 13 bytes, so 39 in all.
    QCOMPARE(sftp->transferredBytes - bytesBefore,
             qint64(stored ? bytes("a").size() + bytes("b").size() + bytes("c").size() : 0));

    // The usual road then stores each archive the flight did not.
    CkSFtpW::FlightLanding left;
    // Drains whatever the kit client still holds before the usual road runs.
    while (sftp->sftpClient->NextFlightLanding(true, &left)) { }
    for (const QString &name : names) {
        if (!stored)
            QVERIFY(sftp->UploadAndDelete(storedPath(name), archive(name), false, archive(name),
                                          true, true, 1, nullptr));
        QCOMPARE(readServerFile(*m_sshd, storedPath(name)), bytes(name));
        // In every row each archive ends up stored and its local file removed, by the flight or by
        // the usual road.
        QVERIFY(!QFile::exists(archive(name)));
    }
}

void SftpUploadTest::stopDuringALargeUpload()
{
    auto sftp = connectedTool();
    // A pace the stop can overtake on any machine: 200 MiB at 40 MiB/s.
    sftp->SetBandwidthLimit(40 * 1024);
    const QString file = local("big.bin");
    QVERIFY(writeRandomFile(file, 200 * 1024 * 1024, 3));
    const QString remote = QStringLiteral("/data/stop%1/big.bin").arg(m_serial);
    // The partial upload's server path; its growth shows the transfer has started.
    const QString partial = m_sshd->serverPath(remote + ".tmp");

    std::atomic<bool> stopped{false};
    // Sets the stop once 8 MiB of the partial file exist. The two-minute limit lets the thread
    // end, and the test go on, even if the partial file never grows.
    std::thread stopper([&] {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000 && QFileInfo(partial).size() < 8 * 1024 * 1024)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sftp->SetStop(true);
        stopped = true;
    });
    const bool uploaded
        = sftp->UploadAndDelete(remote, file, false, file, false, false, 1, nullptr);
    // Joined before any check, so the flag is set and the thread is done with the tool.
    stopper.join();
    QVERIFY(stopped);
    QVERIFY(!uploaded);
    // The stopped upload leaves its folder empty, with no partial file.
    QCOMPARE(serverTree(*m_sshd, QFileInfo(remote).path()), QStringList());
    // Counted even though it was stopped.
    QCOMPARE(sftp->transferredBytes, qint64(200 * 1024 * 1024));
    // A stopped upload keeps its local file.
    QVERIFY(QFile::exists(file));

    QVERIFY(writeFile(local("small"), "small"));
    // The stop holds for later calls: the next upload fails and does not even make its folder.
    QVERIFY(!sftp->UploadAndDelete("/data/after/small", local("small"), false, "", false, false, 1,
                                   nullptr));
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath("/data/after")));
}

// Each record reads "folder=remote folder;local folder" plus a newline, one for every folder level
// of below. Trace for the drive form: "c:/users/a" gives c:, c:/users and c:/users/a, each paired
// with the matching prefix of localRoot.
void SftpUploadTest::putFileRecords_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("below");
    QTest::addColumn<QString>("localRoot");
    QTest::addColumn<QStringList>("records");

    QTest::newRow("drive form") << "t1"
                                << "c:/users/a"
                                << "C:/Users/a"
                                << QStringList{
                                       "c:=/votrecompte/t1/c:;C:\n",
                                       "c:/users=/votrecompte/t1/c:/users;C:/Users\n",
                                       "c:/users/a=/votrecompte/t1/c:/users/a;C:/Users/a\n"};
    QTest::newRow("linux") << "t2"
                           << "home/ann"
                           << "/home/ann"
                           << QStringList{"home=/votrecompte/t2/home;/home\n",
                                          "home/ann=/votrecompte/t2/home/ann;/home/ann\n"};
}

void SftpUploadTest::putFileRecords()
{
    QFETCH(QString, task);
    QFETCH(QString, below);
    QFETCH(QString, localRoot);
    QFETCH(QStringList, records);
    auto sftp = connectedTool();
    const QString taskFolder = "votrecompte/" + task;
    QVERIFY(makeServerFolder(*m_sshd, taskFolder));
    // With rootPath set to the task folder, records are written below it and none at the account
    // level, which is checked below.
    sftp->rootPath = taskFolder;
    QVERIFY(writeFile(local("f.zip"), "zip"));

    // The third argument true asks for the folder records along with the file.
    QVERIFY(sftp->UploadAndDelete(taskFolder + "/" + below + "/f.zip", local("f.zip"), true,
                                  localRoot, false, false, 1, nullptr));
    QStringList found;
    // chopped(9) drops "/dir.case" from each record's entry, so "c:/users/dir.case" becomes the
    // key "c:/users".
    for (const QString &entry : serverTree(*m_sshd, taskFolder))
        if (entry.endsWith("dir.case"))
            found << entry.chopped(9) + "="
                    + QString::fromUtf8(readServerFile(*m_sshd, taskFolder + "/" + entry));
    found.sort();
    records.sort();
    QCOMPARE(found, records);
    QVERIFY(!QFile::exists(m_sshd->serverPath("votrecompte/dir.case")));
    // The temporary record files made in the work folder are removed.
    QCOMPARE(QDir(m_dir->filePath("work")).entryList(QDir::Files), QStringList());
    QCOMPARE(readServerFile(*m_sshd, taskFolder + "/" + below + "/f.zip"), QByteArray("zip"));
    // Writing the records logs no upload-case error.
    QVERIFY(rows("upload-case").isEmpty());
}

void SftpUploadTest::badInput_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("missing local file") << "missing";
    QTest::newRow("stop set before") << "stopped";
    QTest::newRow("dot-dot in the remote path") << "dotdot";
    QTest::newRow("dot in the remote path") << "dot";
    QTest::newRow("empty element") << "empty";
    QTest::newRow("unwritable server folder") << "readonly";
    QTest::newRow("final name held by a folder") << "held";
    QTest::newRow("local file deleted whatever the result") << "deleteLocal";
}

// Every row must fail. After the call the local file must be gone only when deletion was asked,
// and each row's own trace must be left on the server and in the log.
void SftpUploadTest::badInput()
{
    QFETCH(QString, kind);
    auto sftp = connectedTool();
    const QString base = QStringLiteral("/data/bad%1").arg(m_serial);
    QString file = local("f.bin");
    QVERIFY(writeFile(file, "payload"));
    QString remote = base + "/f.bin";

    if (kind == "missing") {
        file = local("none.bin");
    } else if (kind == "stopped") {
        sftp->SetStop(true);
    } else if (kind == "dotdot") {
        remote = base + "/../../etc/f.bin";
    } else if (kind == "dot") {
        remote = base + "/./f.bin";
    } else if (kind == "empty") {
        remote = base + "//f.bin";
    } else if (kind == "readonly") {
        QVERIFY(makeServerFolder(*m_sshd, base));
        // Mode 0555 leaves the folder readable but not writable, so its sub folder cannot be made.
        QCOMPARE(::chmod(QFile::encodeName(m_sshd->serverPath(base)).constData(), 0555), 0);
        remote = base + "/sub/f.bin";
    } else if (kind == "held") {
        // A folder takes the final name, so renaming the uploaded temporary onto it fails.
        QVERIFY(writeServerFile(*m_sshd, remote + "/inside"));
    } else if (kind == "deleteLocal") {
        // The path check fails here too, which shows the local file is deleted whatever the
        // result.
        remote = base + "/../f.bin";
    }
    const int rowsBefore = rowCount();

    const bool deleteLocal = kind == "deleteLocal";
    QVERIFY(!sftp->UploadAndDelete(remote, file, false, "", false, deleteLocal, 1, nullptr));
    QCOMPARE(QFile::exists(local("f.bin")), !deleteLocal);
    if (kind == "missing") {
        // The label given in connectedTool is the action of this row.
        QCOMPARE(rows("test"), QStringList{file + " not exist - UD"});
        QVERIFY(!QFileInfo::exists(m_sshd->serverPath(base)));
    } else if (kind == "stopped") {
        // A stop set beforehand fails quietly, with no log row and no folder made.
        QCOMPARE(rowCount(), rowsBefore);
        QVERIFY(!QFileInfo::exists(m_sshd->serverPath(base)));
    } else if (kind == "dotdot" || kind == "dot" || kind == "empty" || kind == "deleteLocal") {
        // Each rejected path logs one upload-path row and touches nothing on the server, not even
        // outside the base folder.
        QCOMPARE(rows("upload-path").size(), 1);
        QVERIFY(!QFileInfo::exists(m_sshd->serverPath(base)));
        QVERIFY(!QFileInfo::exists(m_sshd->serverPath("/etc/f.bin")));
    } else if (kind == "readonly") {
        // The failure leaves the base folder empty.
        QCOMPARE(rows("createdir"), QStringList{base + "/sub cannot be created(1)"});
        QCOMPARE(serverTree(*m_sshd, base), QStringList());
    } else if (kind == "held") {
        QCOMPARE(readServerFile(*m_sshd, remote + ".tmp"), QByteArray("payload"));
        // The temporary upload stays beside the blocking folder.
        QCOMPARE(serverTree(*m_sshd, base), (QStringList{"f.bin", "f.bin.tmp", "f.bin/inside"}));
        const QStringList renames = rows("rename");
        QVERIFY(renames.contains(remote + ".tmp cannot rename " + remote));
        // Two error-info rows, one for each rename attempt.
        QVERIFY2(renames.filter(QRegularExpression("^error info : .+")).size() == 2,
                 qPrintable(renames.join('\n')));
        // Retried once after a reconnection, then given up.
        QCOMPARE(rows("disconnect").last(),
                 QString("not enough espace or internet interruption, please check"));
        // Giving up sets the stop flag and keeps the temporary's name in tempName.
        QVERIFY(sftp->stopFlag.load());
        QCOMPARE(sftp->tempName, remote + ".tmp");
    }
}

// result is what DeleteRemoteFile returns: 1 when something was removed, -1 when a delta still
// needs the base, 0 for a missing file. gone lists the objects that must vanish from the server,
// the maps and the index.
void SftpUploadTest::deleteRemoteFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("gone");

    QTest::newRow("a delta works through its version") << "delta" << 1 << QStringList{"delta"};
    QTest::newRow("the version a delta stands for") << "version" << 1 << QStringList{"delta"};
    QTest::newRow("a needed base") << "base" << -1 << QStringList();
    QTest::newRow("an archive with a signature") << "other" << 1 << QStringList{"other", "sign"};
    QTest::newRow("a missing file") << "missing" << 0 << QStringList();
}

void SftpUploadTest::deleteRemoteFile()
{
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(QStringList, gone);
    auto sftp = connectedTool();
    const QString folder = QStringLiteral("votrecompte/dr%1/a").arg(m_serial);
    // A base archive of x at S2 with its signature, a delta of x at S1 on that base, and an
    // archive of y at S1 with its signature.
    const QMap<QString, QString> objects{
        {"base", folder + "/DATET" + S2 + "-x.txt.zip"},
        {"basesign", folder + "/x.txt." + S2 + ".sign"},
        {"delta", folder + "/DATET" + S1 + "-x.txt." + S2 + ".delta"},
        {"other", folder + "/DATET" + S1 + "-y.txt.zip"},
        {"sign", folder + "/y.txt." + S1 + ".sign"}};
    // Freed at the end with DeleteIndexTool.
    IndexTool *index = new IndexTool(m_dir->filePath("index.dat"));
    index->connection = sftp.get();
    // Each object is written on the server and entered in the index.
    for (const QString &path : objects)
        QVERIFY(writeServerFile(*m_sshd, path)
                && index->InsertEntry("index", "t", path, path, S1, "1", false));
    // Loading the module fills the tool's maps; their dump is kept as the baseline.
    QVERIFY(index->LoadModule("t"));
    const QStringList before = dumpRemoteMaps(*sftp, false);

    QString target = objects.value(name);
    // The x archive at S1 is never written; the delta stands for it. The missing target, z at S1,
    // is never written either.
    if (name == "version")
        target = folder + "/DATET" + S1 + "-x.txt.zip";
    else if (name == "missing")
        target = folder + "/DATET" + S1 + "-z.txt.zip";
    QCOMPARE(sftp->DeleteRemoteFile(target, false, false, index), result);

    QStringList left;
    QStringList goneLines;
    // Removed objects must be absent from the server and their map lines are gathered; the others
    // must remain and stay indexed.
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (gone.contains(it.key())) {
            QVERIFY2(!QFile::exists(m_sshd->serverPath(it.value())), qPrintable(it.value()));
            for (const QString &line : before)
                if (line.contains("=" + it.value()) || line.contains(" " + it.value() + "="))
                    goneLines << line;
        } else {
            QVERIFY2(QFile::exists(m_sshd->serverPath(it.value())), qPrintable(it.value()));
            left << it.value();
        }
    }
    // Every map entry of a removed object goes; for a delta also its version's entries.
    QStringList expected = before;
    for (const QString &line : goneLines)
        expected.removeAll(line);
    // Removing the delta, or naming the version it stands for, also drops the version's stamp and
    // path entries for x.txt.
    if (name == "delta" || name == "version") {
        expected.removeAll("versionStamps " + folder + "/x.txt=" + S1);
        expected.removeAll("versionPaths " + folder + "/x.txt=" + folder + "/DATET" + S1
                           + "-x.txt.zip");
    }
    if (name == "other")
        expected.removeAll("versionStamps " + folder + "/y.txt=" + S1);
    QCOMPARE(dumpRemoteMaps(*sftp, false), expected);
    QStringList indexed;
    for (const QVariantMap &row :
         sqlitecli::rows(m_dir->filePath("index.dat"), "select remotefull from actif"))
        indexed << row.value("remotefull").toString();
    indexed.sort();
    left.sort();
    // The index keeps exactly the objects left on the server.
    QCOMPARE(indexed, left);
    DeleteIndexTool(index);
}

void SftpUploadTest::deleteRemoteFileEmptiesTheFolder()
{
    auto sftp = connectedTool();
    const QString folder = QStringLiteral("votrecompte/de%1").arg(m_serial);
    const QString archive = folder + "/DATET" + S1 + "-x.txt.zip";
    const QString sign = folder + "/x.txt." + S1 + ".sign";
    // The folder holds the archive, its signature and a dir.case record.
    for (const QString &path : {archive, sign, folder + "/dir.case"})
        QVERIFY(writeServerFile(*m_sshd, path));
    sftp->versionSigns.insert(archive, sign);
    // The second argument true removes the folder once only the record remains; the versionSigns
    // entry takes the signature with the archive.
    QCOMPARE(sftp->DeleteRemoteFile(archive, true, false, nullptr), 1);
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(folder)));
}

void SftpUploadTest::deleteRemoteFileWithoutConnection()
{
    // Built but never connected.
    SFTPTool sftp(m_sshd->host(), "1", m_sshd->user(), m_sshd->password(), QString());
    // Returns 0 when there is no connection.
    QCOMPARE(sftp.DeleteRemoteFile("votrecompte/x.zip", true, false, nullptr), 0);
}

void SftpUploadTest::uploadForce()
{
    auto sftp = connectedTool();
    const QString remote = QStringLiteral("/data/force%1").arg(m_serial);
    QVERIFY(makeServerFolder(*m_sshd, remote));
    QVERIFY(writeFile(local("record"), "record"));

    // Stores the record under the given name and removes the local file.
    QVERIFY(sftp->UploadForce(remote + "/dir.case", local("record"), true, true, 0, false));
    QCOMPARE(readServerFile(*m_sshd, remote + "/dir.case"), QByteArray("record"));
    QVERIFY(!QFile::exists(local("record")));

    // The local file is gone now, so the call fails and logs a force2 row.
    QVERIFY(!sftp->UploadForce(remote + "/x", local("record"), true, true, 0, false));
    QCOMPARE(rows("force2"), QStringList{local("record") + " not exist - Force"});

    QVERIFY(writeFile(local("record"), "record"));
    // With these arguments the upload fails, the tool sets its stop flag, two disconnect rows are
    // logged and nothing is stored.
    QVERIFY(!sftp->UploadForce(remote + "/y", local("record"), false, true, 3, false));
    QVERIFY(sftp->stopFlag.load());
    QCOMPARE(rows("disconnect").size(), 2);
    QVERIFY(!QFile::exists(m_sshd->serverPath(remote + "/y")));
}

PARVOX_TEST_CLASS(SftpUploadTest)
#include "tst_sftpupload.moc"
