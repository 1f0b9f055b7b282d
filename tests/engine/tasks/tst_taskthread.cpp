/*
 * Exercises the task thread against the process-wide configuration: refused starts, a second start
 * of a running task, the before and after commands, run counters, stopping, runs whose back-end
 * cannot connect, settings derived from a task record, the work-folder sweep and the last-run
 * summary. Each test's init builds a temporary folder, then a ConfigGuard, then a RunFixture, and
 * cleanup destroys them in the reverse order. RunFixture points the configuration at a loopback
 * port with no listener, so remote runs fail fast without a network. Results are read back as rows
 * of the SQLite log files or as the task's TaskBilan and LastLogRecord.
 */
#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tasks/taskthread.h"
#include "engine/tools/logtool.h"

#include "configguard.h"
#include "testfiles.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWriteLocker>

namespace {

/** A loopback port nobody listens on. */
quint16 closedPort()
{
    // Listening on port zero lets the system pick a free loopback port. The server closes when it
    // leaves scope, so connections to the returned port are refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

/**
 * The global configuration set for runs that reach no server, a task list
 * the test fills, the program's log in a file, and the engine switches and
 * log files put back afterwards.
 */
class RunFixture
{
public:
    // The log name and path are captured in the initialiser list, before a run can change them, so
    // the destructor can put them back.
    explicit RunFixture(const QString &folder)
        : m_folder(folder)
        , m_programLog(new LogTool(folder + "/soft.dat", true, nullptr))
        , m_logName(LOG_DB_NAME)
        , m_logPath(LOG_DB_PATH)
    {
        ConfigXML &config = *GetConfig();
        config.protocol = "sftp";
        config.server = "127.0.0.1";
        config.fullHost = "127.0.0.1";
        // The task connects to this port, not the configured server's usual one, which makes a
        // remote run end in a connection error.
        config.port = QString::number(closedPort());
        config.login = "ann";
        config.passwd = "secret";
        config.pincode = "pin";
        // One attempt with no wait between attempts keeps a failing connection to a single quick
        // try.
        config.reconnectnum = 1;
        config.reconnectsecs = 0;
        config.debug = 0;
        config.mail = 0;
        config.workpath = folder + "/work";
        QDir().mkpath(config.workpath);
        Util::EnsureDataDir();
        LOGGING_ENABLED = true;
        // Only after this assignment do the program-level rows such as "start|task not found :
        // …|error" go to folder/soft.dat, where programRows reads them.
        SOFT_LOG_TOOL = m_programLog;
    }
    ~RunFixture()
    {
        // The global pointer is cleared before the tool is deleted, so nothing can reach the
        // deleted tool through it.
        SOFT_LOG_TOOL = nullptr;
        DeleteLogTool(m_programLog);
        LOGGING_ENABLED = false;
        INDEX_ENABLED = false;
        ShutdownRequested = false;
        // A run may leave a weekly log tool installed; it is deleted and its global cleared so the
        // next test starts without one.
        DeleteLogTool(dynamic_cast<LogTool *>(WEEK_LOG_TOOL));
        WEEK_LOG_TOOL = nullptr;
        // Each test starts with no weekly log, configuration or summary file.
        const QDir data(Util::DataDir());
        for (const QString &name : data.entryList(QDir::Files))
            QFile::remove(data.filePath(name));
        LOG_DB_NAME = m_logName;
        LOG_DB_PATH = m_logPath;
        ConfigXML &config = *GetConfig();
        // The same write lock addTask takes guards the task list here. Only tasks this fixture
        // added are deleted, and only if removeAll found them still listed, so a task already
        // taken out is not deleted twice.
        QWriteLocker locker(&config.settingsLock);
        for (TaskBilan *task : qAsConst(m_tasks))
            if (config.tasks.removeAll(task))
                delete task;
    }
    RunFixture(const RunFixture &) = delete;
    RunFixture &operator=(const RunFixture &) = delete;

    /** A task of the global configuration: a local one into folder/store unless made remote. */
    TaskBilan *addTask(const QString &name)
    {
        // The new task is local (remote 0) and stores into folder/store. Its cloud value "cool" is
        // what InitPolity later copies into m_protocol, as the settings test shows.
        auto *task = new TaskBilan;
        task->name = name;
        task->remote = 0;
        task->cloud = "cool";
        task->localdir = m_folder + "/store";
        ConfigXML &config = *GetConfig();
        QWriteLocker locker(&config.settingsLock);
        config.tasks.append(task);
        // Remembered so the destructor can remove and delete exactly these records.
        m_tasks << task;
        return task;
    }

    /** The program log's rows as "action|desc|state". */
    QStringList programRows() const
    {
        // The log is committed first so the SQLite query sees the rows written so far. Rows come
        // back in id order, which is the order they were written.
        m_programLog->Commit(false);
        QStringList rows;
        for (const QVariantMap &row : sqlitecli::rows(
                 m_folder + "/soft.dat", "select action, desc, state from actif order by id"))
            rows << row.value("action").toString() + "|" + row.value("desc").toString() + "|"
                    + row.value("state").toString();
        return rows;
    }

private:
    QString m_folder;
    LogTool *m_programLog;
    QString m_logName;
    QString m_logPath;
    QList<TaskBilan *> m_tasks;
};

/** Runs the thread as StartTask does and waits until its FinishTask has deleted it. */
bool runToTheEnd(TestTaskThread *thread)
{
    // A QPointer becomes null once the object is deleted, so it tells when FinishTask's deletion
    // has happened without touching freed memory.
    QPointer<TestTaskThread> alive = thread;
    thread->RunTask();
    // Waits at most 60 seconds; false is returned if the thread object still exists then.
    QDeadlineTimer deadline(60000);
    while (alive && !deadline.hasExpired()) {
        // Pending deferred deletions are sent explicitly each round rather than left to the event
        // processing inside qWait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(20);
    }
    return alive.isNull();
}

} // namespace

// Each slot runs with a fresh fixture. Threads made on the stack are never started and are only
// used for their methods, while threads passed to runToTheEnd are made with new because the run
// deletes them.
class TaskThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusedStarts_data();
    void refusedStarts();
    void secondStartIsRefused_data();
    void secondStartIsRefused();
    void commandsByType_data();
    void commandsByType();
    void runCounters_data();
    void runCounters();
    void stopTask_data();
    void stopTask();
    void stopByNameAndStopAll();
    void runWithoutServer_data();
    void runWithoutServer();
    void settings();
    void workFolder();

private:
    // Destroyed explicitly in cleanup, in reverse order of creation.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
    std::unique_ptr<RunFixture> m_run;
};

void TaskThreadTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The guard is made before the fixture so it captures the configuration before the fixture
    // changes it.
    m_config = std::make_unique<ConfigGuard>();
    m_run = std::make_unique<RunFixture>(m_dir->path());
}

void TaskThreadTest::cleanup()
{
    // The fixture goes first, so its tasks leave the configuration and the log globals are
    // restored while the guard still holds the saved state. The folder goes last because the
    // fixture's log file lives in it.
    m_run.reset();
    m_config.reset();
    m_dir.reset();
}

void TaskThreadTest::refusedStarts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inConfiguration");
    QTest::addColumn<QString>("row");

    // An unknown name is rejected as not found. The other rows are configured tasks whose names
    // are still refused because they hold "." , ".." or a path separator.
    QTest::newRow("unknown") << "Missing" << false << "start|task not found : Missing|error";
    QTest::newRow("parent folder") << ".." << true << "start|invalid task name : ..|error";
    QTest::newRow("this folder") << "." << true << "start|invalid task name : .|error";
    QTest::newRow("slash") << "a/b" << true << "start|invalid task name : a/b|error";
    QTest::newRow("backslash") << "a\\b" << true << "start|invalid task name : a\\b|error";
}

void TaskThreadTest::refusedStarts()
{
    QFETCH(QString, name);
    QFETCH(bool, inConfiguration);
    QFETCH(QString, row);

    if (inConfiguration)
        m_run->addTask(name);
    // What a run would empty for the name: the work folder's parent for "..".
    const QString kept = m_dir->filePath("kept.txt");
    QVERIFY(testfiles::writeFile(kept, "x"));
    // No thread is left running, the file survives, and exactly one program row is written, so the
    // refusal happens before any work or further logging.
    TaskThread::StartTask(name, 0, QString(), 0);
    QCOMPARE(GetConfig()->RunningTaskCount(), 0);
    QVERIFY(QFileInfo::exists(kept));
    QCOMPARE(m_run->programRows(), QStringList{row});
}

