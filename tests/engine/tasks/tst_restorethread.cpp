/*
 * Tests the restore thread from construction to deletion, against a local "cool" store and against
 * a loopback sshd over sftp. Each store folder is written as a "dir.case" record plus one
 * single-entry zip per file. A TaskThreadRestore is built over the store folders and started with
 * RunTask. A RestoreWatch then copies its run outcome as sigRunEnded fires and pumps events until
 * the thread is deleted. RestoreBench points the global configuration, logging globals and log
 * databases at the test's temporary folder, and its destructor puts them back. The checks compare
 * restored trees, the outcome, the calls a DialogRecorder received, and the rows of both logs.
 */
#include "engine/cloud/cloudrecords.h"
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/tasks/taskthreadrestore.h"
#include "engine/tools/logtool.h"

#include "tests/engine/cloud/sftpsession.h"
#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "mailrelaypeers.h"
#include "rawzip.h"
#include "sshdtest.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWriteLocker>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

using testfiles::rawZip;

namespace {

// Prefix of every version archive name: writeStoreFolder turns "a.txt" into STORED_DAY +
// "a.txt.zip", and stopDuringTheRestore expects that same name in its failed line.
const QString STORED_DAY = QStringLiteral("DATET20240304100000-");

/** Stands in for the restore dialog: what each of its slots received. */
class DialogRecorder : public QObject
{
    Q_OBJECT

public slots:
    // Each call is kept as "a/b", so (1, 100) becomes "1/100"; lifecycle expects exactly "0/0"
    // then "1/100".
    void InitProgress(qlonglong a, qlonglong b) { inits << QStringLiteral("%1/%2").arg(a).arg(b); }
    void RestoreProgress(qlonglong, qlonglong, QString) { ++progress; }
    // Keeps the remote name of each call; besides one entry per restored file, lifecycle sees one
    // more carrying the "3 files success" summary.
    void StartDownloadFile(QString remote, QString, int, int)
    {
        files << remote;
        // The hook runs after the name is appended, so files.size() already counts the file now
        // starting; stopDuringTheRestore relies on this to stop on the second file.
        if (onFile)
            onFile();
    }
    void DownloadInfo(QString info) { infos << info; }
    void DownloadingFile(QString file) { downloading << file; }
    void FinishProgress() { ++finished; }

public:
    QStringList inits;
    QStringList files;
    QStringList infos;
    QStringList downloading;
    int progress = 0;
    // Atomic because the test thread reads it with load() while the slot may run on the restore
    // thread once the recorder has been moved there.
    std::atomic<int> finished{0};
    /** Called from StartDownloadFile, on the thread the recorder lives in. */
    std::function<void()> onFile;
};

/** A restore thread whose clock the test sets. */
class ClockedRestore : public TaskThreadRestore
{
public:
    using TaskThreadRestore::TaskThreadRestore;
    // The only time currentDateTime gives; stopTime sets it per data row before calling
    // CheckStopTime.
    QDateTime now;

protected:
    // Replaces the real clock so the stop-time rule can be checked at chosen moments such as 18:29
    // and 18:30.
    QDateTime currentDateTime() const override { return now; }
};

/** What a restore thread held when its run ended, and whether it was then deleted. */
struct Outcome
{
    /** sigRunEnded came. */
    bool finished = false;
    /** From the watch's start to the end of the run. */
    qint64 runMs = 0;
    // Set when the run ended through a stop, whether before the driver or during it.
    bool stopped = false;
    // Left invalid when the stop came before the driver started; stopBeforeTheDriver and
    // manyRestoresStoppedNearTheirEnd tell the cases apart by it.
    QDateTime endTime;
    qint64 count = 0;
    qint64 size = 0;
    QString text;
    QStringList failed;
    // Stays -1 until a run end delivers the thread's start row id.
    int startId = -1;
    // Filled by waitDeleted alone, from the QPointer, not from the run outcome.
    bool deleted = false;
};

/**
 * Follows a thread to its deletion. Its outcome is taken on the thread as
 * its run ends (sigRunEnded), where the object is still whole: finished()
 * comes later, when the deletion it queues may already be under way. atEnd
 * runs there too.
 */
class RestoreWatch
{
public:
    // The clock starts here, so runMs spans RunTask to the run's end only when the watch is built
    // before RunTask, as every test does.
    explicit RestoreWatch(TaskThreadRestore *thread,
                          std::function<void(TaskThreadRestore *)> atEnd = {})
        : m_thread(thread)
    {
        m_clock.start();
        // The thread itself is the context and the connection is direct, so the lambda runs on the
        // emitting restore thread while the object is still whole. It copies the outcome there
        // before any queued deletion can run; atEnd also runs on that thread.
        QObject::connect(
            thread, &TaskThreadRestore::sigRunEnded, thread,
            [this, thread, atEnd](const RestoreRunOutcome &ended) {
                m_outcome.finished = true;
                // manyRestoresStoppedNearTheirEnd uses this duration to spread the stops of the
                // next wave.
                m_outcome.runMs = m_clock.elapsed();
                m_outcome.stopped = ended.stopped;
                m_outcome.endTime = ended.endTime;
                m_outcome.count = ended.restoredCount;
                m_outcome.size = ended.restoredSize;
                m_outcome.text = ended.restoredText;
                m_outcome.failed = ended.failedFiles;
                m_outcome.startId = ended.startId;
                if (atEnd)
                    atEnd(thread);
            },
            Qt::DirectConnection);
    }

