// A remote backup task as the engine runs it: a configuration file loaded as
// at start-up, the loopback sshd behind a relay that cuts the link once, two
// runs and a restore of what they stored.
#include "engine/cloud/cloudrecords.h"
#include "engine/cloud/sftptool.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"

#include "tests/engine/cloud/sftpsession.h"

#include "configguard.h"
#include "cuttingrelay.h"
#include "engineloader.h"
#include "fakeservice.h"
#include "sshdtest.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWriteLocker>

#include <functional>

using namespace sftpsession;
using testfiles::runProgram;

namespace {

// Used twice: written into the configuration as the archive password, and passed to Unzip when
// archives are read back. checkArchive also tries another password to show that this one matters.
const QString PIN_CODE = QStringLiteral("pin-7731");
// The server folder, relative to the sshd root, below which the task stores everything. init
// creates its parent "votrecompte", cleanup removes this folder, and storedEntries lists it.
const QString TASK_ROOT = QStringLiteral("votrecompte/docs");

/** Local files of the source tree (relative to it) -> bytes. */
using Tree = QMap<QString, QByteArray>;

// Six files, each covering a case: a dot-named file, a 3 MiB random file larger than the 1 MiB
// after which twoRunsAndARestore cuts the link, an empty file, a repeated text, non-ASCII UTF-8
// names and a two-level folder. The runs therefore expect "6 files uploaded".
Tree firstTree()
{
    Tree tree;
    tree.insert(".hidden", "dot file\n");
    tree.insert("Big.bin", randomBytes(3 * 1024 * 1024, 20240514));
    tree.insert("empty.txt", QByteArray());
    tree.insert("Docs/Report.txt", QByteArray("quarterly report\n").repeated(200));
    tree.insert(QString::fromUtf8("Données/été.txt"), "souvenirs\n");
    tree.insert("sub/deep/notes.md", "# notes\n");
    return tree;
}

/** Writes the files with modification times a minute apart from 2024-05-14 10:00. */
bool writeTree(const QString &root, const Tree &tree, const QDateTime &first)
{
    // QMap walks its keys in sorted order, so the stamps follow that order. ".hidden" gets first,
    // "Big.bin" gets first+60 s, "Docs/Report.txt" first+120 s, "Données/été.txt" first+180 s,
    // "empty.txt" first+240 s and "sub/deep/notes.md" first+300 s. Distinct stamps give distinct
    // archive names.
    int minute = 0;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString path = root + "/" + it.key();
        // mkpath creates any missing parent folders. The first failure in making the folder,
        // writing the bytes or setting the time returns false at once, leaving earlier files in
        // place.
        if (!QDir().mkpath(QFileInfo(path).path()) || !writeFile(path, it.value())
            || !FileTool::SetFileTime(path, first.addSecs(60 * minute++)))
            return false;
    }
    return true;
}

/** Server paths below the task folder (relative), sorted. */
QStringList storedEntries(const SshdFixture &sshd)
{
    // The entries come back relative to TASK_ROOT, so callers can compare them with inTask-style
    // relative paths or check their suffixes.
    return serverTree(sshd, TASK_ROOT);
}

} // namespace

// Each test drives the real engine against the loopback sshd. The configuration points at the
// CuttingRelay's port, so the relay can cut, drop or refuse the engine's links, while restores and
// unpacking read the server tree directly.
class RemoteBackupEndToEndTest : public SshdTest
{
    Q_OBJECT

private slots:
    // Runs before every test function and data row.
    void init();
    // Runs after every test function and data row, even a failed one.
    void cleanup();
    void twoRunsAndARestore_data();
    void twoRunsAndARestore();
    void serverWithAnotherKey();
    void driverRunsTheTask();
    void serverGoneMidRun_data();
    void serverGoneMidRun();
    void deltasAndDeletions_data();
    void deltasAndDeletions();
    void analysisWhileTheLinkSettlesWritesTheRowsAtTheirTurn();
    void stopWhileTheLinkSettlesUndoesTheAnalysis();

private:
    // index switches the index database on or off. otherKey records a host key other than the
    // server's, so the host check fails. QVERIFY here only leaves this helper, so callers must
    // check QTest::currentTestFailed afterwards.
    void writeConfiguration(bool index, bool otherKey = false);
    /** The archive stored for a local file (relative to the source), by its stamp. */
    QString archiveOf(const QString &relative) const;
    // The remotefile key the index stores for a local file: the lower-cased stored folder, then
    // the file name with its case kept.
    QString keyOf(const QString &relative) const;
    // Lives in the per-test temporary folder m_dir, so every test starts from an empty source.
    QString source() const { return m_dir->filePath("src"); }
    /** The stored folder of a local folder: the task folder, the folder lower-cased. */
    static QString storedFolder(const QString &localFolder)
    {
        // mid(1) drops the leading slash of the absolute path. For example, "/tmp/x/src/Docs"
        // becomes "votrecompte/docs/tmp/x/src/docs".
        return TASK_ROOT + "/" + localFolder.mid(1).toLower();
    }
    /** The bytes of entry in a stored zip, unpacked with the pin code. */
    QByteArray unpacked(const QString &stored, const QString &entry);
    /** Restores a stored folder below target (the restore's own connection); the files restored. */
    int restore(const QString &storedFolder, const QString &target);
    /** Runs a task thread with seams, set by configure, to its end; false when it did not end. */
    bool runSeamed(const std::function<void(TestTaskThread &)> &configure);
    /** The first tree, the task with the index, loaded; "dev" rows on. */
    void loadFirstTreeTask();
    /**
     * One run of a task thread, with or without the analysis while the link
     * settles; its rows as "action|catalog|desc|state", digits masked (sizes,
     * times and memory vary from run to run).
     */
    QStringList runRowsOf(bool analysisAhead,
                          const std::function<void(TestTaskThread &)> &afterLinkSettles = {});
    // Runs select against the log database and gives one string per row, with its cells joined by
    // '|'.
    QStringList runRows(const QString &select) const;
    // Checks the dir.case record in every stored folder against the local folders.
    void checkFolderRecords();
    // Checks that a file's stored archive exists, refuses a wrong password and unpacks to bytes
    // with the pin code.
    void checkArchive(const QString &relative, const QByteArray &bytes);

