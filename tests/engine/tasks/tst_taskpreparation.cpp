/*
 * Checks the steps a task takes before its transfer. They are: opening its log with a start row,
 * running a user command followed by a pause, waiting until stopped, handing its settings to a
 * Connection back-end, and checking a local destination. They also cover collecting sources,
 * exclusions and extensions, and deciding whether to send mail. The remote steps run against a
 * loopback sshd. PreparationTask counts pauses and mails, RecordingConnection records setter
 * calls, and RefusingLauncher makes every program start fail. Expected log rows are written as
 * "catalog|action|desc|state", with "@" replaced by the test's temporary folder through inFolder.
 * Log tools, the launcher, STATUS_TABLE, the log database name and path, and DATA_DIR's files are
 * global and are reset in cleanup.
 */
#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tasks/ownfolders.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"
#include "platform/os/programlauncher.h"

#include "tests/engine/cloud/sftpsession.h"

#include "configguard.h"
#include "sshdtest.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

/** A test task that counts the pauses after its commands and the mails it sends. */
class PreparationTask : public TestTask
{
public:
    int pauses = 0;
    int mails = 0;

    // Counts the call instead of mailing, so checkMail can count sends.
    void SendMail() override { ++mails; }

protected:
    // Still calls the base, so the pause really happens; stopFromAnotherThreadEndsThePause depends
    // on that wait.
    void PauseAfterCommand() override
    {
        ++pauses;
        TestTask::PauseAfterCommand();
    }
};

/** A launcher that starts nothing. */
class RefusingLauncher : public ProgramLauncher
{
public:
    // Refuses every start, so RunTaskCommand takes its path for a command that cannot be launched.
    bool startDetached(const QString &, const QStringList &) override { return false; }
};

/** A back-end that records the settings handed to it through its operations. */
class RecordingConnection : public Connection
{
public:
    // Each call appends, so a test sees both the value and how many times it was set; an empty
    // list means the setter was never called.
    QList<int> bandwidthLimits;
    QStringList logFiles;
    QList<bool> kitLogs;

    void SetBandwidthLimit(int kilobytesPerSecond) override
    {
        bandwidthLimits << kilobytesPerSecond;
    }
    void SetLogFile(const QString &name) override { logFiles << name; }
    void EnableKitLog(bool on) override { kitLogs << on; }
};

/** Every "@" of the texts replaced by the folder. */
QStringList inFolder(const QStringList &texts, const QString &folder)
{
    QStringList result;
    // text is a copy per element, so the caller's list is left unchanged.
    for (QString text : texts)
        result << text.replace('@', folder);
    return result;
}

QString inFolder(QString text, const QString &folder)
{
    return text.replace('@', folder);
}

} // namespace

/** The preparation steps that need no server. */
class TaskPreparationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void initLogWritesTheStartRow_data();
    void initLogWritesTheStartRow();
    void runTaskCommand_data();
    void runTaskCommand();
    void stopFromAnotherThreadEndsThePause();
    void waitHandlesEventsUntilStopped();
    void configureConnectionHandsOverTheRun();
    void createTaskConnectionRelaysTheStatus();
    void missingBackEndCountsAsFailedConnection();
    void checkLocalDestination_data();
    void checkLocalDestination();
    void ownFoldersBelowSources_data();
    void ownFoldersBelowSources();
    void collectSources_data();
    void collectSources();
    void collectExclusionsAndExtensions();
    void checkMail_data();
    void checkMail();

private:
    QString logFile() const { return m_dir->filePath("log.dat"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
    QString m_logName;
    QString m_logPath;
};

void TaskPreparationTest::initTestCase()
{
    // DATA_DIR must exist because the weekly log that InitLog switches to is created inside it.
    QVERIFY(QDir().mkpath(DATA_DIR));
}

void TaskPreparationTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_config = std::make_unique<ConfigGuard>();
    // "dev" rows are kept only in debug mode.
    (*m_config)->debug = 1;
    // The log database name and path are saved because InitLog may switch them to the weekly file;
    // cleanup restores them.
    m_logName = LOG_DB_NAME;
    m_logPath = LOG_DB_PATH;
}

void TaskPreparationTest::cleanup()
{
    // Deletes the log tools that InitLog or checkMail created before their globals are cleared.
    DeleteLogTool(dynamic_cast<LogTool *>(WEEK_LOG_TOOL));
    WEEK_LOG_TOOL = nullptr;
    DeleteLogTool(dynamic_cast<LogTool *>(MAIL_LOG_TOOL));
    MAIL_LOG_TOOL = nullptr;
    ProgramLauncher::replace(nullptr);
    STATUS_TABLE = nullptr;
    // Clears DATA_DIR's files so that a weekly log written by one case is not found and reused by
    // the next.
    for (const QString &name : QDir(DATA_DIR).entryList(QDir::Files))
        QFile::remove(Util::JoinPath(DATA_DIR, name));
    LOG_DB_NAME = m_logName;
    LOG_DB_PATH = m_logPath;
    m_config.reset();
    m_dir.reset();
}

// Run mode 0 gives the text "manual run" and mode 2 gives "auto run, mode 2". A note adds a
// "task|start" row right after the start row.
void TaskPreparationTest::initLogWritesTheStartRow_data()
{
    QTest::addColumn<int>("runMode");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("otherRuns");
    QTest::addColumn<QString>("startText");

    QTest::newRow("manual run") << 0 << "" << 0 << "manual run";
    QTest::newRow("auto run with a note, one other run")
        << 2 << "after the restore" << 1 << "auto run, mode 2";
    // Another run may be writing into the current log: no switch then.
    QTest::newRow("two other runs") << 0 << "" << 2 << "manual run";
}

