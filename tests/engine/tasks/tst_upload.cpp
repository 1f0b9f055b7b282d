/*
 * Tests the upload step of a versioned remote backup against the loopback sshd. Each test builds a
 * task through a StepTaskFixture and plants source files with set modification times. It fills the
 * task's list of files to send, runs UploadListS and compares the task's counters, the rows of
 * log.dat, the back-end's version maps and the files on the server. init makes a fresh fixture for
 * every test, and newTask adds a record with a new serial name, so each task gets its own remote
 * root. Several tests run one list twice, serially and then with packing workers or files in
 * flight, and require the same rows, stored tree and results from both runs.
 */
#include "engine/cloud/connection.h"
#include "engine/cloud/sftptool.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "engine/tools/indextool.h"

#include "tests/engine/cloud/sftpsession.h"

#include "cuttingrelay.h"
#include "sshdtest.h"
#include "steptaskfixture.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTest>
#include <QWriteLocker>

#include <memory>

using namespace sftpsession;

namespace {

// Pin code the fixture gives the archives: threeFilesOneVanished unzips a stored version with it
// and expects a wrong pin to fail or yield other bytes.
const QString PIN = QStringLiteral("pin-4821");
// Clock of every task: StampLine lines and continueday are compared against it, and
// stopsWithoutTotal moves it 90 minutes on, to 10:30, past a stop time of "10:00".
const QDateTime RUN_TIME(QDate(2024, 5, 14), QTime(9, 0));
// Modification times given to source files; their stamps name the stored versions, and pruning
// relies on T1 < T2 < T3 for which versions count as oldest.
const QDateTime T1(QDate(2024, 3, 5), QTime(10, 20, 30));
const QDateTime T2(QDate(2024, 3, 6), QTime(8, 0, 0));
const QDateTime T3(QDate(2024, 3, 7), QTime(17, 45, 1));

// Gives the 14-digit stamp of a time, e.g. T1 gives "20240305102030": the form archive names carry
// after "DATET", which pruning reads back with fromString and name.mid(5, 14).
QString stampOf(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss"));
}

/** A task thread whose whole versioned backup the test runs. */
class VersionRun : public TestTaskThread
{
public:
    using TaskThread::VersionTaskS;
    using TestTaskThread::TestTaskThread;
};

/** A system library whose last error has a text. */
class ErrorQueries : public SystemQueries
{
public:
    bool IsElevated() const override { return false; }
    QString GetCommonDocumentsPath() const override { return QString(); }
    QString GetRegistryValue(const QString &, const QString &) const override { return QString(); }
    // failedFiles expects this text in the upload-thread row, appended as ", error=Last Error :
    // denied" to the failed file's message.
    QString GetLastErrorText() const override { return QStringLiteral("Last Error : denied"); }
};

/**
 * STATUS_TABLE with one row of 14 cells "c0" .. "c13" for the test's life;
 * at every change signal of the task it records the row's texts "13|12|11".
 */
class StatusRecorder
{
public:
    // Each cell holds its own placeholder, so an unchanged cell shows by its text: the expected
    // "begin upload|c12|0" means the action cell kept "c12".
    explicit StatusRecorder(TaskBase &task)
    {
        QStringList cells;
        for (int column = 0; column < 14; ++column)
            cells << QStringLiteral("c%1").arg(column);
        m_table << cells;
        // Points the global status table at this recorder's own table until the destructor clears
        // it; the last recorder built is the one the global refers to.
        STATUS_TABLE = &m_table;
        m_connection = QObject::connect(&task, &TaskBase::sigUpdateUI, [this] {
            // Reads the row under STATUS_TABLE_MUTEX, so a writer that takes the same lock cannot
            // change it mid-read; each change is recorded as "text|action|percent".
            QMutexLocker locker(&STATUS_TABLE_MUTEX);
            const QStringList &row = m_table.at(0);
            changes << row.at(STATUS_TEXT_COLUMN) + '|' + row.at(STATUS_ACTION_COLUMN) + '|'
                    + row.at(STATUS_PERCENT_COLUMN);
        });
    }
    // Disconnects before clearing the global, so the lambda capturing this cannot run against a
    // destroyed recorder, and STATUS_TABLE does not point at the freed table.
    ~StatusRecorder()
    {
        QObject::disconnect(m_connection);
        STATUS_TABLE = nullptr;
    }
    // Copying is barred because the connection's lambda captures this and the global points at
    // this object's m_table.
    StatusRecorder(const StatusRecorder &) = delete;
    StatusRecorder &operator=(const StatusRecorder &) = delete;

    // One entry per sigUpdateUI of the task, in order of emission.
    QStringList changes;

private:
    QList<QStringList> m_table;
    QMetaObject::Connection m_connection;
};

} // namespace

/**
 * The upload step of a versioned remote backup, into the loopback sshd: each
 * test runs a fresh task of the configuration with a back-end of its own and
 * a remote folder of its own.
 */
class UploadStepTest : public SshdTest
{
    Q_OBJECT

private slots:
    // QTest calls these around each test function and each data row, so every row gets a fresh
    // fixture and task.
    void init();
    void cleanup();

    void threeFilesOneVanished_data();
    void threeFilesOneVanished();
    void weights_data();
    void weights();
    void pruning_data();
    void pruning();
    void failedFiles_data();
    void failedFiles();
    void intelligentDayChange_data();
    void intelligentDayChange();
    void emptyList_data();
    void emptyList();
    void stopsWithoutTotal_data();
    void stopsWithoutTotal();
    void stopBeforeTheFirstFileLeavesNothingPacked();
    void packingEndsWithItsBackEnd_data();
    void packingEndsWithItsBackEnd();
    void databaseFilesLieInTheTaskFolder();
    void archiveNotMade();
    void workersWriteTheRowsOfOne_data();
    void workersWriteTheRowsOfOne();
    void killedRunLeftovers_data();
    void killedRunLeftovers();
    void flightWritesTheRowsOfOne_data();
    void flightWritesTheRowsOfOne();

private:
    /**
     * A thread of a new task of the configuration (status row 0, log and work
     * folder in the test's folder), and, when asked, its back-end connected
     * to the sshd with what the run's configuration of it sets.
     */
    TestTaskThread &newTask(bool withBackEnd = true);
    /** A local file below the test's folder with its modification time. */
    QString sourceFile(const QString &relative, const QByteArray &data,
                       const QDateTime &time = T1) const;
    /** Where the task stores the version of local with the stamp. */
    QString archivePath(const QString &local, const QString &stamp) const;
    /** The rows of the catalog and action as "desc|state", in order. */
    QStringList rows(const QString &catalog, const QString &action) const;
    /** Every row of the log as "catalog|action|desc|state", in order. */
    QStringList allRows() const;
    // Path below m_dir, the test's own temporary folder; source files go under "src/", the log is
    // "log.dat".
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Made anew in init and dropped in cleanup, after the task that uses its record.
    std::unique_ptr<StepTaskFixture> m_fixture;
    // Owns the current task thread; assigning a new one in newTask or killedRunLeftovers destroys
    // the previous task.
    std::unique_ptr<TestTaskThread> m_task;
    // Points at the record of the current task, as the fixture's addRecord returns it; cleared in
    // cleanup before the fixture goes.
    TaskBilan *m_record = nullptr;
    // Never reset, so record names Docs1, Docs2, … and the per-run "unpacked" and "index" paths
    // stay unique for the whole class run.
    int m_serial = 0;
};

