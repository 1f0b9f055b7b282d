/*
 * Tests the step that removes stored copies of files deleted from a task's sources. Each test
 * writes source files, stores them in a run on an earlier day, then deletes, restores or moves
 * sources. It then runs the step on a later day and checks the server tree, the thread's counters,
 * the log rows and the requests the fake service got. prepareRun builds a fresh thread for every
 * run: it connects the thread to the loopback sshd, collects the sources and analyses both sides,
 * and store and sync both start from it. Copies are aged with dateOnServer so that retention
 * counts from the run day. Status changes are read from a mutex-guarded shared table, which lets a
 * test act in the middle of the step, for example by raising stop flags.
 */
#include "engine/cloud/connection.h"
#include "engine/cloud/sftptool.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/tools/filetool.h"
#include "engine/tools/indextool.h"

#include "tests/engine/cloud/sftpsession.h"

#include "fakeservice.h"
#include "sshdtest.h"
#include "steptaskfixture.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTest>
#include <QWriteLocker>

#include <memory>

using namespace sftpsession;

namespace {

// Fixed PIN handed to the fixture; it is never checked by the tests.
const QString PIN = QStringLiteral("pin-4821");
// Day of the deciding run; the other runs are dated relative to it, such as RUN_DAY.addDays(-30)
// for storing.
const QDate RUN_DAY(2024, 5, 14);
const QDateTime RUN_TIME(RUN_DAY, QTime(9, 0));
/** When the local files were last changed: their stamp in the stored names. */
const QDateTime FILE_TIME(QDate(2024, 3, 5), QTime(10, 20, 30));
// Endpoint of the request the step sends after removing copies; the default reply is set in init,
// and syncRequests counts calls to it.
const QString SYNC_ENDPOINT = QStringLiteral("/api_deleted_files_v6.php");

// Clock given to each run's connection; it returns RUN_TIME whatever the run's day, so the suffix
// of a recycled copy is known in advance, _20240514090000.
QDateTime recycleClock()
{
    return RUN_TIME;
}

using IndexHandle = std::unique_ptr<IndexTool, void (*)(IndexTool *)>;

/** A tool on the engine's index database, its connection freed with it. */
IndexHandle openIndex()
{
    // The custom deleter runs DeleteIndexTool when the handle goes out of scope, so every scoped
    // use closes its tool.
    return IndexHandle(new IndexTool(INDEX_DB_PATH), &DeleteIndexTool);
}

} // namespace

/**
 * The propagation of local deletions to the store, run after the analyses of
 * a task against the loopback sshd, with the deleted-files request answered
 * by the fake service. Each test has a task of its own; its runs are days.
 */
class DeletionSyncTest : public SshdTest
{
    Q_OBJECT

private slots:
    // Starts the fake service with the default deletion reply and publishes a one-row status table
    // before any thread exists.
    void init();
    // Tears down in reverse order of dependence: the thread first, while the table, service and
    // fixture it uses still exist.
    void cleanup();

