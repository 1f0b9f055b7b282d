/*
 * Checks ConfigXML on its own: the defaults of the global instance and of a new one, the scramble
 * key read from the environment, the case rules of record and thread lookups, stopping running
 * tasks, remote folder lists, path pruning, event logging and teardown order. Each slot except
 * defaults builds its own ConfigXML and fills its lists directly. Thread objects are FakeThread
 * instances on the test's stack, and the test keeps ownership of them. The cleanup slot resets the
 * global log tool, the trace file and the scramble key variable, so what one test sets up cannot
 * reach the next.
 */
#include "engine/common/configxml.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/siteinfo.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/tracefile.h"
#include "engine/common/util.h"

#include "fakelogwriter.h"
#include "fakethread.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class ConfigXmlTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void defaults_data();
    void defaults();
    void scrambleKeySetting_data();
    void scrambleKeySetting();
    void recordLookups_data();
    void recordLookups();
    void threadLookups();
    void removeRunningTask();
    void stopAllRunningTasks();
    void remoteTaskFolders_data();
    void remoteTaskFolders();
    void removePathsContaining_data();
    void removePathsContaining();
    void eventLog();
    void destructorOrder();

private:
    // Returns a heap record for the caller to append to a configuration's tasks list;
    // destructorOrder shows ConfigXML deleting the records in that list when it is destroyed.
    static TaskBilan *task(const QString &name, int runstate = 0);

    // A default-constructed configuration that defaults_data reads next to the global one; each
    // row captures the field's value as a QVariant when the row is built.
    ConfigXML m_fresh;
};

TaskBilan *ConfigXmlTest::task(const QString &name, int runstate)
{
    auto *record = new TaskBilan;
    record->name = name;
    record->runstate = runstate;
    return record;
}

// Qt Test calls this after every test function. eventLog and destructorOrder point SOFT_LOG_TOOL
// at a FakeLogWriter on their stack, which would dangle once they return. eventLog opens the trace
// file in a temporary directory. scrambleKeySetting sets a variable that a later construction
// would read.
void ConfigXmlTest::cleanup()
{
    SOFT_LOG_TOOL = nullptr;
    CloseTraceFile();
    qunsetenv("PARVOX_SCRAMBLE_KEY");
}

void ConfigXmlTest::defaults_data()
{
    QTest::addColumn<QVariant>("actual");
    QTest::addColumn<QVariant>("expected");

    // The global object and a new one hold the same defaults.
    for (const ConfigXML *config : {static_cast<const ConfigXML *>(CONFIG_INSTANCE),
                                    static_cast<const ConfigXML *>(&m_fresh)}) {
        // The prefix keeps the row names distinct across the two configurations, for example
        // "global port" and "new port".
        const QByteArray which = config == &m_fresh ? "new " : "global ";
        // QTest::newRow returns a reference; the lambda hands back its address, so each call site
        // dereferences it before streaming the two values.
        auto row = [&which](const char *name) {
            return &QTest::newRow((which + name).constData());
        };
        *row("protocol") << QVariant(config->protocol) << QVariant("sftp");
        *row("port") << QVariant(config->port) << QVariant("22");
        *row("reconnectnum") << QVariant(config->reconnectnum) << QVariant(5);
        *row("reconnectsecs") << QVariant(config->reconnectsecs) << QVariant(30);
        *row("recycleTaskBits") << QVariant(config->recycleTaskBits) << QVariant(256);
        *row("pinserver") << QVariant(config->pinserver) << QVariant(true);
        *row("rawread") << QVariant(config->rawread) << QVariant(false);
        *row("debug") << QVariant(config->debug) << QVariant(0);
        *row("basedebug") << QVariant(config->basedebug) << QVariant(0);
        *row("nextname") << QVariant(config->nextname) << QVariant(1);
        *row("proxy") << QVariant(config->proxy) << QVariant(0);
        *row("proxyignore") << QVariant(config->proxyignore) << QVariant(0);
        *row("mail") << QVariant(config->mail) << QVariant(1);
        *row("autostart") << QVariant(config->autostart) << QVariant(1);
        *row("blocksleep") << QVariant(config->blocksleep) << QVariant(1);
        *row("autoupdate") << QVariant(config->autoupdate) << QVariant(1);
        *row("index") << QVariant(config->index) << QVariant(1);
        *row("logToolsEnabled") << QVariant(config->logToolsEnabled) << QVariant(1);
        *row("recycle") << QVariant(config->recycle) << QVariant(1);
        *row("bloc") << QVariant(config->bloc) << QVariant(1);
        *row("cpu") << QVariant(config->cpu) << QVariant(0);
        *row("discordance") << QVariant(config->discordance) << QVariant(1);
        *row("runRef") << QVariant(config->runRef) << QVariant(0);
        *row("errorCount") << QVariant(config->errorCount) << QVariant(0);
        *row("scrambleKey") << QVariant(int(config->scrambleKey))
                            << QVariant(int(ConfigXML::DEFAULT_SCRAMBLE_KEY));
        *row("texts empty") << QVariant(config->server + config->fullHost + config->login
                                        + config->passwd + config->lang + config->skin
                                        + config->workpath + config->lastError)
                            << QVariant(QString());
        *row("lists empty") << QVariant(
            config->sites.size() + config->tasks.size() + config->lastLogs.size()
            + config->runningTasks.size() + config->restoreThreads.size()
            + config->deleteThreads.size() + config->remoteTaskFolders.size())
                            << QVariant(0);
    }
}