    /** Runs the events (deferred deletions too) until the thread is deleted. */
    const Outcome &waitDeleted(int ms = 60000)
    {
        // The loop ends as soon as the QPointer goes null, or at the deadline (60 s by default);
        // in that second case deleted stays false and the callers' QVERIFY fails.
        QDeadlineTimer deadline(ms);
        while (m_thread && !deadline.hasExpired()) {
            // On each pass, posted deferred deletions are sent explicitly as well as processed by
            // qWait, so a deleteLater queued for the thread is carried out inside this loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(5);
        }
        // QPointer clears itself when the QObject is destroyed, which is what makes this a
        // deletion check.
        m_outcome.deleted = m_thread.isNull();
        // The reference lives as long as the watch; a later call finds m_thread already null and
        // returns the stored outcome at once.
        return m_outcome;
    }

private:
    QPointer<TaskThreadRestore> m_thread;
    QElapsedTimer m_clock;
    Outcome m_outcome;
};

/** Files below root, relative path -> bytes (a link as "link"); "" for an empty folder. */
QMap<QString, QByteArray> treeOf(const QString &root, const QStringList &skip = {})
{
    // A QMap, so entries come out sorted by relative path and two trees compare with QCOMPARE.
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Drops the root and its slash: with root "/tmp/x", "/tmp/x/a/b.txt" becomes "a/b.txt".
        const QString relative = path.mid(root.size() + 1);
        // A slash is appended before the prefix test, so "t/" skips the folder "t" and everything
        // under it. "log.dat" also skips "log.dat" and any sibling that starts with that name,
        // such as "log.dat-journal".
        if (std::any_of(skip.cbegin(), skip.cend(), [&relative](const QString &prefix) {
                return (relative + QLatin1Char('/')).startsWith(prefix);
            }))
            continue;
        const QFileInfo info = it.fileInfo();
        // Links are tested first, so a link is recorded as "link" and neither read nor compared by
        // its target's content.
        if (info.isSymLink())
            tree.insert(relative, "link");
        else if (info.isFile())
            tree.insert(relative, testfiles::readFile(path));
        else if (QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            tree.insert(relative + QLatin1Char('/'), QByteArray());
    }
    return tree;
}

/** The files of a tree, without its empty folders. */
QMap<QString, QByteArray> filesOf(QMap<QString, QByteArray> tree)
{
    // erase returns the following iterator, so the loop advances either way; the keys ending in
    // "/" are treeOf's empty-folder entries.
    for (auto it = tree.begin(); it != tree.end();)
        it = it.key().endsWith(QLatin1Char('/')) ? tree.erase(it) : std::next(it);
    return tree;
}

/** What a restore line names: the text after the stamp "[dd-MM-yyyy hh:mm:ss] - ". */
QStringList unstamped(const QStringList &lines)
{
    // Static so the pattern is compiled once for all calls.
    static const QRegularExpression stamp(
        QStringLiteral("^\\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\] - "));
    QStringList texts;
    for (QString line : lines)
        texts << (line.contains(stamp) ? line.remove(stamp) : QStringLiteral("<no stamp> ") + line);
    return texts;
}

/** Writes store files: relative path -> bytes; false when one could not be written. */
using StoreWrite = std::function<bool(const QString &, const QByteArray &)>;

/** A store folder's "dir.case" record: "/" + store folder + ";" + the recorded local folder. */
bool writeRecord(const StoreWrite &write, const QString &storeFolder, const QString &recordedFolder)
{
    // A missing leading slash is added only inside the record: "votrecompte/r1/docs" is stored as
    // "/votrecompte/r1/docs;<local>", while the file itself is written at the path as given.
    const QString stored
        = storeFolder.startsWith(QLatin1Char('/')) ? storeFolder : QLatin1Char('/') + storeFolder;
    return write(storeFolder + QStringLiteral("/dir.case"),
                 (stored + QLatin1Char(';') + recordedFolder).toUtf8());
}

/** One stored folder: a version archive per file (dated 2024-03-04) and its record. */
bool writeStoreFolder(const StoreWrite &write, const QString &storeFolder,
                      const QString &recordedFolder, const QMap<QString, QByteArray> &files)
{
    // Each file gets its own zip holding one entry under its own name, plus a single record for
    // the folder.
    bool ok = writeRecord(write, storeFolder, recordedFolder);
    // The write stays on the left of "&& ok" so every archive is written even after a failure; the
    // result is false if any one failed.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        ok = write(storeFolder + QLatin1Char('/') + STORED_DAY + it.key() + QStringLiteral(".zip"),
                   rawZip({{it.key().toUtf8(), it.value()}}))
            && ok;
    return ok;
}

/**
 * The engine as a restore finds it: the global configuration's settings
 * (put back afterwards), task records, the restore log database and the
 * program log in the test's folder, logging on, the index off.
 */
class RestoreBench
{
public:
    // m_logPath is initialised, by declaration order, before the body replaces LOG_DB_PATH, so the
    // destructor can put the old path back.
    explicit RestoreBench(const QString &folder)
        : m_folder(folder)
        , m_logPath(LOG_DB_PATH)
        , m_programLog(new LogTool(folder + QStringLiteral("/soft.dat"), true, nullptr))
    {
        m_config->protocol = QStringLiteral("sftp");
        m_config->debug = 0;
        m_config->basedebug = 0;
        m_config->reconnectnum = 1;
        m_config->reconnectsecs = 1;
        m_config->pincode.clear();
        // The engine's work folder is kept inside the test folder and created here.
        m_config->workpath = folder + QStringLiteral("/work");
        QDir().mkpath(m_config->workpath);
        LOG_DB_PATH = folder + QStringLiteral("/log.dat");
        SOFT_LOG_TOOL = m_programLog;
        LOGGING_ENABLED = true;
        INDEX_ENABLED = false;
        LOG_WRITES_ENABLED = true;
    }
    // The body runs before members are destroyed, so tasks are removed and the log tool freed
    // before m_config is torn down.
    ~RestoreBench()
    {
        // The global is cleared before the tool is deleted, so no global ever points at a freed
        // log.
        SOFT_LOG_TOOL = nullptr;
        DeleteLogTool(m_programLog);
        LOGGING_ENABLED = false;
        LOG_DB_PATH = m_logPath;
        ConfigXML &config = *GetConfig();
        QWriteLocker locker(&config.settingsLock);
        // Removal happens under the settings write lock; a task is deleted only when removeAll
        // found it, so one no longer in the list is left alone.
        for (TaskBilan *task : qAsConst(m_tasks))
            if (config.tasks.removeAll(task))
                delete task;
    }
    // No copies, since the bench owns the program log and the tasks it added.
    RestoreBench(const RestoreBench &) = delete;
    RestoreBench &operator=(const RestoreBench &) = delete;