    void listingRetention_data();
    void listingRetention();
    void emptiedTaskFolderGoes();
    void indexMarksTheFirstMiss();
    void absentSource_data();
    void absentSource();
    void localPathsRoundTrip_data();
    void localPathsRoundTrip();
    void databaseFileKeepsItsCopy();
    void stops_data();
    void stops();
    void serviceReplies_data();
    void serviceReplies();
    void withoutBackEnd();

private:
    /** A task of the configuration reading sources, keeping copies days days. */
    void newRecord(const QStringList &sources, int days, bool useIndex = false);
    /** A run of the task on day: back-end connected, sources collected, store and sources analysed.
     */
    TestTaskThread &prepareRun(const QDate &day);
    /** A run on day that stores the files; their copies get that day on the server. */
    void store(const QStringList &files, const QDate &day);
    /** A run of the step on day. */
    TestTaskThread &sync(const QDate &day);
    // Writes data under the test folder and sets its modification time to FILE_TIME, so every
    // stored name carries the stamp 20240305102030; on failure it only warns and still returns the
    // path.
    QString sourceFile(const QString &relative, const QByteArray &data = "data") const;
    /** Where the task stores the version of local with the stamp. */
    QString archivePath(const QString &local) const;
    // Server folder of the task: the account folder plus the lower-cased record name, for example
    // ".../sync3" for record Sync3.
    QString taskRoot() const { return ACCOUNT_DIR + '/' + m_record->name.toLower(); }
    bool onServer(const QString &remote) const
    {
        // Maps a server-side path to the sshd's file on this machine and tests whether it exists
        // there.
        return QFileInfo::exists(m_sshd->serverPath(remote));
    }
    /** Ages a server file: its modification time at noon of day. */
    void dateOnServer(const QString &remote, const QDate &day) const;
    /** The rows of the last run with the catalog and action, as "desc|state". */
    QStringList rows(const QString &catalog, const QString &action) const;
    /** remotefull -> state ("" for NULL) of the task's index rows. */
    QMap<QString, QString> indexStates() const;
    // Number of requests the fake service has received at the deletion endpoint since it started.
    int syncRequests() const { return m_fake->requestsTo(SYNC_ENDPOINT).size(); }
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Owns the configuration and its records; m_record points into it.
    std::unique_ptr<StepTaskFixture> m_fixture;
    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<TestTaskThread> m_task;
    // Borrowed from the fixture; cleanup only nulls it.
    TaskBilan *m_record = nullptr;
    // Copied into each new thread by prepareRun, so changing it between runs of one test takes
    // effect on the next run.
    bool m_useIndex = false;
    bool m_recycle = false;
    /** Called with the status text at every status change of a run. */
    std::function<void(TestTaskThread &, const QString &)> m_onStatus;
    /** The rows the last run wrote before the step. */
    int m_rowsBeforeStep = 0;
    // One row of 14 empty columns, published through STATUS_TABLE; the status slot reads its
    // STATUS_TEXT_COLUMN under STATUS_TABLE_MUTEX.
    QList<QStringList> m_statusTable;
    // Never reset in init, so record names run Sync1, Sync2, … across tests and never repeat in
    // the process.
    int m_serial = 0;
};

void DeletionSyncTest::init()
{
    SshdTest::init();
    // The index database of index-mode runs lies in the engine's data folder.
    QVERIFY(QDir().mkpath(QFileInfo(INDEX_DB_PATH).path()));
    m_fixture = std::make_unique<StepTaskFixture>(m_dir->path(), PIN);
    m_fixture->config()->basedebug = 0;
    m_fake = std::make_unique<FakeService>();
    QVERIFY(m_fake->start());
    // Default answer to the deletion request; serviceReplies replaces it or stops the service.
    m_fake->setReply(SYNC_ENDPOINT, FakeReply::raw(200, "OK\n10\n100", "text/plain"));
    m_fixture->config()->serviceurl = m_fake->origin();
    m_useIndex = false;
    m_recycle = false;
    m_onStatus = nullptr;
    // The table must have all 14 columns before a run writes to it.
    m_statusTable = {QStringList()};
    for (int column = 0; column < 14; ++column)
        m_statusTable.first() << QString();
    // The engine writes status through this global, so it must point at the table before any
    // thread runs.
    STATUS_TABLE = &m_statusTable;
}

void DeletionSyncTest::cleanup()
{
    // Destroying the thread also drops the status slot that captures it by reference.
    m_task.reset();
    STATUS_TABLE = nullptr;
    m_record = nullptr;
    m_fake.reset();
    m_fixture.reset();
    SshdTest::cleanup();
}

void DeletionSyncTest::newRecord(const QStringList &sources, int days, bool useIndex)
{
    // The serial makes the record, and so its task folder and index module, new for each test.
    m_record = m_fixture->addRecord(QStringLiteral("Sync%1").arg(++m_serial));
    m_record->includes = sources;
    m_record->syncdays = days;
    m_record->linkfile = 1;
    m_useIndex = useIndex;
    // The engine's index database outlives the test process: no rows of an earlier run stay.
    openIndex()->DeleteModule(m_record->name.toLower());
}

