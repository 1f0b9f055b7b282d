/*
 * Tests the step that deletes destination copies whose local files are gone. Each test writes
 * local files below a temporary folder and creates a task record through the fixture. It writes
 * stored copies straight into the destination with storeCopy, then deletes some of the sources.
 * sync() builds the run's local listings on a separate Connection and calls SyncDestS with the
 * run's clock set to a chosen day. Results are read from the files on disk, the task's synced and
 * error lists, the log rows written after m_rowsBeforeStep, and the shared status table that init
 * publishes through STATUS_TABLE.
 */
#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"

#include "rawzip.h"
#include "steptaskfixture.h"
#include "testfiles.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testfiles::markerZip;
using testfiles::writeFile;

namespace {

// PIN is only handed to the fixture. STAMP is the stamp in the archive names that storedPath
// builds.
const QString PIN = QStringLiteral("pin-4821");
const QString STAMP = QStringLiteral("20240305102030");

/** The day a copy written now carries: the day of its status change. */
QDate writtenToday()
{
    return QDate::currentDate();
}

// Runs chattr with +i or -i on path and returns true only on exit code 0, so a system without the
// attribute skips undeletableCopy rather than failing it.
bool setImmutable(const QString &path, bool on)
{
    return QProcess::execute(QStringLiteral("chattr"),
                             {on ? QStringLiteral("+i") : QStringLiteral("-i"), path})
        == 0;
}

} // namespace

/**
 * The removal of the copies of deleted files from a destination folder, on the
 * maps that the destination and local listings of the run fill. The copies are
 * written now: the test's clock says how old they are.
 */
class DestinationSyncTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void retention_data();
    void retention();
    void archivesGoNewestFirst();
    void emptiedFoldersGo();
    void emptiedTaskFolderGoes();
    void absentSource_data();
    void absentSource();
    void databaseFileKeepsItsCopy();
    void undeletableCopy();

private:
    /** A task saving sources into the destination folder, keeping copies days days. */
    void newRecord(const QStringList &sources, int days, int bits = 0);
    /** Writes a local file below the test folder. */
    QString localFile(const QString &relative);
    /** Where the task stores local: its plain copy, or its archive with the stamp. */
    QString storedPath(const QString &local, const QString &stamp = QString()) const;
    /** Writes the stored copy of local into the destination; its stored path. */
    QString storeCopy(const QString &local, const QString &stamp = QString());
    /** The "dir.case" records of the destination folders of local folders, as a first save. */
    void writeRecords(const QStringList &localFolders);
    /** A run of the step whose clock reads day; the maps as the run's listings fill them. */
    TestTaskThread &sync(const QDate &day);
    // Stored paths are relative to destRoot() and begin with ACCOUNT_DIR and the lower-cased
    // record name; record "Dest1" gives ACCOUNT_DIR + "/dest1".
    QString taskRoot() const { return ACCOUNT_DIR + '/' + m_record->name.toLower(); }
    QString destination(const QString &stored) const { return Util::JoinPath(destRoot(), stored); }
    QString destRoot() const { return path("dest"); }
    bool stored(const QString &storedPath) const
    {
        return QFileInfo::exists(destination(storedPath));
    }
    QString path(const QString &name) const { return m_dir->filePath(name); }
    /** The rows of the step with the catalog and action, as "desc|state". */
    QStringList rows(const QString &catalog, const QString &action) const;
    QString statusText() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StepTaskFixture> m_fixture;
    std::unique_ptr<TestTaskThread> m_task;
    // Points at the record that addRecord returned; cleanup clears it together with the fixture.
    TaskBilan *m_record = nullptr;
    // One row of cells whose address init publishes in STATUS_TABLE, so the task's status writes
    // land here.
    QList<QStringList> m_statusTable;
    // Count of log rows that existed before SyncDestS ran, so rows() ignores what source
    // collection wrote.
    int m_rowsBeforeStep = 0;
    // Numbers the record names, so each newRecord gets a name of its own within the fixture.
    int m_serial = 0;
};

void DestinationSyncTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_fixture = std::make_unique<StepTaskFixture>(m_dir->path(), PIN);
    // The row needs 14 cells because statusText reads STATUS_TEXT_COLUMN from it.
    m_statusTable = {QStringList()};
    for (int column = 0; column < 14; ++column)
        m_statusTable.first() << QString();
    STATUS_TABLE = &m_statusTable;
}

void DestinationSyncTest::cleanup()
{
    // The thread goes first and the temporary folder last, because the fixture was built on the
    // folder's path.
    m_task.reset();
    // Cleared so that nothing writes into the status table between tests.
    STATUS_TABLE = nullptr;
    m_record = nullptr;
    m_fixture.reset();
    m_dir.reset();
}

void DestinationSyncTest::newRecord(const QStringList &sources, int days, int bits)
{
    // Sets the record's fields as the task will read them.
    m_record = m_fixture->addRecord(QStringLiteral("Dest%1").arg(++m_serial));
    m_record->includes = sources;
    m_record->syncdays = days;
    m_record->remote = 0;
    m_record->bits = bits;
    // The run stores into destRoot(), so every copy can be checked with plain file calls.
    m_record->localdir = destRoot();
}

QString DestinationSyncTest::localFile(const QString &relative)
{
    const QString file = path(relative);
    if (!writeFile(file, "data"))
        qWarning("cannot write %s", qPrintable(file));
    return file;
}

QString DestinationSyncTest::storedPath(const QString &local, const QString &stamp) const
{
    const QFileInfo info(local);
    // Database saves put every copy directly in the task folder. Other saves add the file's
    // folder, lower-cased, with its first character (the leading '/') dropped;
    // "/tmp/x/src/Gone/Deep/b.txt" gives taskRoot() + "/tmp/x/src/gone/deep/b.txt".
    const QString folder = m_record->savetype == SAVECONTENT_DB
        ? taskRoot()
        : taskRoot() + '/' + info.path().toLower().mid(1);
    // With a stamp the name becomes "DATET" + stamp + "-b.txt.zip"; without one it stays "b.txt".
    const QString name
        = stamp.isEmpty() ? info.fileName() : "DATET" + stamp + '-' + info.fileName() + ".zip";
    return folder + '/' + name;
}

QString DestinationSyncTest::storeCopy(const QString &local, const QString &stamp)
{
    const QString stored = storedPath(local, stamp);
    // An archive is read back only as far as its end record: any whole zip will do.
    if (!writeFile(destination(stored), stamp.isEmpty() ? QByteArray("copy") : markerZip("copy")))
        qWarning("cannot write %s", qPrintable(stored));
    return stored;
}

void DestinationSyncTest::writeRecords(const QStringList &localFolders)
{
    Connection store;
    store.rootPath = taskRoot();
    // Creates the destination folders of the given local folders together with their record files,
    // which emptiedFoldersGo later expects as CASE_PROBE_FILE.
    store.CreateDestinationDirs(localFolders, m_record->name.toLower(), destRoot(), true);
}

TestTaskThread &DestinationSyncTest::sync(const QDate &day)
{
    // The previous run's thread is dropped first, and its log file is removed so this run's log
    // starts empty.
    m_task.reset();
    QFile::remove(path("log.dat"));
    // The clock reads 09:00 on day, so a copy's age in days is day minus the day it was written.
    m_task = m_fixture->newThread(*m_record, QDateTime(day, QTime(9, 0)));
    TestTaskThread &task = *m_task;
    task.CollectSourcesS();

    // The run's listings, on a back-end of their own: the step itself needs none.
    Connection store;
    store.rootPath = task.m_rootPath;
    QStringList folders;
    QStringList files;
    GetConfig()->GetTaskSources(task.m_taskName, folders, files);
    store.AnalyzeLocalSources(folders, files, QString(), true, nullptr);
    QString root = task.m_destPath;
    // Compressed runs list only the ".zip" copies. Plain runs list the files together with their
    // times.
    if (task.m_compress != 0)
        store.CollectLocalFiles(root, task.m_rootPath, QStringLiteral("zip"));
    else
        store.CollectLocalFilesWithTimes(root, task.m_rootPath, QString());

    // Taken after the listings and just before the step, so rows() sees only what SyncDestS
    // logged.
    m_rowsBeforeStep = logRows(path("log.dat")).size();
    task.SyncDestS(store.localMap, store.versionStamps, store.versionPaths);
    return task;
}