// Comparing text forms lets a row pass whatever type the field has, as long as its text matches.
// For example, port holds the text "22" rather than the number.
void ConfigXmlTest::defaults()
{
    QFETCH(QVariant, actual);
    QFETCH(QVariant, expected);
    QCOMPARE(actual.toString(), expected.toString());
}

// A null value leaves the variable unset. The rows bound what is accepted: "0x15" is read as
// hexadecimal 21, " 200 " is kept despite its spaces, and 0, 256 and text that is not a number all
// fall back to the built-in key.
void ConfigXmlTest::scrambleKeySetting_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("key");

    const int builtIn = ConfigXML::DEFAULT_SCRAMBLE_KEY;
    QTest::newRow("unset") << QByteArray() << builtIn;
    QTest::newRow("hexadecimal") << QByteArray("0x15") << 0x15;
    QTest::newRow("decimal") << QByteArray(" 200 ") << 200;
    QTest::newRow("zero") << QByteArray("0") << builtIn;
    QTest::newRow("too big") << QByteArray("256") << builtIn;
    QTest::newRow("not a number") << QByteArray("key") << builtIn;
}

void ConfigXmlTest::scrambleKeySetting()
{
    QFETCH(QByteArray, value);
    QFETCH(int, key);
    // The variable must be in place before the configuration below is constructed, since its
    // scrambleKey is compared right after construction.
    if (!value.isNull())
        qputenv("PARVOX_SCRAMBLE_KEY", value);
    const ConfigXML config;
    QCOMPARE(int(config.scrambleKey), key);
}