TestTaskThread &DeletionSyncTest::prepareRun(const QDate &day)
{
    // Each run is a new thread with a new back-end and a fresh log file.
    m_task.reset();
    QFile::remove(path("log.dat"));
    // The thread's time is RUN_TIME's hour on the given day; retention and index marks count from
    // that day.
    m_task = m_fixture->newThread(*m_record, QDateTime(day, RUN_TIME.time()));
    TestTaskThread &task = *m_task;
    task.m_useIndex = m_useIndex;
    task.m_recycle = m_recycle;
    task.m_bloc = 0;
    // The slot captures task by reference; this is valid because the connection ends when m_task
    // destroys the thread.
    QObject::connect(&task, &TaskBase::sigUpdateUI, [this, &task] {
        if (!m_onStatus)
            return;
        QString status;
        {
            // The table is shared with the engine, so the status text is copied out under the
            // mutex and the callback runs after the lock is released.
            QMutexLocker locker(&STATUS_TABLE_MUTEX);
            status = m_statusTable.first().at(STATUS_TEXT_COLUMN);
        }
        m_onStatus(task, status);
    });
    // The clock is set on the connection returned for this run, before any analysis can read it.
    m_fixture->connect(task, *m_sshd)->m_clock = &recycleClock;

    // Sources first, then the server side, then the local side. The local analysis fills localMap,
    // versionStamps and versionPaths, which store and sync hand on.
    task.CollectSourcesS();
    task.AnalyzeRemoteS();
    QStringList folders;
    QStringList files;
    // The configuration splits the task's sources into folders and single files, and the local
    // analysis takes them separately.
    GetConfig()->GetTaskSources(task.m_taskName, folders, files);
    task.sftp_obj->AnalyzeLocalSources(folders, files, QString(), true, nullptr);
    return task;
}

void DeletionSyncTest::store(const QStringList &files, const QDate &day)
{
    TestTaskThread &task = prepareRun(day);
    // Restricts the upload to the given files; the counter check requires that every one of them
    // was stored.
    task.m_shouldList = files;
    task.UploadListS(&task.sftp_obj->versionStamps, &task.sftp_obj->versionPaths);
    QCOMPARE(task.m_nDone, files.size());
    // An upload gives copies the real current time, so each copy is reset to noon of the store day
    // to make its age in days exact.
    for (const QString &file : files)
        dateOnServer(archivePath(file), day);
}

TestTaskThread &DeletionSyncTest::sync(const QDate &day)
{
    TestTaskThread &task = prepareRun(day);
    Connection *store = task.sftp_obj;
    // Rows written by the analyses, taken so that a test can tell whether the step itself logged
    // anything.
    m_rowsBeforeStep = logRows(path("log.dat")).size();
    // The step sees the local files found now against the copies found on the server.
    task.SyncFileS(store->localMap, store->versionStamps, store->versionPaths);
    return task;
}

QString DeletionSyncTest::sourceFile(const QString &relative, const QByteArray &data) const
{
    const QString file = path(relative);
    if (!writeFile(file, data) || !FileTool::SetFileTime(file, FILE_TIME))
        qWarning("cannot write %s", qPrintable(file));
    return file;
}

QString DeletionSyncTest::archivePath(const QString &local) const
{
    const QFileInfo info(local);
    // Content saved as a database lies flat in the task folder. Otherwise the copy mirrors the
    // local folder, lower-cased and without its leading '/'. For example, /t/src/Gone/Deep/b.txt
    // maps to taskRoot()/t/src/gone/deep/DATET20240305102030-b.txt.zip, and the file name keeps
    // its case.
    const QString folder = m_record->savetype == SAVECONTENT_DB
        ? taskRoot()
        : taskRoot() + '/' + info.path().toLower().mid(1);
    return folder + "/DATET" + FILE_TIME.toString("yyyyMMddhhmmss") + '-' + info.fileName()
        + ".zip";
}

void DeletionSyncTest::dateOnServer(const QString &remote, const QDate &day) const
{
    QVERIFY2(FileTool::SetFileTime(m_sshd->serverPath(remote), QDateTime(day, QTime(12, 0))),
             qPrintable(remote));
}