    // Created fresh in init and released in cleanup before the base class tears down.
    std::unique_ptr<ConfigGuard> m_config;
    // Listens in front of the sshd port. The engine reaches the server only through it, so
    // cutAfter, refuseNext and dropOpenLinks act on the engine's traffic.
    std::unique_ptr<CuttingRelay> m_relay;
};

void RemoteBackupEndToEndTest::init()
{
    // The base init must run first: it provides m_sshd, whose port the relay forwards to.
    SshdTest::init();
    m_config = std::make_unique<ConfigGuard>();
    m_relay = std::make_unique<CuttingRelay>(m_sshd->port());
    QVERIFY(m_relay->start());
    // The server-side parent of TASK_ROOT must exist before any run stores below it.
    QVERIFY(makeServerFolder(*m_sshd, "votrecompte"));
}

void RemoteBackupEndToEndTest::cleanup()
{
    // The engine and the "Docs" task are unloaded before their data folder is emptied and before
    // the relay they connect through is released.
    enginerun::UnloadEngineAndTasks("Docs");
    enginerun::EmptyDataFolder();
    // Clears what a test stored, so the next test sees an empty store.
    QDir(m_sshd->serverPath(TASK_ROOT)).removeRecursively();
    // The relay is released before the configuration guard, and both before the sshd base cleanup,
    // the reverse of init's order.
    m_relay.reset();
    m_config.reset();
    SshdTest::cleanup();
}

void RemoteBackupEndToEndTest::writeConfiguration(bool index, bool otherKey)
{
    enginerun::RemoteTaskSetup setup;
    setup.sources = QStringList{source()};
    // The relay's port, not the sshd port, so every link of the run passes the relay.
    setup.port = m_relay->port();
    setup.user = m_sshd->user();
    setup.password = m_sshd->password();
    setup.pinCode = PIN_CODE;
    setup.knownHosts = m_dir->filePath("known_hosts");
    // The known-hosts entry is written for the relay port, since that is the host:port the engine
    // checks. With otherKey a different key is recorded.
    QVERIFY(m_sshd->writeKnownHosts(setup.knownHosts, {m_relay->port()}, otherKey));
    setup.workFolder = m_dir->filePath("work");
    setup.signatureFolder = m_dir->filePath("signs");
    setup.index = index;
    QVERIFY(enginerun::WriteConfiguration(setup));
}

QString RemoteBackupEndToEndTest::keyOf(const QString &relative) const
{
    const QFileInfo info(source() + "/" + relative);
    // For example, with source "/tmp/x/src" and "Docs/Report.txt", info.path() is
    // "/tmp/x/src/Docs" and the key is "votrecompte/docs/tmp/x/src/docs/Report.txt".
    return TASK_ROOT + "/" + info.path().mid(1).toLower() + "/" + info.fileName();
}

QString RemoteBackupEndToEndTest::archiveOf(const QString &relative) const
{
    const QString local = source() + "/" + relative;
    const QFileInfo info(local);
    // The name is "DATET", the file's stamp from FileTool::GetFileTime, "-", the original name and
    // ".zip", all in the lower-cased folder. A file whose time changes therefore gets a new
    // archive name.
    return TASK_ROOT + "/" + info.path().mid(1).toLower() + "/DATET" + FileTool::GetFileTime(local)
        + "-" + info.fileName() + ".zip";
}

QStringList RemoteBackupEndToEndTest::runRows(const QString &select) const
{
    QStringList rows;
    // The row is a QVariantMap, so its cells come out sorted by column name, not in select order.
    // "catalog, action, desc, state" therefore reads as "action|catalog|desc|state".
    for (const QVariantMap &row : sqlitecli::rows(LOG_DB_PATH, select)) {
        QStringList cells;
        for (const QVariant &cell : row)
            cells << cell.toString();
        // A row with no cells becomes an empty string but still counts as a row.
        rows << cells.join('|');
    }
    return rows;
}

