/*
 * Tests TaskBase through TestTask: stop-time checks, stamping of the record at run start, log rows
 * and their catalogs, status-table writes with sigUpdateUI, stop requests passing to a Connection,
 * failing connection checks, the memory row, counting and releasing the run's lists, releasing
 * tools, and ordering of queued rows. init gives each test its own ConfigGuard with debug off and
 * a single reconnection after zero seconds, plus a temporary folder holding log.dat. Tests that
 * touch the status table install it through StatusTableGuard, and memoryRow swaps SYSTEM_QUERIES,
 * restoring it before the checks. Most tests call ReleaseLogTool before reading log.dat with
 * logRows.
 */
#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/databaselocks.h"
#include "engine/common/systemglobal.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/tasks/taskbase.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"

#include "configguard.h"
#include "testrunner.h"
#include "testtask.h"

#include <QPointer>
#include <QReadWriteLock>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWriteLocker>

#include <future>

namespace {

/** The memory texts of a system library. */
class MemoryQueries : public SystemQueries
{
public:
    // Returns fixed texts, so memoryRow can compare the row exactly.
    bool IsElevated() const override { return false; }
    QString GetCommonDocumentsPath() const override { return QString(); }
    QString GetRegistryValue(const QString &, const QString &) const override { return QString(); }
    QString GetMemoryText() const override { return QStringLiteral("load 41 %"); }
    QString GetProcessMemoryText() const override { return QStringLiteral("process 12 MB"); }
};

/** A status table of rows of 14 cells "c0" .. "c13", put in place for the test's life. */
class StatusTableGuard
{
public:
    // Every cell holds its own column name, so a test can see exactly which cells a call changed.
    explicit StatusTableGuard(int rows)
    {
        for (int row = 0; row < rows; ++row) {
            QStringList cells;
            for (int column = 0; column < 14; ++column)
                cells << QStringLiteral("c%1").arg(column);
            m_table << cells;
        }
        STATUS_TABLE = &m_table;
    }
    // Clears the global pointer before m_table is destroyed, so no later UpdateUI writes into
    // freed memory.
    ~StatusTableGuard() { STATUS_TABLE = nullptr; }
    QStringList row(int row) const
    {
        // Locked like statusText, because the task may write the table from its own thread.
        QMutexLocker locker(&STATUS_TABLE_MUTEX);
        return m_table.at(row);
    }

private:
    QList<QStringList> m_table;
};

/** Writes a cell of the row it is told of, as a direct receiver of sigUpdateUI. */
class CellWriter : public QObject
{
    Q_OBJECT

public:
    int calls = 0;

public slots:
    // Connected with Qt::DirectConnection, it runs in the emitting thread and writes cell 0 while
    // UpdateUI is still running.
    void onUpdate(int nRow, QString, QString)
    {
        ++calls;
        SetStatusCell(nRow, 0, QStringLiteral("seen"));
    }
};

} // namespace

class TaskBaseTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stopTime_data();
    void stopTime();
    void stopTimeFromTheRunStart_data();
    void stopTimeFromTheRunStart();
    void runStartStampsTheRecord();
    void rows_data();
    void rows();
    void threadSignalRow();
    void statusRow();
    void statusSignalAcrossThreads();
    void directReceiverMayWriteACell();
    void requestStopReachesTheBackEnd();
    void ownerFaceSetsOnlyTheTasksFlag();
    void missingBackEndIsNotConnected();
    void lostConnectionStopsTheRun();
    void memoryRow();
    void countsAndReleasedLists();
    void toolsAreReleasedOnce();
    void queuedRowsComeBeforeTheRunsStatements_data();
    void queuedRowsComeBeforeTheRunsStatements();
    void metaTypesAreRegistered();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
    QString logFile() const { return m_dir->filePath("log.dat"); }
};

// One reconnection with no wait makes lostConnectionStopsTheRun fail quickly, and debug 0 keeps
// dev rows out unless a test turns them on.
void TaskBaseTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->debug = 0;
    (*m_config)->reconnectnum = 1;
    (*m_config)->reconnectsecs = 0;
}

void TaskBaseTest::cleanup()
{
    m_config.reset();
    m_dir.reset();
}