    ConfigGuard &config() { return m_config; }

    // The task goes into the global list under the write lock and is remembered so the destructor
    // can remove and delete it.
    TaskBilan *addTask(const QString &name, const QString &cloud)
    {
        auto *task = new TaskBilan;
        task->name = name;
        task->cloud = cloud;
        ConfigXML &config = *GetConfig();
        QWriteLocker locker(&config.settingsLock);
        config.tasks.append(task);
        m_tasks << task;
        return task;
    }

    /** The program log's rows as "catalog|module|action|desc|state|ref". */
    QStringList programRows() const
    {
        // The program log is committed first so the query sees rows still held by the tool.
        m_programLog->Commit(false);
        return rowsOf(m_folder + QStringLiteral("/soft.dat"));
    }
    /** The restore log's rows, the same way (written once the threads are deleted). */
    QStringList restoreRows() const { return rowsOf(LOG_DB_PATH); }
    /** The restore log's rows as maps, in order. */
    QList<QVariantMap> restoreRowMaps() const
    {
        return sqlitecli::rows(LOG_DB_PATH,
                               QStringLiteral("select id, catalog, module, action, desc, state, "
                                              "ref from actif order by id"));
    }

private:
    // Each row becomes its six columns joined with "|", for example "task|odd|restore|cannot
    // create connection, ftp|error|7".
    static QStringList rowsOf(const QString &file)
    {
        QStringList rows;
        for (const QVariantMap &row :
             sqlitecli::rows(file,
                             QStringLiteral("select catalog, module, action, desc, state, ref "
                                            "from actif order by id")))
            rows << QStringList{row.value("catalog").toString(), row.value("module").toString(),
                                row.value("action").toString(),  row.value("desc").toString(),
                                row.value("state").toString(),   row.value("ref").toString()}
                        .join(QLatin1Char('|'));
        return rows;
    }

    QString m_folder;
    ConfigGuard m_config;
    QString m_logPath;
    LogTool *m_programLog;
    QList<TaskBilan *> m_tasks;
};

/** The rows of the hostile-store table: where the store points and what lies in the target. */
void hostileRows()
{
    // "@" in recordedFolder stands for the real src/docs folder and is replaced by
    // checkHostileStore.
    QTest::addColumn<QString>("recordedFolder");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("linkOut");
    // The record's folder part itself carries ";..".
    QTest::newRow("record with ;..") << "/home/x/docs;../../docs" << QStringList{"f.txt"} << false;
    // The archive holds an entry named "../x" instead of the file's own name.
    QTest::newRow("entry ../x") << "@" << QStringList{"../x"} << false;
    // A well-formed store, but the target holds a link, at the place the files would land, leading
    // to folder/outside.
    QTest::newRow("link in the target leading out") << "@" << QStringList{"f.txt"} << true;
}

/**
 * Restores a hostile store folder through a thread of task into folder/t:
 * one failed line, nothing restored, nothing written outside the target.
 * storeFolder is the folder as the back-end names it.
 */
void checkHostileStore(const QString &folder, const QString &task, const StoreWrite &write,
                       const QString &storeFolder)
{
    QFETCH(QString, recordedFolder);
    QFETCH(QStringList, entries);
    QFETCH(bool, linkOut);
    const QString real = folder + QStringLiteral("/src/docs");
    // The row's "@" becomes folder/src/docs.
    recordedFolder.replace(QLatin1Char('@'), real);
    const QString name = QStringLiteral("f.txt");
    // Every entry gets the same bytes, so any file that escapes would show up in the tree
    // comparisons.
    QList<QPair<QByteArray, QByteArray>> zipEntries;
    for (const QString &entry : entries)
        zipEntries << qMakePair(entry.toUtf8(), QByteArray("from the store"));
    QVERIFY(writeRecord(write, storeFolder, recordedFolder));
    // The archive is named as the version of f.txt, whatever entries it holds.
    QVERIFY(write(storeFolder + QLatin1Char('/') + STORED_DAY + name + QStringLiteral(".zip"),
                  rawZip(zipEntries)));
    const QString target = folder + QStringLiteral("/t");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/outside")));
    QVERIFY(QDir().mkpath(target));
    if (linkOut) {
        // The parent is created first so the link can sit exactly where a restore into target puts
        // src/docs, namely target + real.
        QVERIFY(QDir().mkpath(target + QFileInfo(real).path()));
        QVERIFY(QFile::link(folder + QStringLiteral("/outside"), target + real));
    }
    // The target is compared on its own, and both log databases change during the run, so they are
    // left out of the outside snapshot.
    const QStringList skip{"t/", "log.dat", "soft.dat"};
    const QMap<QString, QByteArray> before = treeOf(folder, skip);
    const QMap<QString, QByteArray> targetBefore = treeOf(target);

    DialogRecorder dialog;
    auto *thread = new TaskThreadRestore(task, {storeFolder}, target, RestoreOptions(), &dialog);
    RestoreWatch watch(thread);
    thread->RunTask();
    const Outcome &outcome = watch.waitDeleted();
    QVERIFY(outcome.deleted);
    QCOMPARE(outcome.count, qint64(0));
    QCOMPARE(outcome.failed.size(), 1);
    // The whole test folder outside the target must be byte for byte as before.
    QCOMPARE(treeOf(folder, skip), before);
    // Refused entries may leave folders in the target, never files.
    QCOMPARE(filesOf(treeOf(target)), filesOf(targetBefore));
    // Even a refused store ends with one call to the dialog's FinishProgress.
    QCOMPARE(dialog.finished.load(), 1);
}

} // namespace

