/*
 * Checks what a task does when its run ends: which result it settles on, what it writes into its
 * task record and its status-table row, and the closing row of its log. It also checks that a run
 * finished from its own thread saves the configuration and leaves the running list. The
 * data-driven case fills a TestTask's error lists and then calls CountRunLists, UpdateTaskInfo and
 * FinishTask in that order, checking after each stage. STATUS_TABLE, SOFT_LOG_TOOL, the
 * configuration's task list and ShutdownRequested are shared globals. Each test sets them and
 * cleanup puts them back, so no case sees another's state.
 */
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/logtool.h"

#include "configguard.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWriteLocker>

namespace {

// Fixed start and end of a run. The gap from 09:15:30 to 10:40:05 is 1h 24m 35s, which the elapsed
// text and the log's total-time row must show.
const QDateTime RUN_START(QDate(2024, 5, 14), QTime(9, 15, 30));
const QDateTime RUN_END(QDate(2024, 5, 14), QTime(10, 40, 5));

/** One row of cells "c0" .. "c13" as STATUS_TABLE for the test's life. */
class OneRowTable
{
public:
    // Points the global at the member, so the object must outlive every task call that writes the
    // table. The destructor nulls the global again so a later test never reaches a destroyed list.
    OneRowTable()
    {
        QStringList cells;
        // Fourteen cells cover every column the test reads, up to 13. The "cN" placeholders let a
        // check tell a cell the task never wrote (cell 5, or cell 11 in the not-connected rows)
        // from one it wrote.
        for (int column = 0; column < 14; ++column)
            cells << QStringLiteral("c%1").arg(column);
        m_table << cells;
        STATUS_TABLE = &m_table;
    }
    ~OneRowTable() { STATUS_TABLE = nullptr; }
    QString cell(int column) const { return m_table.at(0).at(column); }

private:
    QList<QStringList> m_table;
};

/** The "finish" row of a log file: its description and state. */
QVariantMap finishRow(const QString &file)
{
    const QList<QVariantMap> rows = sqlitecli::rows(
        file, QStringLiteral("select desc, state from actif where action = 'finish'"));
    // A miss returns a map holding only the row count, so a failed comparison shows how many
    // finish rows were found instead of a bare mismatch.
    return rows.size() == 1 ? rows.first() : QVariantMap{{"rows", rows.size()}};
}

} // namespace

class TaskCompletionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void resultAndFinalStatus_data();
    void resultAndFinalStatus();
    void finishOnTheOwnersThread_data();
    void finishOnTheOwnersThread();

private:
    void addTask(TaskBilan *record);
    void removeTask(TaskBilan *record);

    // A fresh temporary folder per test function holds its log files; it is dropped last in
    // cleanup, after the configuration.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
};

// Runs before every test function, so each one starts from its own configuration with debug off.
void TaskCompletionTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->debug = 0;
    // What a configuration needs to be saved.
    (*m_config)->login = "ann";
    (*m_config)->passwd = "secret";
    (*m_config)->server = "store.example.test";
    (*m_config)->port = "22";
    // The data folder must exist because finishOnTheOwnersThread saves the configuration and its
    // backup there.
    QVERIFY(Util::EnsureDataDir());
}

// Clearing SOFT_LOG_TOOL comes first because the log tool it points to was a local of the test. If
// a check failed before DeleteTask ran, the "Docs" record is still listed and is removed here.
// ShutdownRequested is reset because the backup case sets it.
void TaskCompletionTest::cleanup()
{
    SOFT_LOG_TOOL = nullptr;
    if (TaskBilan *left = GetConfig()->FindTask("Docs"))
        removeTask(left);
    ShutdownRequested = false;
    m_config.reset();
    m_dir.reset();
}

void TaskCompletionTest::addTask(TaskBilan *record)
{
    // The task list is guarded by settingsLock. The write lock keeps the append from racing with
    // code that reads the list under the same lock.
    QWriteLocker locker(&GetConfig()->settingsLock);
    GetConfig()->tasks.append(record);
}

void TaskCompletionTest::removeTask(TaskBilan *record)
{
    QWriteLocker locker(&GetConfig()->settingsLock);
    // The record is deleted only when it was actually in the list, so a record that DeleteTask
    // already took out is never freed here.
    if (GetConfig()->tasks.removeAll(record))
        delete record;
}