QStringList DeletionSyncTest::rows(const QString &catalog, const QString &action) const
{
    QStringList found;
    // Reads every row of the current log in file order; a repeated message gives repeated entries.
    for (const QVariantMap &row : logRows(path("log.dat")))
        if (row.value("catalog").toString() == catalog && row.value("action").toString() == action)
            found << row.value("desc").toString() + '|' + row.value("state").toString();
    return found;
}

QMap<QString, QString> DeletionSyncTest::indexStates() const
{
    QMap<QString, QString> states;
    // Reads all of the actif table and keeps the rows of this task's module; a NULL state converts
    // to an empty string.
    for (const QVariantMap &row :
         sqlitecli::rows(INDEX_DB_PATH, "select module, remotefull, state from actif"))
        if (row.value("module").toString() == m_record->name.toLower())
            states.insert(row.value("remotefull").toString(), row.value("state").toString());
    return states;
}

void DeletionSyncTest::listingRetention_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("age");
    QTest::addColumn<bool>("recycle");
    QTest::addColumn<bool>("removed");

    // A copy is removed only when it is older than the days kept: 8 days against 7 is removed,
    // while exactly 7 days is kept.
    QTest::newRow("kept 7 days, copy 8 days old") << 7 << 8 << false << true;
    QTest::newRow("kept 7 days, copy 7 days old") << 7 << 7 << false << false;
    // Keeping 0 days removes even a copy dated on the run day.
    QTest::newRow("kept 0 days, copy of today") << 0 << 0 << false << true;
    // A negative count turns the step off entirely: nothing is removed, requested or logged.
    QTest::newRow("step off") << -1 << 30 << false << false;
    // With recycling on, the copy is moved into the recycle folder rather than deleted.
    QTest::newRow("recycle folder") << 7 << 8 << true << true;
}

void DeletionSyncTest::listingRetention()
{
    QFETCH(int, days);
    QFETCH(int, age);
    QFETCH(bool, recycle);
    QFETCH(bool, removed);
    m_recycle = recycle;
    const QString kept = sourceFile("src/Kept/a.txt");
    const QString gone = sourceFile("src/Gone/Deep/b.txt");
    newRecord({path("src")}, days);
    // Both files are stored 30 days before the run; only the copy of gone is then re-aged to the
    // tested age.
    store({kept, gone}, RUN_DAY.addDays(-30));
    dateOnServer(archivePath(gone), RUN_DAY.addDays(-age));
    const QString goneCopy = archivePath(gone);
    // A signature with the copy's stamp must follow the copy; the orphan below, whose stamp no
    // copy has, must stay.
    const QString goneSign
        = QFileInfo(goneCopy).path() + "/b.txt." + FILE_TIME.toString("yyyyMMddhhmmss") + ".sign";
    QVERIFY(writeServerFile(*m_sshd, goneSign));
    // An orphan signature: no copy of this stamp is stored.
    const QString orphanSign
        = taskRoot() + '/' + path("src/kept").toLower().mid(1) + "/a.txt.20200101000000.sign";
    QVERIFY(writeServerFile(*m_sshd, orphanSign));
    // The recycle folder is removed first; the step must re-create it, as the isDir check below
    // requires.
    QDir(m_sshd->serverPath(ACCOUNT_RECYCLE_DIR)).removeRecursively();
    QVERIFY(QFile::remove(gone));
    const qint64 goneSize = QFileInfo(m_sshd->serverPath(goneCopy)).size();

    TestTaskThread &task = sync(RUN_DAY);

    QVERIFY(onServer(archivePath(kept)));
    QVERIFY(onServer(orphanSign));
    QCOMPARE(onServer(goneCopy), !removed);
    QCOMPARE(onServer(goneSign), !removed);
    QCOMPARE(task.m_syncedFiles, removed ? QStringList{goneCopy} : QStringList());
    QCOMPARE(task.m_syncErrors, QStringList());
    QCOMPARE(task.m_syncBytes, removed ? goneSize : 0);
    QCOMPARE(syncRequests(), removed ? 1 : 0);
    const QString recycled
        = ACCOUNT_RECYCLE_DIR + goneCopy.mid(ACCOUNT_DIR.size()).chopped(4) + "_20240514090000.zip";
    QCOMPARE(onServer(recycled), recycle);
    // With the step off, the row count must still equal the count taken before the step.
    if (days < 0) {
        QCOMPARE(logRows(path("log.dat")).size(), m_rowsBeforeStep);
        return;
    }
    QVERIFY(QFileInfo(m_sshd->serverPath(ACCOUNT_RECYCLE_DIR)).isDir());
    const QString relative = goneCopy.mid(taskRoot().size() + 1);
    // The task row names the copy's relative folder plus the local file name, not the stored
    // archive name.
    const QString goneKey = QFileInfo(relative).path() + "/b.txt";
    QCOMPARE(rows("task", "sync").last(), QString(removed ? "1 files synced|" : "0 files synced|"));
    // Only the two stored copies count as tested; signatures do not add to this figure.
    QCOMPARE(rows("task", "finding"), QStringList{"2 files were tested|"});
    if (!removed) {
        QCOMPARE(rows("task", "sync path"), QStringList{"0 paths were synced|"});
        return;
    }
    QVERIFY(rows("task", "sync").contains(goneKey + " was synced|"));
    QVERIFY(rows("dev", "sync").contains(goneCopy + " was synced|"));
    // The emptied folder, then its emptied parent; the folder of the kept file stays. Moving
    // a copy out deletes its signature, which takes the emptied folder along at once.
    const QString deep = QFileInfo(goneCopy).path();
    const QStringList folderRows = rows("task", "sync path");
    // Without recycling there are two rows: the deep folder by name, then a total of 2 covering it
    // and its parent. With recycling, only the total row remains.
    QCOMPARE(folderRows.size(), recycle ? 1 : 2);
    if (!recycle)
        QCOMPARE(folderRows.first(), deep + " was synced|");
    QCOMPARE(folderRows.last(), QString(recycle ? "1 paths were synced|" : "2 paths were synced|"));
    QVERIFY(!onServer(deep));
    QVERIFY(!onServer(QFileInfo(deep).path()));
    QVERIFY(onServer(QFileInfo(archivePath(kept)).path()));
}

