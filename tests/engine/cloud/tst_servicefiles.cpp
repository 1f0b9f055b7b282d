/*
 * Tests the SFTP tool's uploads to the votrecompte account on a test sshd fixture, and the global
 * DownloadIndexFile that brings the index back. The uploads cover the configuration, last-run
 * record, month log, index and soft databases, pin and machine id. init gives each test a
 * ConfigGuard with fixed settings, an account holding only _log, and small source files in the
 * data directory. cleanup removes those files and the index backup. connectedTool wires an
 * SFTPTool to the shared log database, a work folder and a fixed clock. Tests then compare the
 * account tree, zip entries, logged upload rows and the emptied work folder. Download tests first
 * point the configuration's server at the fixture.
 */
#include "engine/cloud/servicefiles.h"
#include "engine/cloud/sftptool.h"
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/databasefile.h"
#include "engine/tools/filetool.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/databasefixtures.h"
#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <thread>

using namespace sftpsession;
using testfiles::runProgram;

namespace {

// The fixed clock given to the tool. 14 February 2024 falls in ISO week 7, which is the 07 the
// month-log upload name is expected to carry.
QDateTime inWeekSeven()
{
    return QDateTime(QDate(2024, 2, 14), QTime(9, 0));
}

/** Names of the files below a local folder, relative and sorted. */
QStringList localFiles(const QString &root)
{
    QStringList names;
    // Hidden and System are included so dot files and leftovers count too, and Subdirectories
    // descends the whole tree.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    // Sorted so comparisons do not depend on the order QDirIterator happens to return.
    names.sort();
    return names;
}

/** The entry names of a zip archive, then the bytes of its first entry. */
QStringList zipEntries(const QString &archive, QByteArray *first)
{
    QByteArray listing;
    // zipinfo -1 prints one entry name per line. A nonzero exit becomes a single marker name, so a
    // QCOMPARE against the expected entries fails and shows it.
    if (runProgram("zipinfo", {"-1", archive}, &listing) != 0)
        return {"<not a zip>"};
    const QStringList names = QString::fromUtf8(listing).split('\n', Qt::SkipEmptyParts);
    // unzip -p writes the named entry to stdout. Only the first entry's bytes are captured, which
    // suits the single-entry archives the tests expect.
    if (first && !names.isEmpty())
        runProgram("unzip", {"-p", archive, names.first()}, first);
    return names;
}

} // namespace

/** The service files of the backup account against sshd, and the index brought back. */
class ServiceFilesTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // Each _data function adds QTest rows, and the matching slot runs once per row with QFETCH
    // reading its columns.
    void uploadsReachTheirNames_data();
    void uploadsReachTheirNames();
    void pinAndIdentityGates_data();
    void pinAndIdentityGates();
    void failuresAreReported();
    void uploadsNeverOverlap();
    void packedDatabasesHoldEveryRow_data();
    void packedDatabasesHoldEveryRow();
    void downloadIndexFile_data();
    void downloadIndexFile();
    void replacedIndexLeavesNoOldLog_data();
    void replacedIndexLeavesNoOldLog();

private:
    // Returns a tool with its log, work folder and fixed clock set, already connected or warned
    // about.
    std::unique_ptr<SFTPTool> connectedTool();
    // The upload and force2 rows of log.dat, as action|desc|state in insertion order.
    QStringList resultRows() const;
    /** The account's files below votrecompte, the log folder made first. */
    QStringList accountFiles() const { return serverTree(*m_sshd, "votrecompte"); }
    // Puts distinct small contents at every local source the uploads read.
    void writeSources();
    /** The configuration's server is the fixture's: where DownloadIndexFile fetches from. */
    void useFixtureAsServer();
    /** Puts a zip of the files below folder, entries as named, at the account's index. */
    void putIndexArchive(const QString &folder, const QStringList &entries);

    // Created in init and reset in cleanup, so every test starts from the settings init writes.
    std::unique_ptr<ConfigGuard> m_config;
};

