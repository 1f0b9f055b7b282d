#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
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
 * The delete thread over the loopback sshd and over a local store ("cool"),
 * with a recording dialog and the real index database.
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

private:
    void useProtocol(const QString &protocol);
    static QString moduleOf(const QString &path) { return LastPathPart(TaskFolderOf(path)); }
    /** The task folder of the current test, "votrecompte/del<serial>". */
    QString taskFolder() const { return "votrecompte/del" + QString::number(m_serial); }
    /** What the thread is given for a stored path: as it is on sshd, a file-system path for
     *  "cool" (below a store folder whose own name has capitals). */
    QString stored(const QString &relative) const
    {
        return m_protocol == "cool" ? m_dir->filePath("Store/" + relative) : relative;
    }
    QString fileSystemPath(const QString &relative) const
    {
        return m_protocol == "cool" ? stored(relative) : m_sshd->serverPath(relative);
    }
    bool put(const QString &relative)
    {
        return m_protocol == "cool" ? testfiles::writeFile(stored(relative), "x")
                                    : writeServerFile(*m_sshd, relative);
    }
    bool exists(const QString &relative) const
    {
        return QFileInfo::exists(fileSystemPath(relative));
    }
    /** Starts the thread and turns the event loop until it has deleted itself; what
     *  m_result and the lookup by name said as it finished. */
    void runToItsEnd(TaskThreadDelete *thread, bool &result, bool &foundAtTheEnd);

    std::unique_ptr<EngineFixture> m_engine;
    QString m_protocol;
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
    m_engine.reset();
    SshdTest::cleanup();
}

void DeleteThreadTest::useProtocol(const QString &protocol)
{
    m_protocol = protocol;
    m_engine->config()->protocol = protocol;
}

void DeleteThreadTest::runToItsEnd(TaskThreadDelete *thread, bool &result, bool &foundAtTheEnd)
{
    const QString name = thread->m_taskName.toUpper();
    connect(
        thread, &QThread::finished, thread,
        [thread, name, &result, &foundAtTheEnd] {
            result = thread->m_result.load();
            foundAtTheEnd = GetConfig()->FindDeleteThread(name) != nullptr;
        },
        Qt::DirectConnection);
    QPointer<TaskThreadDelete> watched(thread);
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 120000);
}

void DeleteThreadTest::listDeletion_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QList<bool>>("results");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("closed");

    using Flags = QList<bool>;
    for (const QString protocol : {"sftp", "cool"}) {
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
    // The last file lies in the folder of another task: both modules' rows are loaded.
    const QStringList files{docs + STAMP + "a.txt.zip", docs + STAMP + "b.txt.zip",
                            taskFolder() + "x/" + STAMP + "c.txt.zip"};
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
    thread->m_taskName = "Docs";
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
    QVERIFY(!GetConfig()->FindDeleteThread("docs"));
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
    for (const QString protocol : {"sftp", "cool"}) {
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
    thread->m_taskName = "Docs";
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
    thread->m_taskName = "Docs";
    QPointer<TaskThreadDelete> watched(thread);
    {
        // run registers first, then waits here to make its back-end.
        QMutexLocker hold(&thread->m_mutex);
        thread->start();
        QTRY_COMPARE_WITH_TIMEOUT(GetConfig()->FindDeleteThread("dOCS"),
                                  static_cast<EngineThread *>(thread), 60000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 60000);
    QVERIFY(!GetConfig()->FindDeleteThread("Docs"));
    QVERIFY(!exists(file));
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
    /** Starts the thread and turns the event loop until it has deleted itself. */
    void runToItsEnd(TaskThreadIndex *thread);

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

void IndexThreadTest::runToItsEnd(TaskThreadIndex *thread)
{
    QPointer<TaskThreadIndex> watched(thread);
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 120000);
}

void IndexThreadTest::rebuildsFromTheAccount()
{
    auto *thread = new TaskThreadIndex;
    DialogRecorder dialog;
    thread->AttachDialog(&dialog);
    runToItsEnd(thread);
    if (QTest::currentTestFailed())
        return;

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
    runToItsEnd(thread);
    if (QTest::currentTestFailed())
        return;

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
    runToItsEnd(thread);
    if (QTest::currentTestFailed())
        return;

    // The account's folders come in the server's order: either may be first.
    const QStringList rows = EngineFixture::indexRows();
    QVERIFY2(rows == m_docsRows || rows == m_otherRows, qPrintable(rows.join(", ")));
    QCOMPARE(m_engine->appRows(), QStringList{"update|Update Index|"});
    QCOMPARE(dialog.closed, 0);
}

PARVOX_TEST_CLASS(DeleteThreadTest)
PARVOX_TEST_CLASS(IndexThreadTest)
#include "tst_deletethread.moc"