/** The restore thread over "cool" stores in temporary folders. */
class RestoreThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lifecycle();
    void emptyNameIsFreed();
    void deletedBeforeItsEndOfTask();
    void stopBeforeTheDriver();
    void stopDuringTheRestore();
    void unknownProtocol();
    void startRowAndReferences();
    void originalFolders_data();
    void originalFolders();
    void hostileStore_data();
    void hostileStore();
    void manyRestoresStoppedNearTheirEnd();
    void cappedText_data();
    void cappedText();
    void stopTime_data();
    void stopTime();
    void reportMail_data();
    void reportMail();

private:
    /** The cool store folder of task "Docs": a.txt and sub/b.txt recorded under src/docs. */
    void writeDocsStore();
    // Every path of the test lies inside this test's temporary folder.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    QString storeFolder() const { return path(QStringLiteral("cool/votrecompte/docs")); }
    /** Where a restore into target puts the files of src/docs. */
    QString restored(const QString &target, const QString &relative) const
    {
        // The restore mirrors the absolute recorded folder below the target: target "/tmp/x/t" and
        // file "a.txt" give "/tmp/x/t/tmp/x/src/docs/a.txt".
        return target + path(QStringLiteral("src/docs/")) + relative;
    }

    // Both are remade by each init and released by each cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RestoreBench> m_bench;
    StoreWrite m_write;
};

void RestoreThreadTest::init()
{
    // Each test function gets a fresh folder, so stores, targets and logs never carry over.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_bench = std::make_unique<RestoreBench>(m_dir->path());
    // The configuration says "sftp": the task's own word must win.
    m_bench->addTask(QStringLiteral("Docs"), QStringLiteral("cool"));
    // The "cool" store is a plain local folder, so store files are written straight to disk.
    m_write = [](const QString &file, const QByteArray &data) {
        return testfiles::writeFile(file, data);
    };
}

void RestoreThreadTest::cleanup()
{
    // The bench goes first, while the folder holding its log files still exists.
    m_bench.reset();
    m_dir.reset();
}

void RestoreThreadTest::writeDocsStore()
{
    // Writes three 8-byte files, a.txt and c.txt in the folder and b.txt in sub; lifecycle's 3 and
    // 24 come from these.
    QVERIFY(writeStoreFolder(m_write, storeFolder(), path("src/docs"),
                             {{"a.txt", "stored a"}, {"c.txt", "stored c"}}));
    QVERIFY(writeStoreFolder(m_write, storeFolder() + "/sub", path("src/docs/sub"),
                             {{"b.txt", "stored b"}}));
}

void RestoreThreadTest::lifecycle()
{
    writeDocsStore();
    const QString target = path("t");
    DialogRecorder dialog;
    // The name's surrounding spaces are dropped, as the next check shows.
    auto *thread = new TaskThreadRestore(QStringLiteral("  Docs "), {storeFolder()}, target,
                                         RestoreOptions(), &dialog);
    // Trimmed name, lower-case module, and protocol taken from the task's "cool" rather than the
    // configuration's "sftp".
    QCOMPARE(thread->m_taskName, QStringLiteral("Docs"));
    QCOMPARE(thread->m_module, QStringLiteral("docs"));
    QCOMPARE(thread->m_protocol, QStringLiteral("cool"));
    // Not registered before RunTask.
    QVERIFY(!GetConfig()->FindRestoreThread("Docs"));
    // atEnd runs on the restore thread as the run ends.
    RestoreWatch watch(thread, [](TaskThreadRestore *ended) {
        // Late stops find no back-end: harmless, however often.
        ended->StopRestore();
        ended->StopRestore();
    });
    // A receiver that is not the thread gets the outcome queued, whenever the thread goes.
    QList<RestoreRunOutcome> queued;
    QObject receiver;
    // The receiver lives on the test thread, so this delivery is queued and arrives after the run,
    // whenever the thread object goes.
    connect(thread, &TaskThreadRestore::sigRunEnded, &receiver,
            [&queued](const RestoreRunOutcome &ended) { queued << ended; });
    thread->RunTask();
    // While the thread runs, lookup by name ignores case.
    for (const char *name : {"Docs", "docs", "DOCS", "dOcS"})
        QCOMPARE(GetConfig()->FindRestoreThread(name), static_cast<EngineThread *>(thread));
    const Outcome &outcome = watch.waitDeleted();

    QVERIFY(outcome.finished);
    // QTRY_COMPARE keeps processing events until the queued copy arrives.
    QTRY_COMPARE(queued.size(), 1);
    QCOMPARE(queued.first().restoredCount, outcome.count);
    QCOMPARE(queued.first().restoredText, outcome.text);
    QCOMPARE(queued.first().endTime, outcome.endTime);
    QVERIFY(outcome.deleted);
    QVERIFY(!GetConfig()->FindRestoreThread("Docs"));
    QVERIFY(outcome.endTime.isValid());
    QCOMPARE(outcome.count, qint64(3));
    QCOMPARE(outcome.size, qint64(3 * 8));
    QCOMPARE(outcome.failed, QStringList());
    // One stamped line per restored file, in the order a.txt, c.txt, sub/b.txt.
    QCOMPARE(unstamped(outcome.text.split("\r\n", Qt::SkipEmptyParts)),
             (QStringList{restored(target, "a.txt"), restored(target, "c.txt"),
                          restored(target, "sub/b.txt")}));
    QVERIFY(outcome.text.endsWith("\r\n"));
    QCOMPARE(treeOf(target + path("src/docs")),
             (QMap<QString, QByteArray>{
                 {"a.txt", "stored a"}, {"c.txt", "stored c"}, {"sub/b.txt", "stored b"}}));
    // The dialog heard the back-end: its opening, every file, the summary, then the end.
    QCOMPARE(dialog.inits, (QStringList{"0/0", "1/100"}));
    // Three files plus the summary entry.
    QCOMPARE(dialog.files.size(), 3 + 1);
    QVERIFY(dialog.files.last().contains("3 files success"));
    QCOMPARE(dialog.finished.load(), 1);
}