void ServiceFilesTest::init()
{
    // The base fixture runs first so m_sshd and m_dir exist before the account and sources are
    // made.
    SftpBackendTest::init();
    // Settings the tests rely on: modified empty so UploadConfig makes no dated copy, pinserver
    // and pincode for the pin upload, and cpu 1 for the machine id. pinAndIdentityGates turns each
    // off per row.
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->reconnectnum = 1;
    (*m_config)->reconnectsecs = 1;
    (*m_config)->modified.clear();
    (*m_config)->pinserver = true;
    (*m_config)->pincode = "4711";
    (*m_config)->cpu = 1;
    // A fresh account for each test.
    QDir(m_sshd->serverPath("votrecompte")).removeRecursively();
    // The account starts with only _log, which is why every expected tree lists _log.
    QVERIFY(makeServerFolder(*m_sshd, "votrecompte/_log"));
    // The data directory must exist before writeSources puts files into it.
    QVERIFY(Util::EnsureDataDir());
    writeSources();
}

void ServiceFilesTest::cleanup()
{
    // Every local file a test may write or leave, including the _old index backup from
    // DownloadIndexFile, is removed so the next init starts over.
    for (const QString &path : {Util::ConfigFilePath(), Util::LastLogPath(), Util::LogDbPath(),
                                Util::IndexDbPath(), SOFT_DB_PATH, Util::IndexDbPath() + "_old"})
        DatabaseFile(path).Remove();
    // The guard goes before the base cleanup, the reverse of init's order.
    m_config.reset();
    SftpBackendTest::cleanup();
}

void ServiceFilesTest::writeSources()
{
    // Each source holds different bytes so a test can tell which file reached which remote name.
    // The database paths hold plain text unless a test replaces them.
    QVERIFY(writeFile(Util::ConfigFilePath(), "<config/>"));
    QVERIFY(writeFile(Util::LastLogPath(), "<lastlog/>"));
    QVERIFY(writeFile(Util::LogDbPath(), "log database"));
    QVERIFY(writeFile(Util::IndexDbPath(), "index database"));
    QVERIFY(writeFile(SOFT_DB_PATH, "soft database"));
}

std::unique_ptr<SFTPTool> ServiceFilesTest::connectedTool()
{
    auto sftp = tool(*m_sshd, m_sshd->port());
    // Sharing m_log makes the tool's rows land in log.dat, where resultRows reads them.
    sftp->logTool = m_log;
    sftp->logEnabled = true;
    // Tests check this folder is empty after each upload, so nothing staged there may remain.
    sftp->workPath = m_dir->filePath("work");
    QDir().mkpath(sftp->workPath);
    sftp->m_clock = &inWeekSeven;
    // A failed connect only warns. The test then fails on the upload's result, and this text says
    // why.
    if (!sftp->Reconnect("test", 1, 1))
        qWarning("cannot connect: %s", qPrintable(sftp->GetLastErrorText()));
    return sftp;
}

QStringList ServiceFilesTest::resultRows() const
{
    QStringList found;
    // Connection and other rows are skipped; only upload and force2 rows are kept.
    for (const QVariantMap &row : sqlitecli::rows(
             m_dir->filePath("log.dat"), "select action, desc, state from actif order by id"))
        if (row.value("action").toString() == "upload"
            || row.value("action").toString() == "force2")
            found << row.value("action").toString() + "|" + row.value("desc").toString() + "|"
                    + row.value("state").toString();
    return found;
}

void ServiceFilesTest::uploadsReachTheirNames_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("content");

    // Columns: the SFTPTool call, the remote name under votrecompte, the zip entry expected (empty
    // means stored as is) and the bytes the stored file or entry must hold.
    QTest::newRow("config") << "config"
                            << "_log/korbu.cfg_windows"
                            << "" << QByteArray("<config/>");
    QTest::newRow("month log") << "monthlog"
                               << "_log/log2024-07_windows.zip"
                               << "log.dat" << QByteArray("log database");
    QTest::newRow("last run") << "lastlog"
                              << "lastlog.xml"
                              << "" << QByteArray("<lastlog/>");
    QTest::newRow("index") << "index"
                           << "_log/index.dat.zip"
                           << "index.dat" << QByteArray("index database");
    QTest::newRow("soft log") << "soft"
                              << "_log/soft.dat"
                              << "soft.dat" << QByteArray("soft database");
    // The identity file holds MachineId itself, unpacked.
    QTest::newRow("identity") << "cpu"
                              << "_log/id_cpu.txt"
                              << "" << ServiceFiles::MachineId().toUtf8();
}