void TaskPreparationTest::initLogWritesTheStartRow()
{
    QFETCH(int, runMode);
    QFETCH(QString, note);
    QFETCH(int, otherRuns);
    QFETCH(QString, startText);

    const QString weekly = QStringLiteral("log") + Util::WeekStamp() + "_windows.dat";
    // With none or one other run, the log switches to the weekly file in DATA_DIR; with two, the
    // rows stay in the current file.
    const bool rotates = otherRuns <= 1;
    const QString file = rotates ? Util::JoinPath(DATA_DIR, weekly) : LOG_DB_PATH;
    // Two slots cover the largest otherRuns in the data.
    PreparationTask others[2];
    for (int i = 0; i < otherRuns; ++i) {
        others[i].m_taskName = QStringLiteral("busy%1").arg(i);
        // Registered as running so that InitLog counts them when it decides whether to switch.
        GetConfig()->AddRunningTask(&others[i]);
    }
    int startId = -1;
    QString runModeText;
    {
        PreparationTask task;
        task.m_module = "docs";
        task.m_useLog = true;
        task.m_runMode = runMode;
        task.m_startNote = note;
        task.InitLog();
        // An extra row shows that rows after the start carry the start row's id as their ref.
        task.LogTask("later", "", "");
        startId = task.m_startId;
        runModeText = task.m_runModeText;
    }
    for (int i = 0; i < otherRuns; ++i)
        QVERIFY(GetConfig()->RemoveRunningTask(others[i].m_taskName));

    QCOMPARE(runModeText, startText);
    // LOG_DB_NAME equals the weekly name exactly when the log switched.
    QCOMPARE(LOG_DB_NAME == weekly, rotates);
    QVERIFY(startId > 0);
    QList<QVariantMap> rows = logRows(file, "id, catalog, module, action, desc, state, ref");
    QVERIFY(!rows.isEmpty());
    // The start row is the first in the file, refers to nothing (ref 0), and its description is
    // the run-mode text.
    QCOMPARE(rows.takeFirst(),
             (QVariantMap{{"id", startId},
                          {"catalog", "thread"},
                          {"module", "docs"},
                          {"action", "start"},
                          {"desc", startText},
                          {"state", ""},
                          {"ref", 0}}));
    QStringList later;
    for (const QVariantMap &row : qAsConst(rows)) {
        QCOMPARE(row.value("ref").toInt(), startId);
        later << row.value("catalog").toString() + "|" + row.value("action").toString() + "|"
                + row.value("desc").toString();
    }
    // This debug row is dropped, so the comparison covers only the rows the start and the later
    // call produce.
    later.removeAll("dev|thread|del m_log");
    const QStringList noteRows = note.isEmpty() ? QStringList() : QStringList{"task|start|" + note};
    QCOMPARE(later, noteRows + QStringList{"task|later|"});
}

// The logged command text is trimmed of its surrounding spaces. A started command and a refused
// start log different results, but one pause follows either way. A blank command logs nothing,
// gets no pause and writes no status text.
void TaskPreparationTest::runTaskCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("pauses");

    QTest::newRow("command started")
        << "  touch @/marker  " << false
        << QStringList{"task|exec|execute script touch @/marker|", "task|exec|result = 42|"} << 1;
    QTest::newRow("empty command") << "  " << false << QStringList() << 0;
    QTest::newRow("command cannot start")
        << "true" << true << QStringList{"task|exec|execute script true|", "task|exec|result = 0|"}
        << 1;
}

void TaskPreparationTest::runTaskCommand()
{
    QFETCH(QString, command);
    QFETCH(bool, refused);
    QFETCH(QStringList, rows);
    QFETCH(int, pauses);

    RefusingLauncher refusing;
    if (refused)
        ProgramLauncher::replace(&refusing);
    // One row of 14 empty cells; the check reads only STATUS_TEXT_COLUMN.
    QList<QStringList> table{QStringList(QVector<QString>(14).toList())};
    STATUS_TABLE = &table;
    PreparationTask task;
    task.openLog(logFile());
    task.m_row = 0;

    task.RunTaskCommand(inFolder(command, m_dir->path()));
    // Cleared while the local table still exists, so the global never points at it after the test
    // returns.
    STATUS_TABLE = nullptr;

    QCOMPARE(task.pauses, pauses);
    QCOMPARE(logRowTexts(logFile()), inFolder(rows, m_dir->path()));
    // The status cell carries the "execute script" description of the first row, or stays empty
    // for a blank command.
    QCOMPARE(table.at(0).at(STATUS_TEXT_COLUMN),
             rows.isEmpty() ? QString()
                            : rows.first().section('|', 2, 2).replace('@', m_dir->path()));
    // The command is started detached, so the marker file may appear only after RunTaskCommand
    // returns; QTRY polls for it.
    if (!refused && !rows.isEmpty())
        QTRY_VERIFY(QFileInfo::exists(m_dir->filePath("marker")));
}

void TaskPreparationTest::stopFromAnotherThreadEndsThePause()
{
    PreparationTask task;
    task.commandPauseMs = -1; // the production pause of 31 s
    std::atomic<bool> stopSent{false};
    // The flag is set before RequestStop. If RunTaskCommand returned before the stop was sent, the
    // flag read right after the return would still be false.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stopSent = true;
        task.RequestStop(FROM_CALLER);
    });
    task.RunTaskCommand("true");
    const bool returnedAfterTheStop = stopSent.load();
    stopper.join();

    QVERIFY(returnedAfterTheStop);
    // An interrupted pause is still counted once.
    QCOMPARE(task.pauses, 1);
}

