#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tasks/taskthreaddelete.h"
#include "engine/tasks/taskthreadindex.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"
#include "engine/tools/storednames.h"

#include "tests/engine/cloud/sftpsession.h"
#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "sshdtest.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace sftpsession;

namespace {

/** A loopback port nobody listens on. */
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

const QString STAMP = QStringLiteral("DATET20200101120000-");

/** A progress dialog as the engine's threads reach it: by signature only. */
class DialogRecorder : public QObject
{
    Q_OBJECT

signals:
    void sigStopThread();

public slots:
    void UpdateProgress(qlonglong, QString text) { updated << text; }
    void DeleteProgress(qlonglong, QString text) { deleted << text; }
    void close() { ++closed; }

public:
    QStringList updated;
    QStringList deleted;
    int closed = 0;
};

/**
 * The engine as its start-up leaves it for these threads: the configuration
 * on the loopback sshd, logging and the index switched on, the program's log
 * in the test's folder, a fresh index database; all put back afterwards.
 */
class EngineFixture
{
public:
    EngineFixture(const SshdFixture &sshd, const QString &folder)
        : m_folder(folder)
        , m_programLog(new LogTool(folder + "/soft.dat", true, nullptr))
        , m_taskFolders(GetConfig()->remoteTaskFolders)
    {
        m_config->protocol = "sftp";
        m_config->server = sshd.host();
        m_config->fullHost = sshd.host();
        m_config->port = QString::number(sshd.port());
        m_config->login = sshd.user();
        m_config->passwd = sshd.password();
        m_config->knownhosts = sshd.knownHostsFile();
        m_config->hostkeypin.clear();
        m_config->reconnectnum = 1;
        m_config->reconnectsecs = 1;
        Util::EnsureDataDir();
        QFile::remove(INDEX_DB_PATH);
        LOGGING_ENABLED = true;
        INDEX_ENABLED = true;
        LOG_WRITES_ENABLED = true;
        SOFT_LOG_TOOL = m_programLog;
    }
    ~EngineFixture()
    {
        SOFT_LOG_TOOL = nullptr;
        DeleteLogTool(m_programLog);
        LOGGING_ENABLED = false;
        INDEX_ENABLED = false;
        GetConfig()->SetRemoteTaskFolders(m_taskFolders);
        QFile::remove(INDEX_DB_PATH);
    }
    EngineFixture(const EngineFixture &) = delete;
    EngineFixture &operator=(const EngineFixture &) = delete;

    ConfigGuard &config() { return m_config; }

    /** Rows of the index database, made by a tool of this thread. */
    static bool seedIndex(const QString &module, const QStringList &remotefull)
    {
        auto *index = new IndexTool(QString());
        bool stored = true;
        for (const QString &path : remotefull)
            stored = stored
                && index->InsertEntry("index", module, OriginalName(path), path, "20200101120000",
                                      "1", false);
        DeleteIndexTool(index);
        return stored;
    }

    /** The index rows as "module|remotefull", sorted. */
    static QStringList indexRows()
    {
        QStringList rows;
        for (const QVariantMap &row :
             sqlitecli::rows(INDEX_DB_PATH, "select module, remotefull from actif"))
            rows << row.value("module").toString() + "|" + row.value("remotefull").toString();
        rows.sort();
        return rows;
    }

    /** The program log's "app" rows as "action|desc|state". */
    QStringList appRows() const
    {
        m_programLog->Commit(false);
        QStringList rows;
        for (const QVariantMap &row : sqlitecli::rows(
                 m_folder + "/soft.dat",
                 "select action, desc, state from actif where catalog='app' order by id"))
            rows << row.value("action").toString() + "|" + row.value("desc").toString() + "|"
                    + row.value("state").toString();
        return rows;
    }

private:
    QString m_folder;
    ConfigGuard m_config;
    LogTool *m_programLog;
    QStringList m_taskFolders;
};

} // namespace