void ServiceFilesTest::uploadsReachTheirNames()
{
    QFETCH(QString, call);
    QFETCH(QString, remote);
    QFETCH(QString, entry);
    QFETCH(QByteArray, content);
    // These pin the rows' assumptions: the config remote name comes from korbu.cfg, and the id is
    // LIN: followed by a part without colons.
    QCOMPARE(CONFIG_FILE_NAME, QString("korbu.cfg"));
    QVERIFY(ServiceFiles::MachineId().startsWith("LIN:"));
    QVERIFY(!ServiceFiles::MachineId().mid(4).contains(':'));
    // An earlier final name is replaced.
    QVERIFY(writeServerFile(*m_sshd, "votrecompte/" + remote, "earlier"));

    auto sftp = connectedTool();
    // Maps each row's call to a member-function pointer so one test body covers all six uploads.
    const QMap<QString, bool (SFTPTool::*)()> calls{
        {"config", &SFTPTool::UploadConfig},   {"monthlog", &SFTPTool::UploadMonthLog},
        {"lastlog", &SFTPTool::UploadLastLog}, {"index", &SFTPTool::UploadIndexFile},
        {"soft", &SFTPTool::UploadSoftLog},    {"cpu", &SFTPTool::UploadCpuId}};
    // The ->* form invokes the chosen member on the tool.
    QVERIFY(((*sftp).*calls.value(call))());

    // Only _log and the final name may exist, so no temporary upload name is left behind.
    QStringList expected{"_log", remote};
    expected.sort();
    QCOMPARE(accountFiles(), expected);
    const QString stored = m_sshd->serverPath("votrecompte/" + remote);
    // Plain uploads must match byte for byte; packed ones must hold exactly the one named entry
    // with that content.
    if (entry.isEmpty()) {
        QCOMPARE(readFile(stored), content);
    } else {
        QByteArray unpacked;
        QCOMPARE(zipEntries(stored, &unpacked), QStringList{entry});
        QCOMPARE(unpacked, content);
    }
    QCOMPARE(localFiles(m_dir->filePath("work")), QStringList());
    // The local log database is still in place after the upload, whichever file was sent.
    QVERIFY(QFileInfo::exists(Util::LogDbPath()));
}

void ServiceFilesTest::pinAndIdentityGates_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("files");

    // Read before the rows so the unsafe-pin row can use a pin made of the scramble key's own
    // character.
    const quint8 key = GetConfig()->scrambleKey;
    // With default settings the pin arrives once as _log/secure.txt.
    QTest::newRow("pin sent once") << "" << true << QStringList{"_log", "_log/secure.txt"};
    QTest::newRow("pinserver 0") << "pinserver 0" << true << QStringList{"_log"};
    QTest::newRow("unsafe pin") << QString("pin ") + QChar(key) << false << QStringList{"_log"};
    QTest::newRow("cpu 0") << "cpu 0" << true << QStringList{"_log"};
}

void ServiceFilesTest::pinAndIdentityGates()
{
    QFETCH(QString, setting);
    QFETCH(bool, result);
    QFETCH(QStringList, files);
    auto sftp = connectedTool();
    const quint8 key = (*m_config)->scrambleKey;
    // Each row changes at most one setting, after connecting and before the call.
    if (setting == "pinserver 0")
        (*m_config)->pinserver = false;
    else if (setting.startsWith("pin "))
        (*m_config)->pincode = setting.mid(4);
    else if (setting == "cpu 0")
        (*m_config)->cpu = 0;

    // Only the cpu row calls UploadCpuId; every other row exercises UploadPincode.
    if (setting == "cpu 0") {
        QCOMPARE(sftp->UploadCpuId(), result);
    } else {
        QCOMPARE(sftp->UploadPincode(), result);
        // In the default row a second upload with another pin still returns true, but the file
        // keeps 4711 scrambled with the key, and only one success row is logged.
        if (setting.isEmpty()) {
            // The account keeps the first pin it gets.
            (*m_config)->pincode = "9999";
            QVERIFY(sftp->UploadPincode());
            QCOMPARE(readServerFile(*m_sshd, "votrecompte/_log/secure.txt"),
                     Util::ScrambleText("4711", key).toUtf8());
            QCOMPARE(resultRows(), QStringList{"upload|pincode|success"});
        }
    }
    QCOMPARE(accountFiles(), files);
    // A refused pin logs a single error row and writes no secure.txt.
    if (!result)
        QCOMPARE(resultRows(), QStringList{"upload|pincode|error"});
}