void UploadStepTest::init()
{
    SshdTest::init();
    // Made after SshdTest::init, since it is built on m_dir's path.
    m_fixture = std::make_unique<StepTaskFixture>(m_dir->path(), PIN);
}

void UploadStepTest::cleanup()
{
    // Task first, as it works on a record of the fixture; the sshd base is cleaned up last.
    m_task.reset();
    m_record = nullptr;
    m_fixture.reset();
    SshdTest::cleanup();
}

TestTaskThread &UploadStepTest::newTask(bool withBackEnd)
{
    // A new record name per task gives every task its own remote root, so two runs in one test
    // cannot see each other's versions.
    m_record = m_fixture->addRecord(QStringLiteral("Docs%1").arg(++m_serial));
    m_task = m_fixture->newThread(*m_record, RUN_TIME);
    TestTaskThread &task = *m_task;
    // The index is off by default; the tests that check index rows turn it on and give the task an
    // IndexTool of their own.
    task.m_useIndex = false;
    // Without a back-end, sftp_obj is left unconnected: the "no back-end" row of
    // stopsWithoutTotal, and the flight test that connects through its relay later.
    if (withBackEnd)
        m_fixture->connect(task, *m_sshd);
    return task;
}

QString UploadStepTest::sourceFile(const QString &relative, const QByteArray &data,
                                   const QDateTime &time) const
{
    const QString file = path(QStringLiteral("src/") + relative);
    // A failure only warns, so the test runs on and fails at its comparisons; the time is set
    // because it becomes the version's stamp.
    if (!writeFile(file, data) || !FileTool::SetFileTime(file, time))
        qWarning("cannot write %s", qPrintable(file));
    return file;
}

// Builds root + "/" + the local folder lower-cased with its first character (the leading "/")
// dropped + "/DATET" + stamp + "-" + file name + ".zip". E.g. "/t/src/Ann/Report.txt" at T1 gives
// root + "/t/src/ann/DATET20240305102030-Report.txt.zip"; the file name keeps its case.
QString UploadStepTest::archivePath(const QString &local, const QString &stamp) const
{
    const QFileInfo info(local);
    return m_task->m_rootPath + '/' + info.path().toLower().mid(1) + "/DATET" + stamp + '-'
        + info.fileName() + ".zip";
}

// Reads log.dat afresh on every call, so it holds the rows of every task run so far in the same
// test, not only the current one.
QStringList UploadStepTest::rows(const QString &catalog, const QString &action) const
{
    QStringList found;
    for (const QVariantMap &row : logRows(path("log.dat")))
        if (row.value("catalog").toString() == catalog && row.value("action").toString() == action)
            found << row.value("desc").toString() + '|' + row.value("state").toString();
    return found;
}

QStringList UploadStepTest::allRows() const
{
    QStringList found;
    for (const QVariantMap &row : logRows(path("log.dat")))
        found << QStringList{row.value("catalog").toString(), row.value("action").toString(),
                             row.value("desc").toString(), row.value("state").toString()}
                     .join('|');
    return found;
}

void UploadStepTest::threeFilesOneVanished_data()
{
    QTest::addColumn<bool>("discordance");
    QTest::addColumn<bool>("debug");

    QTest::newRow("discordance and debugging off") << false << false;
    QTest::newRow("discordance and debugging on") << true << true;
}