void TaskBaseTest::stopTime_data()
{
    // mode and stopTime are what the run start would have set; now is the clock at the check.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("stopTime");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("alreadyStopped");
    QTest::addColumn<bool>("stops");

    const QDate start(2024, 3, 4);
    const QDateTime sameDay(start, QTime(22, 30));
    const QDateTime nextDay(start.addDays(1), QTime(22, 30));
    // Mode 1 stops on the start day once the time reaches the stop time: 22:30 stops at "22:30"
    // and at "22:00" but not at "22:31".
    QTest::newRow("mode 1, time come") << 1 << "22:30" << sameDay << false << true;
    QTest::newRow("mode 1, later") << 1 << "22:00" << sameDay << false << true;
    QTest::newRow("mode 1, not yet") << 1 << "22:31" << sameDay << false << false;
    QTest::newRow("no stop time") << 1 << "" << sameDay << false << false;
    // Mode 2 places the stop time on the following day, so 22:30 on the start day never stops it;
    // 22:30 on the next day stops "08:00" but not "23:00".
    QTest::newRow("mode 2, same day") << 2 << "08:00" << sameDay << false << false;
    QTest::newRow("mode 2, next day") << 2 << "08:00" << nextDay << false << true;
    QTest::newRow("mode 2, next day early") << 2 << "23:00" << nextDay << false << false;
    // Only modes 1 and 2 stop a run, and a run already stopped neither logs again nor sets the
    // back-end's flag.
    QTest::newRow("other mode") << 3 << "00:00" << nextDay << false << false;
    QTest::newRow("already stopped") << 1 << "00:00" << sameDay << true << false;
}

void TaskBaseTest::stopTime()
{
    QFETCH(int, mode);
    QFETCH(QString, stopTime);
    QFETCH(QDateTime, now);
    QFETCH(bool, alreadyStopped);
    QFETCH(bool, stops);

    TestTask task;
    auto *backEnd = new Connection;
    // SetConnection takes the back-end; toolsAreReleasedOnce shows that ReleaseTools deletes it.
    task.SetConnection(backEnd);
    // The module and reference given here ("docs", 3) reappear in the task rows as module and ref.
    task.openLog(logFile(), "docs", 3);
    task.m_startDate = QDate(2024, 3, 4);
    task.m_stopMode = mode;
    task.m_stopTime = stopTime;
    task.m_stop = alreadyStopped;
    task.now = now;

    task.CheckStopTime("compress");

    QCOMPARE(task.IsStopped(), stops || alreadyStopped);
    QCOMPARE(backEnd->stopFlag.load(), stops);
    const QList<QVariantMap> rows = logRows(logFile(), "catalog, action, desc, ref");
    // One task/stop row whose description ends with the step name passed to CheckStopTime.
    if (stops)
        QCOMPARE(rows,
                 (QList<QVariantMap>{{{"catalog", "task"},
                                      {"action", "stop"},
                                      {"desc", "stoptime arrive compress"},
                                      {"ref", 3}}}));
    else
        QVERIFY(rows.isEmpty());
}

void TaskBaseTest::stopTimeFromTheRunStart_data()
{
    QTest::addColumn<QString>("stopTime");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QDateTime>("quiet");
    QTest::addColumn<QDateTime>("stops");

    const QDate day(2024, 5, 14);
    // The run starts at 22:00, so "23:30" still falls on the same day and MarkRunStart picks mode
    // 1.
    QTest::newRow("later today") << "23:30" << 1 << QDateTime(day, QTime(23, 29))
                                 << QDateTime(day, QTime(23, 30));
    // 22:30 is not less than "02:00" as text, and yet nothing stops before midnight.
    QTest::newRow("after midnight")
        << "02:00" << 2 << QDateTime(day, QTime(22, 30)) << QDateTime(day.addDays(1), QTime(2, 0));
    // A minute before the next day's 02:00 stays quiet; 02:00 itself stops the run.
    QTest::newRow("after midnight, a minute early")
        << "02:00" << 2 << QDateTime(day.addDays(1), QTime(1, 59))
        << QDateTime(day.addDays(1), QTime(2, 0));
}