void ServiceFilesTest::failuresAreReported()
{
    auto sftp = connectedTool();
    // A dated copy while a change is noted; the note is emptied once it arrived.
    (*m_config)->modified = "changed";
    QVERIFY(sftp->UploadConfig());
    QCOMPARE((*m_config)->modified, QString());
    // The dated copy's name embeds the local config file's time in GetFileTime's format.
    const QString dated
        = "_log/DATET" + FileTool::GetFileTime(Util::ConfigFilePath()) + "-korbu.cfg_windows";
    QCOMPARE(accountFiles(), (QStringList{"_log", dated, "_log/korbu.cfg_windows"}));

    // A missing source.
    QVERIFY(QFile::remove(Util::LastLogPath()));
    QVERIFY(!sftp->UploadLastLog());
    QVERIFY(resultRows().contains("upload|lastlog|error"));
    // Besides the error row, the failed upload also logs at least one force2 row.
    QVERIFY(!resultRows().filter(QRegularExpression("^force2\\|")).isEmpty());
    QVERIFY(writeFile(Util::LastLogPath(), "<lastlog/>"));

    // An old final name that cannot go: the temporary name stays.
    QVERIFY(writeServerFile(*m_sshd, "votrecompte/lastlog.xml/keep", "x"));
    QVERIFY(!sftp->UploadLastLog());
    // The content did reach lastlog.tmp, so the failure lies in replacing the final name.
    QCOMPARE(readServerFile(*m_sshd, "votrecompte/lastlog.tmp"), QByteArray("<lastlog/>"));

    // No log folder on the account.
    QVERIFY(QDir(m_sshd->serverPath("votrecompte/_log")).removeRecursively());
    // Without _log the index upload fails, and its error is the last row logged.
    QVERIFY(!sftp->UploadIndexFile());
    QVERIFY(resultRows().endsWith("upload|index file|error"));
    // Even after failures the work folder is left empty.
    QCOMPARE(localFiles(m_dir->filePath("work")), QStringList());
}

void ServiceFilesTest::uploadsNeverOverlap()
{
    // Atomic because the worker writes it while this thread reads it.
    std::atomic<bool> finished{false};
    bool uploaded = false;
    {
        // While this write lock is held, the worker's UploadLastLog must not complete.
        QWriteLocker held(&SERVICE_UPLOAD_LOCK);
        std::thread other([&] {
            // The worker makes its own tool and connection, with no log attached.
            auto sftp = tool(*m_sshd, m_sshd->port());
            sftp->workPath = m_dir->filePath("work");
            uploaded = sftp->Reconnect("test", 1, 1) && sftp->UploadLastLog();
            finished = true;
        });
        // The upload gets 1.5 seconds in which it must not finish; qWait keeps the event loop
        // running meanwhile.
        QTest::qWait(1500);
        // Taken before unlocking, because the upload may finish right after release.
        const bool finishedWhileHeld = finished;
        held.unlock();
        // Joined before any check, so the thread never outlives the locals it captures by
        // reference.
        other.join();
        QVERIFY(!finishedWhileHeld);
    }
    // Once the lock is released, the waiting upload completes and delivers its file.
    QVERIFY(uploaded);
    QCOMPARE(readServerFile(*m_sshd, "votrecompte/lastlog.xml"), QByteArray("<lastlog/>"));
}

// DownloadIndexFile takes every connection detail from the configuration, including the pinned
// host key, here the fixture's own fingerprint.
void ServiceFilesTest::useFixtureAsServer()
{
    (*m_config)->protocol = "sftp";
    (*m_config)->fullHost = m_sshd->host();
    (*m_config)->port = QString::number(m_sshd->port());
    (*m_config)->login = m_sshd->user();
    (*m_config)->passwd = m_sshd->password();
    (*m_config)->hostkeypin = m_sshd->hostKeyFingerprint();
}