// Inputs are the sizes of the four error lists, the discordance setting, the preset result and the
// stop flag. Expected values are the result, lastexecstate, status text (cell 13), code (cell 1),
// percent (cell 11) and the state of the log's finish row.
void TaskCompletionTest::resultAndFinalStatus_data()
{
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("vanished");
    QTest::addColumn<int>("missing");
    QTest::addColumn<int>("syncErrors");
    QTest::addColumn<bool>("discordance");
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("execState");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("closing");

    // A clean run must overwrite this preset with success. The not-connected preset, by contrast,
    // survives, and then cell 11 keeps its placeholder. Tolerated vanished files or failed
    // removals only warn, and a missing source warns either way. Otherwise each error and failed
    // removal is counted, for example 2 + 1 gives "3 error". A stop outranks the preset and any
    // errors.
    const int none = RESULT_ERROR; // what a run presets
    // clang-format off
    QTest::newRow("clean") << 0 << 0 << 0 << 0 << true << none << false
        << int(RESULT_SUCCESS) << 1 << "success at 10:40" << "1" << "100" << "success";
    QTest::newRow("vanished only, tolerated") << 3 << 3 << 0 << 0 << true << none << false
        << int(RESULT_WARNING) << 6 << "warning at 09:15" << "6" << "100" << "warning";
    QTest::newRow("vanished only, not tolerated") << 3 << 3 << 0 << 0 << false << none << false
        << int(RESULT_ERROR) << 2 << "3 error" << "2" << "100" << "error";
    QTest::newRow("errors beyond the vanished") << 3 << 2 << 0 << 0 << true << none << false
        << int(RESULT_ERROR) << 2 << "3 error" << "2" << "100" << "error";
    QTest::newRow("one missing source") << 0 << 0 << 1 << 0 << false << none << false
        << int(RESULT_WARNING) << 6 << "warning at 09:15" << "6" << "100" << "warning";
    QTest::newRow("failed removal, tolerated") << 0 << 0 << 0 << 1 << true << none << false
        << int(RESULT_WARNING) << 6 << "warning at 09:15" << "6" << "100" << "warning";
    QTest::newRow("failed removal, not tolerated") << 0 << 0 << 0 << 1 << false << none << false
        << int(RESULT_ERROR) << 2 << "1 error" << "2" << "100" << "error";
    QTest::newRow("errors and failed removals") << 2 << 0 << 0 << 1 << false << none << false
        << int(RESULT_ERROR) << 2 << "3 error" << "2" << "100" << "error";
    QTest::newRow("not connected") << 0 << 0 << 0 << 0 << true << int(RESULT_NOT_CONNECTED) << false
        << int(RESULT_NOT_CONNECTED) << 2 << "not connected at 09:15" << "2" << "c11" << "error";
    QTest::newRow("stopped") << 2 << 0 << 1 << 0 << true << int(RESULT_NOT_CONNECTED) << true
        << int(RESULT_STOP) << 3 << "stop at 09:15" << "2" << "c11" << "stop";
    // clang-format on
}

void TaskCompletionTest::resultAndFinalStatus()
{
    QFETCH(int, errors);
    QFETCH(int, vanished);
    QFETCH(int, missing);
    QFETCH(int, syncErrors);
    QFETCH(bool, discordance);
    QFETCH(int, preset);
    QFETCH(bool, stopped);
    QFETCH(int, result);
    QFETCH(int, execState);
    QFETCH(QString, status);
    QFETCH(QString, code);
    QFETCH(QString, percent);
    QFETCH(QString, closing);

    (*m_config)->discordance = discordance ? 1 : 0;
    const QString log = m_dir->filePath("log.dat");
    // Declared before the task so that it is still alive when FinishTask writes the row.
    OneRowTable table;
    TaskBilan record;
    // A non-empty value lets the check further down show that UpdateTaskInfo clears it.
    record.intel_suspend = "/home/ann/big.iso";
    // FinishTask ends with the task being deleted later, so a QPointer is used; it turns null
    // instead of dangling, and the QTRY below waits for exactly that.
    QPointer<TestTask> task = new TestTask;
    task->openLog(log);
    task->m_task = &record;
    task->m_row = 0;
    // now is set before MarkRunStart so that the run starts at 09:15:30, the time that the
    // warning, not-connected and stop texts show.
    task->now = RUN_START;
    task->MarkRunStart();
    for (int i = 0; i < errors; ++i)
        task->m_errors << QStringLiteral("e%1").arg(i);
    for (int i = 0; i < vanished; ++i)
        task->m_vanished << QStringLiteral("v%1").arg(i);
    for (int i = 0; i < missing; ++i)
        task->m_missingSources << QStringLiteral("m%1").arg(i);
    for (int i = 0; i < syncErrors; ++i)
        task->m_syncErrors << QStringLiteral("s%1").arg(i);
    task->m_result = ResultOfRun(preset);
    task->m_stop = stopped;
    // The counts are taken from the lists as they stand here, so every list must be filled first.
    task->CountRunLists();
    // Moving now to the end before UpdateTaskInfo makes the end time and the elapsed text come
    // from 10:40:05.
    task->now = RUN_END;

    task->UpdateTaskInfo();
    QCOMPARE(int(task->m_result), result);
    QCOMPARE(record.lastexecstate, execState);
    QCOMPARE(record.endexectime, RUN_END.time());
    // Every row of the data expects lastsucctime to be stamped with the end time, errors and stops
    // included.
    QCOMPARE(record.lastsucctime, RUN_END.time());
    QVERIFY(record.intel_suspend.isEmpty());
    // 10:40:05 minus 09:15:30 is 1h 24m 35s.
    QCOMPARE(task->m_elapsedText, QStringLiteral("1h 24m 35s"));

    task->FinishTask();
    QCOMPARE(table.cell(13), status);
    QCOMPARE(table.cell(1), code);
    QCOMPARE(table.cell(11), percent);
    QCOMPARE(table.cell(12), QStringLiteral(" "));
    QCOMPARE(table.cell(9), GetConfig()->GetTaskStatusText("docs"));
    QCOMPARE(table.cell(5), QStringLiteral("c5")); // no last-run summary: unchanged
    // The task is deleted through the event loop, so QTRY keeps events running until the pointer
    // turns null.
    QTRY_VERIFY(task.isNull());
    QCOMPARE(finishRow(log), (QVariantMap{{"desc", "total time: 1h 24m 35s"}, {"state", closing}}));
}