QStringList DestinationSyncTest::rows(const QString &catalog, const QString &action) const
{
    QStringList found;
    const QList<QVariantMap> all = logRows(path("log.dat"));
    // Scans only the rows after m_rowsBeforeStep and keeps those whose catalog and action both
    // match.
    for (int i = m_rowsBeforeStep; i < all.size(); ++i) {
        const QVariantMap &row = all.at(i);
        if (row.value("catalog").toString() == catalog && row.value("action").toString() == action)
            found << row.value("desc").toString() + '|' + row.value("state").toString();
    }
    return found;
}

QString DestinationSyncTest::statusText() const
{
    // Locked because the task thread may be writing the same table.
    QMutexLocker locker(&STATUS_TABLE_MUTEX);
    return m_statusTable.first().at(STATUS_TEXT_COLUMN);
}

void DestinationSyncTest::retention_data()
{
    // A copy goes only when its age is greater than days; with days 7, an age of 7 keeps it and 8
    // removes it. Days of -1 turns the step off.
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("modifiedAhead");
    QTest::addColumn<int>("age");
    QTest::addColumn<bool>("removed");

    QTest::newRow("kept 0 days, copy of today") << 0 << 0 << 0 << false;
    QTest::newRow("kept 0 days, copy of yesterday") << 0 << 0 << 1 << true;
    QTest::newRow("kept 7 days, copy 7 days old") << 7 << 0 << 7 << false;
    QTest::newRow("kept 7 days, copy 8 days old") << 7 << 0 << 8 << true;
    QTest::newRow("step off") << -1 << 0 << 30 << false;
    // The later of the two times counts: a copy may keep its source's old modification time.
    QTest::newRow("modified long before its copy") << 0 << -30 << 0 << false;
    // The copy's time is moved 5 days ahead, so at age 5 it counts as 0 days old and stays; at age
    // 6 it counts as 1 day old, which is more than 0, so it goes.
    QTest::newRow("modified after its copy, not due") << 0 << 5 << 5 << false;
    QTest::newRow("modified after its copy, due") << 0 << 5 << 6 << true;
}

void DestinationSyncTest::retention()
{
    QFETCH(int, days);
    QFETCH(int, modifiedAhead);
    QFETCH(int, age);
    QFETCH(bool, removed);
    // An existing file is never a candidate, whatever its folder's case and characters.
    const QString kept = localFile("src/Upper Case/Été/Ünï.TXT");
    const QString gone = localFile("src/Gone/Deep/b.txt");
    newRecord({path("src")}, days);
    const QString keptCopy = storeCopy(kept);
    const QString goneCopy = storeCopy(gone);
    // Removed only after its copy is stored: the copy is the candidate, the missing source is the
    // reason.
    QVERIFY(QFile::remove(gone));
    const QDate copyDay = writtenToday();
    // Sets the copy's modification time to noon of copyDay plus modifiedAhead; the copy itself was
    // written today.
    if (modifiedAhead != 0) {
        QFile file(destination(goneCopy));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime(copyDay.addDays(modifiedAhead), QTime(12, 0)),
                                 QFileDevice::FileModificationTime));
    }

    // The clock is age days after the day the copies were written.
    TestTaskThread &task = sync(copyDay.addDays(age));

    QVERIFY(stored(keptCopy));
    QCOMPARE(stored(goneCopy), !removed);
    QCOMPARE(task.m_syncedFiles, removed ? QStringList{goneCopy} : QStringList());
    QCOMPARE(task.m_syncErrors, QStringList());
    // With the step off, SyncDestS neither logs nor writes the status cell.
    if (days < 0) {
        QCOMPARE(logRows(path("log.dat")).size(), m_rowsBeforeStep);
        QCOMPARE(statusText(), QString());
        return;
    }
    QCOMPARE(statusText(), QString("synchronization"));
    QStringList expected;
    // Each removed copy gets a row with its full destination path, followed by one summary row
    // with the count.
    if (removed)
        expected << destination(goneCopy) + " was synced|";
    expected << QString("%1 files sync|").arg(removed ? 1 : 0);
    QCOMPARE(rows("task", "sync"), expected);
    QCOMPARE(task.m_nSynced, removed ? 1 : 0);
}