// Every server folder below TASK_ROOT must map back to a local folder, whose absolute path without
// its leading slash and lower-cased equals the folder's relative path.
void RemoteBackupEndToEndTest::checkFolderRecords()
{
    // Every folder below the task folder names itself and the local folder it stands for.
    QDirIterator it(m_sshd->serverPath(TASK_ROOT), QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList localFolders{"/"};
    // Hidden is included so hidden local folders can be matched too.
    QDirIterator local(source(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                       QDirIterator::Subdirectories);
    // Adds the ancestors of the source up to, but not including, "/". For example, "/tmp/a/src"
    // adds "/tmp/a/src", "/tmp/a" and "/tmp", since the store has a folder for each of them.
    for (QString folder = source(); folder != "/"; folder = QFileInfo(folder).path())
        localFolders << folder;
    while (local.hasNext())
        localFolders << local.next();
    int checked = 0;
    while (it.hasNext()) {
        const QString stored = it.next();
        const QString relative = QDir(m_sshd->serverPath(TASK_ROOT)).relativeFilePath(stored);
        QString original;
        // The loop does not stop at a match, so the last local folder that lower-cases to the same
        // path wins.
        for (const QString &folder : qAsConst(localFolders))
            if (folder.mid(1).toLower() == relative)
                original = folder;
        QVERIFY2(!original.isEmpty(), qPrintable(relative));
        // The record is "/", the task-relative folder, ";", the original local path with its case,
        // and a newline, in UTF-8.
        QCOMPARE(QString::fromUtf8(readFile(stored + "/dir.case")),
                 "/" + TASK_ROOT + "/" + relative + ";" + original + "\n");
        ++checked;
    }
    // With firstTree the source alone has four subfolders (Docs, Données, sub and sub/deep), so
    // fewer checked folders means a folder went missing.
    QVERIFY(checked >= 4);
}

void RemoteBackupEndToEndTest::checkArchive(const QString &relative, const QByteArray &bytes)
{
    // archiveOf uses the local file's current stamp, so this must be called while the local file
    // still has the time of the run that stored it.
    const QString archive = m_sshd->serverPath(archiveOf(relative));
    QVERIFY2(QFileInfo::exists(archive), qPrintable(archiveOf(relative)));
    const QString wrong = m_dir->filePath("unzip-wrong");
    const QString right = m_dir->filePath("unzip-right");
    // Both folders are emptied first, so files from an earlier call cannot pass as this archive's
    // contents.
    QDir(wrong).removeRecursively();
    QDir(right).removeRecursively();
    Connection reader;
    const QString name = QFileInfo(relative).fileName();
    // A wrong password must fail to unzip or give different bytes. An empty file is exempt, since
    // empty bytes cannot tell a wrong unpack from a right one.
    QVERIFY(!reader.Unzip(wrong, archive, "not-the-pin") || readFile(wrong + "/" + name) != bytes
            || bytes.isEmpty());
    QVERIFY(reader.Unzip(right, archive, PIN_CODE));
    QCOMPARE(readFile(right + "/" + name), bytes);
}

void RemoteBackupEndToEndTest::twoRunsAndARestore_data()
{
    // Each data row runs the whole scenario once, with the index database on and then off.
    QTest::addColumn<bool>("index");
    QTest::newRow("index on") << true;
    QTest::newRow("index off") << false;
}

void RemoteBackupEndToEndTest::twoRunsAndARestore()
{
    QFETCH(bool, index);

    // A fixed base time gives every file a known stamp and so a predictable archive name.
    const QDateTime first(QDate(2024, 5, 14), QTime(10, 0));
    Tree tree = firstTree();
    QVERIFY(writeTree(source(), tree, first));
    writeConfiguration(index);
    // writeConfiguration's QVERIFY only left the helper, so the test stops here on its failure.
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(enginerun::LoadEngine(Util::ConfigFilePath(), &error), qPrintable(error));
    QVERIFY(GetConfig()->FindTask("Docs"));

    // Run 1: the link is cut once while the 3 MiB file travels.
    m_relay->clearConnections();
    // The first link is cut after 1 MiB. The count of 2 then means one cut link and one
    // reconnection that carried the rest.
    m_relay->cutAfter(1024 * 1024);
    QVERIFY(enginerun::RunTask("Docs", 180000));
    QCOMPARE(m_relay->connectionCount(), 2);
    QVERIFY(m_relay->connections().first().cut);

    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        checkArchive(it.key(), it.value());
    // A cut transfer must leave no ".tmp" partial file among the stored entries.
    for (const QString &entry : storedEntries(*m_sshd))
        QVERIFY2(!entry.endsWith(".tmp"), qPrintable(entry));
    checkFolderRecords();

    // Exactly one "start" row for the task thread. Every later row of module "docs" must refer
    // back to that start's id.
    const QStringList starts = runRows(
        "select id from actif where catalog = 'thread' and action = 'start' and module = 'docs'");
    QCOMPARE(starts.size(), 1);
    QCOMPARE(
        runRows("select distinct ref from actif where module = 'docs' and id > " + starts.first()),
        QStringList{starts.first()});
    QVERIFY(!runRows("select id from actif where action = 'disconnect'").isEmpty());
    // One "total" row per run. After the second run this list holds both runs' totals in order.
    QCOMPARE(runRows("select desc from actif where action = 'total'"),
             QStringList{"6 files uploaded"});
    QCOMPARE(runRows("select state from actif where action = 'finish'"), QStringList{"success"});
    LastLogRecord summary;
    QVERIFY(GetConfig()->CopyLastLog("Docs", summary));
    // The last-log record must hold Result "1" and etat " OK", the latter with its leading space,
    // and the file count must start the summary.
    QCOMPARE(summary.Result, QStringLiteral("1"));
    QCOMPARE(summary.etat, QStringLiteral(" OK"));
    QVERIFY(summary.filesBackuped.startsWith("6 files ("));
    QVERIFY(QString::fromUtf8(readFile(Util::LastLogPath())).contains("Result"));
    const QString configText = QString::fromUtf8(readFile(Util::ConfigFilePath()));
    // The run's state and analysed-file count must also be written back into the configuration
    // file on disk.
    QVERIFY(configText.contains("<lastexecstate>1</lastexecstate>"));
    QVERIFY(configText.contains("<analyzefiles>6</analyzefiles>"));

    // Each row is one string built by SQLite under the single alias "row", so the column-order
    // effect of runRows does not apply. ifnull makes a missing state read as "NULL".
    const QString indexRows
        = "select catalog || '|' || module || '|' || remotefile || '|' || remotefull || '|' "
          "|| filetime || '|' || filesize || '|' || ifnull(state, 'NULL') as row "
          "from actif where module = 'docs'";
    QStringList expectedRows;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString local = source() + "/" + it.key();
        expectedRows << QStringList{"index",
                                    "docs",
                                    keyOf(it.key()),
                                    archiveOf(it.key()),
                                    FileTool::GetFileTime(local),
                                    QString::number(qMax(1, it.value().size())),
                                    "NULL"}
                            .join('|');
    }
    expectedRows.sort();
    // Like runRows but on the index database, and sorted so the comparison does not depend on row
    // order. With the index off the task must have no rows.
    auto rowsOf = [&](const QString &select) {
        QStringList rows;
        for (const QVariantMap &row : sqlitecli::rows(INDEX_DB_PATH, select)) {
            QStringList cells;
            for (const QVariant &cell : row)
                cells << cell.toString();
            rows << cells.join('|');
        }
        rows.sort();
        return rows;
    };
    QCOMPARE(rowsOf(indexRows), index ? expectedRows : QStringList());

    // Between the runs: one file changed, one added in a new folder, one deleted.
    const QString changed = "Docs/Report.txt";
    // The old archive names are taken now, before the files' times change, since archiveOf reads
    // the current local stamp.
    const QString oldArchive = archiveOf(changed);
    const QString gone = "sub/deep/notes.md";
    const QString goneArchive = archiveOf(gone);
    const QString added = "New/added.txt";
    QMap<QString, QDateTime> serverTimes;
    // The modification times of archives whose files stay unchanged. Run 2 must leave these
    // archives untouched.
    for (const QString &kept : {QStringLiteral("Big.bin"), QStringLiteral("empty.txt")})
        serverTimes[kept] = QFileInfo(m_sshd->serverPath(archiveOf(kept))).lastModified();
    tree[changed] = "rewritten\n";
    QVERIFY(writeFile(source() + "/" + changed, tree[changed]));
    // One day later gives a new stamp and so a new archive name. The archive from run 1 must then
    // be gone from the server.
    QVERIFY(FileTool::SetFileTime(source() + "/" + changed, first.addDays(1)));
    tree[added] = "new\n";
    QVERIFY(QDir().mkpath(source() + "/New"));
    QVERIFY(writeFile(source() + "/" + added, tree[added]));
    QVERIFY(FileTool::SetFileTime(source() + "/" + added, first.addDays(1)));
    // The deleted file's archive stays on the server, since this configuration keeps what a
    // deleted file stored.
    QVERIFY(QFile::remove(source() + "/" + gone));
    tree.remove(gone);

    QVERIFY(enginerun::RunTask("Docs", 180000));
    QCOMPARE(runRows("select desc from actif where action = 'total'"),
             (QStringList{"6 files uploaded", "2 files uploaded"}));
    checkArchive(changed, tree[changed]);
    checkArchive(added, tree[added]);
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(oldArchive)));
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(goneArchive)));
    for (auto it = serverTimes.cbegin(); it != serverTimes.cend(); ++it)
        QCOMPARE(QFileInfo(m_sshd->serverPath(archiveOf(it.key()))).lastModified(), it.value());
    checkFolderRecords();
    if (index) {
        const QStringList rows = rowsOf(indexRows);
        // 7 rows: the 6 from run 1, with Report's row now naming its new archive, plus the added
        // file's row. The deleted file's row stays.
        QCOMPARE(rows.size(), 7);
        QVERIFY(!rows.join('\n').contains(oldArchive));
    } else {
        QCOMPARE(rowsOf(indexRows), QStringList());
    }

    // What the two runs stored restores byte for byte.
    const QString target = m_dir->filePath("restored");
    // The restore recreates files under target followed by the source's absolute path. It may
    // restore more than the tree, since the deleted file's archive is still stored.
    QVERIFY(restore(TASK_ROOT, target) >= tree.size());
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        QCOMPARE(readFile(target + source() + "/" + it.key()), it.value());
}