/**
 * The delete thread over the loopback sshd and over a folder store ("cool":
 * the destination of a remote task, or of a local task, "local" below), with
 * a recording dialog and the real index database. Each test has a task of its
 * own, "Del<serial>" ("Del<serial>[L]" for a local one), whose store is
 * "votrecompte/<task lower-cased>".
 */
class DeleteThreadTest : public SshdTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listDeletion_data();
    void listDeletion();
    void folderDeletion_data();
    void folderDeletion();
    void registeredOnlyWhileRunning();
    void listedPathsOutsideTheStore_data();
    void listedPathsOutsideTheStore();
    void foldersOutsideTheStore_data();
    void foldersOutsideTheStore();

private:
    /** "sftp", "cool" or "local": the configured back-end and the test's task. */
    void useProtocol(const QString &protocol);
    bool folderStore() const { return m_protocol == "cool" || m_protocol == "local"; }
    static QString moduleOf(const QString &path) { return LastPathPart(TaskFolderOf(path)); }
    /** The test's task folder, "votrecompte/del<serial>" (+ "[l]" for a local task). */
    QString taskFolder() const { return "votrecompte/" + m_task->name.toLower(); }
    /** What the thread is given for a stored path: as it is on sshd, a file-system path for
     *  a folder store (below a store folder whose own name has capitals). */
    QString stored(const QString &relative) const
    {
        return folderStore() ? m_dir->filePath("Store/" + relative) : relative;
    }
    QString fileSystemPath(const QString &relative) const
    {
        return folderStore() ? stored(relative) : m_sshd->serverPath(relative);
    }
    bool put(const QString &relative)
    {
        return folderStore() ? testfiles::writeFile(stored(relative), "x")
                             : writeServerFile(*m_sshd, relative);
    }
    bool exists(const QString &relative) const
    {
        return QFileInfo::exists(fileSystemPath(relative));
    }
    /**
     * Files that lie outside the test's store, made on the server or in the
     * test's folder: what a deletion is given to reach each ("hostile" path,
     * as the thread gets it), by a name for the case.
     */
    QMap<QString, QString> plantSentinels();
    /** The week log's refusals: "delete" error rows, their descriptions. */
    static QStringList refusalRows();
    /** Starts the thread and turns the event loop until it has deleted itself; what
     *  m_result and the lookup by name said as its run ended. */
    void runToItsEnd(TaskThreadDelete *thread, bool &result, bool &foundAtTheEnd,
                     QHash<QString, QString> *refused = nullptr);

    std::unique_ptr<EngineFixture> m_engine;
    QString m_protocol;
    /** The test's task; owned by the configuration, removed by cleanup. */
    TaskBilan *m_task = nullptr;
    /** Sentinel files by their path on this machine. */
    QStringList m_sentinels;
    int m_serial = 0;
};

void DeleteThreadTest::init()
{
    SshdTest::init();
    m_engine = std::make_unique<EngineFixture>(*m_sshd, m_dir->path());
    ++m_serial;
}

void DeleteThreadTest::cleanup()
{
    if (m_task) {
        ConfigXML &config = *GetConfig();
        QWriteLocker locker(&config.settingsLock);
        config.tasks.removeAll(m_task);
        delete m_task;
        m_task = nullptr;
    }
    m_sentinels.clear();
    QFile::remove(LOG_DB_PATH);
    m_engine.reset();
    SshdTest::cleanup();
}

void DeleteThreadTest::useProtocol(const QString &protocol)
{
    m_protocol = protocol;
    m_engine->config()->protocol = folderStore() ? PROTOCOL_COOL : protocol;
    m_task = new TaskBilan;
    const bool local = protocol == "local";
    m_task->name = "Del" + QString::number(m_serial) + (local ? "[L]" : "");
    m_task->remote = local ? 0 : 1;
    (local ? m_task->localdir : m_task->destpath) = m_dir->filePath("Store");
    ConfigXML &config = *GetConfig();
    QWriteLocker locker(&config.settingsLock);
    config.tasks.append(m_task);
}