void TaskPreparationTest::waitHandlesEventsUntilStopped()
{
    PreparationTask task;
    bool handled = false;
    // The zero-delay timer proves that events are handled during the wait. The 20 ms stop ends a
    // wait of 600000 ms, ten minutes, that would otherwise hold the test.
    QTimer::singleShot(0, this, [&] { handled = true; });
    QTimer::singleShot(20, this, [&] { task.RequestStop(FROM_CALLER); });

    task.WaitUnlessStopped(600000);

    QVERIFY(handled);
    QVERIFY(task.IsStopped());
}

// Each field is set to a distinct value so that every one can be traced to the back-end. For
// example, systemfile 5 arrives as withSystem 1 while linkfile 2 arrives as followLinks 2. A task
// with m_remote 0 gives taskFlag false. The back-end's checkAfterZip of 0 is set to 1. localRoot
// takes the destination path.
void TaskPreparationTest::configureConnectionHandsOverTheRun()
{
    TaskBilan record;
    record.intel_suspend = "/home/ann/b.txt";
    record.hidefile = 0;
    record.systemfile = 5;
    record.linkfile = 2;
    record.maxspeed = 512;
    PreparationTask task;
    task.openLog(logFile(), "docs", 17);
    task.m_task = &record;
    task.m_taskName = "Docs";
    task.m_runId = "Docs_20240304_101500";
    task.m_remote = 0;
    task.m_bits = 128;
    task.m_uiWord = "Uploading";
    task.m_row = 4;
    // The back-end's stopFlag must take this value, so a stop already requested is handed over
    // with the run.
    task.m_stop = true;
    task.m_useIndex = true;
    task.m_destPath = "/mnt/save";
    task.m_rootPath = "votrecompte/docs";
    task.m_workPath = "/tmp/work/docs";
    task.m_destFull = "/mnt/save/votrecompte/docs";
    task.m_baseDebug = 1;
    RecordingConnection backEnd;
    backEnd.checkAfterZip = 0;

    task.ConfigureConnection(&backEnd);

    QCOMPARE(backEnd.ownerTask, static_cast<OwnerTask *>(&task));
    QCOMPARE(backEnd.taskName, QString("Docs"));
    QCOMPARE(backEnd.taskModule, QString("docs"));
    QCOMPARE(backEnd.logName, QString("Docs_20240304_101500"));
    QCOMPARE(backEnd.taskFlag, false);
    QCOMPARE(backEnd.keyLength, 128);
    QCOMPARE(backEnd.logTool, task.m_log);
    QCOMPARE(backEnd.transferKind, QString("Uploading"));
    QCOMPARE(backEnd.statusRow, 4);
    QCOMPARE(backEnd.logRef, 17);
    QCOMPARE(backEnd.stopFlag.load(), true);
    QCOMPARE(backEnd.indexEnabled, true);
    QCOMPARE(backEnd.logEnabled, true);
    QCOMPARE(backEnd.destPath, QString("/mnt/save"));
    QCOMPARE(backEnd.localRoot, QString("/mnt/save"));
    QCOMPARE(backEnd.rootPath, QString("votrecompte/docs"));
    QCOMPARE(backEnd.workPath, QString("/tmp/work/docs"));
    QCOMPARE(backEnd.intelSuspend, QString("/home/ann/b.txt"));
    QCOMPARE(backEnd.withHidden, 0);
    QCOMPARE(backEnd.withSystem, 1);
    QCOMPARE(backEnd.followLinks, 2);
    QCOMPARE(backEnd.checkAfterZip, 1);
    QCOMPARE(backEnd.bandwidthLimits, QList<int>{512});
    QCOMPARE(backEnd.logFiles, QStringList{QString()});
    QCOMPARE(backEnd.kitLogs, QList<bool>{true});

    // Without a task record the record's settings stay the back-end's own.
    task.m_task = nullptr;
    task.m_baseDebug = 0;
    task.m_remote = 1;
    RecordingConnection plain;
    task.ConfigureConnection(&plain);
    QCOMPARE(plain.taskFlag, true);
    QCOMPARE(plain.intelSuspend, QString());
    QCOMPARE(plain.withSystem, 0);
    QCOMPARE(plain.followLinks, 0);
    QVERIFY(plain.bandwidthLimits.isEmpty());
    QVERIFY(plain.logFiles.isEmpty());
    QVERIFY(plain.kitLogs.isEmpty());
}

void TaskPreparationTest::createTaskConnectionRelaysTheStatus()
{
    PreparationTask task;
    task.m_protocol = "local";
    task.m_taskName = "Docs";
    task.m_row = 2;
    QSignalSpy spy(&task, &TaskBase::sigUpdateUI);

    // The caller owns the connection that CreateTaskConnection returns.
    std::unique_ptr<Connection> relayed(task.CreateTaskConnection(true));
    QVERIFY(relayed);
    QCOMPARE(relayed->ownerTask, static_cast<OwnerTask *>(&task));
    QCOMPARE(relayed->statusRow, 2);
    emit relayed->sigUpdateUI(2, "UpdateIndexS", "Docs");
    // The relay is queued: nothing arrives at emit time, only once the spy's wait runs the event
    // loop.
    QCOMPARE(spy.count(), 0); // queued
    QVERIFY(spy.wait());
    QCOMPARE(spy.takeFirst(), (QVariantList{2, "UpdateIndexS", "Docs"}));

    // A connection created with false forwards no status even after events are handled.
    std::unique_ptr<Connection> silent(task.CreateTaskConnection(false));
    QVERIFY(silent);
    emit silent->sigUpdateUI(2, "CreateDirListS", "Docs");
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);

    task.m_protocol = "gopher";
    // An unknown protocol gives no connection at all.
    QCOMPARE(task.CreateTaskConnection(true), nullptr);
}