void DestinationSyncTest::archivesGoNewestFirst()
{
    const QString kept = localFile("src/kept.txt");
    const QString gone = localFile("src/gone.txt");
    newRecord({path("src")}, 0, 256);
    storeCopy(kept, STAMP);
    // Three archives of the same file whose stamps rise from first to last.
    const QStringList archives{storeCopy(gone, "20240101000000"), storeCopy(gone, "20240202000000"),
                               storeCopy(gone, "20240303000000")};
    QVERIFY(QFile::remove(gone));

    TestTaskThread &task = sync(writtenToday().addDays(1));

    // They are removed from the highest stamp to the lowest, which is the reverse of the order
    // they were stored in.
    QCOMPARE(task.m_syncedFiles, (QStringList{archives.at(2), archives.at(1), archives.at(0)}));
    QCOMPARE(rows("task", "sync"),
             (QStringList{destination(archives.at(2)) + " was synced|",
                          destination(archives.at(1)) + " was synced|",
                          destination(archives.at(0)) + " was synced|", "3 files sync|"}));
    // The archive of a file that still exists stays.
    QVERIFY(stored(storedPath(kept, STAMP)));
}

void DestinationSyncTest::emptiedFoldersGo()
{
    const QString gone = localFile("src/A/B/gone.txt");
    const QString kept = localFile("src/C/kept.txt");
    newRecord({path("src")}, 0, 256);
    // Gives every destination folder its record file, as a first save would.
    writeRecords({path("src"), path("src/A"), path("src/A/B"), path("src/C")});
    const QString goneCopy = storeCopy(gone, STAMP);
    storeCopy(kept, STAMP);
    QVERIFY(QFile::remove(gone));

    TestTaskThread &task = sync(writtenToday().addDays(1));

    QCOMPARE(task.m_syncedFiles, QStringList{goneCopy});
    // Walks up from the removed copy's folder: B, then A, then the folder of src.
    const QString folderB = destination(QFileInfo(goneCopy).path());
    const QString folderA = QFileInfo(folderB).path();
    const QString folderSrc = QFileInfo(folderA).path();
    QVERIFY(!QFileInfo::exists(folderB));
    // Left with nothing but its record once its sub-folder went.
    QVERIFY(!QFileInfo::exists(folderA));
    // Its other sub-folder holds it, with its record.
    QVERIFY(QFileInfo::exists(folderSrc + "/" + CASE_PROBE_FILE));
    QVERIFY(QFileInfo::exists(destination(storedPath(kept, STAMP))));
}

void DestinationSyncTest::emptiedTaskFolderGoes()
{
    const QString gone = localFile("src/A/gone.txt");
    // A new file, not stored yet: the source is there.
    localFile("src/new.txt");
    newRecord({path("src")}, 0, 256);
    writeRecords({path("src"), path("src/A")});
    storeCopy(gone, STAMP);
    QVERIFY(QFile::remove(gone));

    TestTaskThread &task = sync(writtenToday().addDays(1));

    QCOMPARE(task.m_nSynced, 1);
    // m_destFull is the run's destination folder; it goes once its last copy has been removed.
    QVERIFY(!QFileInfo::exists(task.m_destFull));
    // The folders above the run's destination folder are not the run's.
    QVERIFY(QFileInfo(destination(ACCOUNT_DIR)).isDir());
    QVERIFY(QFileInfo(destRoot()).isDir());
}