QMap<QString, QString> DeleteThreadTest::plantSentinels()
{
    QMap<QString, QString> hostile;
    const auto plant = [this, &hostile](const QString &name, const QString &where,
                                        const QString &given) {
        if (folderStore() ? testfiles::writeFile(where, "keep") : writeServerFile(*m_sshd, where))
            m_sentinels << (folderStore() ? where : m_sshd->serverPath(where));
        hostile.insert(name, given);
    };
    const QString store = stored(taskFolder());
    const QString otherTask = STAMP + "o.txt.zip";
    if (folderStore()) {
        // A user's file beside the store, as the source folder of a local task.
        const QString source = m_dir->filePath("Source/keep.txt");
        plant("absolute elsewhere", source, source);
        plant("climbing out", m_dir->filePath("above.txt"), store + "/sub/../../../../above.txt");
        plant("another task", stored("votrecompte/other/" + otherTask),
              stored("votrecompte/other/" + otherTask));
        plant("a task named alike", stored(taskFolder() + "x/" + otherTask),
              stored(taskFolder() + "x/" + otherTask));
        plant("relative", m_dir->filePath("relative.txt"), taskFolder() + "/../../relative.txt");
        // A folder of the store that is a link to a folder out of it.
        const QString outside = m_dir->filePath("Outside/inner/keep.txt");
        plant("through a link", outside, store + "/linked/inner/keep.txt");
        QFile::link(m_dir->filePath("Outside"), store + "/linked");
    } else {
        plant("absolute elsewhere", "/data/keep.txt", "/data/keep.txt");
        plant("climbing out", "above.txt", taskFolder() + "/sub/../../../above.txt");
        plant("climbing out from the root", "data/root.txt",
              "/" + taskFolder() + "/../../data/root.txt");
        plant("another task", "votrecompte/other/" + otherTask, "votrecompte/other/" + otherTask);
        plant("a task named alike", taskFolder() + "x/" + otherTask,
              taskFolder() + "x/" + otherTask);
        // The same link on the server, relative so that it leads out inside the chroot too.
        plant("through a link", "data/outside/inner/keep.txt",
              taskFolder() + "/linked/inner/keep.txt");
        QFile::link("../../data/outside", m_sshd->serverPath(taskFolder() + "/linked"));
    }
    return hostile;
}

QStringList DeleteThreadTest::refusalRows()
{
    QStringList rows;
    for (const QVariantMap &row :
         sqlitecli::rows(LOG_DB_PATH,
                         "select desc from actif where catalog='debug' and action='delete' "
                         "and state='error' order by id"))
        rows << row.value("desc").toString();
    return rows;
}

void DeleteThreadTest::runToItsEnd(TaskThreadDelete *thread, bool &result, bool &foundAtTheEnd,
                                   QHash<QString, QString> *refused)
{
    const QString name = thread->m_taskName.toUpper();
    QHash<QString, QString> notDeleted;
    // On the thread as its run ends, the object whole: a slot of finished() could meet it
    // half deleted.
    connect(
        thread, &TaskThreadDelete::sigRunEnded, thread,
        [name, &result, &foundAtTheEnd, &notDeleted](const DeleteRunOutcome &outcome) {
            result = outcome.result;
            foundAtTheEnd = GetConfig()->FindDeleteThread(name) != nullptr;
            notDeleted = outcome.notDeleted;
        },
        Qt::DirectConnection);
    // A receiver that is not the thread gets the same outcome, queued.
    QList<DeleteRunOutcome> queued;
    QObject receiver;
    connect(thread, &TaskThreadDelete::sigRunEnded, &receiver,
            [&queued](const DeleteRunOutcome &outcome) { queued << outcome; });
    QPointer<TaskThreadDelete> watched(thread);
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 120000);
    if (refused)
        *refused = notDeleted;
    QTRY_COMPARE(queued.size(), 1);
    QCOMPARE(queued.first().result, result);
    QCOMPARE(queued.first().notDeleted, notDeleted);
}