void TaskPreparationTest::missingBackEndCountsAsFailedConnection()
{
    // No connection is set on this task, so each remote step meets a missing back-end.
    PreparationTask task;
    task.openLog(logFile());
    task.m_destPath = "votrecompte";
    task.m_rootPath = "votrecompte/docs";
    GetConfig()->SetRemoteTaskFolders({"kept"});

    // The failed connect stops the task, which the final IsStopped check confirms. The later steps
    // each log their own failure, and the index update still deletes the module's entries and
    // reports 0 changes.
    QVERIFY(!task.ConnectIfRemote());
    QVERIFY(!task.CreateRemoteRoots());
    task.ListRemoteTaskDirs();
    task.RunIndexUpdate();
    task.m_remote = 0;
    // A task with m_remote 0 needs no back-end: the call succeeds and adds no row.
    QVERIFY(task.ConnectIfRemote());

    QCOMPARE(
        logRowTexts(logFile()),
        (QStringList{"dev|connect|init remote connection|",
                     "debug|connect|cannot create connection, stop running|", "dev|server||",
                     "debug|connect|connect cloud|error", "debug|destpath|create votrecompte|error",
                     "debug|rootpath|create votrecompte/docs|error",
                     "task|index|delete index : docs|success",
                     "debug|network|network state : not active|",
                     "debug|connect|disconnect completely|", "task|index|Update Index : docs|error",
                     "task|index|0 index files were changed|"}));
    // The failed listing keeps the known remote folders.
    QVERIFY(GetConfig()->RemoteTaskFolders(false).contains("kept"));
    QVERIFY(task.IsStopped());
}

void TaskPreparationTest::checkLocalDestination_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("stoppedBefore");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("error");

    QTest::newRow("existing folder") << "@/dest" << false << true << QStringList() << "";
    QTest::newRow("missing folders are made")
        << "@/new/a/b" << false << true << QStringList{"task|destpath|create @/new/a/b|success"}
        << "";
    // Refused: the run goes on to its end with an error line naming the folder and why.
    QTest::newRow("cannot be made") << "@/file/sub" << false << false
                                    << QStringList{"task|destpath|create @/file/sub|error",
                                                   "debug|destpath|@/file/sub not exist|"}
                                    << "@/file/sub, destination not exist";
    QTest::newRow("a regular file")
        << "@/file" << false << false
        << QStringList{"task|destpath|create @/file|error", "debug|destpath|@/file not exist|"}
        << "@/file, destination is not a folder";
    QTest::newRow("no destination")
        << "" << false << false << QStringList{"debug|destpath| not exist|"}
        << "no destination folder";
    QTest::newRow("relative destination")
        << "rel/dest" << false << false << QStringList{"debug|destpath|rel/dest not exist|"}
        << "rel/dest, destination is not an absolute path";
    // A task already stopped returns false at once, logs nothing and records no error.
    QTest::newRow("already stopped") << "@/new" << true << false << QStringList() << "";
}

void TaskPreparationTest::checkLocalDestination()
{
    QFETCH(QString, destination);
    QFETCH(bool, stoppedBefore);
    QFETCH(bool, result);
    QFETCH(QStringList, rows);
    QFETCH(QString, error);

    // Sets up an existing folder "dest" and a regular file "file", which the data's "@/dest" and
    // "@/file" cases rely on.
    QVERIFY(QDir().mkpath(m_dir->filePath("dest")));
    QVERIFY(testfiles::writeFile(m_dir->filePath("file"), "x"));
    PreparationTask task;
    // A fixed now gives the error line's time stamp a known text.
    task.now = QDateTime(QDate(2024, 5, 14), QTime(9, 0));
    task.openLog(logFile());
    // A plain back-end is set so the check below can show that a refused destination does not
    // raise the connection's stop flag.
    task.SetConnection(new Connection);
    task.m_destPath = inFolder(destination, m_dir->path());
    task.m_stop = stoppedBefore;

    QCOMPARE(task.CheckLocalDestination(), result);

    // The check never changes the task's own stop state; a refusal is reported through the result
    // and m_errors.
    QCOMPARE(task.IsStopped(), stoppedBefore);
    QVERIFY(!task.sftp_obj->stopFlag.load());
    QCOMPARE(logRowTexts(logFile()), inFolder(rows, m_dir->path()));
    QCOMPARE(task.m_errors,
             error.isEmpty()
                 ? QStringList()
                 : QStringList{"[14-05-2024 09:00:00] - " + inFolder(error, m_dir->path())});
    // Where a folder was given and checked, it exists afterwards exactly when the check passed.
    if (!destination.isEmpty() && !stoppedBefore)
        QCOMPARE(QFileInfo(task.m_destPath).isDir(), result);
}