void TaskThreadTest::secondStartIsRefused_data()
{
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("runstate");

    // Three ways a task counts as busy: listed and running, listed with runstate 0 while still
    // closing, or not listed but with runstate 1.
    QTest::newRow("running") << true << 1;
    QTest::newRow("stopped, still closing") << true << 0;
    QTest::newRow("marked running") << false << 1;
}

void TaskThreadTest::secondStartIsRefused()
{
    QFETCH(bool, listed);
    QFETCH(int, runstate);

    TaskBilan *record = m_run->addTask("Docs");
    record->runstate = runstate;
    TestTaskThread first("Docs", 0);
    if (listed)
        GetConfig()->AddRunningTask(&first);
    const QString work = GetConfig()->workpath + "/docs/part.tmp";
    // This file stands in for a previous run's work. If the second start swept the work folder it
    // would be gone.
    QVERIFY(testfiles::writeFile(work, "x"));

    // Made with new because a refused thread deletes itself; QTRY_VERIFY waits for that deletion.
    QPointer<TestTaskThread> second = new TestTaskThread("Docs", 0);
    second->RunTask();
    QTRY_VERIFY(second.isNull());
    // A run count still at 0 and an unchanged runstate show the refused start touched nothing on
    // the record.
    QCOMPARE(record->exectimesoftoday, 0);
    QCOMPARE(record->runstate, runstate);
    QVERIFY(QFileInfo::exists(work));
    QCOMPARE(GetConfig()->FindRunningTask("Docs"), listed ? &first : nullptr);
    if (listed)
        QVERIFY(GetConfig()->RemoveRunningTask("Docs"));
}

void TaskThreadTest::commandsByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("commands");

    // Types 0, 1 and 3 run the before and after commands; type 2 runs neither.
    QTest::newRow("file backup") << 0 << true;
    QTest::newRow("custom step") << 1 << true;
    QTest::newRow("index update") << 2 << false;
    QTest::newRow("Create IM") << 3 << true;
}

void TaskThreadTest::commandsByType()
{
    QFETCH(int, type);
    QFETCH(bool, commands);

    const QString marker = m_dir->filePath("marker.txt");
    TaskBilan *record = m_run->addTask("Docs");
    // Each command appends a word to the marker file, so the file's content shows both ran and in
    // which order.
    record->beforescript = "echo before >> " + marker;
    record->afterscript = "echo after >> " + marker;
    auto *thread = new TestTaskThread("Docs", type);
    QVERIFY(runToTheEnd(thread));

    QStringList exec;
    const QStringList rows = logRowTexts(LOG_DB_PATH);
    for (const QString &row : rows)
        if (row.startsWith("task|exec|"))
            exec << row;
    if (!commands) {
        QVERIFY(exec.isEmpty());
        return;
    }
    // Each command gives two exec rows: the command line and its result, in before-then-after
    // order.
    QCOMPARE(exec,
             (QStringList{"task|exec|execute script " + record->beforescript + "|",
                          "task|exec|result = 42|",
                          "task|exec|execute script " + record->afterscript + "|",
                          "task|exec|result = 42|"}));
    // The after-command is the run's very last step: only the closing row follows it.
    QCOMPARE(rows.mid(rows.size() - 3, 2), exec.mid(2));
    QVERIFY(rows.last().startsWith("task|finish|"));
    // Polled, since the command's write to the file may land after the run has ended.
    QTRY_COMPARE(testfiles::readFile(marker), QByteArray("before\nafter\n"));
}

void TaskThreadTest::runCounters_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<int>("analysedFiles");
    QTest::addColumn<int>("continuedRuns");
    QTest::addColumn<int>("memoryRows");

    // The record counts 2 runs today and 3 runs not started by hand. The environment
    // step writes one memory row; a big run one more before and one after its release.
    QTest::newRow("by hand") << 0 << 0 << 3 << 1;
    QTest::newRow("scheduled") << 1 << 0 << 4 << 1;
    QTest::newRow("50000 files") << 0 << 50000 << 3 << 1;
    QTest::newRow("50001 files") << 0 << 50001 << 3 << 3;
}