void DeleteThreadTest::listDeletion_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QList<bool>>("results");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("closed");

    using Flags = QList<bool>;
    for (const QString protocol : {"sftp", "cool", "local"}) {
        const QByteArray p = protocol.toLatin1() + ": ";
        QTest::newRow((p + "the second file missing").constData())
            << protocol << "second missing" << Flags{true, false, true} << false << 1;
        QTest::newRow((p + "not asked to tell the end").constData())
            << protocol << "quiet" << Flags{true, false, true} << false << 0;
        QTest::newRow((p + "an empty list").constData())
            << protocol << "empty" << Flags{} << true << 1;
        QTest::newRow((p + "stopped by the dialog before the first file").constData())
            << protocol << "stopped" << Flags{} << false << 0;
    }
    QTest::newRow("a protocol without back-end")
        << "nope"
        << "second missing" << Flags{false, false, false} << false << 1;
}

void DeleteThreadTest::listDeletion()
{
    QFETCH(QString, protocol);
    QFETCH(QString, scenario);
    QFETCH(QList<bool>, results);
    QFETCH(bool, result);
    QFETCH(int, closed);
    useProtocol(protocol);
    const QString docs = taskFolder() + "/docs/";
    const QStringList files{docs + STAMP + "a.txt.zip", docs + STAMP + "b.txt.zip",
                            docs + "deep/" + STAMP + "c.txt.zip"};
    const QString kept = docs + STAMP + "k.txt.zip";
    QStringList indexed;
    for (const QString &file : files + QStringList{kept}) {
        if (file != files.at(1))
            QVERIFY(put(file));
        indexed << stored(file);
        QVERIFY(EngineFixture::seedIndex(moduleOf(file), {stored(file)}));
    }

    QList<QString> listed;
    if (scenario != "empty")
        for (const QString &file : files)
            listed << stored(file);
    auto *thread = new TaskThreadDelete(listed, 0, scenario != "quiet");
    DialogRecorder dialog;
    thread->AttachDialog(&dialog, true);
    thread->m_taskName = m_task->name.toUpper();
    QList<bool> flags;
    thread->m_results = &flags;
    thread->m_updateIndex = true;
    if (scenario == "stopped")
        emit dialog.sigStopThread();
    bool finalResult = !result;
    bool foundAtTheEnd = true;
    runToItsEnd(thread, finalResult, foundAtTheEnd);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(flags, results);
    QCOMPARE(finalResult, result);
    QCOMPARE(dialog.closed, closed);
    QVERIFY(!foundAtTheEnd);
    QVERIFY(!GetConfig()->FindDeleteThread(m_task->name));
    const bool deleting = results.value(0);
    QCOMPARE(dialog.deleted.size(), deleting ? 2 : 0);
    QCOMPARE(exists(files.at(0)), !deleting);
    QCOMPARE(exists(files.at(2)), !deleting);
    QVERIFY(exists(kept));
    // The rows of the files deleted go; the missing file's row and the others stay.
    QStringList rows;
    for (const QString &path : indexed)
        if (!deleting || (path != indexed.at(0) && path != indexed.at(2)))
            rows << moduleOf(path) + "|" + path;
    rows.sort();
    QCOMPARE(EngineFixture::indexRows(), rows);
}

void DeleteThreadTest::folderDeletion_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("stopped");
    for (const QString protocol : {"sftp", "cool", "local"}) {
        QTest::newRow(protocol.toLatin1().constData()) << protocol << false;
        QTest::newRow((protocol.toLatin1() + ": stopped before the back-end exists").constData())
            << protocol << true;
    }
}