void TaskPreparationTest::ownFoldersBelowSources_data()
{
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<QStringList>("sources");
    // Each entry belongs to one own folder that lies strictly below a source, in the own list's
    // order. It lists that folder as seen through each source, with duplicates dropped. Own
    // folders that do not exist, are empty, or sit inside another own folder yield nothing of
    // their own. A name that merely extends a source, such as "src2", does not count as below it.
    QTest::addColumn<QList<QStringList>>("leftOut");

    // "@" stands for the test folder; "link" leads to its folder "src".
    const QList<QStringList> none;
    QTest::newRow("below a source")
        << QStringList{"@/src/store/votrecompte"} << QStringList{"@/src"}
        << QList<QStringList>{{"@/src/store/votrecompte"}};
    QTest::newRow("the source itself") << QStringList{"@/src"} << QStringList{"@/src"} << none;
    QTest::newRow("above the source") << QStringList{"@"} << QStringList{"@/src"} << none;
    QTest::newRow("a source whose name extends it")
        << QStringList{"@/src2/store"} << QStringList{"@/src"} << none;
    QTest::newRow("missing") << QStringList{"@/src/gone"} << QStringList{"@/src"} << none;
    QTest::newRow("empty") << QStringList{""} << QStringList{"@/src"} << none;
    QTest::newRow("below a missing source")
        << QStringList{"@/src/store"} << QStringList{"@/gone", ""} << none;
    // The walk names the folder from the source's own text.
    QTest::newRow("source with a trailing slash")
        << QStringList{"@/src/store"} << QStringList{"@/src/"}
        << QList<QStringList>{{"@/src/store"}};
    QTest::newRow("source through \"..\"")
        << QStringList{"@/src/store"} << QStringList{"@/src/store/../../src"}
        << QList<QStringList>{{"@/src/store/../../src/store"}};
    QTest::newRow("source through a linked parent")
        << QStringList{"@/src/store"} << QStringList{"@/link"}
        << QList<QStringList>{{"@/link/store"}};
    QTest::newRow("nested and repeated sources")
        << QStringList{"@/src/store/votrecompte"} << QStringList{"@/src", "@/src/store", "@/src"}
        << QList<QStringList>{{"@/src/store/votrecompte"}};
    QTest::newRow("below two sources")
        << QStringList{"@/src/store/votrecompte"} << QStringList{"@/src", "@/link"}
        << QList<QStringList>{{"@/src/store/votrecompte", "@/link/store/votrecompte"}};
    QTest::newRow("an own folder inside another")
        << QStringList{"@/src/store/votrecompte", "@/src/store", "@/src/store"}
        << QStringList{"@/src"} << QList<QStringList>{{"@/src/store"}};
    QTest::newRow("several, in their order")
        << QStringList{"@/src/work", "@/src/store"} << QStringList{"@/src"}
        << QList<QStringList>{{"@/src/work"}, {"@/src/store"}};
}

void TaskPreparationTest::ownFoldersBelowSources()
{
    QFETCH(QStringList, own);
    QFETCH(QStringList, sources);
    QFETCH(QList<QStringList>, leftOut);

    for (const QString &folder : QStringList{"src/store/votrecompte", "src/work", "src2/store"})
        QVERIFY(QDir().mkpath(m_dir->filePath(folder)));
    // The link lets the cases reach "src" through another path.
    QVERIFY(QFile::link(m_dir->filePath("src"), m_dir->filePath("link")));
    QList<QStringList> expected;
    for (const QStringList &paths : leftOut)
        expected << inFolder(paths, m_dir->path());

    QCOMPARE(
        OwnFolders(inFolder(own, m_dir->path())).BelowSources(inFolder(sources, m_dir->path())),
        expected);
}

void TaskPreparationTest::collectSources_data()
{
    QTest::addColumn<QString>("myhome");
    QTest::addColumn<QString>("mydoc");
    QTest::addColumn<QStringList>("includes");
    QTest::addColumn<int>("linkfile");
    QTest::addColumn<bool>("rawRead");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("rows");

    // Includes inside the home or documents folder are covered by it, and an empty include is
    // dropped. Rows with a home folder list no Thunderbird or Firefox folder. A link with linkfile
    // 0 is listed as missing with a debug row, and a missing source is logged as a warning. A raw
    // read of a path in nonFixedPaths is noted but kept as a source.
    const QStringList none;
    QTest::newRow("home covers the includes inside it")
        << "@/home"
        << "@/other" << QStringList{"@/home/docs", "@/other", ""} << 1 << false
        << QStringList{"@/home", "@/other"} << none << none;
    QTest::newRow("documents cover the includes inside them")
        << ""
        << "@/home" << QStringList{"@/home/docs", "@/file.txt"} << 1 << false
        << QStringList{"@/home", "@/file.txt"} << none << none;
    // Thunderbird's and Firefox's folders follow the includes.
    QTest::newRow("includes, then the special folders")
        << ""
        << "" << QStringList{"@/other"} << 1 << false
        << QStringList{"@/other", "@/file.txt", "@/home"} << none << none;
    QTest::newRow("link ignored") << ""
                                  << "" << QStringList{"@/link"} << 0 << false
                                  << QStringList{"@/file.txt", "@/home"} << QStringList{"@/link"}
                                  << QStringList{"debug|collect|ignore the link file : @/link|"};
    QTest::newRow("link followed") << ""
                                   << "" << QStringList{"@/link"} << 1 << false
                                   << QStringList{"@/link", "@/file.txt", "@/home"} << none << none;
    QTest::newRow("missing source")
        << "@/home"
        << "" << QStringList{"@/missing"} << 1 << false << QStringList{"@/home"}
        << QStringList{"@/missing"} << QStringList{"debug|exist|@/missing not exist|warning"};
    QTest::newRow("raw read of a network path")
        << "@/home"
        << "" << QStringList{"@/other"} << 1 << true << QStringList{"@/home", "@/other"} << none
        << QStringList{"task|raw|network path cannot be hot read : @/other|"};
}