void DeletionSyncTest::emptiedTaskFolderGoes()
{
    const QString gone = sourceFile("src/Gone/Deep/b.txt");
    newRecord({path("src")}, 0);
    store({gone}, RUN_DAY.addDays(-3));
    QVERIFY(QFile::remove(gone));
    // A new file not stored yet: the source is there.
    sourceFile("src/new.txt");

    TestTaskThread &task = sync(RUN_DAY);

    QCOMPARE(task.m_nSynced, 1);
    // Removing the only copy empties every folder up to and including the task folder, so all of
    // them go.
    QVERIFY(!onServer(taskRoot()));
    QVERIFY(onServer(ACCOUNT_RECYCLE_DIR));
    // Every folder from the file's one up to the task folder.
    const QString folder = QFileInfo(archivePath(gone)).path();
    // One row names the file's own folder; the total equals the number of '/' in that folder's
    // path, which counts the levels removed.
    QCOMPARE(rows("task", "sync path"),
             (QStringList{folder + " was synced|",
                          QString("%1 paths were synced|").arg(folder.count('/'))}));
    QCOMPARE(syncRequests(), 1);
}

void DeletionSyncTest::indexMarksTheFirstMiss()
{
    const QString kept = sourceFile("src/kept.txt");
    const QString gone = sourceFile("src/Gone.txt");
    const QString back = sourceFile("src/Back.txt");
    // Keeps copies 2 days in index mode; removal is decided from the day a missing file was first
    // marked in the index.
    newRecord({path("src")}, 2, true);
    store({kept, gone, back}, RUN_DAY.addDays(-10));
    // A base archive that a stored delta needs, both of a file missing from the sources.
    const QString folder = QFileInfo(archivePath(kept)).path();
    const QString base = folder + "/DATET20240101000000-x.txt.zip";
    const QString delta = folder + "/DATET20240202000000-x.txt.20240101000000.delta";
    {
        const IndexHandle index = openIndex();
        for (const QString &object : {base, delta}) {
            QVERIFY(writeServerFile(*m_sshd, object));
            QVERIFY(index->InsertEntry("index", m_record->name.toLower(), folder + "/x.txt", object,
                                       "20240101000000", "1", false)
                    > 0);
        }
    }
    const QString goneCopy = archivePath(gone);
    const QString backCopy = archivePath(back);
    QVERIFY(QFile::remove(gone));
    QVERIFY(QFile::remove(back));
    // Day 1 is 2024-05-11; the marks below are that date.
    const QDate day1 = RUN_DAY.addDays(-3);

    // The first run only marks the two missing copies with the run's day: nothing is removed and
    // no request is sent.
    sync(day1);
    QMap<QString, QString> states = indexStates();
    QCOMPARE(states.value(goneCopy), QString("2024-05-11"));
    QCOMPARE(states.value(backCopy), QString("2024-05-11"));
    QCOMPARE(states.value(archivePath(kept)), QString());
    QCOMPARE(syncRequests(), 0);

    // Restoring Back clears its mark on the next run, while Gone keeps its original date instead
    // of a later one.
    sourceFile("src/Back.txt");
    sync(day1.addDays(1));
    states = indexStates();
    QCOMPARE(states.value(backCopy), QString());
    QCOMPARE(states.value(goneCopy), QString("2024-05-11"));

    // On 2024-05-13, two days after the mark, the copy is not yet due: it needs more than 2 days.
    TestTaskThread &day3 = sync(day1.addDays(2));
    QCOMPARE(indexStates().value(goneCopy), QString("2024-05-11"));
    QCOMPARE(day3.m_nSynced, 0);
    QVERIFY(onServer(goneCopy));
    QCOMPARE(rows("task", "sync").mid(1, 2),
             (QStringList{"sync files of index|", "no files need sync with 2 days|"}));

    // The delta is first missed now, its base was long ago: only the base is due.
    {
        const IndexHandle index = openIndex();
        QVERIFY(index->LoadModule(m_record->name.toLower()));
        // The base is marked on day 1 and the delta is left unmarked; on 2024-05-14 both the base
        // and Gone's copy are then past 2 days.
        QVERIFY(index->MarkDeleted(index->EntryId(base), day1, true));
        QVERIFY(index->UnmarkDeleted(index->EntryId(delta)));
    }
    TestTaskThread &day4 = sync(day1.addDays(3));
    QCOMPARE(day4.m_syncedFiles, QStringList{goneCopy});
    QCOMPARE(day4.m_syncErrors, QStringList());
    // Only Gone's row counts as an index change: it is dropped, while the base is kept and the
    // delta is newly marked.
    QCOMPARE(day4.m_indexChanges, 1);
    QVERIFY(!onServer(goneCopy));
    QVERIFY(onServer(base));
    QVERIFY(onServer(delta));
    QVERIFY(onServer(backCopy));
    // A base that a stored delta still depends on is kept even when it is due, and the kept base
    // is logged.
    QVERIFY(rows("dev", "sync").contains(base + " kept (base of deltas)|"));
    states = indexStates();
    QVERIFY(!states.contains(goneCopy));
    QCOMPARE(states.value(delta), QString("2024-05-14"));
    QCOMPARE(rows("task", "sync").last(), QString("1 files synced|"));
    QCOMPARE(syncRequests(), 1);
}