void DeleteThreadTest::folderDeletion()
{
    QFETCH(QString, protocol);
    QFETCH(bool, stopped);
    useProtocol(protocol);
    const QString sub = taskFolder() + "/sub/";
    const QStringList files{sub + STAMP + "a.txt.zip", sub + "deep/" + STAMP + "b.txt.zip",
                            sub + "deep/deeper/" + STAMP + "c.txt.zip"};
    const QString kept = taskFolder() + "/" + STAMP + "k.txt.zip";
    QStringList indexed;
    for (const QString &file : files + QStringList{kept}) {
        QVERIFY(put(file));
        indexed << stored(file);
    }
    QVERIFY(put(sub + "dir.case"));
    QVERIFY(put(sub + "deep/dir.case"));
    const QString module = LastPathPart(taskFolder());
    QVERIFY(EngineFixture::seedIndex(module, indexed));

    // Stored folders are lower-case: the thread lowers what it is given.
    auto *thread = new TaskThreadDelete(stored(taskFolder() + "/Sub"), 0, true);
    DialogRecorder dialog;
    thread->AttachDialog(&dialog, true);
    thread->m_taskName = m_task->name;
    thread->m_updateIndex = true;
    if (stopped)
        thread->StopThread();
    bool result = stopped;
    bool foundAtTheEnd = true;
    runToItsEnd(thread, result, foundAtTheEnd);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(result, !stopped);
    QCOMPARE(dialog.closed, stopped ? 0 : 1);
    QCOMPARE(dialog.deleted.size(), stopped ? 0 : files.size());
    for (const QString &file : files)
        QCOMPARE(exists(file), stopped);
    QVERIFY(exists(kept));
    QStringList rows{module + "|" + stored(kept)};
    if (stopped)
        for (const QString &file : files)
            rows << module + "|" + stored(file);
    rows.sort();
    QCOMPARE(EngineFixture::indexRows(), rows);
}

void DeleteThreadTest::registeredOnlyWhileRunning()
{
    useProtocol("cool");
    const QString file = taskFolder() + "/" + STAMP + "a.txt.zip";
    QVERIFY(put(file));
    auto *thread = new TaskThreadDelete(QList<QString>{stored(file)}, 0, true);
    thread->m_taskName = m_task->name;
    QPointer<TaskThreadDelete> watched(thread);
    {
        // run registers first, then waits here to make its back-end.
        QMutexLocker hold(&thread->m_mutex);
        thread->start();
        QTRY_COMPARE_WITH_TIMEOUT(GetConfig()->FindDeleteThread(m_task->name.toUpper()),
                                  static_cast<EngineThread *>(thread), 60000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 60000);
    QVERIFY(!GetConfig()->FindDeleteThread(m_task->name));
    QVERIFY(!exists(file));
}

void DeleteThreadTest::listedPathsOutsideTheStore_data()
{
    QTest::addColumn<QString>("protocol");
    for (const QString protocol : {"sftp", "cool", "local"})
        QTest::newRow(protocol.toLatin1().constData()) << protocol;
}

void DeleteThreadTest::listedPathsOutsideTheStore()
{
    QFETCH(QString, protocol);
    useProtocol(protocol);
    const QString kept = taskFolder() + "/sub/" + STAMP + "k.txt.zip";
    const QString deleted = taskFolder() + "/sub/" + STAMP + "a.txt.zip";
    QVERIFY(put(kept));
    QVERIFY(put(deleted));
    const QMap<QString, QString> hostile = plantSentinels();
    QCOMPARE(m_sentinels.size(), hostile.size());

    // The stored file comes last, so every refusal has gone before it.
    QList<QString> listed = hostile.values();
    listed << stored(deleted) << stored(taskFolder() + "/sub/./../sub/" + STAMP + "k.txt.zip");
    auto *thread = new TaskThreadDelete(listed, 0, true);
    thread->m_taskName = m_task->name;
    QList<bool> flags;
    thread->m_results = &flags;
    QHash<QString, QString> refused;
    bool result = true;
    bool foundAtTheEnd = true;
    runToItsEnd(thread, result, foundAtTheEnd, &refused);
    if (QTest::currentTestFailed())
        return;

    QList<bool> expected;
    for (int i = 0; i < hostile.size(); ++i)
        expected << false;
    // A ".." that stays inside the store is no escape.
    expected << true << true;
    QCOMPARE(flags, expected);
    QVERIFY(!result);
    for (const QString &sentinel : qAsConst(m_sentinels))
        QVERIFY2(QFileInfo::exists(sentinel), qPrintable(sentinel + " was deleted"));
    QVERIFY(!exists(deleted));
    QVERIFY(!exists(kept));
    for (auto it = hostile.cbegin(); it != hostile.cend(); ++it)
        QVERIFY2(!refused.value(it.value()).isEmpty(), qPrintable(it.key() + " has no reason"));
    QCOMPARE(refused.size(), hostile.size());
    const QStringList rows = refusalRows();
    QCOMPARE(rows.size(), hostile.size());
    for (const QString &path : hostile)
        QCOMPARE(rows.filter("refused " + path + ": ").size(), 1);
}

void DeleteThreadTest::foldersOutsideTheStore_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("folder");
    for (const QString protocol : {"sftp", "cool", "local"}) {
        const QByteArray p = protocol.toLatin1() + ": ";
        QTest::newRow((p + "the store itself").constData()) << protocol << "";
        QTest::newRow((p + "above the store").constData()) << protocol << "/..";
        QTest::newRow((p + "another task").constData()) << protocol << "/../other";
        QTest::newRow((p + "a task named alike").constData()) << protocol << "x";
        QTest::newRow((p + "a link to a folder out of it").constData()) << protocol << "/linked";
        QTest::newRow((p + "a folder through that link").constData())
            << protocol << "/linked/inner";
    }
}