void DestinationSyncTest::absentSource_data()
{
    QTest::addColumn<bool>("emptied");

    QTest::newRow("renamed away") << false;
    QTest::newRow("left empty") << true;
}

void DestinationSyncTest::absentSource()
{
    QFETCH(bool, emptied);
    const QString absent = path("Drive");
    const QString onDrive = localFile("Drive/Photos/p.jpg");
    const QString gone = localFile("Home/gone.txt");
    localFile("Home/kept.txt");
    // Two sources; only the copies under the missing or emptied one must survive.
    newRecord({absent, path("Home")}, 0);
    const QString driveCopy = storeCopy(onDrive);
    const QString goneCopy = storeCopy(gone);
    QVERIFY(QFile::remove(gone));
    if (emptied)
        QVERIFY(QDir(absent).removeRecursively() && QDir().mkpath(absent));
    else
        QVERIFY(QDir().rename(absent, path("Elsewhere")));

    // Thirty days lets retention pass every copy, so only the missing-source check can keep
    // driveCopy.
    TestTaskThread &task = sync(writtenToday().addDays(30));

    QVERIFY(stored(driveCopy));
    QCOMPARE(task.m_syncedFiles, QStringList{goneCopy});
    // One debug row names the missing source, which is reported by its path and not by its copies.
    QCOMPARE(rows("debug", "sync"), QStringList{"sync skipped, source missing : " + absent + '|'});
}

void DestinationSyncTest::databaseFileKeepsItsCopy()
{
    const QString dump = localFile("dumps/base.sql");
    const QString dropped = localFile("dumps/old/old.sql");
    newRecord({path("dumps")}, 0);
    // Set before storeCopy, because storedPath reads savetype.
    m_record->savetype = SAVECONTENT_DB;
    // Every copy lies in the task folder, whatever the file's folder.
    const QString dumpCopy = storeCopy(dump);
    const QString droppedCopy = storeCopy(dropped);
    QCOMPARE(QFileInfo(dumpCopy).path(), taskRoot());
    QVERIFY(QFile::remove(dropped));

    TestTaskThread &task = sync(writtenToday().addDays(30));

    QVERIFY(stored(dumpCopy));
    QVERIFY(!stored(droppedCopy));
    QCOMPARE(task.m_syncedFiles, QStringList{droppedCopy});
}

void DestinationSyncTest::undeletableCopy()
{
    const QString locked = localFile("src/a/locked.txt");
    const QString gone = localFile("src/b/gone.txt");
    localFile("src/kept.txt");
    newRecord({path("src")}, 0);
    const QString lockedCopy = storeCopy(locked);
    const QString goneCopy = storeCopy(gone);
    QVERIFY(QFile::remove(locked));
    QVERIFY(QFile::remove(gone));
    const QString lockedFolder = QFileInfo(destination(lockedCopy)).path();
    // Making the copy's folder immutable makes the step's delete of lockedCopy fail.
    if (!setImmutable(lockedFolder, true))
        QSKIP("no immutable folders on this file system");

    TestTaskThread &task = sync(writtenToday().addDays(1));
    // Undone straight after the run, before any check can return early, so the temporary folder
    // can still be removed.
    setImmutable(lockedFolder, false);

    QVERIFY(stored(lockedCopy));
    QVERIFY(!stored(goneCopy));
    // The failure is recorded in the error list and count and in a debug row with state "error",
    // and it does not stop the other copy from going; the summary row names both counts.
    QCOMPARE(task.m_syncErrors, QStringList{lockedCopy});
    QCOMPARE(task.m_nSyncErrors, 1);
    QCOMPARE(task.m_syncedFiles, QStringList{goneCopy});
    QCOMPARE(rows("debug", "sync-error"), QStringList{lockedCopy + "|error"});
    QCOMPARE(rows("task", "sync").last(), QString("1 files sync, 1 errors when sync|"));
}

PARVOX_TEST_CLASS(DestinationSyncTest)
#include "tst_syncdest.moc"