void RemoteBackupEndToEndTest::serverWithAnotherKey()
{
    // The server's key is not the one recorded: no file leaves, the run still closes.
    QVERIFY(writeTree(source(), firstTree(), QDateTime(QDate(2024, 5, 14), QTime(10, 0))));
    writeConfiguration(true, true);
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(enginerun::LoadEngine(Util::ConfigFilePath(), &error), qPrintable(error));
    // A task thread without the 15 s pauses between its three tries.
    QPointer<TestTaskThread> run = new TestTaskThread("Docs", 0);
    run->RunTask();
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 60000);

    // A failed host check ends as lastexecstate 2 and Result "3", with an "error" finish row.
    QCOMPARE(GetConfig()->FindTask("Docs")->lastexecstate, 2);
    LastLogRecord summary;
    QVERIFY(GetConfig()->CopyLastLog("Docs", summary));
    QCOMPARE(summary.Result, QStringLiteral("3"));
    QCOMPARE(runRows("select state from actif where action = 'finish'"), QStringList{"error"});
    QVERIFY(storedEntries(*m_sshd).isEmpty());
    const QString serverRows = runRows("select desc from actif where action = 'server'").join('\n');
    // The "server" rows must show the fingerprint of the key the server offered, not the one
    // recorded.
    QVERIFY2(serverRows.contains(m_sshd->hostKeyFingerprint()), qPrintable(serverRows));
}

void RemoteBackupEndToEndTest::driverRunsTheTask()
{
    const Tree tree = firstTree();
    QVERIFY(writeTree(source(), tree, QDateTime(QDate(2024, 5, 14), QTime(10, 0))));
    writeConfiguration(false);
    if (QTest::currentTestFailed())
        return;
    const QString configuration = m_dir->filePath("driver.cfg");
    // The driver gets its own copy of the configuration written by writeConfiguration.
    QVERIFY(QFile::copy(Util::ConfigFilePath(), configuration));

    // Without a data folder of its own, the driver makes a private one.
    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing XDG_DATA_HOME leaves the driver without a data folder of its own.
    environment.remove("XDG_DATA_HOME");
    driver.setProcessEnvironment(environment);
    driver.start(KORBU_DEMO_RUN, {"run", "--config", configuration, "Docs"});
    QVERIFY(driver.waitForFinished(180000));
    const QString output = QString::fromUtf8(driver.readAllStandardOutput());
    QVERIFY2(driver.exitCode() == 0, qPrintable(output + driver.readAllStandardError()));
    // The driver's output must begin with the result line. Any other exit code fails with both
    // output streams printed.
    QVERIFY2(output.startsWith("result 1 OK\n"), qPrintable(output));
    QVERIFY(output.contains("files backed up: 6 files"));
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        checkArchive(it.key(), it.value());
}