void ServiceFilesTest::putIndexArchive(const QString &folder, const QStringList &entries)
{
    // Built with the zip program, entries as named.
    QProcess zip;
    // Run from folder, so the entry names are stored relative to it, as passed.
    zip.setWorkingDirectory(folder);
    zip.start("zip", QStringList{"-q", m_dir->filePath("up.zip")} + entries);
    QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
    // The archive is placed at the remote name DownloadIndexFile fetches.
    QVERIFY(writeServerFile(*m_sshd, "votrecompte/_log/index.dat.zip",
                            readFile(m_dir->filePath("up.zip"))));
}

void ServiceFilesTest::packedDatabasesHoldEveryRow_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("remote");

    QTest::newRow("month log") << "monthlog"
                               << "_log/log2024-07_windows.zip";
    QTest::newRow("index") << "index"
                           << "_log/index.dat.zip";
    QTest::newRow("soft log") << "soft"
                              << "_log/soft.dat";
}

void ServiceFilesTest::packedDatabasesHoldEveryRow()
{
    QFETCH(QString, call);
    QFETCH(QString, remote);
    // Picks the local database behind the chosen upload.
    const QString database = call == "monthlog" ? Util::LogDbPath()
        : call == "index"                       ? Util::IndexDbPath()
                                                : SOFT_DB_PATH;
    const QString select = "select module from actif order by id";
    const QStringList modules{"docs", "photos", "mail"};
    // Removed first so the tool below creates a fresh database holding only these rows.
    QVERIFY(DatabaseFile(database).Remove());

    // The engine's tool stays open: its rows wait in the write-ahead log.
    IndexTool *index = call == "index" ? new IndexTool(database) : nullptr;
    // For the index row IndexTool is also the writer; the other rows use a plain LogTool.
    LogTool *writer = index ? index : new LogTool(database, true, nullptr);
    // Closed only when the test returns, so the rows stay in the write-ahead log throughout the
    // upload.
    const auto closeWriter = qScopeGuard([writer] { DeleteLogTool(writer); });
    for (const QString &module : modules) {
        // Each insert must return a positive id; three rows go in, one per module.
        const int id = index
            ? index->InsertEntry("index", module, "f", "votrecompte/" + module + "/f.zip",
                                 "20240101000000", "1", false)
            : writer->WriteLog("task", module, "a", "", "", 0);
        QVERIFY(id > 0);
    }
    // Read from the main file alone, nothing shows yet, because all three rows are still only in
    // the log.
    QCOMPARE(sqlitecli::column(sqlitecli::rowsOfFileAlone(database, select), "module"),
             QStringList());
    // It keeps a checkpoint from folding the log into the file.
    const OpenReadTransaction reader(database);
    QVERIFY(reader.reading());

    auto sftp = connectedTool();
    const QMap<QString, bool (SFTPTool::*)()> calls{{"monthlog", &SFTPTool::UploadMonthLog},
                                                    {"index", &SFTPTool::UploadIndexFile},
                                                    {"soft", &SFTPTool::UploadSoftLog}};
    QVERIFY(((*sftp).*calls.value(call))());

    // The archive's one entry, the database under its own name, holds every row by itself.
    QByteArray bytes;
    // The entry carries the database's own file name, for example index.dat for the index row.
    const QString name = QFileInfo(database).fileName();
    QCOMPARE(zipEntries(m_sshd->serverPath("votrecompte/" + remote), &bytes), QStringList{name});
    // Unpacked alone, with no -wal beside it, the copy must hold all three rows in order, so the
    // packed file already includes the log's rows.
    const QString alone = m_dir->filePath("unpacked/" + name);
    QVERIFY(writeFile(alone, bytes));
    QCOMPARE(sqlitecli::column(sqlitecli::rows(alone, select), "module"), modules);
    QCOMPARE(localFiles(m_dir->filePath("work")), QStringList());
    // No entry matching service-copy-* may be left in the data directory.
    QCOMPARE(QDir(Util::DataDir()).entryList({"service-copy-*"}, QDir::AllEntries), QStringList());
}

void ServiceFilesTest::downloadIndexFile_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("replaced");

    // archive: space-separated entry names, empty for no archive, or a marker for an unreachable
    // server or a damaged file. result: 1 when an archive was fetched, even if refused, -1 when
    // absent, 0 when unreachable.
    QTest::newRow("success") << "index.dat" << 1 << true;
    QTest::newRow("absent") << "" << -1 << false;
    QTest::newRow("unreachable") << "unreachable" << 0 << false;
    QTest::newRow("damaged") << "damaged" << 1 << false;
    // These rows are fetched but refused: the local index must stay untouched.
    QTest::newRow("climbing entry") << "../x" << 1 << false;
    QTest::newRow("configuration entry") << "korbu.cfg" << 1 << false;
    QTest::newRow("two entries") << "index.dat korbu.cfg" << 1 << false;
}