void UploadStepTest::threeFilesOneVanished()
{
    QFETCH(bool, discordance);
    QFETCH(bool, debug);
    // Both flags are set on the fixture's configuration before the task is made.
    m_fixture->config()->discordance = discordance ? 1 : 0;
    m_fixture->config()->debug = debug ? 1 : 0;
    TestTaskThread &task = newTask();
    task.m_useIndex = true;
    // Index file in the test's folder; its "actif" table is read back below with sqlitecli.
    task.m_serverindex = new IndexTool(path("index.dat"));
    StatusRecorder status(task);

    const QByteArray first = QByteArray("first report\n").repeated(40);
    const QByteArray third = "third";
    const QString a = sourceFile("Ann/Report.txt", first, T1);
    // Never written: the listed file that is gone by upload time, though m_fileSizes still gives
    // it 7 bytes.
    const QString b = path("src/Ann/Gone.txt");
    const QString c = sourceFile("Ann/Sub Dir/Été.TXT", third, T2);
    task.m_shouldList = QStringList{a, b, c};
    // Sizes as the listing recorded them: 520 for a ("first report\n" is 13 bytes, repeated 40
    // times), 7 for the missing b and 5 for c.
    task.m_fileSizes = {{a, first.size()}, {b, 7}, {c, third.size()}};
    // Kept for the checks below; the step writes the stored versions into these two maps of the
    // back-end.
    Connection *backEnd = task.sftp_obj;

    task.UploadListS(&backEnd->versionStamps, &backEnd->versionPaths);

    // One change as each of the three files starts, its percent 100 * i / 3 truncated: 0, 33 and
    // 66.
    QCOMPARE(status.changes,
             (QStringList{"begin upload|c12|0", "begin upload|c12|33", "begin upload|c12|66"}));
    // The missing file's line carries "not exist" and RUN_TIME; it lands in both m_errors and
    // m_notFound, and in m_vanished only when discordance is on.
    const QString goneLine = Util::StampLine(b, "not exist", RUN_TIME);
    QCOMPARE(task.m_errors, QStringList{goneLine});
    QCOMPARE(task.m_notFound, QStringList{goneLine});
    QCOMPARE(task.m_vanished, discordance ? QStringList{goneLine} : QStringList());
    QCOMPARE(task.m_doneFiles,
             (QStringList{Util::StampLine(a, QString(), RUN_TIME),
                          Util::StampLine(c, QString(), RUN_TIME)}));
    // Only stored bytes count as done, 520 + 5 = 525, while the work to do, 532, includes the 7
    // bytes of the missing file.
    QCOMPARE(task.m_doneBytes, qint64(first.size() + third.size()));
    QCOMPARE(task.m_todoBytes, qint64(first.size() + 7 + third.size()));
    QCOMPARE(task.m_nDone, 2);
    QCOMPARE(task.m_nErrors, 1);
    // Debugging adds the size to each file's row.
    const QString sizeA = debug ? " (520 Bytes)" : "";
    const QString sizeC = debug ? " (5 Bytes)" : "";
    // A header row with the count of listed files, then one row per stored file; the missing file
    // gets a debug/exist error row instead.
    QCOMPARE(rows("task", "upload"),
             (QStringList{"3 files wait to be uploaded|", a + sizeA + "|", c + sizeC + "|"}));
    QCOMPARE(rows("debug", "exist"), QStringList{b + " not exist|error"});
    QCOMPARE(rows("task", "total"), QStringList{"2 files uploaded, 1 errors when upload|"});
    // No signature row here, since m_uploadedSigns stays empty; emptyList shows the row when signs
    // exist.
    QVERIFY(rows("task", "sign").isEmpty());
    // The dev/end row naming the step appears only with debugging.
    QCOMPARE(rows("dev", "end"), debug ? QStringList{"UploadListS|"} : QStringList());

    // Each version lies under the lower-cased folder, readable only with the pin code.
    const QList<QPair<QString, QString>> stored{{a, stampOf(T1)}, {c, stampOf(T2)}};
    QStringList indexRows;
    for (const auto &version : stored) {
        const QString remote = archivePath(version.first, version.second);
        // The back-end keys versions by remote folder + "/" + local file name, e.g. root +
        // "/…/src/ann/Report.txt" for a.
        const QString key = QFileInfo(remote).path() + '/' + QFileInfo(version.first).fileName();
        const QString serverFile = m_sshd->serverPath(remote);
        QVERIFY2(QFileInfo::exists(serverFile), qPrintable(remote));
        Connection reader;
        // A wrong pin passes if the unzip fails or the bytes it yields differ from the source.
        QVERIFY(!reader.Unzip(path("wrong"), serverFile, "pin-0000")
                || readFile(path("wrong/" + QFileInfo(version.first).fileName()))
                    != readFile(version.first));
        QVERIFY(reader.Unzip(path("right"), serverFile, PIN));
        QCOMPARE(readFile(path("right/" + QFileInfo(version.first).fileName())),
                 readFile(version.first));
        // Each key holds exactly one stamp and one path: the version this run stored.
        QCOMPARE(backEnd->versionStamps.values(key), QStringList{version.second});
        QCOMPARE(backEnd->versionPaths.values(key), QStringList{remote});
        // Expected index row: key, remote archive, stamp and the local size.
        indexRows << key + '|' + remote + '|' + version.second + '|'
                + QString::number(QFileInfo(version.first).size());
    }
    // Two entries only: the missing file added none.
    QCOMPARE(backEnd->versionPaths.size(), 2);
    // The remote folder is the local one lower-cased, e.g. "src/Ann" becomes "src/ann" below the
    // root.
    QCOMPARE(QFileInfo(archivePath(a, stampOf(T1))).path(),
             task.m_rootPath + '/' + QFileInfo(a).path().toLower().mid(1));
    QStringList indexed;
    for (const QVariantMap &row : sqlitecli::rows(
             path("index.dat"),
             "select remotefile, remotefull, filetime, filesize from actif order by id"))
        indexed << QStringList{row.value("remotefile").toString(),
                               row.value("remotefull").toString(), row.value("filetime").toString(),
                               row.value("filesize").toString()}
                       .join('|');
    QCOMPARE(indexed, indexRows);
    // One index change per stored file.
    QCOMPARE(task.m_indexChanges, 2);
    // The archives made for the store are gone from the work folder.
    QCOMPARE(QDir(task.m_workPath).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void UploadStepTest::weights_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("doneBytes");
    QTest::addColumn<int>("errors");

    // An empty file counts as 1 done byte; a link whose target holds ten bytes is expected to
    // count 2048; a dangling link counts nothing and is one error.
    QTest::newRow("empty file") << "empty" << qint64(1) << 0;
    QTest::newRow("link to a file") << "link" << qint64(2048) << 0;
    QTest::newRow("dangling link") << "dangling" << qint64(0) << 1;
}

void UploadStepTest::weights()
{
    QFETCH(QString, kind);
    QFETCH(qint64, doneBytes);
    QFETCH(int, errors);
    TestTaskThread &task = newTask();
    // "ten bytes!" is exactly 10 bytes, so the 2048 of the link row is not the target's size.
    const QString target = sourceFile("target.txt", kind == "empty" ? "" : "ten bytes!");
    QString file = target;
    if (kind != "empty") {
        file = path("src/link.txt");
        // Both link rows send the link itself, not its target.
        QVERIFY(QFile::link(target, file));
    }
    // Removing the target after linking leaves the link dangling.
    if (kind == "dangling")
        QVERIFY(QFile::remove(target));
    task.m_shouldList = QStringList{file};

    task.UploadListS(&task.sftp_obj->versionStamps, &task.sftp_obj->versionPaths);

    QCOMPARE(task.m_doneBytes, doneBytes);
    QCOMPARE(task.m_doneFiles.size(), 1 - errors);
    QCOMPARE(task.m_errors.size(), errors);
    QCOMPARE(task.m_notFound.size(), errors);
    // Only the empty file gets the dev/size row telling its weight was raised to 1 byte.
    QCOMPARE(rows("dev", "size"),
             kind == "empty" ? QStringList{file + " is 0 byte, change to 1 byte|"} : QStringList());
    // A dangling link yields two exist rows: one naming the link and its target, one the link
    // alone.
    QCOMPARE(rows("debug", "exist"),
             kind == "dangling" ? (
                 QStringList{file + " (" + target + ")not exist|error", file + " not exist|error"})
                                : QStringList());
    QCOMPARE(task.sftp_obj->versionPaths.size(), 1 - errors);
}

void UploadStepTest::pruning_data()
{
    // version is the record's count of versions to keep; before lists the stamps already on the
    // server; after lists the stamps left once the new one is stored.
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("neededByDeltas");
    QTest::addColumn<QStringList>("after");

    const QString s1 = stampOf(T1);
    const QString s2 = stampOf(T2);
    const QString s3 = stampOf(T3);
    // Keeping 2 with s1 and s2 stored, storing s3 removes s1, the oldest.
    QTest::newRow("the third of two kept removes the oldest")
        << 2 << QStringList{s1, s2} << s3 << "" << QStringList{s2, s3};
    QTest::newRow("a path recorded twice counts once")
        << 2 << QStringList{s1, s2, s2} << s3 << "" << QStringList{s2, s3};
    // Storing a stamp already on the server rewrites that version and leaves one file.
    QTest::newRow("one kept and the same stamp stored again")
        << 1 << QStringList{s3} << s3 << "" << QStringList{s3};
    // A count of 0 keeps as 1 would: storing s1 beside s3 leaves both, because the version just
    // stored stays though older.
    QTest::newRow("a version count below one counts as one")
        << 0 << QStringList{s3} << s1 << "" << QStringList{s1, s3};
    // s1 is the base the deltas need, so it stays beside the new s2 though only 1 is kept.
    QTest::newRow("a base that deltas need stays")
        << 1 << QStringList{s1} << s2 << s1 << QStringList{s1, s2};
    QTest::newRow("the version just stored stays, older than the kept one")
        << 1 << QStringList{s3} << s1 << "" << QStringList{s1, s3};
}

void UploadStepTest::pruning()
{
    QFETCH(int, version);
    QFETCH(QStringList, before);
    QFETCH(QString, stamp);
    QFETCH(QString, neededByDeltas);
    QFETCH(QStringList, after);
    TestTaskThread &task = newTask();
    // The record's version count set for this row, before the step runs.
    m_record->version = version;
    // The file's time is set from the row's stamp, so the version stored carries exactly that
    // stamp.
    const QString file
        = sourceFile("Notes.txt", "notes", QDateTime::fromString(stamp, "yyyyMMddhhmmss"));
    Connection *backEnd = task.sftp_obj;
    // The versions on the server, as the analysis of the run records them (a path may come twice).
    const QString key = QFileInfo(archivePath(file, stamp)).path() + "/Notes.txt";
    // Each older version is planted on the server as "old" and recorded in both maps, as the run's
    // analysis would; a repeated stamp gives a repeated entry.
    for (const QString &old : before) {
        const QString stored = archivePath(file, old);
        QVERIFY(writeServerFile(*m_sshd, stored, "old"));
        backEnd->versionStamps.insert(key, old);
        backEnd->versionPaths.insert(key, stored);
    }
    // Computed for every row but only recorded when the row names a base. The name drops ".zip" (4
    // characters) and adds ".1.delta", e.g. "…-Notes.txt.zip" becomes "…-Notes.txt.1.delta".
    const QString needed = archivePath(file, neededByDeltas);
    if (!neededByDeltas.isEmpty())
        backEnd->deltaTargets.insert(needed, needed.chopped(4) + ".1.delta");
    task.m_shouldList = QStringList{file};

    task.UploadListS(&backEnd->versionStamps, &backEnd->versionPaths);

    QCOMPARE(task.m_doneFiles.size(), 1);
    QStringList left;
    // Names are "DATET" + 14-digit stamp + …; the name-sorted listing gives stamps in time order,
    // matching the after lists.
    for (const QString &name :
         QDir(m_sshd->serverPath(QFileInfo(key).path())).entryList({"DATET*"}, QDir::Files))
        left << name.mid(5, 14);
    QCOMPARE(left, after);
    // The stored version is new bytes, also when its stamp was already on the server.
    QVERIFY(readServerFile(*m_sshd, archivePath(file, stamp)) != QByteArray("old"));
    // A dev/delete row appears only when a base was kept for its deltas.
    QCOMPARE(rows("dev", "delete"),
             neededByDeltas.isEmpty() ? QStringList()
                                      : QStringList{needed + " is kept, deltas need it|"});
}

void UploadStepTest::failedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");

    // clang-format off
    QTest::newRow("locked and not copied") << "locked" << " is locked, not uploaded";
    QTest::newRow("store refused") << "refused" << "upload error";
    // clang-format on
}