void TaskPreparationTest::collectSources()
{
    QFETCH(QString, myhome);
    QFETCH(QString, mydoc);
    QFETCH(QStringList, includes);
    QFETCH(int, linkfile);
    QFETCH(bool, rawRead);
    QFETCH(QStringList, sources);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, rows);

    const QString dir = m_dir->path();
    QVERIFY(QDir().mkpath(dir + "/home/docs"));
    QVERIFY(QDir().mkpath(dir + "/other"));
    QVERIFY(testfiles::writeFile(dir + "/file.txt", "x"));
    QVERIFY(QFile::link(dir + "/other", dir + "/link"));
    TaskBilan record;
    record.myhome = inFolder(myhome, dir);
    record.mydoc = inFolder(mydoc, dir);
    record.includes = inFolder(includes, dir);
    // Thunderbird's entry points at a file and Firefox's at the home folder, so each shows up as a
    // recognisable path in the expected sources.
    record.thunder = dir + "/file.txt";
    record.firefox = dir + "/home";
    record.linkfile = linkfile;
    PreparationTask task;
    task.openLog(logFile());
    task.m_task = &record;
    task.m_rawRead = rawRead;
    // Only this path counts as a network path, which only the raw-read case notices.
    task.nonFixedPaths = {dir + "/other"};
    // A fixed now gives each missing source's stamp a known text.
    task.now = QDateTime(QDate(2024, 3, 4), QTime(10, 15, 30));

    task.CollectSourcesS();

    QCOMPARE(task.m_sources, inFolder(sources, dir));
    QCOMPARE(task.m_missingSourcePaths, inFolder(missing, dir));
    QStringList stamped;
    for (const QString &path : inFolder(missing, dir))
        stamped << "[04-03-2024 10:15:30] - " + path + ", not exist";
    QCOMPARE(task.m_missingSources, stamped);
    QCOMPARE(logRowTexts(logFile()), inFolder(rows, dir));
}

void TaskPreparationTest::collectExclusionsAndExtensions()
{
    const QString dir = m_dir->path();
    QVERIFY(QDir().mkpath(dir + "/skip"));
    QVERIFY(testfiles::writeFile(dir + "/skip.txt", "x"));
    TaskBilan record;
    // The "./" form still names a file, and the missing "gone" entry appears in neither list.
    // Folders and files are sorted into separate lists.
    record.excludes = QStringList{dir + "/skip", dir + "/./skip.txt", dir + "/gone"};
    record.exclude = 0;
    record.extlist = QStringList{"*.MP3", "*.Doc", "?.mp3"};
    PreparationTask task;
    task.m_task = &record;

    task.CollectSourcesS();

    QCOMPARE(task.m_excludeDirs, QStringList{dir + "/skip"});
    QCOMPARE(task.m_excludeFiles, QStringList{dir + "/skip.txt"});
    QCOMPARE(task.m_exclude, false);
    QCOMPARE(task.m_extList, record.extlist);
    // The key drops the first two characters; a later entry of the same key wins.
    QCOMPARE(task.m_extMap, (QMap<QString, QString>{{"mp3", "?.mp3"}, {"doc", "*.doc"}}));
}

void TaskPreparationTest::checkMail_data()
{
    QTest::addColumn<bool>("mail");
    QTest::addColumn<bool>("intel");
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<bool>("mailingRow");
    QTest::addColumn<int>("mails");

    // The window of the intelligent runs is 30 minutes.
    QTest::newRow("intel, 10 min before the end") << true << true << 600 << true << 1;
    // Mail is sent when the whole minutes left are fewer than 30, or the end has passed. 1799 s is
    // 29 whole minutes and sends, while 1800 s is 30 and does not. Intel runs with mail on always
    // write the mailing row, whether they send now or not. A run that is not intel sends but
    // writes no row, and mail off does neither.
    QTest::newRow("intel, 45 min before the end") << true << true << 2700 << true << 0;
    QTest::newRow("intel, whole minutes count") << true << true << 1799 << true << 1;
    QTest::newRow("intel, exactly 30 min before the end") << true << true << 1800 << true << 0;
    QTest::newRow("intel, after the end") << true << true << -600 << true << 1;
    QTest::newRow("not intel") << true << false << 2700 << false << 1;
    QTest::newRow("mail off") << false << true << 600 << false << 0;
}

void TaskPreparationTest::checkMail()
{
    QFETCH(bool, mail);
    QFETCH(bool, intel);
    QFETCH(int, secondsLeft);
    QFETCH(bool, mailingRow);
    QFETCH(int, mails);

    // Writes to MAIL_DB_PATH; cleanup deletes it.
    MAIL_LOG_TOOL = new LogTool(MAIL_DB_PATH, true, nullptr);
    const QDateTime now(QDate(2024, 3, 4), QTime(18, 0));
    TaskBilan record;
    record.intel_min = 30;
    // The end of the intelligent window lies secondsLeft after now, negative for an end already
    // passed.
    record.intel_au = now.time().addSecs(secondsLeft);
    record.continueday = QDate(2024, 3, 1);
    record.continueexectimes = 3;
    // Two continued files give the row's nb_files of 2.
    record.continuefiles = {{"a", 1}, {"b", 2}};
    PreparationTask task;
    task.openLog(logFile());
    task.m_task = &record;
    task.m_mail = mail;
    task.m_intelMode = intel;
    task.now = now;

    task.CheckMail();

    QCOMPARE(task.mails, mails);
    const QList<QVariantMap> expected{QVariantMap{{"module", "docs"},
                                                  {"save_date", "2024-03-01"},
                                                  {"nb_saves", 3},
                                                  {"nb_files", 2},
                                                  {"sent", 0}}};
    QCOMPARE(sqlitecli::rows(MAIL_DB_PATH,
                             "select module, save_date, nb_saves, nb_files, sent from actif"),
             mailingRow ? expected : QList<QVariantMap>());
    QCOMPARE(logRowTexts(logFile()),
             intel && mails ? QStringList{"dev|mail|time to send mail for intel mode - docs|"}
                            : QStringList());
}

/** The steps that talk to the remote store, against the loopback sshd. */
class TaskRemotePreparationTest : public SshdTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void connectRemote_data();
    void connectRemote();
    void createRemoteRoots();
    void listRemoteTaskDirs();
    void runIndexUpdate_data();
    void runIndexUpdate();