// Tasks match regardless of case, while sites and last logs need the exact name. An empty name
// matches nothing.
void ConfigXmlTest::recordLookups_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taskFound");
    QTest::addColumn<bool>("siteAndLastLogFound");

    QTest::newRow("exact") << "Documents" << true << true;
    QTest::newRow("other case") << "DOCUMENTS" << true << false;
    QTest::newRow("unknown") << "Photos" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void ConfigXmlTest::recordLookups()
{
    QFETCH(QString, name);
    QFETCH(bool, taskFound);
    QFETCH(bool, siteAndLastLogFound);

    ConfigXML config;
    config.tasks << task("Mail") << task("Documents");
    auto *site = new SiteInfo;
    site->name = "Documents";
    config.sites << site;
    auto *record = new LastLogRecord;
    record->nom = "Documents";
    config.lastLogs << record;

    // Index 1 holds "Documents", so this checks that the right record comes back, not merely some
    // record.
    QCOMPARE(config.FindTask(name) == config.tasks.at(1), taskFound);
    QCOMPARE(config.FindTask(name) != nullptr, taskFound);
    QCOMPARE(config.TaskNameExists(name), taskFound);
    QCOMPARE(config.FindSite(name) == site, siteAndLastLogFound);
    QCOMPARE(config.FindSite(name) != nullptr, siteAndLastLogFound);
    QCOMPARE(config.FindLastLog(name) == record, siteAndLastLogFound);
    QCOMPARE(config.FindLastLog(name) != nullptr, siteAndLastLogFound);
    // Lookups never add records: the count stays at the two tasks appended above.
    QCOMPARE(config.TaskCount(), 2);
}

// Running, restore and delete threads are kept in separate lists. "Photos" is only a restore
// thread, so the running lookup misses it. Each lookup ignores case, and RunningTaskCount counts
// only the running list.
void ConfigXmlTest::threadLookups()
{
    ConfigXML config;
    FakeThread backup("Documents"), restore("Photos"), erase("Music");
    config.AddRunningTask(&backup);
    config.AddRestoreThread(&restore);
    config.AddDeleteThread(&erase);

    QCOMPARE(config.FindRunningTask("documents"), &backup);
    QCOMPARE(config.FindRunningTask("Photos"), nullptr);
    QCOMPARE(config.FindRestoreThread("PHOTOS"), &restore);
    QCOMPARE(config.FindRestoreThread("Documents"), nullptr);
    QCOMPARE(config.FindDeleteThread("music"), &erase);
    QCOMPARE(config.RunningTaskCount(), 1);

    QVERIFY(config.RemoveRestoreThread(&restore));
    // A second removal of the same pointer reports false.
    QVERIFY(!config.RemoveRestoreThread(&restore));
    QCOMPARE(config.FindRestoreThread("Photos"), nullptr);
    QVERIFY(config.RemoveDeleteThread(&erase));
    QVERIFY(config.deleteThreads.isEmpty());
}

// The threads "Documents" and "documents" differ only in case. A name removes only the first match
// in list order, and a miss leaves the list untouched.
void ConfigXmlTest::removeRunningTask()
{
    ConfigXML config;
    FakeThread first("Documents"), second("documents"), other("Mail");
    config.AddRunningTask(&first);
    config.AddRunningTask(&other);
    config.AddRunningTask(&second);

    QVERIFY(!config.RemoveRunningTask("Photos"));
    QCOMPARE(config.runningTasks, (QList<EngineThread *>{&first, &other, &second}));

    QVERIFY(config.RemoveRunningTask("DOCUMENTS"));
    QCOMPARE(config.runningTasks, (QList<EngineThread *>{&other, &second}));
    QVERIFY(config.RemoveRunningTask("Documents"));
    QVERIFY(config.RemoveRunningTask("mail"));
    QCOMPARE(config.RunningTaskCount(), 0);
    QVERIFY(!config.RemoveRunningTask("Mail"));
}

// Only a thread whose task record has runstate 1 is stopped, with the thread's name matched
// regardless of case. "running" is stopped, "Idle" (0) and "Stopped" (2) are not, and "Gone" has
// no record at all. "running" sits in the list twice yet counts one stop.
void ConfigXmlTest::stopAllRunningTasks()
{
    ConfigXML config;
    config.tasks << task("Running", 1) << task("Idle", 0) << task("Stopped", 2);
    FakeThread running("running"), idle("Idle"), stopped("Stopped"), orphan("Gone");
    for (FakeThread *thread : {&running, &idle, &orphan, &stopped, &running})
        config.AddRunningTask(thread);

    QVERIFY(config.StopAllRunningTasks());

    QCOMPARE(running.stops(), 1);
    QCOMPARE(running.lastCaller(), int(FROM_CONFIG));
    QCOMPARE(idle.stops(), 0);
    QCOMPARE(stopped.stops(), 0);
    QCOMPARE(orphan.stops(), 0);
    // Stopped threads take themselves off the list when they finish.
    QCOMPARE(config.RunningTaskCount(), 5);

    // With no running threads, the call still reports success.
    ConfigXML empty;
    QVERIFY(empty.StopAllRunningTasks());
}