void TaskThreadTest::runCounters()
{
    QFETCH(int, trigger);
    QFETCH(int, analysedFiles);
    QFETCH(int, continuedRuns);
    QFETCH(int, memoryRows);

    TaskBilan *record = m_run->addTask("Docs");
    record->exectimesoftoday = 2;
    record->continueexectimes = 3;
    // A "Create IM" run does no work of its own: the file count stays as given.
    auto *thread = new TestTaskThread("Docs", 3);
    thread->m_runMode = trigger;
    thread->m_analyzeFiles = analysedFiles;
    QVERIFY(runToTheEnd(thread));

    QCOMPARE(record->exectimesoftoday, 3);
    QCOMPARE(record->continueexectimes, continuedRuns);
    // Counts the rows whose text contains "task|memory|".
    QCOMPARE(logRowTexts(LOG_DB_PATH).filter("task|memory|").size(), memoryRows);
}

void TaskThreadTest::stopTask_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("withBackEnd");
    QTest::addColumn<int>("runstate");
    QTest::addColumn<QString>("resumePoint");
    QTest::addColumn<int>("result");

    // Stopping with RESULT_STOP leaves runstate 0 and STOP_BY_USER leaves runstate 2; both clear
    // the resume point and take the given result. Any other action keeps runstate 1 and the resume
    // point and leaves the result at RESULT_ERROR.
    QTest::newRow("stop") << int(RESULT_STOP) << true << 0 << "" << int(RESULT_STOP);
    QTest::newRow("stop by the user")
        << int(RESULT_STOP_BY_USER) << true << 2 << "" << int(RESULT_STOP_BY_USER);
    QTest::newRow("stop by the user before the back-end")
        << int(RESULT_STOP_BY_USER) << false << 2 << "" << int(RESULT_STOP_BY_USER);
    QTest::newRow("other action") << int(RESULT_WARNING) << true << 1 << "resume"
                                  << int(RESULT_ERROR);
}

void TaskThreadTest::stopTask()
{
    QFETCH(int, action);
    QFETCH(bool, withBackEnd);
    QFETCH(int, runstate);
    QFETCH(QString, resumePoint);
    QFETCH(int, result);

    TaskBilan *record = m_run->addTask("Docs");
    // The record starts as running with a resume point, so each row shows what StopTask changed.
    record->runstate = 1;
    record->intel_suspend = "resume";
    TestTaskThread thread("Docs", 0);
    thread.m_result = RESULT_ERROR;
    auto *backEnd = withBackEnd ? new Connection : nullptr;
    thread.SetConnection(backEnd);

    // In every row the thread ends stopped, flagged as stopped by the user, and with a note
    // starting "stop by user ".
    thread.StopTask(ResultOfRun(action));
    QVERIFY(thread.IsStopped());
    if (backEnd)
        QVERIFY(backEnd->stopFlag);
    QVERIFY(thread.m_stopByUser);
    QVERIFY(thread.m_note.startsWith("stop by user "));
    QCOMPARE(record->runstate, runstate);
    QCOMPARE(record->intel_suspend, resumePoint);
    QCOMPARE(int(thread.m_result), result);
}

void TaskThreadTest::stopByNameAndStopAll()
{
    TaskBilan *record = m_run->addTask("Docs");
    TestTaskThread thread("Docs", 0);
    // The task is not in the running list, so the thread is left untouched.
    TaskThread::StopTaskByName("Docs", FROM_CALLER); // not running: nothing
    QVERIFY(!thread.IsStopped());

    GetConfig()->AddRunningTask(&thread);
    record->runstate = 1;
    // Stopping all running tasks gives the thread RESULT_STOP and sets its record's runstate to 0.
    QVERIFY(GetConfig()->StopAllRunningTasks());
    QVERIFY(thread.IsStopped());
    QCOMPARE(record->runstate, 0);
    QCOMPARE(thread.m_result, RESULT_STOP);

    TestTaskThread other("Docs", 0);
    // The stopped thread is taken off the list before the second one takes its name.
    QVERIFY(GetConfig()->RemoveRunningTask("Docs"));
    GetConfig()->AddRunningTask(&other);
    // The lower-case "docs" still reaches the thread listed as "Docs", so the name lookup ignores
    // case.
    TaskThread::StopTaskByName("docs", FROM_CONFIG);
    QCOMPARE(other.m_result, RESULT_STOP);
    // other lives on the stack, so it leaves the running list before it is destroyed.
    QVERIFY(GetConfig()->RemoveRunningTask("Docs"));
}