// The record asks for shutdown after its run. Only the backup type (0) is expected to set
// ShutdownRequested; the index update type (2) leaves it false.
void TaskCompletionTest::finishOnTheOwnersThread_data()
{
    QTest::addColumn<int>("taskType");
    QTest::addColumn<bool>("shutdown");

    QTest::newRow("backup") << 0 << true;
    QTest::newRow("index update") << 2 << false;
}

void TaskCompletionTest::finishOnTheOwnersThread()
{
    QFETCH(int, taskType);
    QFETCH(bool, shutdown);

    ConfigXML &config = *GetConfig();
    // Collects the program-wide rows, which is where DeleteTask's refusals are read from at the
    // end.
    LogTool programLog(m_dir->filePath("soft.dat"), true, nullptr);
    SOFT_LOG_TOOL = &programLog;
    const QString log = m_dir->filePath("log.dat");
    auto *record = new TaskBilan;
    record->name = "Docs";
    record->shutdown = 1;
    record->bits = 0;
    addTask(record);
    // A file of more than 100 bytes to back up before the save.
    QVERIFY(config.SaveConfig(QString(), false));
    const QString backup = Util::DataDir() + "/" + APP_BASE_NAME + "_old.cfg";
    // The old backup is removed so that the size check further down proves the finish itself wrote
    // a new backup.
    QFile::remove(backup);

    QPointer<TestTask> task = new TestTask;
    task->openLog(log, "docs");
    task->m_taskName = "Docs";
    task->m_task = record;
    task->m_taskType = taskType;
    record->runstate = 1;
    config.AddRunningTask(task);
    // With the task as receiver context and the task object living in the test's thread, finished
    // is delivered as a queued call there. FinishTask therefore runs on the owner's thread, not on
    // the worker's.
    connect(task, &QThread::finished, task, &TaskBase::FinishTask);
    // The body runs on the worker thread and performs only the start mark and the record update;
    // everything else happens in FinishTask.
    task->body = [t = task.data()] {
        t->MarkRunStart();
        t->UpdateTaskInfo();
    };

    // A listed run, or a record marked running, keeps its task.
    QVERIFY(!config.DeleteTask("Docs"));
    QVERIFY(config.FindTask("Docs"));
    task->start();
    // Waits until FinishTask has run and the task has been deleted, and only then checks its
    // effects.
    QTRY_VERIFY(task.isNull());
    QCOMPARE(record->runstate, 0);
    QCOMPARE(config.RunningTaskCount(), 0);
    // Both files being over 100 bytes shows that the finish saved the configuration and first
    // backed up the earlier file.
    QVERIFY(QFileInfo(Util::ConfigFilePath()).size() > 100);
    QVERIFY(QFileInfo(backup).size() > 100);
    QCOMPARE(finishRow(log).value("state").toString(), QStringLiteral("success"));
    QCOMPARE(ShutdownRequested.load(), shutdown);

    // A record in runstate 2 blocks deletion as well. Back in runstate 0, with no listed run left,
    // the delete succeeds.
    record->runstate = 2;
    QVERIFY(!config.DeleteTask("Docs"));
    record->runstate = 0;
    QVERIFY(config.DeleteTask("Docs"));
    QVERIFY(!config.FindTask("Docs"));
    SOFT_LOG_TOOL = nullptr;
    // The rows are committed to the file before sqlitecli reads it; SOFT_LOG_TOOL is cleared first
    // so nothing writes through it afterwards.
    programLog.Commit(false);
    const QList<QVariantMap> refusals = sqlitecli::rows(
        m_dir->filePath("soft.dat"), "select action, desc, state from actif order by id");
    const QVariantMap refusal{
        {"action", "delete"}, {"desc", "task is running : Docs"}, {"state", "error"}};
    // Exactly two refusals are logged, one while the run was listed and one for runstate 2. The
    // successful delete adds no row.
    QCOMPARE(refusals, (QList<QVariantMap>{refusal, refusal}));
}

PARVOX_TEST_CLASS(TaskCompletionTest)
#include "tst_taskcompletion.moc"