void UploadStepTest::failedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TestTaskThread &task = newTask();
    // Intelligent mode with continueday already today, so the record's continue state is not
    // cleared by a day change.
    task.m_intelMode = true;
    m_record->continueday = RUN_TIME.date();
    const QString good = sourceFile("good.txt", "good");
    QString bad = sourceFile("bad.txt", "bad");
    // A file listed in filesInUse counts as locked and is not copied.
    if (kind == "locked")
        task.filesInUse << bad;
    else // A "." element in the remote path: the back-end refuses the store.
        bad = path("src/./bad.txt");
    // The failing file comes first, so the good one must still be stored after an error.
    task.m_shouldList = QStringList{bad, good};
    const ErrorQueries queries;
    // The global system library is swapped for one whose last error has a text, and restored right
    // after the step.
    const SystemQueries *saved = SYSTEM_QUERIES;
    SYSTEM_QUERIES = &queries;

    task.UploadListS(&task.sftp_obj->versionStamps, &task.sftp_obj->versionPaths);
    SYSTEM_QUERIES = saved;

    QCOMPARE(rows("debug", "upload-thread"),
             QStringList{bad + " " + message + ", error=Last Error : denied|error"});
    QCOMPARE(task.m_errors, QStringList{Util::StampLine(bad, message, RUN_TIME)});
    QCOMPARE(task.m_doneFiles, QStringList{Util::StampLine(good, QString(), RUN_TIME)});
    QCOMPARE(rows("task", "total"), QStringList{"1 files uploaded, 1 errors when upload|"});
    // The failed file goes to continuefailed, and the stored one counts one run in continuefiles.
    QCOMPARE(m_record->continuefailed, QStringList{bad});
    QCOMPARE(m_record->continuefiles, (QMap<QString, int>{{good, 1}}));
    // No archive is left in the work folder, the failed file's included.
    QCOMPARE(QDir(task.m_workPath).entryList(QDir::Files), QStringList());
    QCOMPARE(task.sftp_obj->versionPaths.size(), 1);
}

void UploadStepTest::intelligentDayChange_data()
{
    QTest::addColumn<QDate>("recordDay");
    QTest::addColumn<bool>("newDay");

    QTest::newRow("first file of a new day") << RUN_TIME.date().addDays(-1) << true;
    QTest::newRow("same day") << RUN_TIME.date() << false;
}