void TaskThreadTest::runWithoutServer_data()
{
    QTest::addColumn<QString>("cloud");
    QTest::addColumn<QString>("row");

    // The task's cloud field, not the configured protocol, picks the back-end. sftp tries the
    // closed port and fails to connect, and ftp fails when the connection is created.
    QTest::newRow("nobody listens") << "sftp"
                                    << "debug|connect|connect cloud|error";
    QTest::newRow("unknown protocol") << "ftp"
                                      << "debug|connect|cannot create connection, ftp|error";
}

void TaskThreadTest::runWithoutServer()
{
    QFETCH(QString, cloud);
    QFETCH(QString, row);

    TaskBilan *record = m_run->addTask("Docs");
    // A remote task is what makes the run open a back-end connection.
    record->remote = 1;
    record->cloud = cloud;
    QVERIFY(runToTheEnd(new TestTaskThread("Docs", 0)));

    // Both failures end the same way: last state 2, runstate back to 0, summary Result "3" and
    // etat " error of connection" with its leading space.
    QCOMPARE(record->lastexecstate, 2);
    QCOMPARE(record->runstate, 0);
    LastLogRecord summary;
    QVERIFY(GetConfig()->CopyLastLog("Docs", summary));
    QCOMPARE(summary.Result, QStringLiteral("3"));
    QCOMPARE(summary.etat, QStringLiteral(" error of connection"));
    const QStringList rows = logRowTexts(LOG_DB_PATH);
    QVERIFY2(rows.contains(row), qPrintable(rows.join('\n')));
    // The finish row has the form "task|finish|total time: <n>s|error".
    QVERIFY(rows.last().startsWith("task|finish|total time: "));
    QVERIFY(rows.last().endsWith("s|error"));
    // The closing steps ran: the summary, the renewed back-end's try, the end.
    QVERIFY(rows.contains("task|bilan|" + GetConfig()->GetTaskStatusText("Docs") + "|"));
}

void TaskThreadTest::settings()
{
    TaskBilan *record = m_run->addTask("Docs");
    // With weeksubday 1 the root path gets a day subfolder; bits 0 gives a ratio of 0.5.
    record->weeksubday = 1;
    record->bits = 0;
    // With the index switch on, the local target is the full destination; once it is off, the
    // local target is empty.
    INDEX_ENABLED = true;
    TestTaskThread thread("Docs", 0);
    thread.now = QDateTime(QDate(2024, 5, 13), QTime(12, 0)); // a Monday
    thread.InitPolity();
    // The root path is built from the task name in lower case under "votrecompte", and the full
    // destination is localdir joined with it.
    QCOMPARE(thread.m_rootPath, QStringLiteral("votrecompte/docs/lundi"));
    QCOMPARE(thread.m_destFull, m_dir->path() + "/store/votrecompte/docs/lundi");
    QCOMPARE(thread.m_localTarget, thread.m_destFull);
    QCOMPARE(thread.m_workPath, GetConfig()->workpath + "/docs");
    QCOMPARE(thread.m_protocol, QStringLiteral("cool"));
    QCOMPARE(thread.m_deltaRatio, 0.5);
    QCOMPARE(thread.m_port, GetConfig()->port);

    INDEX_ENABLED = false;
    record->weeksubday = 0;
    // With weeksubday 0 the day subfolder goes away, and bits 256 gives 0.65.
    record->bits = 256;
    thread.InitPolity();
    QCOMPARE(thread.m_rootPath, QStringLiteral("votrecompte/docs"));
    QVERIFY(thread.m_localTarget.isEmpty());
    QCOMPARE(thread.m_deltaRatio, 0.65);
}

void TaskThreadTest::workFolder()
{
    m_run->addTask("Docs");
    const QString work = GetConfig()->workpath + "/docs";
    QVERIFY(testfiles::writeFile(work + "/old/part.zip", "x"));
    // Both a plain subfolder's file and a hidden temporary file are expected to be swept.
    QVERIFY(testfiles::writeFile(work + "/.prefetch-1-2-3.tmp", "x"));
    // What a killed copy left is known by these records at the next run's sweep.
    const QString record = work + "/.staging/0123456789abcdef0123456789abcdef01234567";
    QVERIFY(testfiles::writeFile(record, "/dest/votrecompte/docs/.a.txt.copy-AbCdEf"));
    TestTaskThread thread("Docs", 0);
    thread.InitEnvir();
    QVERIFY(QFileInfo(work).isDir());
    // Only the .staging folder is left, with its record inside, so the next run can still find
    // what an interrupted copy left.
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{".staging"});
    QVERIFY(QFileInfo::exists(record));

    // A work folder outside the configured one is never emptied.
    const QString outside = m_dir->filePath("outside");
    QVERIFY(testfiles::writeFile(outside + "/keep.txt", "x"));
    // The work path is pointed outside the configured work folder; the thread gets its own log so
    // the refusal row can be read.
    thread.m_workPath = outside;
    thread.openLog(m_dir->filePath("log.dat"));
    thread.InitEnvir();
    QVERIFY(QFileInfo::exists(outside + "/keep.txt"));
    // The log is released before the file is read.
    thread.ReleaseLogTool();
    QVERIFY(logRows(m_dir->filePath("log.dat"), "action, desc, state")
                .contains(QVariantMap{{"action", "envir"},
                                      {"desc", "work folder refused : " + outside},
                                      {"state", "error"}}));
}