// RemoteTaskFolders adds "_log" when it is missing and never twice. When sorted, the order is
// case-sensitive: "_" falls between capitals and lower case, so {"photos", "Docs", "docs"} becomes
// {"Docs", "_log", "docs", "photos"}.
void ConfigXmlTest::remoteTaskFolders_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << QStringList() << false << QStringList{"_log"};
    QTest::newRow("unsorted") << QStringList{"photos", "docs"} << false
                              << QStringList{"photos", "docs", "_log"};
    QTest::newRow("sorted") << QStringList{"photos", "Docs", "docs"} << true
                            << QStringList{"Docs", "_log", "docs", "photos"};
    QTest::newRow("already there")
        << QStringList{"_log", "docs"} << false << QStringList{"_log", "docs"};
}

void ConfigXmlTest::remoteTaskFolders()
{
    QFETCH(QStringList, folders);
    QFETCH(bool, sorted);
    QFETCH(QStringList, expected);

    ConfigXML config;
    config.SetRemoteTaskFolders(folders);
    QCOMPARE(config.RemoteTaskFolders(sorted), expected);
    // The stored list stays exactly as given; "_log" appears only in the returned copy.
    QCOMPARE(config.remoteTaskFolders, folders);
}

// A folder path drops itself and every entry under it, with or without a trailing slash, but keeps
// the sibling "home/bobby" that merely shares its prefix. A missing folder, a file path such as
// "home/al" or an empty path drops nothing.
void ConfigXmlTest::removePathsContaining_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("folder") << "home/bob" << QStringList{"home/bobby", "home/bobby/x", "home/al"};
    QTest::newRow("folder with slash")
        << "home/bob/" << QStringList{"home/bobby", "home/bobby/x", "home/al"};
    QTest::newRow("child folder") << "home/bob/docs"
                                  << QStringList{"home/bob", "home/bob/", "home/bobby",
                                                 "home/bobby/x", "home/al"};
    QTest::newRow("missing folder")
        << "home/zed"
        << QStringList{"home/bob",   "home/bob/",    "home/bob/docs", "home/bob/docs/a.txt",
                       "home/bobby", "home/bobby/x", "home/al"};
    QTest::newRow("a file") << "home/al" << QStringList{"home/bob",      "home/bob/",
                                                        "home/bob/docs", "home/bob/docs/a.txt",
                                                        "home/bobby",    "home/bobby/x",
                                                        "home/al"};
    QTest::newRow("empty") << "" << QStringList{"home/bob",      "home/bob/",
                                                "home/bob/docs", "home/bob/docs/a.txt",
                                                "home/bobby",    "home/bobby/x",
                                                "home/al"};
}

// The rows depend on what exists on disk, so a real tree is made: "home/bob/docs" and "home/bobby"
// are folders and "home/al" is a file. The list entries "a.txt" and "x" exist only as text.
void ConfigXmlTest::removePathsContaining()
{
    QFETCH(QString, path);
    QFETCH(QStringList, kept);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + '/';
    QVERIFY(QDir().mkpath(root + "home/bob/docs"));
    QVERIFY(QDir().mkpath(root + "home/bobby"));
    QFile file(root + "home/al");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QStringList list;
    for (const char *entry : {"home/bob", "home/bob/", "home/bob/docs", "home/bob/docs/a.txt",
                              "home/bobby", "home/bobby/x", "home/al"})
        list << root + entry;
    const QStringList original = list;
    for (QString &entry : kept)
        entry.prepend(root);

    const QStringList result
        = ConfigXML::RemovePathsContaining(list, path.isEmpty() ? QString() : root + path);
    QCOMPARE(result, kept);
    // The input list is left as it was; the pruned list comes back as a new value.
    QCOMPARE(list, original);
}