void UploadStepTest::intelligentDayChange()
{
    QFETCH(QDate, recordDay);
    QFETCH(bool, newDay);
    TestTaskThread &task = newTask();
    task.m_intelMode = true;
    const QString file = sourceFile("day.txt", "day");
    // Continue state as from earlier runs: three runs, four files, a count of 2 for this file, and
    // an older failed file.
    m_record->continueday = recordDay;
    m_record->continueexectimes = 3;
    m_record->continueexecfiles = 4;
    m_record->continuefiles = {{file, 2}, {"/old.txt", 1}};
    m_record->continuefailed = QStringList{"/old.txt"};
    task.m_shouldList = QStringList{file};

    task.UploadListS(&task.sftp_obj->versionStamps, &task.sftp_obj->versionPaths);

    QCOMPARE(m_record->continueday, RUN_TIME.date());
    // On a new day all continue state is cleared first, so this file counts 1; on the same day its
    // count goes from 2 to 3 and the rest is kept.
    if (newDay) {
        QCOMPARE(rows("dev", "intel"), QStringList{"not same day, clear data|"});
        QCOMPARE(m_record->continueexectimes, 0);
        QCOMPARE(m_record->continueexecfiles, 0);
        QCOMPARE(m_record->continuefiles, (QMap<QString, int>{{file, 1}}));
        QCOMPARE(m_record->continuefailed, QStringList());
    } else {
        QVERIFY(rows("dev", "intel").isEmpty());
        QCOMPARE(m_record->continueexectimes, 3);
        QCOMPARE(m_record->continueexecfiles, 4);
        QCOMPARE(m_record->continuefiles, (QMap<QString, int>{{file, 3}, {"/old.txt", 1}}));
        QCOMPARE(m_record->continuefailed, QStringList{"/old.txt"});
    }
}

void UploadStepTest::emptyList_data()
{
    QTest::addColumn<int>("signs");
    QTest::addColumn<QStringList>("signRows");

    QTest::newRow("nothing to send") << 0 << QStringList();
    QTest::newRow("signatures stored before") << 2 << QStringList{"2 sign uploaded|"};
}

void UploadStepTest::emptyList()
{
    QFETCH(int, signs);
    QFETCH(QStringList, signRows);
    TestTaskThread &task = newTask();
    StatusRecorder status(task);
    // Signatures stored earlier in the run are only counted and logged, once, by this step.
    for (int i = 0; i < signs; ++i)
        task.m_uploadedSigns << QStringLiteral("/sign%1").arg(i);

    task.UploadListS(&task.sftp_obj->versionStamps, &task.sftp_obj->versionPaths);

    // With nothing to send the status changes once, at 0 percent.
    QCOMPARE(status.changes, QStringList{"begin upload|c12|0"});
    QCOMPARE(rows("task", "upload"), QStringList{"0 files wait to be uploaded|"});
    QCOMPARE(rows("task", "total"), QStringList{"0 files uploaded|"});
    QCOMPARE(rows("task", "sign"), signRows);
    QCOMPARE(task.m_nUploadedSigns, signs);
    QCOMPARE(task.m_nDone, 0);
    QCOMPARE(task.m_nErrors, 0);
}

void UploadStepTest::stopsWithoutTotal_data()
{
    QTest::addColumn<bool>("withBackEnd");
    QTest::addColumn<int>("done");

    QTest::newRow("stop time comes after the first file") << true << 1;
    QTest::newRow("no back-end") << false << 0;
}

void UploadStepTest::stopsWithoutTotal()
{
    QFETCH(bool, withBackEnd);
    QFETCH(int, done);
    TestTaskThread &task = newTask(withBackEnd);
    StatusRecorder status(task);
    // Stop mode 1 with a stop time of 10:00, while the task's clock reads 09:00.
    task.m_stopTime = "10:00";
    task.m_stopMode = 1;
    // The clock passes the stop time once the first file is stored.
    const QMetaObject::Connection clock
        = QObject::connect(&task, &TaskBase::sigUpdateUI, [&task, &status] {
              // The recorder was connected first, so Qt has already appended this change; "|50" is
              // the status as the second of two files starts, and the clock then jumps to 10:30.
              if (status.changes.last().endsWith("|50"))
                  task.now = RUN_TIME.addSecs(90 * 60);
          });
    const QString first = sourceFile("first.txt", "1");
    const QString second = sourceFile("second.txt", "2");
    task.m_shouldList = QStringList{first, second};
    // Local maps, so their sizes count only what this run stores.
    QMultiMap<QString, QString> stamps;
    QMultiMap<QString, QString> paths;

    task.UploadListS(&stamps, &paths);
    QObject::disconnect(clock);

    // In both rows the task ends stopped with no total or end row.
    QVERIFY(task.IsStopped());
    QCOMPARE(task.m_doneFiles.size(), done);
    QCOMPARE(paths.size(), done);
    QVERIFY(task.m_errors.isEmpty());
    QVERIFY(rows("task", "total").isEmpty());
    QVERIFY(rows("dev", "end").isEmpty());
    if (withBackEnd) {
        QCOMPARE(rows("task", "stop"), QStringList{"stoptime arrive |"});
        QVERIFY(QFileInfo::exists(m_sshd->serverPath(archivePath(first, stampOf(T1)))));
        // The second file has the default time T1, so its archive would bear that stamp.
        QVERIFY(!QFileInfo::exists(m_sshd->serverPath(archivePath(second, stampOf(T1)))));
        // What was packed ahead of the upload is not left behind.
        QCOMPARE(QDir(task.sftp_obj->workPath).entryList(QDir::Files | QDir::Hidden),
                 QStringList());
        // Nor what the server opened ahead for the second file, once the link closes.
        const QString openedAhead
            = m_sshd->serverPath(archivePath(second, stampOf(T1)) + TMP_SUFFIX);
        task.sftp_obj->Disconnect();
        QVERIFY(!QFileInfo::exists(openedAhead));
    } else {
        // Without a back-end the step logs a complete disconnect instead of a stop row.
        QCOMPARE(rows("debug", "connect"), QStringList{"disconnect completely|"});
    }
}