void DeleteThreadTest::foldersOutsideTheStore()
{
    QFETCH(QString, protocol);
    QFETCH(QString, folder);
    useProtocol(protocol);
    const QString kept = taskFolder() + "/sub/" + STAMP + "k.txt.zip";
    QVERIFY(put(kept));
    plantSentinels();
    const QString given = stored(taskFolder() + folder);

    auto *thread = new TaskThreadDelete(given, 0, true);
    thread->m_taskName = m_task->name;
    QHash<QString, QString> refused;
    bool result = true;
    bool foundAtTheEnd = true;
    runToItsEnd(thread, result, foundAtTheEnd, &refused);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(!result);
    QVERIFY(exists(kept));
    for (const QString &sentinel : qAsConst(m_sentinels))
        QVERIFY2(QFileInfo::exists(sentinel), qPrintable(sentinel + " was deleted"));
    QCOMPARE(refused.keys(), QStringList{given});
    QCOMPARE(refusalRows().size(), 1);
}

/** The index rebuild thread against the loopback sshd, with a recording dialog. */
class IndexThreadTest : public SshdTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rebuildsFromTheAccount();
    void failedConnection_data();
    void failedConnection();
    void stopAfterTheFirstFolder();

private:
    /** Starts the thread and turns the event loop until it has deleted itself and its
     *  outcome has come, queued to an object of this thread. */
    void runToItsEnd(TaskThreadIndex *thread, IndexRunOutcome &outcome);

    std::unique_ptr<EngineFixture> m_engine;
    const QStringList m_docsRows{"docs|votrecompte/docs/" + STAMP + "a.txt.zip",
                                 "docs|votrecompte/docs/sub/" + STAMP + "b.txt.zip"};
    const QStringList m_otherRows{"other|votrecompte/other/" + STAMP + "o.txt.zip"};
    const QString m_oldRow = "old|votrecompte/old/" + STAMP + "old.txt.zip";
};

void IndexThreadTest::init()
{
    SshdTest::init();
    m_engine = std::make_unique<EngineFixture>(*m_sshd, m_dir->path());
    for (const QString &row : m_docsRows + m_otherRows)
        QVERIFY(writeServerFile(*m_sshd, row.section('|', 1)));
    QVERIFY(writeServerFile(*m_sshd, "votrecompte/_old/" + STAMP + "s.txt.zip"));
    QVERIFY(EngineFixture::seedIndex("old", {m_oldRow.section('|', 1)}));
    GetConfig()->SetRemoteTaskFolders({"stale"});
}