void TaskBaseTest::stopTimeFromTheRunStart()
{
    QFETCH(QString, stopTime);
    QFETCH(int, mode);
    QFETCH(QDateTime, quiet);
    QFETCH(QDateTime, stops);

    TaskBilan record;
    record.stoptime = stopTime;
    TestTask task;
    task.m_task = &record;
    task.now = QDateTime(QDate(2024, 5, 14), QTime(22, 0));
    // MarkRunStart copies the record's stoptime and chooses the mode by comparing it with the
    // start time.
    task.MarkRunStart();
    QCOMPARE(task.m_stopMode, mode);
    QCOMPARE(task.m_stopTime, stopTime);

    task.now = quiet;
    task.CheckStopTime("walk");
    QVERIFY(!task.IsStopped());
    task.now = stops;
    task.CheckStopTime("walk");
    QVERIFY(task.IsStopped());
}

void TaskBaseTest::runStartStampsTheRecord()
{
    TaskBilan record;
    TestTask task;
    task.m_task = &record;
    const QDateTime first(QDate(2024, 5, 14), QTime(9, 15, 30));
    task.now = first;
    // The first run stamps the first and start fields; an empty stoptime leaves the task without a
    // stop time.
    task.MarkRunStart();
    QCOMPARE(record.firstexecdate, first.date());
    QCOMPARE(record.firstexectime, first.time());
    QCOMPARE(record.startexecdate, first.date());
    QCOMPARE(task.m_startDate, first.date());
    QVERIFY(task.m_stopTime.isEmpty());

    const QDateTime second = first.addDays(2);
    task.now = second;
    // A later run keeps the first date and writes the last and start fields.
    task.MarkRunStart();
    QCOMPARE(record.firstexecdate, first.date());
    QCOMPARE(record.lastexecdate, second.date());
    QCOMPARE(record.lastexectime, second.time());
    QCOMPARE(record.startexectime, second.time());
}

void TaskBaseTest::rows_data()
{
    QTest::addColumn<bool>("withTool");
    QTest::addColumn<bool>("useLog");
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<int>("debug");
    QTest::addColumn<bool>("stored");

    // A row is stored only when the log tool exists and m_useLog is on; "dev" rows also need
    // config debug on.
    QTest::newRow("no tool") << false << true << "task" << 1 << false;
    QTest::newRow("logging off") << true << false << "task" << 1 << false;
    QTest::newRow("task") << true << true << "task" << 0 << true;
    QTest::newRow("debug") << true << true << "debug" << 0 << true;
    QTest::newRow("warning") << true << true << "warning" << 0 << true;
    QTest::newRow("dev, debug off") << true << true << "dev" << 0 << false;
    QTest::newRow("dev, debug on") << true << true << "dev" << 1 << true;
}

void TaskBaseTest::rows()
{
    QFETCH(bool, withTool);
    QFETCH(bool, useLog);
    QFETCH(QString, catalog);
    QFETCH(int, debug);
    QFETCH(bool, stored);

    (*m_config)->debug = debug;
    TestTask task;
    task.openLog(logFile(), "docs", 17);
    task.m_useLog = useLog;
    if (!withTool)
        task.ReleaseLogTool();

    using Writer = void (TaskBase::*)(const QString &, const QString &, const QString &);
    const QMap<QString, Writer> writers{{"task", &TaskBase::LogTask},
                                        {"debug", &TaskBase::LogDebug},
                                        {"warning", &TaskBase::LogWarning},
                                        {"dev", &TaskBase::LogDev}};
    (task.*writers.value(catalog))("act", "desc", "st");
    task.ReleaseLogTool();

    // Rows with action "thread" are left out because, with debug on, ReleaseLogTool logs its own
    // deletion as a dev "thread" row.
    const QList<QVariantMap> rows
        = sqlitecli::rows(logFile(),
                          "select catalog, module, action, desc, state, ref from actif "
                          "where action <> 'thread' order by id");
    const QList<QVariantMap> expected{{{"catalog", catalog},
                                       {"module", "docs"},
                                       {"action", "act"},
                                       {"desc", "desc"},
                                       {"state", "st"},
                                       {"ref", 17}}};
    QCOMPARE(rows, stored ? expected : QList<QVariantMap>());
}

void TaskBaseTest::threadSignalRow()
{
    TestTask task;
    task.openLog(logFile(), "docs", 4);
    // The description is the method name and the suffix joined together; catalog and action are
    // both "signal" and state stays empty.
    task.InsertThreadSignal(120, "UploadFileS", " = 3");
    task.ReleaseLogTool();
    QCOMPARE(logRows(logFile(), "catalog, module, action, desc, state, ref"),
             (QList<QVariantMap>{{{"catalog", "signal"},
                                  {"module", "docs"},
                                  {"action", "signal"},
                                  {"desc", "UploadFileS = 3"},
                                  {"state", ""},
                                  {"ref", 4}}}));
}