void DeletionSyncTest::absentSource_data()
{
    QTest::addColumn<bool>("emptied");
    QTest::addColumn<bool>("useIndex");

    QTest::newRow("moved away, server listing") << false << false;
    QTest::newRow("moved away, index") << false << true;
    QTest::newRow("left empty, server listing") << true << false;
    QTest::newRow("left empty, index") << true << true;
}

void DeletionSyncTest::absentSource()
{
    QFETCH(bool, emptied);
    QFETCH(bool, useIndex);
    const QString absent = path("Drive");
    const QString onDrive = sourceFile("Drive/Photos/p.jpg");
    const QString kept = sourceFile("Home/kept.txt");
    const QString gone = sourceFile("Home/gone.txt");
    // Drive is a source folder that is then moved away or left empty; Home loses one file.
    newRecord({absent, path("Home")}, 0, useIndex);
    store({onDrive, kept, gone}, RUN_DAY.addDays(-30));
    QVERIFY(QFile::remove(gone));
    // Either way the copy of the Drive file must stay, and only the Home file's copy is removed.
    if (emptied)
        QVERIFY(QDir(absent).removeRecursively() && QDir().mkpath(absent));
    else
        QVERIFY(QDir().rename(absent, path("Elsewhere")));

    TestTaskThread &task = sync(RUN_DAY);

    QVERIFY(onServer(archivePath(onDrive)));
    QVERIFY(onServer(archivePath(kept)));
    QVERIFY(!onServer(archivePath(gone)));
    QCOMPARE(task.m_syncedFiles, QStringList{archivePath(gone)});
    // One debug row names the missing source; the run goes on for the other sources.
    QCOMPARE(rows("debug", "sync"), QStringList{"sync skipped, source missing : " + absent + '|'});
    if (useIndex) {
        const QMap<QString, QString> states = indexStates();
        // In index mode the copies of the missing source are not even marked.
        QCOMPARE(states.value(archivePath(onDrive)), QString());
        QVERIFY(!states.contains(archivePath(gone)));
    }
}