void ConfigXmlTest::eventLog()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    OpenTraceFile(true, dir.path());
    ConfigXML config;
    // Every row logged through this configuration carries runRef as its reference, 42 here.
    config.runRef = 42;

    // Without the program's log tool: no row, result 0, the trace line all the same.
    QCOMPARE(config.LogAppEvent("index", "download index", "fail"), 0);
    QCOMPARE(config.LogDevEvent("index", "dev only", "x"), 0);

    FakeLogWriter log;
    SOFT_LOG_TOOL = &log;
    QCOMPARE(config.LogAppEvent("index", "download index", "success"), 100);
    QCOMPARE(config.LogDevEvent("delete", "delete index", ""), 101);
    SOFT_LOG_TOOL = nullptr;
    CloseTraceFile();

    QCOMPARE(log.rows.size(), 2);
    const FakeLogWriter::Row &app = log.rows.at(0);
    QCOMPARE(app.catalog + '|' + app.module + '|' + app.action + '|' + app.description + '|'
                 + app.state,
             QStringLiteral("app|soft|index|download index|success"));
    QCOMPARE(app.reference, 42);
    QCOMPARE(log.rows.at(1).catalog, QStringLiteral("dev"));
    QCOMPARE(log.rows.at(1).reference, 42);

    // The trace file is named "soft", then the week stamp, then ".txt", and its lines end in CRLF.
    QFile trace(dir.filePath("soft" + Util::WeekStamp() + ".txt"));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(trace.readAll()).split("\r\n");
    // After a 23-character prefix, each line holds the description and the state joined by a
    // space.
    QCOMPARE(lines.at(0).mid(23), QStringLiteral("download index fail"));
    QCOMPARE(lines.at(1).mid(23), QStringLiteral("download index success"));
    // The third line is already the 29-asterisk line, so neither dev event wrote a trace line
    // between the two app events.
    QVERIFY(lines.at(2).endsWith(QString(29, '*')));
}

// Log rows and the tasks' destroyed signals feed one list, so its order is the teardown order. The
// "delete tasks in memory" row comes first, then each task in list order, then the "delete logs in
// memory" row. Sites and threads add nothing to the list.
void ConfigXmlTest::destructorOrder()
{
    QStringList events;
    FakeLogWriter log;
    log.onRow = [&events](const FakeLogWriter::Row &row) {
        events << row.description;
    };
    SOFT_LOG_TOOL = &log;

    auto config = std::make_unique<ConfigXML>();
    for (const char *name : {"Documents", "Photos"}) {
        TaskBilan *record = task(name);
        connect(record, &QObject::destroyed, this,
                [&events, name] { events << QStringLiteral("task %1 deleted").arg(name); });
        config->tasks << record;
    }
    config->sites << new SiteInfo;
    config->lastLogs << new LastLogRecord << new LastLogRecord;
    FakeThread running("Documents"), restore("Photos");
    // The QPointer turns null if the thread object is deleted, so it shows whether the destructor
    // deleted the thread.
    QPointer<FakeThread> watch(&running);
    config->AddRunningTask(&running);
    config->AddRestoreThread(&restore);

    config.reset();
    // The log writer lives on this stack frame, so the global is cleared before the frame ends.
    SOFT_LOG_TOOL = nullptr;

    QCOMPARE(events,
             (QStringList{"delete tasks in memory", "task Documents deleted", "task Photos deleted",
                          "delete logs in memory"}));
    QCOMPARE(log.rows.at(0).catalog, QStringLiteral("dev"));
    QCOMPARE(log.rows.at(0).action, QStringLiteral("delete"));
    QVERIFY(watch); // threads are never deleted
}

PARVOX_TEST_CLASS(ConfigXmlTest)
#include "tst_configxml.moc"