void RestoreThreadTest::emptyNameIsFreed()
{
    DialogRecorder dialog;
    // A name of spaces trims to empty.
    auto *thread = new TaskThreadRestore(QStringLiteral("   "), {storeFolder()}, path("t"),
                                         RestoreOptions(), &dialog);
    RestoreWatch watch(thread);
    thread->RunTask();
    // Such a thread is never started, yet it still goes through to deletion.
    QVERIFY(!thread->isRunning());
    QVERIFY(!GetConfig()->FindRestoreThread(QString()));
    const Outcome &outcome = watch.waitDeleted();
    QVERIFY(outcome.deleted);
    // No run end was ever signalled, so the watch saw nothing but the deletion.
    QVERIFY(!outcome.finished);
    // The target is not even created.
    QVERIFY(!QFileInfo::exists(path("t")));
}

void RestoreThreadTest::deletedBeforeItsEndOfTask()
{
    writeDocsStore();
    // finished() reaches deleteLater before EndOfTask: the deletion may come first.
    auto *thread = new TaskThreadRestore(QStringLiteral("Docs"), {storeFolder()}, path("t"),
                                         RestoreOptions(), nullptr);
    thread->RunTask();
    QVERIFY(thread->wait(60000));
    delete thread;
    // The registry does not keep the deleted thread.
    QVERIFY(!GetConfig()->FindRestoreThread("Docs"));
}

void RestoreThreadTest::stopBeforeTheDriver()
{
    writeDocsStore();
    DialogRecorder dialog;
    auto *thread = new TaskThreadRestore(QStringLiteral("Docs"), {storeFolder()}, path("t"),
                                         RestoreOptions(), &dialog);
    // Two stops before RunTask; the second must change nothing.
    thread->StopRestore();
    thread->StopRestore();
    RestoreWatch watch(thread);
    thread->RunTask();
    const Outcome &outcome = watch.waitDeleted();
    QVERIFY(outcome.deleted);
    QVERIFY(outcome.stopped);
    // No driver ran, so there is no end time, no lines, no dialog end and an empty target.
    QVERIFY(!outcome.endTime.isValid());
    QCOMPARE(outcome.count, qint64(0));
    QCOMPARE(outcome.failed, QStringList());
    QVERIFY(outcome.text.isEmpty());
    QCOMPARE(dialog.finished.load(), 0);
    QVERIFY(dialog.files.isEmpty());
    QCOMPARE(treeOf(path("t")), (QMap<QString, QByteArray>()));
}

void RestoreThreadTest::reportMail_data()
{
    QTest::addColumn<bool>("switchedOn");
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<int>("mails");

    QTest::newRow("switched on") << true << false << 1;
    QTest::newRow("switched off") << false << false << 0;
    QTest::newRow("switched on, stopped before the driver") << true << true << 0;
}

void RestoreThreadTest::reportMail()
{
    QFETCH(bool, switchedOn);
    QFETCH(bool, stopFirst);
    QFETCH(int, mails);

    const QString marker = QStringLiteral("restore-marker");
    // The peers take the marker that the configuration's mailmarker must carry, and give the
    // service URL the report is posted to.
    MailRelayPeers peers(marker);
    QVERIFY(!peers.origin().isEmpty());
    m_bench->config()->serviceurl = peers.origin();
    m_bench->config()->mailmarker = marker;
    m_bench->config()->login = QStringLiteral("ann@example.org");
    writeDocsStore();
    auto *thread = new TaskThreadRestore(QStringLiteral("Docs"), {storeFolder()}, path("t"),
                                         RestoreOptions(), nullptr);
    // Switches the report on or off for this thread only.
    thread->m_mailReport = switchedOn;
    if (stopFirst)
        thread->StopRestore();
    RestoreWatch watch(thread);
    thread->RunTask();
    const Outcome &outcome = watch.waitDeleted();
    QVERIFY(outcome.deleted);

    const QList<RelayForm> forms = peers.forms();
    // The report count is checked both on the form side and on the mail sink.
    QCOMPARE(forms.size(), mails);
    QCOMPARE(peers.sink().mails().size(), mails);
    if (mails == 0)
        return;
    // Posted after the work: the counts and the restored lines are final.
    QCOMPARE(forms.first().subject, QStringLiteral("Report of restore Docs (OK)"));
    QCOMPARE(forms.first().login, QStringLiteral("ann@example.org"));
    // 3 files of 8 bytes each give "(24 Bytes)".
    QVERIFY(forms.first().message.contains("\nRestore files : 3 files (24 Bytes)\n"));
    QCOMPARE(forms.first().details,
             QString(20, '-') + " download files " + QString(31, '-') + "\r\n" + outcome.text);
    QCOMPARE(peers.sink().mails().first().recipients, QStringList{"ann@example.org"});
}

void RestoreThreadTest::stopDuringTheRestore()
{
    writeDocsStore();
    const QString target = path("t");
    DialogRecorder dialog;
    auto *thread = new TaskThreadRestore(QStringLiteral("Docs"), {storeFolder()}, target,
                                         RestoreOptions(), &dialog);
    // On the restore thread the back-end calls the recorder directly: the stop comes as the
    // second file starts.
    dialog.moveToThread(thread);
    dialog.onFile = [thread, &dialog] {
        // Size 2 means c.txt has just started, since onFile runs after the name is appended.
        if (dialog.files.size() == 2)
            thread->StopRestore();
    };
    RestoreWatch watch(thread);
    thread->RunTask();
    const Outcome &outcome = watch.waitDeleted();
    QVERIFY(outcome.deleted);
    QVERIFY(outcome.stopped);
    QVERIFY(outcome.endTime.isValid());
    // A stopped run does not tell the dialog its end.
    QCOMPARE(dialog.finished.load(), 0);
    // The first file is restored, the one under way fails, nothing after it is started.
    QCOMPARE(outcome.count, qint64(1));
    QCOMPARE(unstamped(outcome.text.split("\r\n", Qt::SkipEmptyParts)),
             QStringList{restored(target, "a.txt")});
    // The failed line pairs the path c.txt would have had with its archive in the store.
    QCOMPARE(unstamped(outcome.failed),
             QStringList{restored(target, "c.txt") + ", " + storeFolder() + "/" + STORED_DAY
                         + "c.txt.zip"});
    QCOMPARE(treeOf(target + path("src/docs")), (QMap<QString, QByteArray>{{"a.txt", "stored a"}}));
}