void DeletionSyncTest::localPathsRoundTrip_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("singleFile");
    QTest::addColumn<bool>("useIndex");

    QTest::newRow("upper-case folders") << "src/Upper/CASE"
                                        << "File.TXT" << false << false;
    QTest::newRow("upper-case folders, index") << "src/Upper/CASE"
                                               << "File.TXT" << false << true;
    QTest::newRow("blanks") << "src/with blanks/a b"
                            << "c d.txt" << false << false;
    QTest::newRow("non-ASCII") << "src/Été/Ça"
                               << "Ünï.txt" << false << false;
    QTest::newRow("deep") << "src/a/B/c/D/e/F/g/H/i/J/k"
                          << "deep.txt" << false << false;
    QTest::newRow("single-file source") << "Single/ONE"
                                        << "One.TXT" << true << false;
}

void DeletionSyncTest::localPathsRoundTrip()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, singleFile);
    QFETCH(bool, useIndex);
    const QString kept = sourceFile(folder + '/' + name);
    const QString gone = sourceFile(folder + "/gone " + name);
    // A source keeps its file, the other one may then go.
    const QString other = sourceFile("src/other.txt");
    // For a single-file source, the kept file is itself a source next to src.
    newRecord(singleFile ? QStringList{kept, path("src")} : QStringList{path("src")}, 0, useIndex);
    store({kept, gone, other}, RUN_DAY.addDays(-30));
    QVERIFY(QFile::remove(gone));

    TestTaskThread &task = sync(RUN_DAY);

    // The stored folder is lower-cased, so the kept file, in any case, blanks or accents, must
    // still be found locally from its copy.
    QVERIFY(onServer(archivePath(kept)));
    QVERIFY(onServer(archivePath(other)));
    QVERIFY(!onServer(archivePath(gone)));
    QCOMPARE(task.m_syncedFiles, QStringList{archivePath(gone)});
    const QString relative = archivePath(gone).mid(taskRoot().size() + 1);
    // The row carries the relative folder of the copy and the local name with its original case.
    QVERIFY(rows("dev", "syncing").contains(QFileInfo(relative).path() + "/gone " + name + '|'));
    if (useIndex)
        QCOMPARE(indexStates().value(archivePath(kept)), QString());
}

void DeletionSyncTest::databaseFileKeepsItsCopy()
{
    const QString dump = sourceFile("dumps/base.sql");
    const QString dropped = sourceFile("dumps/old.sql");
    newRecord({path("dumps")}, 0);
    // Set before storing, so both the upload and archivePath use the flat layout.
    m_record->savetype = SAVECONTENT_DB;
    store({dump, dropped}, RUN_DAY.addDays(-1));
    QVERIFY(QFile::remove(dropped));

    TestTaskThread &task = sync(RUN_DAY);

    QVERIFY(onServer(archivePath(dump)));
    QVERIFY(!onServer(archivePath(dropped)));
    QCOMPARE(task.m_syncedFiles, QStringList{archivePath(dropped)});
    // In the flat layout the task row names the file alone.
    QVERIFY(rows("task", "sync").contains("old.sql was synced|"));
}