void TaskBaseTest::statusRow()
{
    StatusTableGuard table(3);
    TestTask task;
    task.m_taskName = "Docs";
    QSignalSpy spy(&task, &TaskBase::sigUpdateUI);

    // No row: nothing written, nothing emitted.
    task.UpdateUI("Preparing");
    QVERIFY(spy.isEmpty());

    task.m_row = 1;
    const QStringList before = table.row(1);
    const QStringList otherRow = table.row(0);
    task.UpdateUI("Preparing");
    QStringList expected = before;
    expected[13] = "Preparing";
    QCOMPARE(table.row(1), expected);
    QCOMPARE(spy.size(), 1);
    // The signal carries the row, the text "thread" and the task name.
    QCOMPARE(spy.at(0), (QVariantList{1, QString("thread"), QString("Docs")}));

    // The seven texts go into cells 13, 12, 11, 1, 9, 10 and 5 in that order; cells not named keep
    // their values.
    task.UpdateUI("s", "a", "50", "1", "t", "n", "f");
    expected[13] = "s";
    expected[12] = "a";
    expected[11] = "50";
    expected[1] = "1";
    expected[9] = "t";
    expected[10] = "n";
    expected[5] = "f";
    QCOMPARE(table.row(1), expected);
    QCOMPARE(table.row(0), otherRow);

    // No table: nothing emitted either.
    STATUS_TABLE = nullptr;
    task.UpdateUI("later");
    QCOMPARE(spy.size(), 2);
}

void TaskBaseTest::statusSignalAcrossThreads()
{
    StatusTableGuard table(1);
    TestTask task;
    task.m_row = 0;
    task.m_taskName = "Docs";
    QObject receiver;
    QList<QThread *> threads;
    QStringList seen;
    // The receiver lives in the test thread, so the signal from the task thread is queued and the
    // slot runs here.
    connect(&task, &TaskBase::sigUpdateUI, &receiver, [&](int nRow, QString, QString strTask) {
        threads << QThread::currentThread();
        // Reading cell 13 in the slot shows the cell was written before the signal was delivered.
        seen << table.row(nRow).at(13) + " " + strTask;
    });
    task.body = [&task] {
        task.UpdateUI("init remote connection");
    };
    task.start();
    QVERIFY(task.wait(10000));
    // QTRY_COMPARE runs the event loop until the queued call is delivered.
    QTRY_COMPARE(seen, QStringList{"init remote connection Docs"});
    QCOMPARE(threads, QList<QThread *>{QThread::currentThread()});
}

void TaskBaseTest::directReceiverMayWriteACell()
{
    StatusTableGuard table(1);
    TestTask task;
    task.m_row = 0;
    CellWriter writer;
    connect(&task, &TaskBase::sigUpdateUI, &writer, &CellWriter::onUpdate, Qt::DirectConnection);
    task.body = [&task] {
        task.UpdateUI("walk");
    };
    task.start();
    // The ten-second wait turns a deadlock between the status write and the receiver's cell write
    // into a failed check instead of a hung test.
    QVERIFY2(task.wait(10000), "the receiver's cell write deadlocked");
    QCOMPARE(writer.calls, 1);
    QCOMPARE(table.row(0).at(0), QStringLiteral("seen"));
    QCOMPARE(table.row(0).at(13), QStringLiteral("walk"));
}

void TaskBaseTest::requestStopReachesTheBackEnd()
{
    TestTask task;
    // With no back-end, only the task's own flag is set.
    task.RequestStop(FROM_CALLER);
    QVERIFY(task.IsStopped());

    TestTask other;
    auto *backEnd = new Connection;
    other.SetConnection(backEnd);
    other.RequestStop(FROM_CONFIG);
    QVERIFY(other.IsStopped());
    QVERIFY(backEnd->stopFlag);

    // A back-end handed to a stopped run starts stopped.
    auto *late = new Connection;
    // A back-end attached to a task that is already stopped gets its stop flag set straight away.
    other.SetConnection(late);
    QVERIFY(late->stopFlag);
}