void RestoreThreadTest::unknownProtocol()
{
    // A task whose cloud word the thread cannot build a connection for.
    m_bench->addTask(QStringLiteral("Odd"), QStringLiteral("ftp"));
    DialogRecorder dialog;
    // One folder with a leading slash and one without; each gets its own failed line.
    auto *thread = new TaskThreadRestore(QStringLiteral("Odd"), {"/a", "votrecompte/odd/b"},
                                         path("t"), RestoreOptions(), &dialog);
    // Read before the run so the program row can be matched to it.
    const int startId = thread->m_startId;
    RestoreWatch watch(thread);
    thread->RunTask();
    const Outcome &outcome = watch.waitDeleted();
    QVERIFY(outcome.deleted);
    QVERIFY(!GetConfig()->FindRestoreThread("Odd"));
    QVERIFY(outcome.endTime.isValid());
    QCOMPARE(outcome.count, qint64(0));
    QCOMPARE(unstamped(outcome.failed),
             (QStringList{"/a, cannot create connection, ftp",
                          "votrecompte/odd/b, cannot create connection, ftp"}));
    QCOMPARE(dialog.finished.load(), 1);
    // The connection error lands once in the program log, pointing back to the start row.
    QCOMPARE(m_bench->programRows(),
             QStringList{QStringLiteral("task|odd|restore|cannot create connection, ftp|error|%1")
                             .arg(startId)});
}

void RestoreThreadTest::startRowAndReferences()
{
    writeDocsStore();
    // Without a dialog the restore runs all the same.
    auto *thread = new TaskThreadRestore(QStringLiteral("Docs"), {storeFolder(), path("missing")},
                                         path("t"), RestoreOptions(), nullptr);
    RestoreWatch watch(thread);
    thread->RunTask();
    const Outcome &outcome = watch.waitDeleted();
    QVERIFY(outcome.deleted);
    QCOMPARE(outcome.count, qint64(3));
    QCOMPARE(outcome.failed, QStringList{path("missing") + " not exist"});

    const QList<QVariantMap> rows = m_bench->restoreRowMaps();
    QVERIFY(rows.size() > 1);
    const QVariantMap start = rows.first();
    QCOMPARE(start.value("id").toInt(), outcome.startId);
    QCOMPARE(QStringList({start.value("catalog").toString(), start.value("module").toString(),
                          start.value("action").toString(), start.value("desc").toString(),
                          start.value("state").toString(), start.value("ref").toString()}),
             (QStringList{"task", "docs", "restore", "start restore", "", "-3"}));
    // Every row after the start row refers back to it.
    for (const QVariantMap &row : rows.mid(1))
        QCOMPARE(row.value("ref").toInt(), outcome.startId);
    // A missing folder writes nothing to the program log.
    QVERIFY(m_bench->programRows().isEmpty());
}

void RestoreThreadTest::originalFolders_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("bBytes");
    QTest::addColumn<int>("count");
    // -1: the answer the thread starts with.
    QTest::newRow("as made: the user's file stays") << -1 << QByteArray("mine, changed") << 1;
    QTest::newRow("yes to all: replaced") << 2 << QByteArray("stored b") << 2;
}

void RestoreThreadTest::originalFolders()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, bBytes);
    QFETCH(int, count);
    const QString local = path("src/docs");
    QVERIFY(writeStoreFolder(m_write, storeFolder(), local,
                             {{"a.txt", "stored a"}, {"b.txt", "stored b"}}));
    // a.txt was deleted since the backup, b.txt changed.
    QVERIFY(testfiles::writeFile(local + "/b.txt", "mine, changed"));
    // An empty target restores into the recorded folders themselves.
    auto *thread = new TaskThreadRestore(QStringLiteral("Docs"), {storeFolder()}, QString(),
                                         RestoreOptions(), nullptr);
    // -1 leaves the thread's own default. With it, only the deleted a.txt comes back (count 1);
    // with 2, b.txt is replaced too (count 2).
    if (answer >= 0)
        thread->m_overwriteAnswer = answer;
    RestoreWatch watch(thread);
    thread->RunTask();
    const Outcome &outcome = watch.waitDeleted();
    QVERIFY(outcome.deleted);
    QCOMPARE(outcome.count, qint64(count));
    QCOMPARE(outcome.failed, QStringList());
    // Nothing set aside is left beside them.
    QCOMPARE(treeOf(local), (QMap<QString, QByteArray>{{"a.txt", "stored a"}, {"b.txt", bBytes}}));
}

void RestoreThreadTest::hostileStore_data()
{
    hostileRows();
}

void RestoreThreadTest::hostileStore()
{
    checkHostileStore(m_dir->path(), QStringLiteral("Docs"), m_write, storeFolder());
}