void RemoteBackupEndToEndTest::serverGoneMidRun_data()
{
    // duringTransfer chooses how the server goes: its links dropped between files, or the current
    // link cut inside a file. refusals is how many new connections the relay then refuses.
    QTest::addColumn<bool>("duringTransfer");
    QTest::addColumn<int>("refusals");

    // The run reconnects with 2 tries: 1 refusal is an outage it bridges.
    QTest::newRow("gone between transfers") << false << 1000;
    QTest::newRow("gone during a transfer") << true << 1000;
    QTest::newRow("outage between transfers") << false << 1;
    QTest::newRow("outage during a transfer") << true << 1;
}

void RemoteBackupEndToEndTest::serverGoneMidRun()
{
    QFETCH(bool, duringTransfer);
    QFETCH(int, refusals);
    const int tries = 2;
    // For example, 1000 ≥ 2 makes the server gone, while 1 < 2 is an outage the second try
    // bridges.
    const bool gone = refusals >= tries;

    Tree tree;
    // Six distinct 1 MiB files, each made from its own seed, so a cut can land inside the third.
    for (int i = 1; i <= 6; ++i)
        tree.insert(QStringLiteral("f%1.bin").arg(i), randomBytes(1 << 20, 900 + i));
    QVERIFY(writeTree(source(), tree, QDateTime(QDate(2024, 5, 14), QTime(10, 0))));
    writeConfiguration(false);
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(enginerun::LoadEngine(Util::ConfigFilePath(), &error), qPrintable(error));
    // Set after LoadEngine, so it overrides the loaded configuration for this run.
    GetConfig()->reconnectnum = tries; // the pause is 1 s

    // One status row of 14 empty cells, installed globally so the run writes its status text and
    // code into it.
    QList<QStringList> statusTable{QStringList()};
    for (int column = 0; column < 14; ++column)
        statusTable.first() << QString();
    STATUS_TABLE = &statusTable;
    // Clears the global pointer on every exit from the test, so no later code writes into this
    // local table.
    const auto tableGuard = qScopeGuard([] { STATUS_TABLE = nullptr; });

    // Once the second file is stored the server goes: before the third leaves,
    // or while it travels (its link cut a little way into it).
    QPointer<TestTaskThread> run = new TestTaskThread("Docs", 0);
    // Points the run at row 0 of the status table.
    run->m_row = 0;
    TestTaskThread *thread = run.data();
    bool wentAway = false;
    connect(
        thread, &TaskBase::sigUpdateUI, thread,
        [&, thread] {
            // A direct connection runs the slot on whatever thread emits. It acts only on the
            // task's own thread, only once, and only when exactly two files are done.
            if (QThread::currentThread() != thread || wentAway || thread->m_doneFiles.size() != 2)
                return;
            wentAway = true;
            // Set before links go down, so the reconnection attempts that follow meet the
            // refusals.
            m_relay->refuseNext(refusals);
            if (!duringTransfer) {
                m_relay->dropOpenLinks();
                return;
            }
            // The largest client-to-server count of any link, plus 256 KiB, places the cut a
            // little way into the third 1 MiB file.
            qint64 sent = 0;
            for (const CuttingRelay::Connection &link : m_relay->connections())
                sent = qMax(sent, link.clientToServer);
            m_relay->cutAfter(sent + 256 * 1024);
        },
        Qt::DirectConnection);
    run->RunTask();
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 120000);
    QVERIFY(wentAway);

    // One reconnection's tries and no more.
    int refused = 0;
    for (const CuttingRelay::Connection &link : m_relay->connections())
        refused += link.refused ? 1 : 0;
    // Gone means each of the 2 tries is refused. An outage means one refusal and then a link that
    // works.
    QCOMPARE(refused, gone ? tries : 1);
    // The server went the intended way: the link found closed, or a transfer broken.
    const QString analyses = "select id from actif where desc like 'disconnection analyse%'";
    // A broken transfer writes "disconnection analyse" rows. A link found closed between files
    // instead writes a "lost connection" row.
    QCOMPARE(runRows(analyses).isEmpty(), !duringTransfer);
    if (!duringTransfer)
        QVERIFY(!runRows("select id from actif where desc = 'lost connection'").isEmpty());

    const TaskBilan *record = GetConfig()->FindTask("Docs");
    QVERIFY(record);
    const QStringList &status = statusTable.first();
    LastLogRecord summary;
    QVERIFY(GetConfig()->CopyLastLog("Docs", summary));
    const QStringList filesLeft
        = runRows("select desc || '|' || state from actif where desc like '%files left%'");
    if (gone) {
        // The status text carries the run's time as HH:mm, taken from the task record, so the
        // check does not depend on the clock.
        QCOMPARE(status.at(STATUS_TEXT_COLUMN),
                 "not connected at " + record->lastexectime.toString("HH:mm"));
        QCOMPARE(status.at(STATUS_CODE_COLUMN), QStringLiteral("2"));
        QCOMPARE(record->lastexecstate, 2);
        QCOMPARE(summary.Result, QStringLiteral("3"));
        QCOMPARE(summary.etat, QStringLiteral(" error of connection"));
        QVERIFY2(summary.filesBackuped.startsWith("2 files ("), qPrintable(summary.filesBackuped));
        // The failed run must log exactly one files-left row, marked "error".
        QCOMPARE(filesLeft, QStringList{"3 files left, connection lost|error"});
        QCOMPARE(runRows("select state from actif where action = 'finish'"), QStringList{"error"});
    } else {
        QCOMPARE(status.at(STATUS_TEXT_COLUMN),
                 "success at " + record->lastsucctime.toString("HH:mm"));
        QCOMPARE(summary.Result, QStringLiteral("1"));
        QCOMPARE(filesLeft, QStringList());
        QCOMPARE(runRows("select state from actif where action = 'finish'"),
                 QStringList{"success"});
    }

    // The server back, the next run stores what is left and the store restores whole.
    m_relay->passThrough();
    QVERIFY(enginerun::RunTask("Docs", 120000));
    QCOMPARE(GetConfig()->FindTask("Docs")->lastexecstate, 1);
    QVERIFY(GetConfig()->CopyLastLog("Docs", summary));
    QCOMPARE(summary.Result, gone ? QStringLiteral("1") : QStringLiteral("2"));
    for (const QString &entry : storedEntries(*m_sshd))
        QVERIFY2(!entry.endsWith(".tmp"), qPrintable(entry));
    const QString target = m_dir->filePath("restored");
    // Every one of the six files restores with its bytes, whichever run stored it.
    QVERIFY(restore(TASK_ROOT, target) >= tree.size());
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        QCOMPARE(readFile(target + source() + "/" + it.key()), it.value());
}

