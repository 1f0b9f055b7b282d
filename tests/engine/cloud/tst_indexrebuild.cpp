/*
 * Tests IndexTool::Rebuild, which walks task folders on an SFTP store and replaces the rows of the
 * actif table, reporting each file as progress text through TaskThreadIndex. The connection goes
 * through a CuttingRelay in front of the test sshd, so tests can refuse or cut links on demand.
 * init writes three store files in folders A and B and one in a "_skip" folder, and seeds the
 * index with a single old row. rebuild() runs Rebuild on its own QThread while the main thread
 * pumps events, and can hook progress with a direct connection. Tests check the replaced rows,
 * that failures keep the old row, that StopThread ends the walk after one folder, and that another
 * IndexTool can read and write during the walk.
 */
#include "engine/tasks/taskthreadindex.h"
#include "engine/tools/indextool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "cuttingrelay.h"
#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <functional>

using namespace sftpsession;

/** The index rebuild from the store, on an index thread of its own, against sshd. */
class IndexRebuildTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rebuildReplacesTheRows();
    void failuresKeepTheOldRows_data();
    void failuresKeepTheOldRows();
    void stopAfterTheFirstFolder();
    void otherToolsReadTheOldRowsMeanwhile();

private:
    /** Runs Rebuild on a thread of its own with a tool on the test's index file; onProgress
     *  runs on that thread at each progress text. */
    bool rebuild(const QStringList &folders,
                 const std::function<void(const QString &)> &onProgress = {});
    QStringList indexRows() const;
    QString indexFile() const { return m_dir->filePath("index.dat"); }
    /** Task folder names of this test: "A<serial>", "B<serial>". */
    QString task(const QString &letter) const { return letter + QString::number(m_serial); }
    // Store folders put the lower-cased task name under votrecompte/; task A with serial 7 gives
    // votrecompte/a7.
    QString stored(const QString &letter) const { return "votrecompte/" + task(letter).toLower(); }

    std::unique_ptr<ConfigGuard> m_config;
    std::unique_ptr<CuttingRelay> m_relay;
    std::unique_ptr<TaskThreadIndex> m_thread;
};

void IndexRebuildTest::init()
{
    SftpBackendTest::init();
    // The relay forwards to sshd, and the configuration below points at the relay's port, so every
    // connection of the tool passes through it.
    m_relay = std::make_unique<CuttingRelay>(m_sshd->port());
    QVERIFY(m_relay->start());
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->protocol = "sftp";
    (*m_config)->fullHost = m_sshd->host();
    (*m_config)->port = QString::number(m_relay->port());
    (*m_config)->login = m_sshd->user();
    (*m_config)->passwd = m_sshd->password();
    (*m_config)->hostkeypin = m_sshd->hostKeyFingerprint();
    (*m_config)->reconnectnum = 1;
    (*m_config)->reconnectsecs = 1;
    m_thread = std::make_unique<TaskThreadIndex>();

    QVERIFY(writeServerFile(*m_sshd, stored("a") + "/docs/DATET20200101120000-a.txt.zip",
                            QByteArray(1001, 'a')));
    QVERIFY(writeServerFile(*m_sshd, stored("a") + "/docs/a.txt.20200101120000.sign", "sign"));
    QVERIFY(writeServerFile(*m_sshd,
                            stored("b") + "/DATET20200303120000-x.txt.20200101120000.delta",
                            QByteArray(11, 'd')));
    // A file in a "_skip" folder; rebuildReplacesTheRows passes that folder to Rebuild, yet it
    // yields no row.
    QVERIFY(writeServerFile(*m_sshd,
                            "votrecompte/_skip" + QString::number(m_serial)
                                + "/DATET20200101120000-s.txt.zip"));
    // The seed row with module "old" must vanish after a successful rebuild and survive a failed
    // one.
    IndexTool seed(indexFile());
    QVERIFY(seed.InsertEntry("index", "old", "old.txt",
                             "votrecompte/old/DATET20190101120000-old.txt.zip", "20190101120000",
                             "3", false));
}

void IndexRebuildTest::cleanup()
{
    // Torn down in reverse order of creation, the index thread first and the relay last.
    m_thread.reset();
    m_config.reset();
    m_relay.reset();
    SftpBackendTest::cleanup();
}

bool IndexRebuildTest::rebuild(const QStringList &folders,
                               const std::function<void(const QString &)> &onProgress)
{
    QMetaObject::Connection relay;
    // A direct connection, so onProgress runs in the thread that emits the signal, which is the
    // rebuild's thread, not the main one.
    if (onProgress)
        relay = connect(
            m_thread.get(), &TaskThreadIndex::sigUpdateProgress, this,
            [onProgress](qlonglong, const QString &text) { onProgress(text); },
            Qt::DirectConnection);
    bool result = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // The tool's database connection belongs to the thread that opens it.
        auto *tool = new IndexTool(indexFile());
        result = tool->Rebuild(folders, m_thread.get());
        DeleteIndexTool(tool);
    }));
    worker->start();
    // Polls every 10 ms and pumps the main event loop in between, so events for the main thread's
    // objects keep being handled during the rebuild.
    while (!worker->wait(10))
        QCoreApplication::processEvents();
    // Disconnecting an unset connection when no callback was given does nothing.
    disconnect(relay);
    return result;
}