void TaskBaseTest::ownerFaceSetsOnlyTheTasksFlag()
{
    // What a back-end or a log tool sees of its task.
    TestTask task;
    auto *backEnd = new Connection;
    task.SetConnection(backEnd);
    task.m_startId = 7;
    // The OwnerTask interface is what a back-end or log tool uses to reach its task.
    OwnerTask &owner = task;
    owner.SetStopFlag(true);
    QVERIFY(task.IsStopped());
    // Unlike RequestStop, SetStopFlag leaves the back-end's flag alone; RunReference returns
    // m_startId.
    QVERIFY(!backEnd->stopFlag);
    owner.SetStopFlag(false);
    QVERIFY(!task.IsStopped());
    QCOMPARE(owner.RunReference(), 7);
}

void TaskBaseTest::missingBackEndIsNotConnected()
{
    TestTask task;
    task.openLog(logFile());
    QVERIFY(!task.IsNetworkActive());
    QVERIFY(!task.CheckConnection());
    QVERIFY(task.IsStopped());
    task.ReleaseLogTool();
    // Both checks log the inactive network, and the failed connection check then adds the final
    // disconnect row.
    QCOMPARE(
        logRows(logFile(), "catalog, action, desc"),
        (QList<QVariantMap>{
            {{"catalog", "debug"}, {"action", "network"}, {"desc", "network state : not active"}},
            {{"catalog", "debug"}, {"action", "network"}, {"desc", "network state : not active"}},
            {{"catalog", "debug"}, {"action", "connect"}, {"desc", "disconnect completely"}}}));
}

void TaskBaseTest::lostConnectionStopsTheRun()
{
    // A plain back-end never connects: the one reconnection fails.
    TestTask task;
    auto *backEnd = new Connection;
    task.SetConnection(backEnd);
    task.openLog(logFile());
    // Fails after the single reconnection from init and stops both the task and its back-end.
    QVERIFY(!task.CheckConnection());
    QVERIFY(task.IsStopped());
    QVERIFY(backEnd->stopFlag);
    task.ReleaseLogTool();
    const QList<QVariantMap> rows = logRows(logFile(), "action, desc");
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.last(), (QVariantMap{{"action", "connect"}, {"desc", "disconnect completely"}}));
}

void TaskBaseTest::memoryRow()
{
    TestTask task;
    task.openLog(logFile());
    const SystemQueries *saved = SYSTEM_QUERIES;
    // With no system library, the memory row's description is just the newline between two empty
    // texts.
    SYSTEM_QUERIES = nullptr;
    task.LogMemoryUse();
    const MemoryQueries queries;
    SYSTEM_QUERIES = &queries;
    // The process text comes first, then the system memory text, separated by a newline.
    task.LogMemoryUse();
    SYSTEM_QUERIES = saved;
    task.ReleaseLogTool();
    QCOMPARE(logRows(logFile(), "action, desc"),
             (QList<QVariantMap>{{{"action", "memory"}, {"desc", "\n"}},
                                 {{"action", "memory"}, {"desc", "process 12 MB\nload 41 %"}}}));
}

void TaskBaseTest::countsAndReleasedLists()
{
    TestTask task;
    task.m_uploadedSigns = QStringList{"s"};
    task.m_shouldList = QStringList{"a", "b"};
    task.m_notFound = QStringList{"n"};
    task.m_doneFiles = QStringList{"d1", "d2", "d3"};
    task.m_missingSources = QStringList{"m"};
    task.m_vanished = QStringList{"v1", "v2"};
    task.m_errors = QStringList{"e"};
    task.m_syncedFiles = QStringList{"y1", "y2"};
    task.m_syncErrors = QStringList{"z"};
    task.m_fileSizes.insert("a", 4);
    // Each count is the size of its list, with m_nChosen taken from m_shouldList.
    task.CountRunLists();
    QCOMPARE((QList<int>{task.m_nUploadedSigns, task.m_nChosen, task.m_nNotFound, task.m_nDone,
                         task.m_nMissingSources, task.m_nVanished, task.m_nErrors, task.m_nSynced,
                         task.m_nSyncErrors}),
             (QList<int>{1, 2, 1, 3, 1, 2, 1, 2, 1}));

    // Empties the upload, choice, result and sync lists and the size map, but keeps the
    // missing-source and vanished lists.
    task.ReleaseRunLists();
    QVERIFY(task.m_fileSizes.isEmpty());
    for (const QStringList *emptied :
         {&task.m_uploadedSigns, &task.m_shouldList, &task.m_notFound, &task.m_doneFiles,
          &task.m_errors, &task.m_syncedFiles, &task.m_syncErrors})
        QVERIFY(emptied->isEmpty());
    QCOMPARE(task.m_missingSources.size(), 1);
    QCOMPARE(task.m_vanished.size(), 2);
}