void RestoreThreadTest::manyRestoresStoppedNearTheirEnd()
{
    writeDocsStore();
    const QMap<QString, QByteArray> whole{
        {"a.txt", "stored a"}, {"c.txt", "stored c"}, {"sub/b.txt", "stored b"}};
    DialogRecorder dialog;
    // 200 restores in 10 waves of 20 threads each.
    const int total = 200, wave = 20;
    int untouched = 0, beforeDriver = 0, during = 0;
    // The stops of a wave are spread over the longest run of the previous wave (RunTask to
    // finished), so some fall before the driver, some during it, some as the runs end.
    qint64 span = 20;
    for (int first = 0; first < total; first += wave) {
        std::vector<std::unique_ptr<RestoreWatch>> watches;
        QStringList targets;
        // All made first (each writes its start row), then all started together.
        QList<TaskThreadRestore *> threads;
        for (int i = first; i < first + wave; ++i) {
            targets << path(QStringLiteral("t/%1").arg(i));
            threads << new TaskThreadRestore(QStringLiteral("Docs"), {storeFolder()},
                                             targets.last(), RestoreOptions(), &dialog);
        }
        for (int i = 0; i < wave; ++i) {
            TaskThreadRestore *thread = threads.at(i);
            watches.push_back(std::make_unique<RestoreWatch>(thread));
            thread->RunTask();
            // Stop i comes after span * i / wave ms: if the last wave's longest run took 35 ms,
            // stops fall at 0, 1, 3 ... 33 ms. The thread is the timer's context, so the stop is
            // dropped if the thread goes first.
            QTimer::singleShot(int(span * i / wave), thread, [thread] { thread->StopRestore(); });
        }
        for (int i = 0; i < wave; ++i) {
            const Outcome &outcome = watches[size_t(i)]->waitDeleted();
            QVERIFY(outcome.deleted);
            const QMap<QString, QByteArray> tree
                = filesOf(treeOf(targets.at(i) + path("src/docs")));
            // Whatever the moment of the stop, each restored file is whole and counted.
            for (auto it = tree.cbegin(); it != tree.cend(); ++it)
                QCOMPARE(it.value(), whole.value(it.key()));
            // The count must match the files on disk, whenever the stop came.
            QCOMPARE(outcome.count, qint64(tree.size()));
            // No end time means the driver never ran; stopped with an end time means the stop came
            // during the run; otherwise the run finished untouched with all three files.
            if (!outcome.endTime.isValid()) {
                QVERIFY(outcome.stopped);
                QCOMPARE(outcome.count, qint64(0));
                ++beforeDriver;
            } else if (outcome.stopped) {
                ++during;
            } else {
                QCOMPARE(outcome.count, qint64(3));
                ++untouched;
            }
        }
        // A thread deleted while still registered would be found here.
        QVERIFY(!GetConfig()->FindRestoreThread("Docs"));
        // Never below 2 ms, then the longest run of this wave.
        span = 2;
        for (const auto &watch : watches)
            span = qMax(span, watch->waitDeleted().runMs);
    }
    qInfo("of %d restores: %d stopped before the driver, %d after it began, %d not stopped; "
          "last span %lld ms",
          total, beforeDriver, during, untouched, span);
}

void RestoreThreadTest::cappedText_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("none") << 0;
    QTest::newRow("10000") << 10000;
    QTest::newRow("10001") << 10001;
    QTest::newRow("10005") << 10005;
}

void RestoreThreadTest::cappedText()
{
    QFETCH(int, lines);
    QList<QString> restoredLines;
    for (int i = 1; i <= lines; ++i)
        restoredLines << QStringLiteral("file %1").arg(i);
    // A static helper, tested here without any thread.
    const QString text = TaskThreadRestore::CappedRestoredText(restoredLines);
    if (lines == 0) {
        QVERIFY(text.isEmpty());
        return;
    }
    QVERIFY(text.endsWith("\r\n"));
    const QStringList got = text.chopped(2).split("\r\n");
    QStringList expected = restoredLines.mid(0, 10000);
    // Past 10000 lines, the first 10000 are kept, then a notice, three "..." and the very last
    // line. With 10005 lines, files 10001 to 10004 are dropped and "file 10005" ends the text.
    if (lines > 10000)
        expected << "not show more then 10000 the files"
                 << "..."
                 << "..."
                 << "..." << QStringLiteral("file %1").arg(lines);
    QCOMPARE(got, expected);
}

void RestoreThreadTest::stopTime_data()
{
    QTest::addColumn<QString>("stopTime");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("stops");
    const QDate start(2024, 3, 4);
    const auto at = [](const QDate &day, int hour, int minute) {
        return QDateTime(day, QTime(hour, minute));
    };
    // Mode 1 stops from the stop time onward on the start day.
    QTest::newRow("mode 1, 18:29") << "18:30" << 1 << at(start, 18, 29) << false;
    QTest::newRow("mode 1, 18:30") << "18:30" << 1 << at(start, 18, 30) << true;
    QTest::newRow("mode 1, later") << "18:30" << 1 << at(start, 23, 5) << true;
    // Mode 2 does not stop on the start day, even after the stop time, and on the next day only
    // from 18:30.
    QTest::newRow("mode 2, start day") << "18:30" << 2 << at(start, 19, 0) << false;
    QTest::newRow("mode 2, next day, 18:29")
        << "18:30" << 2 << at(start.addDays(1), 18, 29) << false;
    QTest::newRow("mode 2, next day, 18:30")
        << "18:30" << 2 << at(start.addDays(1), 18, 30) << true;
    // Any other mode, or an empty stop time, never stops.
    QTest::newRow("other mode") << "18:30" << 3 << at(start, 19, 0) << false;
    QTest::newRow("no stop time") << "" << 1 << at(start, 19, 0) << false;
}