QByteArray RemoteBackupEndToEndTest::unpacked(const QString &stored, const QString &entry)
{
    // Each call unpacks into a new numbered folder, so files from an earlier call cannot be read
    // back by mistake.
    static int serial = 0;
    const QString folder = m_dir->filePath(QStringLiteral("unpacked%1").arg(++serial));
    Connection reader;
    if (!reader.Unzip(folder, m_sshd->serverPath(stored), PIN_CODE))
        return QByteArray("<not unpacked>");
    return readFile(folder + "/" + entry);
}

int RemoteBackupEndToEndTest::restore(const QString &storedFolder, const QString &target)
{
    // Given the sshd port rather than the relay's, so the restore is unaffected by cuts or
    // refusals left on the relay.
    auto restorer = tool(*m_sshd, m_sshd->port());
    restorer->knownZipPasswords = QStringList{PIN_CODE};
    restorer->restoreThread = this;
    restorer->restoreTarget = target;
    // Returns -1 when it cannot connect, which fails every caller's count check.
    if (!restorer->Reconnect("restore", 1, -1))
        return -1;
    return restorer->RestoreFiles({storedFolder}, RestoreOptions(), false);
}

bool RemoteBackupEndToEndTest::runSeamed(const std::function<void(TestTaskThread &)> &configure)
{
    // configure runs before RunTask, so the seams are set before the thread starts.
    QPointer<TestTaskThread> run = new TestTaskThread("Docs", 0);
    configure(*run);
    run->RunTask();
    QDeadlineTimer deadline(180000);
    // qWait keeps the event loop turning while polling every 20 ms, for at most 180 s. A run still
    // alive at the deadline makes this return false.
    while (run && !deadline.hasExpired())
        QTest::qWait(20);
    return run.isNull();
}

void RemoteBackupEndToEndTest::loadFirstTreeTask()
{
    QVERIFY(writeTree(source(), firstTree(), QDateTime(QDate(2024, 5, 14), QTime(10, 0))));
    writeConfiguration(true);
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(enginerun::LoadEngine(Util::ConfigFilePath(), &error), qPrintable(error));
    // Set after loading, on the loaded configuration.
    GetConfig()->debug = 1;
}

QStringList
RemoteBackupEndToEndTest::runRowsOf(bool analysisAhead,
                                    const std::function<void(TestTaskThread &)> &afterLinkSettles)
{
    // The highest log id before the run, or 0 on an empty table, so only this run's rows are read
    // afterwards.
    const QStringList before = runRows("select ifnull(max(id), 0) from actif");
    const bool ended = runSeamed([&](TestTaskThread &run) {
        run.m_analyzeWhileLinkSettles = analysisAhead;
        if (afterLinkSettles)
            run.afterLinkSettles = [&run, afterLinkSettles] {
                afterLinkSettles(run);
            };
    });
    if (!ended)
        return {QStringLiteral("the run did not end")};
    QStringList rows = runRows("select catalog, action, desc, state from actif where module = "
                               "'docs' and id > "
                               + before.value(0) + " order by id");
    // Every run of digits becomes one "#". For example, "6 files uploaded" becomes "# files
    // uploaded", and a 14-digit stamp becomes "#".
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    for (QString &row : rows)
        row.replace(digits, QStringLiteral("#"));
    return rows;
}

// The index, the walk and the choice of the files run during the pause after connecting;
// the log reads as the serial run's, and the store holds the same objects.
void RemoteBackupEndToEndTest::analysisWhileTheLinkSettlesWritesTheRowsAtTheirTurn()
{
    loadFirstTreeTask();
    if (QTest::currentTestFailed())
        return;

    // The serial run comes first, and its store is taken as the reference.
    const QStringList serial = runRowsOf(false);
    const QStringList serialStore = storedEntries(*m_sshd);
    QVERIFY(serial.join('\n').contains("total|task|# files uploaded|"));
    // A first run again: an empty store and an index without the task.
    QVERIFY(QDir(m_sshd->serverPath(TASK_ROOT)).removeRecursively());
    sqlitecli::run({INDEX_DB_PATH, "delete from actif where module = 'docs'"});

    const QStringList ahead = runRowsOf(true);
    QCOMPARE(ahead, serial);
    QCOMPARE(storedEntries(*m_sshd), serialStore);
    // Rows read as action|catalog|desc|state, because runRows orders cells by column name.
    const int connected = ahead.indexOf("connect|task|connect success|");
    QVERIFY(connected >= 0);
    // Even when run ahead, the analysis row must be logged after the connect row.
    QVERIFY(ahead.indexOf("begin|task|analyze local files|") > connected);
}