QStringList IndexRebuildTest::indexRows() const
{
    QStringList found;
    // One '|'-joined string per row, ordered by module and then remotefull, so comparisons do not
    // depend on insertion order.
    for (const QVariantMap &row :
         sqlitecli::rows(indexFile(),
                         "select catalog, module, remotefile, remotefull, filetime, filesize "
                         "from actif order by module, remotefull"))
        found << QStringList{row.value("catalog").toString(),    row.value("module").toString(),
                             row.value("remotefile").toString(), row.value("remotefull").toString(),
                             row.value("filetime").toString(),   row.value("filesize").toString()}
                     .join('|');
    return found;
}

void IndexRebuildTest::rebuildReplacesTheRows()
{
    QSignalSpy progress(m_thread.get(), &TaskThreadIndex::sigUpdateProgress);
    QVERIFY(rebuild({task("A"), task("B"), "_skip" + QString::number(m_serial)}));

    const QString a = task("a").toLower();
    const QString b = task("b").toLower();
    // The archive and the delta map to their plain names a.txt and x.txt, while the sign file
    // keeps its full path as remotefile; the old seed row is gone.
    QCOMPARE(indexRows(),
             (QStringList{
                 "index|" + a + "|a.txt|" + stored("a") + "/docs/DATET20200101120000-a.txt.zip"
                     + "|20200101120000|1501",
                 "index|" + a + "|" + stored("a") + "/docs/a.txt.20200101120000.sign|" + stored("a")
                     + "/docs/a.txt.20200101120000.sign|20200101120000|1",
                 "index|" + b + "|" + stored("b") + "/x.txt|" + stored("b")
                     + "/DATET20200303120000-x.txt.20200101120000.delta|20200303120000|16",
             }));
    QStringList texts;
    // Argument 1 of each signal is the progress text; sorting makes the check independent of the
    // walk order.
    for (const QList<QVariant> &signal : qAsConst(progress))
        texts << signal.at(1).toString();
    texts.sort();
    // Without an owner task: every file of the walk, "votrecompte/" cut.
    QCOMPARE(texts,
             (QStringList{a + "/docs/DATET20200101120000-a.txt.zip",
                          a + "/docs/a.txt.20200101120000.sign",
                          b + "/DATET20200303120000-x.txt.20200101120000.delta"}));
}

void IndexRebuildTest::failuresKeepTheOldRows_data()
{
    QTest::addColumn<bool>("serverReachable");
    QTest::newRow("unreachable server") << false;
    QTest::newRow("cut in the second folder, reconnection refused") << true;
}

void IndexRebuildTest::failuresKeepTheOldRows()
{
    QFETCH(bool, serverReachable);
    const QStringList before = indexRows();
    // Only the seed row exists before the rebuild.
    QCOMPARE(before.size(), 1);
    if (!serverReachable)
        m_relay->refuseNext(1000);
    CuttingRelay *relay = m_relay.get();
    const QString second = task("b").toLower();
    // The callback acts only at progress texts from the second folder, whose store name is the
    // lower-cased task B.
    QVERIFY(!rebuild({task("A"), task("B")}, [relay, second](const QString &text) {
        if (!text.startsWith(second))
            return;
        // The next request, closing the second folder, loses the link for good.
        relay->refuseNext(1000);
        relay->cutAfter(relay->connections().last().clientToServer + 1);
    }));
    // Either failure makes Rebuild return false and leaves the table exactly as it was.
    QCOMPARE(indexRows(), before);
}

void IndexRebuildTest::stopAfterTheFirstFolder()
{
    TaskThreadIndex *thread = m_thread.get();
    // StopThread at the first progress text still lets Rebuild report true; only folder A's two
    // files are written and the old row is gone.
    QVERIFY(rebuild({task("A"), task("B")}, [thread](const QString &) { thread->StopThread(); }));
    const QStringList written = indexRows();
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.filter("|" + task("a").toLower() + "|").size(), 2);
}

void IndexRebuildTest::otherToolsReadTheOldRowsMeanwhile()
{
    // walking is released by the rebuild thread at its first progress text; readDone is released
    // by the test once it has read and written, and the rebuild thread blocks on it until then.
    QSemaphore walking;
    QSemaphore readDone;
    bool first = true;
    IndexTool reader(indexFile());
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // The rebuild's thread waits at its first progress text for the reader.
        connect(
            m_thread.get(), &TaskThreadIndex::sigUpdateProgress, m_thread.get(),
            [&](qlonglong, const QString &) {
                if (!first)
                    return;
                first = false;
                walking.release();
                readDone.acquire();
            },
            Qt::DirectConnection);
        auto *tool = new IndexTool(indexFile());
        tool->Rebuild({task("A")}, m_thread.get());
        DeleteIndexTool(tool);
    }));
    worker->start();
    // Waits up to a minute for the walk to reach its first file.
    QVERIFY(walking.tryAcquire(1, 60000));
    QList<QStringList> rows;
    // Read while the rebuild is paused mid-walk.
    reader.QueryRows("select module from actif", rows);
    // A writer meanwhile is not held up either.
    const bool inserted
        = reader.InsertEntry("index", "other", "o", "votrecompte/o/o", "1", "1", false);
    readDone.release();
    QVERIFY(worker->wait(60000));
    // The reader saw only the seed row during the walk.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().first(), QStringLiteral("old"));
    QVERIFY(inserted);
    // The rebuild replaced the whole table, the row written meanwhile too.
    QCOMPARE(indexRows().filter("|" + task("a").toLower() + "|").size(), 2);
    // The final table holds just folder A's two rows: both the seed row and the one inserted
    // meanwhile are gone.
    QCOMPARE(indexRows().size(), 2);
}

PARVOX_TEST_CLASS(IndexRebuildTest)
#include "tst_indexrebuild.moc"