private:
    /** A remote task on the fixture's account at port, its back-end made by the task. */
    void prepare(PreparationTask &task, quint16 port = 0);
    /** votrecompte/r<serial>: the test's own remote folder. */
    QString root() const { return QStringLiteral("votrecompte/r%1").arg(m_serial); }
    QString logFile() const { return m_dir->filePath("log.dat"); }

    std::unique_ptr<ConfigGuard> m_config;
    // Taken from a probe server that is closed once initTestCase returns, so nothing listens on
    // this port.
    quint16 m_closedPort = 0;
    // Increases in each init, so every test function works in its own remote folder on the shared
    // server.
    int m_serial = 0;
};

void TaskRemotePreparationTest::initTestCase()
{
    SshdTest::initTestCase();
    QVERIFY(QDir().mkpath(DATA_DIR));
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_closedPort = probe.serverPort();
}

void TaskRemotePreparationTest::init()
{
    SshdTest::init();
    ++m_serial;
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->debug = 1;
    (*m_config)->hostkeypin = m_sshd->hostKeyFingerprint();
    (*m_config)->reconnectnum = 1;
    (*m_config)->reconnectsecs = 1;
}

void TaskRemotePreparationTest::cleanup()
{
    m_config.reset();
    // Removed and recreated because logs and index safety copies land in DATA_DIR.
    QDir(DATA_DIR).removeRecursively();
    QVERIFY(QDir().mkpath(DATA_DIR));
    SshdTest::cleanup();
}

// A port of 0 means the fixture's port. The back-end comes from CreateTaskConnection(false), so it
// relays no status to the task.
void TaskRemotePreparationTest::prepare(PreparationTask &task, quint16 port)
{
    task.openLog(logFile(), "docs", 5);
    task.m_protocol = "sftp";
    task.m_host = m_sshd->host();
    task.m_port = QString::number(port ? port : m_sshd->port());
    task.m_user = m_sshd->user();
    task.m_password = m_sshd->password();
    task.m_destPath = root();
    task.m_rootPath = root() + "/docs";
    task.SetConnection(task.CreateTaskConnection(false));
}

void TaskRemotePreparationTest::connectRemote_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("otherPin");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("rows");

    // A failed connection logs these retry rows, then the disconnect, then the failure rows.
    const QStringList failedTries{"task|connect|thread connect wait for -1 seconds and try again|",
                                  "task|connect|thread connect wait for -1 seconds and try again|",
                                  "task|connect|thread connect wait for -1 seconds and try again|",
                                  "debug|disconnect|thread connect completely disconnected|"};
    const QStringList failure{"debug|connect|cannot create connection, stop running|",
                              "dev|server|<error>|", "debug|connect|connect cloud|error"};
    QTest::newRow("connected") << true << false << true
                               << QStringList{"dev|connect|init remote connection|",
                                              "task|connect|connect success|",
                                              "dev|server|<info>|"};
    QTest::newRow("unknown host key")
        << true << true << false
        << QStringList{"dev|connect|init remote connection|"} + failedTries + failure;
    QTest::newRow("nobody listens")
        << false << false << false
        << QStringList{"dev|connect|init remote connection|"} + failedTries + failure;
}

void TaskRemotePreparationTest::connectRemote()
{
    QFETCH(bool, reachable);
    QFETCH(bool, otherPin);
    QFETCH(bool, connected);
    QFETCH(QStringList, rows);

    // Pins a fingerprint the server does not present, so the host key check refuses the
    // connection.
    if (otherPin)
        (*m_config)->hostkeypin = m_sshd->otherHostKeyFingerprint();
    PreparationTask task;
    prepare(task, reachable ? m_sshd->port() : m_closedPort);

    QCOMPARE(task.ConnectIfRemote(), connected);

    // The server row: the connection's information, or the back-end's error text.
    QString server;
    QStringList texts;
    // The server row's text varies from run to run, so it is replaced by a placeholder for the
    // list comparison and checked on its own below.
    for (QString text : logRowTexts(logFile())) {
        if (text.startsWith("dev|server|")) {
            server = text.section('|', 2, 2);
            text = connected ? "dev|server|<info>|" : "dev|server|<error>|";
        }
        texts << text;
    }
    QCOMPARE(texts, rows);
    QVERIFY(!server.isEmpty());
    // The real fingerprint is reported both when connected and when the key did not match. The
    // password must never appear in the server row.
    if (connected || otherPin)
        QVERIFY2(server.contains(m_sshd->hostKeyFingerprint()), qPrintable(server));
    QVERIFY(!server.contains(m_sshd->password()));
}

void TaskRemotePreparationTest::createRemoteRoots()
{
    // A file named "blocked" sits where the second attempt needs a folder.
    QVERIFY(sftpsession::writeServerFile(*m_sshd, root() + "/blocked"));
    PreparationTask task;
    prepare(task);
    QVERIFY(task.ConnectRemote());

    QVERIFY(task.CreateRemoteRoots());
    QVERIFY(QFileInfo(m_sshd->serverPath(root() + "/docs")).isDir());

    // A file in the way of the task's folder.
    task.m_rootPath = root() + "/blocked/docs";
    // The new root path reaches the back-end only by configuring it again.
    task.ConfigureConnection(task.sftp_obj);
    QVERIFY(!task.CreateRemoteRoots());
    task.RequestStop(FROM_CALLER);
    // After a stop the call fails again, but it logs no further error row, so only one root-path
    // row is expected.
    QVERIFY(!task.CreateRemoteRoots());

    QStringList debugRows = logRowTexts(logFile()).filter(QRegularExpression("^debug\\|"));
    QCOMPARE(debugRows.filter("path|"),
             QStringList{"debug|rootpath|create " + root() + "/blocked/docs|error"});
}