// A stop while the link settles ends the run as one stopped before its analysis: the same
// rows, no archive left in the work folder, nothing stored, the record's counts untouched.
void RemoteBackupEndToEndTest::stopWhileTheLinkSettlesUndoesTheAnalysis()
{
    loadFirstTreeTask();
    if (QTest::currentTestFailed())
        return;
    const auto stop = [](TestTaskThread &task) {
        // Called from the afterLinkSettles hook, on the task object itself, once the link has
        // settled.
        task.StopTask(RESULT_STOP, FROM_CALLER);
    };

    const QStringList serial = runRowsOf(false, stop);
    const QStringList ahead = runRowsOf(true, stop);
    QCOMPARE(ahead, serial);
    QVERIFY(serial.contains("stop|task|stop by hand|"));
    QVERIFY(!serial.join('\n').contains("analyze local files"));
    // The work folder must hold no files after the stopped runs.
    QVERIFY(QDir(m_dir->filePath("work")).entryList(QDir::Files).isEmpty());
    QCOMPARE(storedEntries(*m_sshd), QStringList());
    const QString configText = QString::fromUtf8(readFile(Util::ConfigFilePath()));
    // Neither stopped run may record six analysed files in the configuration file.
    QVERIFY(!configText.contains("<analyzefiles>6</analyzefiles>"));
}

void RemoteBackupEndToEndTest::deltasAndDeletions_data()
{
    QTest::addColumn<bool>("index");
    QTest::newRow("index on") << true;
    QTest::newRow("index off") << false;
}