void IndexThreadTest::cleanup()
{
    m_engine.reset();
    SshdTest::cleanup();
}

void IndexThreadTest::runToItsEnd(TaskThreadIndex *thread, IndexRunOutcome &outcome)
{
    QList<IndexRunOutcome> ended;
    QObject receiver;
    connect(thread, &TaskThreadIndex::sigRunEnded, &receiver,
            [&ended](const IndexRunOutcome &run) { ended << run; });
    QPointer<TaskThreadIndex> watched(thread);
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 120000);
    QTRY_COMPARE(ended.size(), 1);
    outcome = ended.first();
}

void IndexThreadTest::rebuildsFromTheAccount()
{
    auto *thread = new TaskThreadIndex;
    DialogRecorder dialog;
    thread->AttachDialog(&dialog);
    IndexRunOutcome outcome;
    runToItsEnd(thread, outcome);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(outcome.connected);
    QVERIFY(outcome.rebuilt);
    QVERIFY(!outcome.stopped);
    QCOMPARE(EngineFixture::indexRows(), m_docsRows + m_otherRows);
    QCOMPARE(GetConfig()->RemoteTaskFolders(true), (QStringList{"_log", "_old", "docs", "other"}));
    QCOMPARE(m_engine->appRows(), QStringList{"update|Update Index|"});
    QCOMPARE(dialog.closed, 1);
    QCOMPARE(dialog.updated.size(), 3);
    QVERIFY(!INDEX_TOOL);
}

void IndexThreadTest::failedConnection_data()
{
    QTest::addColumn<bool>("unknownHostKey");
    QTest::newRow("server unreachable") << false;
    QTest::newRow("unknown host key") << true;
}

void IndexThreadTest::failedConnection()
{
    QFETCH(bool, unknownHostKey);
    if (unknownHostKey)
        m_engine->config()->knownhosts = m_sshd->otherKnownHostsFile();
    else
        m_engine->config()->port = QString::number(closedPort());
    auto *thread = new TaskThreadIndex;
    DialogRecorder dialog;
    thread->AttachDialog(&dialog);
    IndexRunOutcome outcome;
    runToItsEnd(thread, outcome);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(!outcome.connected);
    QVERIFY(!outcome.rebuilt);
    QVERIFY(!outcome.stopped);
    QCOMPARE(m_engine->appRows(), QStringList{"connect|connect fail|error"});
    QCOMPARE(EngineFixture::indexRows(), QStringList{m_oldRow});
    QCOMPARE(GetConfig()->RemoteTaskFolders(true), (QStringList{"_log", "stale"}));
    QCOMPARE(dialog.closed, 1);
}

void IndexThreadTest::stopAfterTheFirstFolder()
{
    auto *thread = new TaskThreadIndex;
    DialogRecorder dialog;
    thread->AttachDialog(&dialog);
    // On the rebuilding thread, at the first file of the first folder walked.
    connect(
        thread, &TaskThreadIndex::sigUpdateProgress, thread,
        [thread](qlonglong, const QString &) { thread->StopThread(); }, Qt::DirectConnection);
    IndexRunOutcome outcome;
    runToItsEnd(thread, outcome);
    if (QTest::currentTestFailed())
        return;

    // Stopped between two folders: what was walked is written, nothing failed.
    QVERIFY(outcome.connected);
    QVERIFY(outcome.rebuilt);
    QVERIFY(outcome.stopped);

    // The account's folders come in the server's order: either may be first.
    const QStringList rows = EngineFixture::indexRows();
    QVERIFY2(rows == m_docsRows || rows == m_otherRows, qPrintable(rows.join(", ")));
    QCOMPARE(m_engine->appRows(), QStringList{"update|Update Index|"});
    QCOMPARE(dialog.closed, 0);
}

PARVOX_TEST_CLASS(DeleteThreadTest)
PARVOX_TEST_CLASS(IndexThreadTest)
#include "tst_deletethread.moc"