void TaskRemotePreparationTest::listRemoteTaskDirs()
{
    const QString listed = QStringLiteral("listed%1").arg(m_serial);
    QVERIFY(sftpsession::makeServerFolder(*m_sshd, "votrecompte/" + listed));
    QVERIFY(sftpsession::writeServerFile(*m_sshd, "votrecompte/plain.txt"));
    ConfigXML *config = GetConfig();
    // The configuration's list is saved here and restored before the checks, so the test leaves it
    // as found.
    const QStringList saved = config->RemoteTaskFolders(false);
    PreparationTask task;
    prepare(task);
    QVERIFY(task.ConnectRemote());

    config->SetRemoteTaskFolders({"kept"});
    // A local run leaves the known folders alone. A remote run replaces them with the server's
    // folders under votrecompte, plain files excluded.
    task.m_remote = 0;
    task.ListRemoteTaskDirs();
    const QStringList localRun = config->RemoteTaskFolders(false);

    task.m_remote = 1;
    task.ListRemoteTaskDirs();
    const QStringList remoteRun = config->RemoteTaskFolders(false);

    // A listing over a lost link keeps the folders known.
    config->SetRemoteTaskFolders({"kept"});
    task.sftp_obj->Disconnect();
    task.ListRemoteTaskDirs();
    const QStringList lostLink = config->RemoteTaskFolders(false);
    config->SetRemoteTaskFolders(saved);

    QVERIFY(localRun.contains("kept"));
    QVERIFY(remoteRun.contains(listed));
    QVERIFY(!remoteRun.contains("kept"));
    QVERIFY(!remoteRun.contains("plain.txt"));
    QVERIFY(lostLink.contains("kept"));
}

void TaskRemotePreparationTest::runIndexUpdate_data()
{
    QTest::addColumn<bool>("copyBlocked");
    QTest::addColumn<bool>("writerOpen");

    QTest::newRow("safety copy") << false << false;
    // Its rows still wait in the write-ahead log, not in the file.
    QTest::newRow("safety copy beside an open writer") << false << true;
    QTest::newRow("a folder in the way of the copy") << true << false;
}

void TaskRemotePreparationTest::runIndexUpdate()
{
    QFETCH(bool, copyBlocked);
    QFETCH(bool, writerOpen);

    const QString docs = root() + "/docs";
    QVERIFY(sftpsession::writeServerFile(*m_sshd, docs + "/DATET20200101120000-a.txt.zip", "aa"));
    QVERIFY(sftpsession::writeServerFile(*m_sshd, docs + "/sub/DATET20200101120000-b.zip", "bb"));
    // Seeds one stale "docs" entry, which the update must replace, and one "photos" entry, which
    // it must leave as it is.
    IndexTool *index = new IndexTool(QString());
    QVERIFY(index->InsertEntry("index", "docs", docs + "/old", docs + "/old.zip", "t", "1", false)
            > 0);
    QVERIFY(index->InsertEntry("index", "photos", "p/x", "p/x.zip", "t", "1", false) > 0);
    // Deletes the writer when the test returns; in the cases that close it earlier, index is
    // already null by then.
    const auto closeWriter = qScopeGuard([&index] { DeleteIndexTool(index); });
    if (!writerOpen) {
        DeleteIndexTool(index);
        index = nullptr;
    }
    // A fixed now gives the safety copy this name; a folder created at that name blocks the copy.
    const QString copy = Util::JoinPath(DATA_DIR, "index.dat_2024-03-04_101500");
    if (copyBlocked)
        QVERIFY(QDir().mkpath(copy + "/inside"));

    int changes = -1;
    QString note;
    {
        PreparationTask task;
        prepare(task);
        task.now = QDateTime(QDate(2024, 3, 4), QTime(10, 15));
        QVERIFY(task.ConnectRemote());
        task.RunIndexUpdate();
        changes = task.m_indexChanges;
        note = task.m_note;
    }

    QCOMPARE(note, QString("Update Index"));
    // The two zip files on the server give 2 changes, whichever way the safety copy went.
    QCOMPARE(changes, 2);
    const QString select = "select module, remotefull from actif order by module, remotefull";
    const auto row = [](const QString &module, const QString &full) {
        return QVariantMap{{"module", module}, {"remotefull", full}};
    };
    // The module's entries now match the server listing, and the other module's row is untouched.
    QCOMPARE(sqlitecli::rows(INDEX_DB_PATH, select),
             (QList<QVariantMap>{row("docs", docs + "/DATET20200101120000-a.txt.zip"),
                                 row("docs", docs + "/sub/DATET20200101120000-b.zip"),
                                 row("photos", "p/x.zip")}));
    // A blocked copy leaves the folder in place. Otherwise the copy holds the rows from before the
    // update, including when the writer was still open.
    if (copyBlocked)
        QVERIFY(QFileInfo(copy).isDir());
    else
        QCOMPARE(sqlitecli::rows(copy, select),
                 (QList<QVariantMap>{row("docs", docs + "/old.zip"), row("photos", "p/x.zip")}));
    // The update reports success even when the safety copy could not be made.
    QCOMPARE(logRowTexts(logFile()).filter("|index|"),
             (QStringList{"task|index|delete index : docs|success",
                          "task|index|Update Index : docs|success",
                          "task|index|2 index files were changed|"}));
}

PARVOX_TEST_CLASS(TaskPreparationTest)
PARVOX_TEST_CLASS(TaskRemotePreparationTest)
#include "tst_taskpreparation.moc"