void RemoteBackupEndToEndTest::deltasAndDeletions()
{
    QFETCH(bool, index);
    const QString syncEndpoint = QStringLiteral("/api_deleted_files_v6.php");
    FakeService service;
    QVERIFY(service.start());
    // The fake service answers the deleted-files endpoint with a fixed plain-text body. Its
    // request count tells whether the run asked.
    service.setReply(syncEndpoint, FakeReply::raw(200, "OK\n10\n100", "text/plain"));

    const QDateTime t1(QDate(2024, 5, 14), QTime(10, 0));
    const QString second = m_dir->filePath("second");
    // 6 MiB, above the 2 MiB threshold set on each run, so only Big.bin takes the signature and
    // delta path.
    const QByteArray bigBytes = randomBytes(6 * 1024 * 1024, 44);
    Tree tree;
    tree.insert("Big.bin", bigBytes);
    tree.insert("Docs/Report.txt", "quarterly report\n");
    tree.insert("Lone/small.txt", "alone in its folder\n");
    QVERIFY(writeTree(source(), tree, t1));
    // The second source holds one file. Run 2 finds this source missing.
    QVERIFY(writeTree(second, Tree{{"other.txt", "in the second source\n"}}, t1));

    enginerun::RemoteTaskSetup setup;
    setup.sources = QStringList{source(), second};
    setup.port = m_relay->port();
    setup.user = m_sshd->user();
    setup.password = m_sshd->password();
    setup.pinCode = PIN_CODE;
    setup.knownHosts = m_dir->filePath("known_hosts");
    QVERIFY(m_sshd->writeKnownHosts(setup.knownHosts, {m_relay->port()}));
    setup.workFolder = m_dir->filePath("work");
    setup.signatureFolder = m_dir->filePath("signs");
    setup.index = index;
    // versionsKept, syncDays, recycle, blockMode and the service URL go into the configuration
    // that run 2's deletion handling uses.
    setup.versionsKept = 3;
    setup.syncDays = 0;
    setup.recycle = true;
    setup.blockMode = true;
    setup.serviceUrl = service.origin();
    QVERIFY(enginerun::WriteConfiguration(setup));
    QString error;
    QVERIFY2(enginerun::LoadEngine(Util::ConfigFilePath(), &error), qPrintable(error));
    const qint64 threshold = 2 * 1024 * 1024;

    // Run 1: the big file whole, with its signature here and beside it.
    QVERIFY(runSeamed([&](TestTaskThread &run) { run.m_bigFileThreshold = threshold; }));
    const QString s1 = FileTool::GetFileTime(source() + "/Big.bin");
    const QString folder = storedFolder(source());
    const QString base = folder + "/DATET" + s1 + "-Big.bin.zip";
    const QString storedSign = folder + "/Big.bin." + s1 + ".sign";
    // The local signature sits below the signature folder, under "sign/Docs/" and the lower-cased
    // source path, and is named like the stored one.
    const QString localSign = setup.signatureFolder + "/sign/Docs/" + source().mid(1).toLower()
        + "/Big.bin." + s1 + ".sign";
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(base)));
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(storedSign)));
    QVERIFY2(QFileInfo::exists(localSign), qPrintable(localSign));
    const QByteArray localSignBytes = readFile(localSign);
    const QByteArray storedSignBytes = readFile(m_sshd->serverPath(storedSign));
    const QString smallArchive = archiveOf("Lone/small.txt");
    const QString reportArchive = archiveOf("Docs/Report.txt");
    const QString otherArchive = storedFolder(second) + "/DATET"
        + FileTool::GetFileTime(second + "/other.txt") + "-other.txt.zip";
    // Run 1 makes no request to the deleted-files endpoint. Run 2 makes exactly one.
    QVERIFY(service.requestsTo(syncEndpoint).isEmpty());

    // Between the runs: a few bytes of the big file change, the small file goes,
    // the second source is moved away.
    QByteArray changed = bigBytes;
    // 16 bytes at the 3 MiB offset are overwritten, so the size stays the same and only one region
    // differs.
    changed.replace(3 * 1024 * 1024, 16, QByteArray(16, 'x'));
    QVERIFY(writeFile(source() + "/Big.bin", changed));
    // A new time gives the new stamp s2, which names the delta.
    QVERIFY(FileTool::SetFileTime(source() + "/Big.bin", t1.addDays(1)));
    const QString s2 = FileTool::GetFileTime(source() + "/Big.bin");
    QVERIFY(QFile::remove(source() + "/Lone/small.txt"));
    // Renamed, not deleted, so the second source is missing at run 2 while its stored archive must
    // remain.
    QVERIFY(QDir().rename(second, second + "-away"));

    // These times bracket run 2, to check the stamp put into the recycled archive's name.
    const QDateTime runTwo = QDateTime::currentDateTime();
    QVERIFY(runSeamed([&](TestTaskThread &run) { run.m_bigFileThreshold = threshold; }));
    const QDateTime runTwoEnd = QDateTime::currentDateTime();

    // The delta against the signed version, nothing whole; the signatures stay.
    const QString delta = folder + "/DATET" + s2 + "-Big.bin." + s1 + ".delta";
    const QStringList stored = storedEntries(*m_sshd);
    auto inTask = [](const QString &path) {
        return path.mid(TASK_ROOT.size() + 1);
    };
    QStringList expected;
    // The expected store holds each ancestor folder of the source with its dir.case, the Docs and
    // second-source folders, the base archive, the signature, the delta and the two unchanged
    // archives. The emptied Lone folder is not there.
    for (QString chain = source(); chain != "/"; chain = QFileInfo(chain).path())
        expected << inTask(storedFolder(chain)) << inTask(storedFolder(chain)) + "/dir.case";
    for (const QString &sub : {source() + "/Docs", second})
        expected << inTask(storedFolder(sub)) << inTask(storedFolder(sub)) + "/dir.case";
    expected << inTask(base) << inTask(storedSign) << inTask(delta) << inTask(reportArchive)
             << inTask(otherArchive);
    // Each path is listed once and sorted, the same form storedEntries returns.
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(stored, expected);
    // Run 2 must leave both signatures byte for byte as run 1 wrote them.
    QCOMPARE(readFile(localSign), localSignBytes);
    QCOMPARE(readFile(m_sshd->serverPath(storedSign)), storedSignBytes);

    // Byte for byte: the versions, the signature as rdiff makes it, the delta as rdiff applies it.
    QCOMPARE(unpacked(base, "Big.bin"), bigBytes);
    QCOMPARE(unpacked(reportArchive, "Report.txt"), tree.value("Docs/Report.txt"));
    QCOMPARE(unpacked(otherArchive, "other.txt"), QByteArray("in the second source\n"));
    // These fix rdiff's hash, rolling sum, block size and strong-sum length, so its signature can
    // equal the engine's stored one byte for byte.
    const QStringList pinned{"-H", "blake2", "-R", "rollsum", "-b", "1048576", "-S", "32"};
    QVERIFY(writeFile(m_dir->filePath("run1.bin"), bigBytes));
    QCOMPARE(runProgram("rdiff",
                        pinned
                            + QStringList{"signature", m_dir->filePath("run1.bin"),
                                          m_dir->filePath("run1.sig")}),
             0);
    QCOMPARE(unpacked(storedSign, "Big.bin." + s1 + ".sign"),
             readFile(m_dir->filePath("run1.sig")));
    const QByteArray deltaBytes = unpacked(delta, "Big.bin." + s1 + ".delta");
    QVERIFY(writeFile(m_dir->filePath("run2.delta"), deltaBytes));
    // Patching run 1's bytes with the stored delta must give run 2's bytes.
    QCOMPARE(runProgram("rdiff",
                        {"patch", m_dir->filePath("run1.bin"), m_dir->filePath("run2.delta"),
                         m_dir->filePath("run2.bin")}),
             0);
    QVERIFY(readFile(m_dir->filePath("run2.bin")) == changed);
    if (index) {
        QStringList deltaRows;
        // With the index on, the delta has one row: the file's key, the new stamp s2, and the
        // unpacked delta's size as its size.
        for (const QVariantMap &row :
             sqlitecli::rows(INDEX_DB_PATH,
                             "select remotefile || '|' || filetime || '|' || filesize as r "
                             "from actif where remotefull = '"
                                 + delta + "'"))
            deltaRows << row.value("r").toString();
        QCOMPARE(
            deltaRows,
            QStringList{keyOf("Big.bin") + "|" + s2 + "|" + QString::number(deltaBytes.size())});
    }

    // The deleted file's copy went to the recycle folder, its emptied folder with it.
    QStringList recycled;
    // A recycled archive keeps its stored name, followed by "_", a 14-digit time of the move and
    // ".zip".
    const QRegularExpression recycledName("^DATET\\d{14}-small\\.txt_(\\d{14})\\.zip$");
    const QString recycleFolder
        = "votrecompte/_delete/docs/" + (source() + "/Lone").mid(1).toLower();
    for (const QString &name : QDir(m_sshd->serverPath(recycleFolder)).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = recycledName.match(name);
        if (!match.hasMatch())
            continue;
        const QDateTime moved = QDateTime::fromString(match.captured(1), "yyyyMMddhhmmss");
        // The time in the name has one-second resolution, so the window is widened by a second on
        // each side.
        QVERIFY(moved >= runTwo.addSecs(-1) && moved <= runTwoEnd.addSecs(1));
        recycled << name;
    }
    QCOMPARE(recycled.size(), 1);
    QCOMPARE(unpacked(recycleFolder + "/" + recycled.first(), "small.txt"),
             QByteArray("alone in its folder\n"));
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(smallArchive)));
    // The missing second source is logged as skipped by its original path, not its renamed one.
    QCOMPARE(runRows("select desc from actif where action = 'sync' and desc like 'sync skipped%'"),
             QStringList{"sync skipped, source missing : " + second});
    QCOMPARE(service.requestsTo(syncEndpoint).size(), 1);
    QCOMPARE(GetConfig()->FindTask("Docs")->lastexecstate, 6);

    // A restore of what the runs stored gives run 2's bytes.
    const QString target = m_dir->filePath("restored");
    // Only the source's stored folder is restored. Big.bin must come back as run 2's bytes, with
    // the delta applied on top of the base.
    QVERIFY(restore(folder, target) > 0);
    QVERIFY(readFile(target + source() + "/Big.bin") == changed);
    QCOMPARE(readFile(target + source() + "/Docs/Report.txt"), tree.value("Docs/Report.txt"));
}

PARVOX_TEST_CLASS(RemoteBackupEndToEndTest)
#include "tst_remotebackup.moc"