void ServiceFilesTest::downloadIndexFile()
{
    QFETCH(QString, archive);
    QFETCH(int, result);
    QFETCH(bool, replaced);
    useFixtureAsServer();

    const QString remote = "votrecompte/_log/index.dat.zip";
    if (archive == "unreachable") {
        (*m_config)->port = "1";
    } else if (archive == "damaged") {
        QVERIFY(writeServerFile(*m_sshd, remote, "PK\x03\x04 not really"));
    } else if (!archive.isEmpty()) {
        const QString build = m_dir->filePath("zipbuild/inner");
        QVERIFY(QDir().mkpath(build));
        for (const QString &entry : archive.split(' '))
            QVERIFY(writeFile(build + "/" + entry, "new " + entry.toUtf8()));
        putIndexArchive(build, archive.split(' '));
    }
    const QStringList before = localFiles(Util::DataDir());
    const QByteArray config = readFile(Util::ConfigFilePath());

    QCOMPARE(DownloadIndexFile(), result);
    // On success the earlier index is kept beside the new one as _old.
    if (replaced) {
        QCOMPARE(readFile(Util::IndexDbPath()), QByteArray("new index.dat"));
        QCOMPARE(readFile(Util::IndexDbPath() + "_old"), QByteArray("index database"));
    } else {
        QCOMPARE(readFile(Util::IndexDbPath()), QByteArray("index database"));
        // A refused archive leaves the data directory exactly as before, with no partial file or
        // backup.
        QCOMPARE(localFiles(Util::DataDir()), before);
    }
    // The configuration is never overwritten, even by a korbu.cfg entry.
    QCOMPARE(readFile(Util::ConfigFilePath()), config);
    // The ../x entry must not have landed in the data directory's parent.
    QVERIFY(!QFileInfo::exists(QFileInfo(Util::DataDir()).path() + "/x"));
}

void ServiceFilesTest::replacedIndexLeavesNoOldLog_data()
{
    QTest::addColumn<bool>("hadIndex");

    QTest::newRow("an index with rows in its log") << true;
    QTest::newRow("a log left without its index") << false;
}

void ServiceFilesTest::replacedIndexLeavesNoOldLog()
{
    QFETCH(bool, hadIndex);
    useFixtureAsServer();
    const QString select = "select module from actif order by id";
    const QString build = m_dir->filePath("zipbuild");
    QVERIFY(QDir().mkpath(build));
    // A real index with one row, module "new", closed so its file is complete before zipping.
    IndexTool *server = new IndexTool(build + "/index.dat");
    QVERIFY(server->InsertEntry("index", "new", "f", "votrecompte/new/f.zip", "t", "1", false) > 0);
    DeleteLogTool(server);
    putIndexArchive(build, {"index.dat"});

    // What a process killed after its commits leaves: rows in the log only.
    const QString index = Util::IndexDbPath();
    QVERIFY(DatabaseFile(index).Remove());
    if (hadIndex) {
        QVERIFY(leaveKilledDatabase(index, {"old"}));
    } else {
        // The log comes from another database renamed beside the index path, so a -wal exists with
        // no index file.
        QVERIFY(leaveKilledDatabase(m_dir->filePath("gone.dat"), {"old"}));
        QVERIFY(QFile::rename(m_dir->filePath("gone.dat-wal"), index + "-wal"));
    }

    QCOMPARE(DownloadIndexFile(), 1);
    // The new index shows only its own row, so the old log was not replayed into it.
    QCOMPARE(sqlitecli::column(sqlitecli::rows(index, select), "module"), QStringList{"new"});
    // The backup keeps the old row that was only in the log.
    if (hadIndex)
        QCOMPARE(sqlitecli::column(sqlitecli::rows(index + "_old", select), "module"),
                 QStringList{"old"});
    else
        QVERIFY(!QFileInfo::exists(index + "_old"));
}

PARVOX_TEST_CLASS(ServiceFilesTest)
#include "tst_servicefiles.moc"