void DeletionSyncTest::stops_data()
{
    QTest::addColumn<bool>("useIndex");
    QTest::addColumn<QString>("stopOn");
    QTest::addColumn<QStringList>("closing");

    // Stopping when the status reads "synchronization" ends the step before any summary row is
    // written.
    QTest::newRow("scan, server listing") << false << "synchronization" << QStringList();
    QTest::newRow("scan, index") << true << "synchronization" << QStringList();
    // Stopping at the index removal still writes both closing summaries, with zeros.
    QTest::newRow("index removal") << true << "synchronization index"
                                   << QStringList{"0 paths were synced|", "0 files synced|"};
}

void DeletionSyncTest::stops()
{
    QFETCH(bool, useIndex);
    QFETCH(QString, stopOn);
    QFETCH(QStringList, closing);
    const QString kept = sourceFile("src/kept.txt");
    const QString gone = sourceFile("src/gone.txt");
    newRecord({path("src")}, 0, useIndex);
    store({kept, gone}, RUN_DAY.addDays(-30));
    QVERIFY(QFile::remove(gone));
    // Raises the stop flags from inside the step when the status text matches.
    m_onStatus = [stopOn](TestTaskThread &task, const QString &status) {
        if (status == stopOn)
            task.RaiseStopFlags();
    };

    TestTaskThread &task = sync(RUN_DAY);

    QVERIFY(onServer(archivePath(gone)));
    QCOMPARE(task.m_nSynced, 0);
    QCOMPARE(syncRequests(), 0);
    // Folder totals first, then the file total; an empty list means the step closed with neither.
    QCOMPARE(rows("task", "sync path") + rows("task", "sync").filter("files synced"), closing);
}

void DeletionSyncTest::serviceReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("row");

    // Each reply, even an error, garbage or a refused connection, leaves the removal counted; only
    // the logged row differs.
    QTest::newRow("error") << QByteArray("ERROR no account") << false
                           << "debug|sync-e1|cannot changer owners : ERROR no account";
    QTest::newRow("garbage") << QByteArray("<html>\x01\x02") << false
                             << "debug|sync|<html>\x01\x02";
    QTest::newRow("refused") << QByteArray() << true << "debug|sync-e2|cannot changer owners : ";
}

void DeletionSyncTest::serviceReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, refused);
    QFETCH(QString, row);
    if (refused) {
        // A stopped service makes the request fail to connect.
        m_fake->stop();
    } else {
        // The default reply is dropped before the tested one is set.
        m_fake->clearScripts();
        m_fake->setReply(SYNC_ENDPOINT, FakeReply::raw(200, reply, "text/plain"));
    }
    const QString gone = sourceFile("src/gone.txt");
    // Keeps the source folder non-empty after gone is removed.
    sourceFile("src/kept.txt");
    newRecord({path("src")}, 0);
    store({gone}, RUN_DAY.addDays(-30));
    QVERIFY(QFile::remove(gone));

    TestTaskThread &task = sync(RUN_DAY);

    QCOMPARE(task.m_nSynced, 1);
    const QStringList texts = logRowTexts(path("log.dat"));
    // The expected row and the last summary are searched only after the request row.
    const int request = texts.indexOf("task|request|SendRequestSync...|");
    QVERIFY(request >= 0);
    QVERIFY2(texts.mid(request).contains(row + '|'), qPrintable(texts.mid(request).join('\n')));
    QCOMPARE(texts.mid(request).filter("task|sync|").last(), QString("task|sync|1 files synced|"));
}

void DeletionSyncTest::withoutBackEnd()
{
    newRecord({path("src")}, 0);
    // The thread is built directly, never connected through the fixture, and only its log is
    // opened.
    TestTaskThread task(m_record->name, 0);
    task.openLog(path("log.dat"), m_record->name.toLower());
    const QMultiMap<QString, QString> stored{{taskRoot() + "/gone.txt", "20240101000000"}};

    // One stored copy with no local files still leads to no log rows and no removal.
    task.SyncFileS({}, stored, stored);

    QCOMPARE(logRows(path("log.dat")).size(), 0);
    QCOMPARE(task.m_nSynced, 0);
}

PARVOX_TEST_CLASS(DeletionSyncTest)
#include "tst_sync.moc"