// Builds a thread's counters by hand and checks the summary record UpdateLastLog and InitLastLog
// write for a task, without running anything.
class LastRunSummaryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void summary_data();
    void summary();
    void startAndShutdownRecords();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
    std::unique_ptr<RunFixture> m_run;
};

void LastRunSummaryTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_config = std::make_unique<ConfigGuard>();
    m_run = std::make_unique<RunFixture>(m_dir->path());
}

void LastRunSummaryTest::cleanup()
{
    m_run.reset();
    m_config.reset();
    m_dir.reset();
}

void LastRunSummaryTest::summary_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("vanished");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("discordance");
    QTest::addColumn<bool>("database");
    QTest::addColumn<QString>("etat");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("totalFiles");

    // clang-format off
    QTest::newRow("all saved") << 3 << 3 << 0 << 0 << false << true << false
        << " OK" << "1" << "12 files (2.00 K)";
    QTest::newRow("nothing copied") << 0 << 0 << 0 << 0 << false << true << false
        << " neutral" << "2" << "12 files (2.00 K)";
    QTest::newRow("some saved") << 3 << 2 << 0 << 0 << false << true << false
        << " unknown" << "0" << "12 files (2.00 K)";
    // Stopped with 4 of 10 done: 4 * 100 / 10 = 40, so the etat joins " stop", the note and "
    // (40%) before finish". With nothing done only " stop" is left.
    QTest::newRow("stopped, 4 of 10") << 10 << 4 << 0 << 0 << true << true << false
        << " stopstop by user 15/05/2024 10:00:00 (40%) before finish" << "5" << "12 files (2.00 K)";
    QTest::newRow("stopped before any file") << 10 << 0 << 0 << 0 << true << true << false
        << " stop" << "5" << "12 files (2.00 K)";
    // Two files are both in error and vanished. With discordance tolerated the etat quotes the
    // first vanished entry as a warning; otherwise it quotes the first error.
    QTest::newRow("vanished only, tolerated") << 3 << 1 << 2 << 2 << false << true << false
        << " Warning v0" << "6" << "12 files (2.00 K)";
    QTest::newRow("vanished only, not tolerated") << 3 << 1 << 2 << 2 << false << false << false
        << " error e0" << "4" << "12 files (2.00 K)";
    QTest::newRow("database task") << 3 << 3 << 0 << 0 << false << true << true
        << " OK" << "1" << "12 bases (2.00 K)";
    // clang-format on
}