void TaskBaseTest::toolsAreReleasedOnce()
{
    (*m_config)->debug = 1;
    TestTask task;
    task.openLog(logFile());
    QPointer<Connection> backEnd = new Connection;
    task.SetConnection(backEnd);
    QPointer<IndexTool> index = new IndexTool(m_dir->filePath("index.dat"));
    task.m_serverindex = index;

    // Deletes the back-end and the index and nulls the pointers, which the QPointers confirm.
    task.ReleaseTools();
    QVERIFY(backEnd.isNull());
    QVERIFY(index.isNull());
    QVERIFY(!task.sftp_obj);
    QVERIFY(!task.m_serverindex);
    // Second calls find null pointers and log nothing, so the log holds exactly three rows.
    task.ReleaseTools();
    task.ReleaseLogTool();
    task.ReleaseLogTool();
    QVERIFY(!task.m_log);
    QCOMPARE(logRows(logFile(), "catalog, action, desc"),
             (QList<QVariantMap>{
                 {{"catalog", "dev"}, {"action", "thread"}, {"desc", "del sftp_obj"}},
                 {{"catalog", "dev"}, {"action", "thread"}, {"desc", "del m_serverindex"}},
                 {{"catalog", "dev"}, {"action", "thread"}, {"desc", "del m_log"}}}));
}

void TaskBaseTest::queuedRowsComeBeforeTheRunsStatements_data()
{
    QTest::addColumn<bool>("index");
    QTest::newRow("log rows") << false;
    QTest::newRow("index rows") << true;
}

void TaskBaseTest::queuedRowsComeBeforeTheRunsStatements()
{
    QFETCH(bool, index);
    TestTask task;
    task.openLog(logFile());
    task.m_useIndex = true;
    task.m_serverindex = new IndexTool(m_dir->filePath("index.dat"));
    // The guard ends the queue and releases the tools even when a check fails and returns early.
    const auto release = qScopeGuard([&task] {
        task.EndRowQueue();
        task.ReleaseTools();
        task.ReleaseLogTool();
    });
    // The same steps check either the log or the index, each with the database lock that guards
    // it.
    LogTool *tool = index ? static_cast<LogTool *>(task.m_serverindex) : task.m_log;
    QReadWriteLock &kindLock = index ? INDEX_DB_LOCK : LOG_DB_LOCK;

    task.StartRowQueue();
    // Another holder of the database's write lock keeps the queue's first row
    // waiting; the reads below take no lock and would run at once.
    std::promise<void> held;
    auto holder = std::async(std::launch::async, [&kindLock, &held] {
        QWriteLocker locker(&kindLock);
        held.set_value();
        QThread::msleep(200);
    });
    // Waits until the holder really owns the write lock before any row is queued.
    held.get_future().wait();
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
        if (index)
            task.IndexInsert(name, "docs/" + name, "20240101000000", 1);
        else
            task.LogTask("upload", name, QString());
    }
    // Both queued rows are already counted while the lock is still held.
    QCOMPARE(tool->CountRows("docs", QString()), 2);
    // A statement of the run's own, written directly, comes after them.
    QVERIFY(tool->Execute("delete from actif where module = 'docs'", false));
    if (index)
        task.IndexInsert("c", "docs/c", "20240101000000", 1);
    else
        task.LogTask("upload", "c", QString());
    task.EndRowQueue();
    holder.get();

    QList<QStringList> rows;
    tool->QueryRows(index ? "select remotefile from actif" : "select desc from actif", rows);
    QCOMPARE(rows, QList<QStringList>{QStringList{"c"}});
    if (index)
        QCOMPARE(task.m_indexChanges.load(), 3);
}

void TaskBaseTest::metaTypesAreRegistered()
{
    // Constructing a TestTask is enough for both type names to be registered.
    TestTask task;
    QVERIFY(QMetaType::type("ResultOfRun") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("CallFrom") != QMetaType::UnknownType);
}

PARVOX_TEST_CLASS(TaskBaseTest)
#include "tst_taskbase.moc"