void RestoreThreadTest::stopTime()
{
    QFETCH(QString, stopTime);
    QFETCH(int, mode);
    QFETCH(QDateTime, now);
    QFETCH(bool, stops);
    // Built on the stack and never run; only CheckStopTime is exercised.
    ClockedRestore thread(QStringLiteral("Docs"), {storeFolder()}, path("t"), RestoreOptions(),
                          nullptr);
    thread.m_startDate = QDate(2024, 3, 4);
    thread.m_stopTime = stopTime;
    thread.m_stopMode = mode;
    thread.now = now;
    thread.CheckStopTime("file x");
    // Once reached, a later check writes nothing more.
    thread.CheckStopTime("file y");
    QCOMPARE(thread.m_stopped.load(), stops);
    // Reaching the stop time sets m_stopped, never m_stop.
    QVERIFY(!thread.m_stop);
    // A single row, naming the first file checked.
    QCOMPARE(m_bench->programRows(),
             stops ? QStringList{QStringLiteral("retore|docs|stop|stoptime arrive file x||%1")
                                     .arg(thread.m_startId)}
                   : QStringList());
}

/** The restore thread against the loopback sshd, the protocol the configuration's. */
class RestoreThreadSftpTest : public SshdTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restoreIntoTarget();
    void unreachableServer();
    void hostileStore_data();
    void hostileStore();

private:
    std::unique_ptr<RestoreBench> m_bench;
    StoreWrite m_write;
    int m_serial = 0;
};

void RestoreThreadSftpTest::init()
{
    // The base init comes first and provides m_dir and m_sshd.
    SshdTest::init();
    // Each test names its own store folders on the server through this counter, as in
    // "votrecompte/r1/docs".
    ++m_serial;
    m_bench = std::make_unique<RestoreBench>(m_dir->path());
    ConfigGuard &config = m_bench->config();
    config->fullHost = m_sshd->host();
    config->port = QString::number(m_sshd->port());
    config->login = m_sshd->user();
    config->passwd = m_sshd->password();
    // The pin is the server's host key fingerprint.
    config->hostkeypin = m_sshd->hostKeyFingerprint();
    // No cloud word: the configuration's protocol.
    m_bench->addTask(QStringLiteral("Docs"), QString());
    // Store files are written onto the server over sftp.
    m_write = [this](const QString &file, const QByteArray &data) {
        return sftpsession::writeServerFile(*m_sshd, file, data);
    };
}

void RestoreThreadSftpTest::cleanup()
{
    m_bench.reset();
    SshdTest::cleanup();
}

void RestoreThreadSftpTest::restoreIntoTarget()
{
    // Store folders as a backup names them: lower case, each after its local folder.
    const QString store = QStringLiteral("votrecompte/r%1/docs").arg(m_serial);
    const QString local = m_dir->filePath("src/docs");
    QVERIFY(writeStoreFolder(m_write, store, local, {{"a.txt", "stored a"}, {"b c.txt", "b"}}));
    // The store names "sub" while the record keeps "/Sub"; the restore must use the recorded case.
    QVERIFY(writeStoreFolder(m_write, store + "/sub", local + "/Sub", {{"c.txt", "stored c"}}));
    // Taken before the run to show the restore leaves the store untouched.
    const QStringList storeBefore = sftpsession::serverTree(*m_sshd, store);
    const QString target = m_dir->filePath("t");
    DialogRecorder dialog;
    auto *thread
        = new TaskThreadRestore(QStringLiteral("Docs"), {store}, target, RestoreOptions(), &dialog);
    QCOMPARE(thread->m_protocol, QStringLiteral("sftp"));
    RestoreWatch watch(thread);
    thread->RunTask();
    const Outcome &outcome = watch.waitDeleted();
    QVERIFY(outcome.deleted);
    QCOMPARE(outcome.failed, QStringList());
    QCOMPARE(outcome.count, qint64(3));
    QCOMPARE(outcome.size, qint64(8 + 1 + 8));
    // Keys are relative to the target, so local loses its leading slash: "/tmp/x/src/docs" gives
    // "tmp/x/src/docs/a.txt".
    QCOMPARE(treeOf(target),
             (QMap<QString, QByteArray>{{local.mid(1) + "/a.txt", "stored a"},
                                        {local.mid(1) + "/b c.txt", "b"},
                                        {local.mid(1) + "/Sub/c.txt", "stored c"}}));
    QCOMPARE(sftpsession::serverTree(*m_sshd, store), storeBefore);
    QVERIFY(!dialog.inits.isEmpty());
    QVERIFY(dialog.files.last().contains("3 files success"));
    QCOMPARE(dialog.finished.load(), 1);
    for (const QVariantMap &row : m_bench->restoreRowMaps().mid(1))
        QCOMPARE(row.value("ref").toInt(), outcome.startId);
}

void RestoreThreadSftpTest::unreachableServer()
{
    QTcpServer probe;
    // Listening picks a free local port; closing it right away leaves nothing listening there.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_bench->config()->port = QString::number(probe.serverPort());
    probe.close();
    const QString store = QStringLiteral("votrecompte/u%1/docs").arg(m_serial);
    DialogRecorder dialog;
    auto *thread = new TaskThreadRestore(QStringLiteral("Docs"), {store}, m_dir->filePath("t"),
                                         RestoreOptions(), &dialog);
    RestoreWatch watch(thread);
    thread->RunTask();
    const Outcome &outcome = watch.waitDeleted();
    QVERIFY(outcome.deleted);
    QVERIFY(outcome.endTime.isValid());
    QCOMPARE(outcome.count, qint64(0));
    // The unreachable store shows up as a folder that does not exist.
    QCOMPARE(outcome.failed, QStringList{store + " not exist"});
    // The dialog is told the end all the same.
    QCOMPARE(dialog.finished.load(), 1);
    // Nothing is restored, so the target folder is never made.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("t")));
}

void RestoreThreadSftpTest::hostileStore_data()
{
    hostileRows();
}

void RestoreThreadSftpTest::hostileStore()
{
    // A folder of its own on the server, through the same checks as the local store.
    const QString store = QStringLiteral("votrecompte/h%1/docs").arg(m_serial);
    checkHostileStore(m_dir->path(), QStringLiteral("Docs"), m_write, store);
}

PARVOX_TEST_CLASS(RestoreThreadTest)
PARVOX_TEST_CLASS(RestoreThreadSftpTest)

#include "tst_restorethread.moc"