void LastRunSummaryTest::summary()
{
    QFETCH(int, chosen);
    QFETCH(int, done);
    QFETCH(int, errors);
    QFETCH(int, vanished);
    QFETCH(bool, stopped);
    QFETCH(bool, discordance);
    QFETCH(bool, database);
    QFETCH(QString, etat);
    QFETCH(QString, result);
    QFETCH(QString, totalFiles);

    // This global switch decides whether vanished files count as a warning or an error.
    GetConfig()->discordance = discordance ? 1 : 0;
    TaskBilan *record = m_run->addTask("Docs");
    record->savetype = database ? SAVECONTENT_DB : SAVECONTENT_FILE;
    record->nextexec = "manuel";
    TestTaskThread thread("Docs", 0);
    thread.now = QDateTime(QDate(2024, 5, 15), QTime(9, 30, 5));
    thread.MarkRunStart();
    thread.m_analyzeFiles = 12;
    // 2048 bytes prints as "2.00 K" and 1500 as "1.46 K" (1500 / 1024 ≈ 1.46), while 700 stays
    // "700 Bytes".
    thread.m_totalSize = 2048;
    thread.m_todoBytes = 1500;
    thread.m_doneBytes = 700;
    thread.m_nChosen = chosen;
    thread.m_nDone = done;
    for (int i = 0; i < errors; ++i)
        thread.m_errors << QStringLiteral("e%1").arg(i);
    for (int i = 0; i < vanished; ++i)
        thread.m_vanished << QStringLiteral("v%1").arg(i);
    thread.CountRunLists();
    // The counts are set again after CountRunLists, so the summary uses each row's values whatever
    // that call derived from the lists.
    thread.m_nChosen = chosen;
    thread.m_nDone = done;
    thread.m_stoppedInWork = stopped;
    thread.m_note = "stop by user 15/05/2024 10:00:00";
    thread.m_elapsedText = "3m 2s";

    thread.UpdateLastLog();
    LastLogRecord summary;
    QVERIFY(GetConfig()->CopyLastLog("Docs", summary));
    QCOMPARE(summary.etat, etat);
    QCOMPARE(summary.Result, result);
    QCOMPARE(summary.totalFiles, totalFiles);
    QCOMPARE(summary.filesAnalysed, totalFiles);
    QCOMPARE(summary.filesToBackup, QString::number(chosen) + " files (1.46 K)");
    QCOMPARE(summary.filesBackuped, QString::number(done) + " files (700 Bytes)");
    QCOMPARE(summary.filesNotAnalysed, QStringLiteral(" 0 files"));
    QCOMPARE(summary.filesError, errors ? QString::number(errors) + " files" : " 0 files");
    QCOMPARE(summary.filesSynced, QStringLiteral(" 0 files"));
    // The start time comes from now as MarkRunStart recorded it, in day/month/year form.
    QCOMPARE(summary.time, QStringLiteral("15/05/2024 09:30:05"));
    QCOMPARE(summary.Periodicite, QStringLiteral("manual"));
    QCOMPARE(summary.elapsedTime, QStringLiteral("3m 2s"));
    QCOMPARE(summary.nextexec, QStringLiteral("manuel"));
    QVERIFY(summary.ProdVersion.startsWith(PRODUCT_FULL_NAME + " "));
    QCOMPARE(summary.LibVersion, QString::fromLatin1(qVersion()));
    // The summary is also written to the file at Util::LastLogPath.
    QVERIFY(QFileInfo(Util::LastLogPath()).size() > 0);
}

void LastRunSummaryTest::startAndShutdownRecords()
{
    TaskBilan *record = m_run->addTask("Docs");
    // timetype 2 appears as "weekly" in the record.
    record->timetype = 2;
    TestTaskThread thread("Docs", 0);
    thread.now = QDateTime(QDate(2024, 5, 15), QTime(9, 30, 5));
    thread.MarkRunStart();
    // The start record carries etat " start task" and Result "4" but no file counts yet.
    thread.InitLastLog();
    LastLogRecord start;
    QVERIFY(GetConfig()->CopyLastLog("Docs", start));
    QCOMPARE(start.etat, QStringLiteral(" start task"));
    QCOMPARE(start.Result, QStringLiteral("4"));
    QCOMPARE(start.Periodicite, QStringLiteral("weekly"));
    QVERIFY(start.totalFiles.isEmpty());
    QVERIFY(start.filesBackuped.isEmpty());

    TaskBilan *shutdown = m_run->addTask(SHUTDOWN_TASK_NAME);
    // A task named by SHUTDOWN_TASK_NAME gets a summary with empty periodicity, state, result and
    // counts, while the product version is still filled in.
    shutdown->timetype = 1;
    TestTaskThread closing(SHUTDOWN_TASK_NAME, 0);
    closing.m_remote = 0;
    closing.UpdateLastLog();
    LastLogRecord last;
    QVERIFY(GetConfig()->CopyLastLog(SHUTDOWN_TASK_NAME, last));
    QVERIFY(last.Periodicite.isEmpty());
    QVERIFY(last.etat.isEmpty());
    QVERIFY(last.Result.isEmpty());
    QVERIFY(last.totalFiles.isEmpty());
    QVERIFY(!last.ProdVersion.isEmpty());
}

// Registers both test classes with the shared test runner.
PARVOX_TEST_CLASS(TaskThreadTest)
PARVOX_TEST_CLASS(LastRunSummaryTest)
#include "tst_taskthread.moc"