void UploadStepTest::stopBeforeTheFirstFileLeavesNothingPacked()
{
    TestTaskThread &task = newTask();
    const QString first = sourceFile("first.txt", "1");
    const QString second = sourceFile("second.txt", "2");
    task.m_shouldList = QStringList{first, second};
    // The versioned run starts the pool while it makes the remote folders.
    task.StartPrefetch(task.m_shouldList);
    // Waits until the second file, too, is packed ahead, so the stop finds packed archives in the
    // work folder.
    QTRY_VERIFY(!task.PackedAheadPath(second).isEmpty());
    // The stop flag is set directly, before the step's first file.
    task.m_stop = true;
    QMultiMap<QString, QString> stamps;
    QMultiMap<QString, QString> paths;

    task.UploadListS(&stamps, &paths);

    QVERIFY(task.m_doneFiles.isEmpty());
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(archivePath(first, stampOf(T1)))));
    // The step ends the pool it found: nothing packed ahead is left behind.
    QCOMPARE(QDir(task.sftp_obj->workPath).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void UploadStepTest::packingEndsWithItsBackEnd_data()
{
    QTest::addColumn<QString>("ending");

    // The stop comes as soon as the pool starts; the steps that follow it in a versioned run
    // leave early, and the run's end releases the tools.
    QTest::newRow("stop, every step leaves early") << "steps";
    // No step ends the pool here: the back-end's end must.
    QTest::newRow("tools released") << "release";
    QTest::newRow("back-end replaced") << "replace";
}

void UploadStepTest::packingEndsWithItsBackEnd()
{
    QFETCH(QString, ending);
    TestTaskThread &task = newTask();
    // Two packing workers, so more than one archive can be in progress when the back-end goes.
    task.m_packWorkers = 2;
    const QString first = sourceFile("first.txt", "1");
    // Random bytes pack slowly: a worker is likely still at them when the back-end goes,
    // and asks whether to stop after that.
    QByteArray noise(16 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                  noise.size() / int(sizeof(quint32)));
    const QString large = sourceFile("large.bin", noise);
    task.m_shouldList = QStringList{first, large};
    task.m_fileSizes = {{first, 1}, {large, noise.size()}};
    // Captured before the run, since the "replace" row swaps the back-end whose folder this is.
    const QString work = task.sftp_obj->workPath;

    task.StartPrefetch(task.m_shouldList);
    if (ending == "steps") {
        // The stop comes before any step; the steps then run in a versioned run's order and each
        // must leave early.
        task.RequestStop(FROM_CALLER);
        QMultiMap<QString, QString> stamps;
        QMultiMap<QString, QString> paths;
        task.CreateRemoteRoots();
        task.CreateRemotePathsS();
        task.UploadListS(&stamps, &paths);
        task.SyncFileS(QMap<QString, QString>(), stamps, paths);
        task.ReleaseTools();
        QVERIFY(task.m_doneFiles.isEmpty());
        QVERIFY(!QFileInfo::exists(m_sshd->serverPath(archivePath(first, stampOf(T1)))));
    } else {
        // Waits until the first file is packed ahead, so there is an archive to drop when the
        // back-end ends.
        QTRY_VERIFY(!task.PackedAheadPath(first).isEmpty());
        if (ending == "release")
            task.ReleaseTools();
        else
            task.SetConnection(new Connection);
    }

    // Whichever way the back-end ended, no archive is still recorded as packed ahead and the work
    // folder is empty.
    QVERIFY(task.PackedAheadPath(first).isEmpty());
    QCOMPARE(QDir(work).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void UploadStepTest::databaseFilesLieInTheTaskFolder()
{
    TestTaskThread &task = newTask();
    // With database content, versions lie directly in the task's root, not under the lower-cased
    // source folder.
    m_record->savetype = SAVECONTENT_DB;
    const QString dump = sourceFile("dumps/base.sql", "create table t (a);\n");
    task.m_shouldList = QStringList{dump};

    task.UploadListS(&task.sftp_obj->versionStamps, &task.sftp_obj->versionPaths);

    const QString key = task.m_rootPath + "/base.sql";
    // The stamp comes from FileTool::GetFileTime, in the same form the archive name carries.
    const QString archive
        = task.m_rootPath + "/DATET" + FileTool::GetFileTime(dump) + "-base.sql.zip";
    QCOMPARE(task.sftp_obj->versionPaths.values(key), QStringList{archive});
    QCOMPARE(task.sftp_obj->versionStamps.values(key), QStringList{FileTool::GetFileTime(dump)});
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(archive)));
}

void UploadStepTest::archiveNotMade()
{
    TestTaskThread &task = newTask();
    const QString file = sourceFile("report.txt", "report");
    // The back-end's work folder is a file: no archive can be written there.
    QVERIFY(QDir(task.sftp_obj->workPath).removeRecursively());
    QVERIFY(writeFile(task.sftp_obj->workPath, "in the way"));
    task.m_shouldList = QStringList{file};

    task.UploadListS(&task.sftp_obj->versionStamps, &task.sftp_obj->versionPaths);

    // The failure is logged as a compression error and nothing is recorded as stored.
    QCOMPARE(task.m_errors, QStringList{Util::StampLine(file, "compress error", RUN_TIME)});
    QCOMPARE(rows("task", "total"), QStringList{"0 files uploaded, 1 errors when upload|"});
    QVERIFY(task.sftp_obj->versionPaths.isEmpty());
}

void UploadStepTest::workersWriteTheRowsOfOne_data()
{
    QTest::addColumn<int>("workers");
    QTest::addColumn<qint64>("bigFrom");

    // With the default threshold few files are big; with 4096 most files here are, as the text
    // below is 5100 bytes.
    QTest::newRow("one worker") << 1 << BIG_FILE_THRESHOLD;
    QTest::newRow("four workers") << 4 << BIG_FILE_THRESHOLD;
    // Most files are big, in block mode: each is stored whole with a new signature, its
    // archive packed ahead by the pool while the task signs it.
    QTest::newRow("four workers, big files") << 4 << qint64(4096);
}

void UploadStepTest::workersWriteTheRowsOfOne()
{
    QFETCH(int, workers);
    QFETCH(qint64, bigFrom);
    // Debugging on, so rows carry sizes and both runs' rows compare in full.
    m_fixture->config()->debug = 1;
    // Names alike in two folders, an empty file, a link, a file gone before its
    // turn, and one rewritten once the first file is stored: packed ahead by then,
    // it must be stored as it is at its turn.
    const QByteArray text = QByteArray("line of a report\n").repeated(300);
    const QString rewritten = path("src/b/later.txt");
    // Called once per run, so each run starts with later.txt back at "before" and T1 and with a
    // fresh link.
    const auto writeSources = [&] {
        QStringList files{sourceFile("a/Report.txt", text, T1),
                          sourceFile("b/later.txt", "before", T1),
                          sourceFile("b/Report.txt", text + "b", T2),
                          sourceFile("empty.txt", QByteArray(), T3), path("src/gone.txt")};
        // The list has 18 entries: four written files, the missing gone.txt, twelve c files and
        // the link; so 17 are expected done.
        for (int i = 0; i < 12; ++i)
            files << sourceFile(QStringLiteral("c/file%1.txt").arg(i), text.repeated(i), T2);
        const QString link = path("src/link.txt");
        // The old link is removed first, as QFile::link does not replace an existing file.
        QFile::remove(link);
        QFile::link(files.first(), link);
        files << link;
        return files;
    };
    struct Outcome
    {
        QStringList rows, stored, done, errors, workLeft;
        QByteArray rewrittenStored;
        bool firstPackedAhead = false;
    };
    const auto run = [&](int packWorkers) {
        Outcome outcome;
        // A new task, and so a new record and remote root, for each of the two runs.
        TestTaskThread &task = newTask();
        task.m_packWorkers = packWorkers;
        task.m_bigFileThreshold = bigFrom;
        StatusRecorder status(task);
        bool rewrote = false;
        // After the first file is stored, later.txt is rewritten once with new bytes and time T3,
        // so its stored version must bear T3 and the new bytes.
        const QMetaObject::Connection hook = QObject::connect(&task, &TaskBase::sigUpdateUI, [&] {
            if (!rewrote && task.m_doneFiles.size() == 1) {
                rewrote = true;
                QVERIFY(writeFile(rewritten, "after, and longer"));
                QVERIFY(FileTool::SetFileTime(rewritten, T3));
            }
        });
        task.m_shouldList = writeSources();
        if (packWorkers > 0) {
            // The first file is packed ahead before its turn, whatever its size.
            task.StartPrefetch(task.m_shouldList);
            // Waits for the first file of the list to be packed ahead, whatever its size; false if
            // the wait times out.
            outcome.firstPackedAhead = QTest::qWaitFor(
                [&] { return !task.PackedAheadPath(task.m_shouldList.first()).isEmpty(); });
        }
        // log.dat holds the earlier run's rows too, so only rows from here on are kept.
        const int rowsBefore = allRows().size();
        task.UploadListS(&task.sftp_obj->versionStamps, &task.sftp_obj->versionPaths);
        QObject::disconnect(hook);
        // The root and the task's sign folder differ per run; replacing them lets the two runs'
        // rows compare.
        outcome.rows = allRows()
                           .mid(rowsBefore)
                           .replaceInStrings(task.m_rootPath, "<root>")
                           .replaceInStrings("/sign/" + task.m_taskName + '/', "/sign/<task>/");
        outcome.stored = serverTree(*m_sshd, task.m_rootPath);
        outcome.done = task.m_doneFiles;
        outcome.errors = task.m_errors;
        outcome.workLeft = QDir(task.sftp_obj->workPath).entryList(QDir::Files | QDir::Hidden);
        const QString unpacked = path(QStringLiteral("unpacked%1").arg(m_serial));
        Connection reader;
        // The rewritten file's version is read back by its T3 stamp; it stays empty if that
        // archive is missing.
        if (reader.Unzip(unpacked, m_sshd->serverPath(archivePath(rewritten, stampOf(T3))), PIN))
            outcome.rewrittenStored = readFile(unpacked + "/later.txt");
        return outcome;
    };

    // A QVERIFY inside the lambdas only returns from them, so the test stops here if the run
    // already failed.
    const auto serial = run(0);
    if (QTest::currentTestFailed())
        return;
    const auto pooled = run(workers);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(pooled.firstPackedAhead);
    QCOMPARE(pooled.rows, serial.rows);
    QCOMPARE(pooled.stored, serial.stored);
    QCOMPARE(pooled.done, serial.done);
    QCOMPARE(pooled.errors, serial.errors);
    QCOMPARE(serial.done.size(), 17);
    if (bigFrom < BIG_FILE_THRESHOLD)
        QCOMPARE(serial.stored.filter(".sign").size(), 13);
    // Both runs stored the bytes written after the first file, and neither left files in the work
    // folder.
    for (const auto &outcome : {serial, pooled}) {
        QCOMPARE(outcome.rewrittenStored, QByteArray("after, and longer"));
        QCOMPARE(outcome.workLeft, QStringList());
    }
}

void UploadStepTest::flightWritesTheRowsOfOne_data()
{
    QTest::addColumn<QString>("fault");

    QTest::newRow("delayed link") << "";
    // Both runs have landed every file before the big one: the link goes as it comes.
    QTest::newRow("link cut before the big file") << "cut";
    // Every small file flies, those of the refused folder among the others; its first
    // file's recovery gives up and ends the run.
    QTest::newRow("a folder refused") << "refused";
}

void UploadStepTest::flightWritesTheRowsOfOne()
{
    QFETCH(QString, fault);
    m_fixture->config()->debug = 1;
    // All traffic goes through a relay to the sshd that can delay and cut links; the flight runs
    // connect through its port.
    CuttingRelay relay(m_sshd->port());
    QVERIFY(relay.start());
    relay.setDelay(2);
    // 17 bytes repeated 40 times: 680 bytes; a's files hold 1 to 10 copies, c's 2 copies each.
    const QByteArray text = QByteArray("line of a report\n").repeated(40);
    // Small files in flight in three folders, the first of each stored the usual way; the
    // big one, in a folder of its own, never flies.
    QStringList files;
    for (int i = 0; i < 10; ++i)
        files << sourceFile(QStringLiteral("a/file%1.txt").arg(i), text.repeated(i + 1), T1);
    // The big file is the 11th of the list, alone in its folder, after the ten files of a.
    files << sourceFile("big/big.bin", randomBytes(2 * 1024 * 1024, 7), T2);
    for (int i = 0; i < 6; ++i)
        files << sourceFile(QStringLiteral("b/file%1.txt").arg(i), text + QByteArray::number(i),
                            T2);
    for (int i = 0; i < 10; ++i)
        files << sourceFile(QStringLiteral("c/file%1.txt").arg(i), text.repeated(2), T3);

    struct Outcome
    {
        QStringList rows, indexed, stored, done, errors;
        // Starts true and is and-ed with each setup step of the refused row.
        bool ready = true;
        bool cut = false;
    };
    const auto run = [&](int inFlight) {
        Outcome outcome;
        TestTaskThread &task = newTask(false);
        // 0 sends files one at a time; the second run lets UploadFlight::DEFAULT_FILES be in
        // flight.
        task.m_filesInFlight = inFlight;
        StatusRecorder status(task);
        task.m_useIndex = true;
        const QString index = path(QStringLiteral("index%1.dat").arg(m_serial));
        task.m_serverindex = new IndexTool(index);
        m_fixture->connect(task, *m_sshd, relay.port());
        if (fault == "refused") {
            // For the refused row the destination folders count as missing; they are made below,
            // and b's is left without write permission so stores into it fail.
            task.m_destMissing = true;
            for (const char *folder : {"a", "big", "b", "c"})
                outcome.ready
                    = outcome.ready
                    && makeServerFolder(
                          *m_sshd,
                          QFileInfo(archivePath(path(QStringLiteral("src/%1/x").arg(folder)),
                                                stampOf(T1)))
                              .path());
            // b's remote folder, made read and enter only, for owner and others.
            const QString refused = QFileInfo(archivePath(path("src/b/x"), stampOf(T1))).path();
            outcome.ready = outcome.ready
                && QFile::setPermissions(m_sshd->serverPath(refused),
                                         QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                             | QFile::ExeOther);
        }
        const QMetaObject::Connection hook = QObject::connect(&task, &TaskBase::sigUpdateUI, [&] {
            // Once ten files, all of a, are done, open links are dropped once, before the big
            // file.
            if (fault == "cut" && !outcome.cut && task.m_doneFiles.size() == 10) {
                outcome.cut = true;
                relay.dropOpenLinks();
            }
        });
        task.m_shouldList = files;
        const int rowsBefore = allRows().size();
        task.UploadListS(&task.sftp_obj->versionStamps, &task.sftp_obj->versionPaths);
        QObject::disconnect(hook);
        outcome.rows = allRows().mid(rowsBefore).replaceInStrings(task.m_rootPath, "<root>");
        for (const QVariantMap &row :
             sqlitecli::rows(index,
                             "select remotefile, remotefull, filetime, filesize from "
                             "actif order by id"))
            outcome.indexed << QStringList{row.value("remotefile").toString(),
                                           row.value("remotefull").toString(),
                                           row.value("filetime").toString(),
                                           row.value("filesize").toString()}
                                   .join('|')
                                   .replace(task.m_rootPath, "<root>");
        outcome.stored = serverTree(*m_sshd, task.m_rootPath);
        outcome.done = task.m_doneFiles;
        outcome.errors = task.m_errors;
        return outcome;
    };

    const auto serial = run(0);
    const auto flown = run(UploadFlight::DEFAULT_FILES);
    for (const Outcome &outcome : {serial, flown}) {
        QVERIFY(outcome.ready);
        // In each run the link was cut exactly when the row asks for it.
        QCOMPARE(outcome.cut, fault == "cut");
    }
    QCOMPARE(flown.rows, serial.rows);
    QCOMPARE(flown.indexed, serial.indexed);
    QCOMPARE(flown.stored, serial.stored);
    QCOMPARE(flown.done, serial.done);
    QCOMPARE(flown.errors, serial.errors);
    // The files before the refused folder are stored; its first file is an error.
    const int refused = fault == "refused" ? 1 : 0;
    QCOMPARE(serial.errors.size(), refused);
    QCOMPARE(serial.errors.filter("/src/b/file0.txt").size(), refused);
    QCOMPARE(serial.done.size(), refused ? 11 : files.size());
    // One index row per stored file.
    QCOMPARE(serial.indexed.size(), serial.done.size());
    // The cut shows as connect rows in the log.
    if (fault == "cut")
        QVERIFY(!serial.rows.filter("|connect|").isEmpty());
}

void UploadStepTest::killedRunLeftovers_data()
{
    QTest::addColumn<bool>("index");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("removed");

    // Docs/a.txt is stored at T1, then changes to T2: the second run stores into its folder
    // only. where: "store" that folder, "other" the folder of Docs/Other/b.txt. Without the
    // index the run's walk of the store sees the names; with it, a listing of the folder.
    const auto upload = [](const QDateTime &time, const QString &name) {
        return "DATET" + stampOf(time) + "-" + name + ".zip.tmp";
    };
    // A stamp older than T1, the time of the first stored version of a.txt.
    const QDateTime T0(QDate(2024, 1, 2), QTime(3, 4, 5));
    for (const bool index : {false, true}) {
        // Makes the row for the current index mode, suffixed ", listed" or ", walked".
        const auto row = [index](const char *tag) -> QTestData & {
            return QTest::newRow(qPrintable(QString(tag) + (index ? ", listed" : ", walked")))
                << index;
        };
        // In a.txt's folder, temporaries of T0 and of T1, the stamp already stored, are both
        // removed.
        row("the same stamp and an older one, a row each")
            << "store" << QStringList{upload(T0, "a.txt"), upload(T1, "a.txt")}
            << QStringList{upload(T0, "a.txt"), upload(T1, "a.txt")};
        // A temporary in b's folder stays, as the second run stores nothing there.
        row("a folder the run does not store into")
            << "other" << QStringList{upload(T1, "b.txt")} << QStringList();
    }
    // Kept: what a later upload of the same version takes up, and names of other kinds.
    QTest::newRow("newer than the stored versions")
        << true << "store" << QStringList{upload(T3, "a.txt")} << QStringList();
    QTest::newRow("a file never stored")
        << false << "store" << QStringList{upload(T1, "new.txt")} << QStringList();
    QTest::newRow("user's files") << true << "store"
                                  << QStringList{"notes.txt", "a.txt.tmp", "a.txt.zip.tmp",
                                                 "tmp.tmp"}
                                  << QStringList();
}

// What a run killed while it uploaded leaves, planted as such: the next run that stores into
// the folder removes the temporaries nothing takes up again, and only those.
void UploadStepTest::killedRunLeftovers()
{
    QFETCH(bool, index);
    QFETCH(QString, where);
    QFETCH(QStringList, names);
    QFETCH(QStringList, removed);
    // Data folder made before the whole versioned run.
    QVERIFY(Util::EnsureDataDir());

    const QString a = sourceFile("Docs/a.txt", "alpha", T1);
    const QString b = sourceFile("Docs/Other/b.txt", "bravo", T1);
    // The record is made directly and given src/Docs to include, as the whole versioned run walks
    // its sources.
    m_record = m_fixture->addRecord(QStringLiteral("Docs%1").arg(++m_serial));
    m_record->includes = QStringList{path("src/Docs")};
    const auto run = [&] {
        // VersionRun makes VersionTaskS callable from the test.
        auto task = m_fixture->newThread<VersionRun>(*m_record, RUN_TIME);
        task->m_useIndex = index;
        task->m_sources = m_record->includes;
        m_fixture->connect(*task, *m_sshd);
        task->VersionTaskS();
        // The finished task is kept as current; the second run's task replaces the first.
        m_task = std::move(task);
    };
    // The first run stores a.txt and b.txt at T1; the leftovers are planted after it.
    run();
    const QString folder = QFileInfo(archivePath(where == "other" ? b : a, stampOf(T1))).path();
    for (const QString &name : qAsConst(names))
        QVERIFY(writeServerFile(*m_sshd, folder + "/" + name, "left by a killed run"));

    // a.txt now has new bytes and time T2, so the second run stores a.txt only.
    sourceFile("Docs/a.txt", "alpha, changed", T2);
    run();

    // log.dat holds both runs: two files stored, then one.
    QCOMPARE(rows("task", "total"), (QStringList{"2 files uploaded|", "1 files uploaded|"}));
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(archivePath(a, stampOf(T2)))));
    // Hands the folder, the planted names, those expected removed, a mapper to server paths and
    // both runs' delete rows to verifySweptFolder.
    verifySweptFolder(
        folder, names, removed,
        [this](const QString &stored) { return m_sshd->serverPath(stored); },
        rows("task", "delete"), rows("debug", "delete"));
}

PARVOX_TEST_CLASS(UploadStepTest)
#include "tst_upload.moc"
