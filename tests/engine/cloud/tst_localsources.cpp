/*
 * Exercises Connection::AnalyzeLocalSources, which walks source folders and single source files
 * into four members: localFolders with their keys in localFolderKeys, localSizes (path to byte
 * size) and localMap (path to time stamp). Each test gets a fresh temporary directory, a
 * configuration guard with debug on, a LogTool writing log.dat and a Connection logging through
 * it. rows() reads that log back to check which links were reported as ignored. The cases cover
 * exclusions, links, hidden entries, fifos, resuming from intelSuspend, ancestor folder chains and
 * what ClearRemoteMaps leaves behind.
 */
#include "engine/cloud/connection.h"
#include "engine/tools/filetool.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>

using testfiles::writeFile;

/** The collection of a task's local sources into a back-end's members. */
class LocalSourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void exclusions_data();
    void exclusions();
    void entryKinds_data();
    void entryKinds();
    void fifoIsNeverOpened();
    void resumeCut();
    void ancestorChains_data();
    void ancestorChains();
    void sizesOutliveClearRemoteMaps();

private:
    // Absolute path of relative inside this test's temporary directory.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // Log rows as catalog|action|desc, in the order they were written.
    QStringList rows() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
    std::unique_ptr<LogTool> m_log;
    std::unique_ptr<Connection> m_connection;
};

void LocalSourcesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->debug = 1;
    // The log lives in the temporary directory as log.dat, which rows() queries.
    m_log = std::make_unique<LogTool>(path("log.dat"), true, nullptr);
    m_connection = std::make_unique<Connection>();
    // The connection holds the LogTool as a plain pointer, so cleanup destroys the connection
    // before the log.
    m_connection->logTool = m_log.get();
    m_connection->logEnabled = true;
}

void LocalSourcesTest::cleanup()
{
    m_connection.reset();
    // The log is released from its unique_ptr and handed to DeleteLogTool instead of being deleted
    // by the smart pointer.
    DeleteLogTool(m_log.release());
    m_config.reset();
    m_dir.reset();
}

QStringList LocalSourcesTest::rows() const
{
    QStringList found;
    for (const QVariantMap &row :
         sqlitecli::rows(path("log.dat"), "select catalog, action, desc from actif order by id"))
        found << row.value("catalog").toString() + "|" + row.value("action").toString() + "|"
                + row.value("desc").toString();
    return found;
}

void LocalSourcesTest::exclusions_data()
{
    QTest::addColumn<QString>("exclusion");
    QTest::addColumn<QStringList>("walked");
    // Folders below data, relative to the temporary directory; only these are compared, not the
    // ancestors of data.
    const QStringList all{"data/TMP", "data/TMP/x", "data/Tmp2", "data/tmp"};
    QTest::newRow("none") << QString() << all;
    // Exclusion ignores case but matches whole path components only: data/Tmp drops data/TMP,
    // data/TMP/x and data/tmp, yet keeps data/Tmp2.
    QTest::newRow("mixed case, at a / boundary") << "data/Tmp" << QStringList{"data/Tmp2"};
    // data/TMP/X excludes just data/TMP/x, the one folder at or below it.
    QTest::newRow("below") << "data/TMP/X" << QStringList{"data/TMP", "data/Tmp2", "data/tmp"};
    // Its own files are collected; what lies below it is excluded.
    QTest::newRow("the source itself is still walked") << "data" << QStringList();
}

void LocalSourcesTest::exclusions()
{
    QFETCH(QString, exclusion);
    QFETCH(QStringList, walked);
    for (const QString &folder : QStringList{"data/tmp", "data/TMP/x", "data/Tmp2"})
        QVERIFY(QDir().mkpath(path(folder)));
    QVERIFY(writeFile(path("data/TMP/x/f"), "f"));
    QVERIFY(writeFile(path("data/top"), "top"));
    // Built even when unused; without an exclusion the call below gets nullptr, not this list.
    const QStringList excludes{exclusion.isEmpty() ? QString() : path(exclusion)};

    // The fourth argument is true here and localFolders gets filled; entryKinds passes false and
    // expects it empty.
    m_connection->AnalyzeLocalSources({path("data")}, {}, QString(), true,
                                      exclusion.isEmpty() ? nullptr : &excludes);

    QStringList folders;
    // localFolders also holds the ancestors of data, so only entries below data/ are kept for the
    // comparison.
    for (const QString &folder : qAsConst(m_connection->localFolders))
        if (folder.startsWith(path("data/")))
            folders << QDir(path("")).relativeFilePath(folder);
    folders.sort();
    QCOMPARE(folders, walked);
    QCOMPARE(m_connection->localFolders.size(), m_connection->localFolderKeys.size());
    // Each key is its folder without the leading / and lowercased, e.g. /tmp/X/data gives
    // tmp/x/data.
    for (int i = 0; i < m_connection->localFolders.size(); ++i)
        QCOMPARE(m_connection->localFolderKeys.at(i),
                 m_connection->localFolders.at(i).mid(1).toLower());
    // The file inside data/TMP/x is sized exactly when that folder is walked, while data/top is
    // sized in every row, even the one that excludes data itself.
    QCOMPARE(m_connection->localSizes.contains(path("data/TMP/x/f")),
             walked.contains("data/TMP/x"));
    QVERIFY(m_connection->localSizes.contains(path("data/top")));
}

void LocalSourcesTest::entryKinds_data()
{
    QTest::addColumn<int>("followLinks");
    QTest::addColumn<int>("withHidden");
    QTest::addColumn<QStringList>("sized");
    QTest::addColumn<QStringList>("ignoredLinks");
    const QStringList badLinks{"src/dangling", "src/folderlink"};
    // With both flags off only plain and sub/deep are sized and all three links are logged as
    // ignored. Following links adds filelink; the folder link and the dangling link are still
    // logged. withHidden adds .secret and the file inside .hidden.
    QTest::newRow("defaults") << 0 << 0 << QStringList{"src/plain=5", "src/sub/deep=4"}
                              << QStringList{"src/dangling", "src/filelink", "src/folderlink"};
    QTest::newRow("links followed")
        << 1 << 0 << QStringList{"src/filelink=2048", "src/plain=5", "src/sub/deep=4"} << badLinks;
    QTest::newRow("hidden entries")
        << 1 << 1
        << QStringList{"src/.hidden/in=2", "src/.secret=6", "src/filelink=2048", "src/plain=5",
                       "src/sub/deep=4"}
        << badLinks;
}

void LocalSourcesTest::entryKinds()
{
    QFETCH(int, followLinks);
    QFETCH(int, withHidden);
    QFETCH(QStringList, sized);
    QFETCH(QStringList, ignoredLinks);
    QVERIFY(QDir().mkpath(path("src/sub")));
    QVERIFY(QDir().mkpath(path("src/.hidden")));
    QVERIFY(QDir().mkpath(path("elsewhere")));
    QVERIFY(writeFile(path("src/plain"), "plain"));
    QVERIFY(writeFile(path("src/sub/deep"), "deep"));
    QVERIFY(writeFile(path("src/.secret"), "secret"));
    QVERIFY(writeFile(path("src/.hidden/in"), "in"));
    QVERIFY(writeFile(path("elsewhere/target"), "target"));
    // One link to a file, one to a folder, and one to a path that does not exist.
    QVERIFY(QFile::link(path("elsewhere/target"), path("src/filelink")));
    QVERIFY(QFile::link(path("elsewhere"), path("src/folderlink")));
    QVERIFY(QFile::link(path("nothing"), path("src/dangling")));
    // A file link is stamped with its target's time, not its own.
    QVERIFY(FileTool::SetFileTime(path("elsewhere/target"),
                                  QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6))));
    m_connection->followLinks = followLinks;
    m_connection->withHidden = withHidden;

    // One source folder, no single files, and false as the fourth argument, after which
    // localFolders stays empty.
    m_connection->AnalyzeLocalSources({path("src")}, {}, QString(), false, nullptr);

    QStringList sizes;
    for (auto it = m_connection->localSizes.cbegin(); it != m_connection->localSizes.cend(); ++it)
        sizes << QDir(path("")).relativeFilePath(it.key()) + "=" + QString::number(it.value());
    sizes.sort();
    QCOMPARE(sizes, sized);
    QStringList stamped;
    // localMap is expected to be stamped for exactly the files localSizes holds.
    for (const QString &file : m_connection->localMap.keys())
        stamped << QDir(path("")).relativeFilePath(file);
    QStringList sizedFiles;
    for (const QString &line : qAsConst(sized))
        sizedFiles << line.section('=', 0, 0);
    stamped.sort();
    QCOMPARE(stamped, sizedFiles);
    // A plain file's stamp equals FileTool::GetFileTime; a followed file link carries the stamp
    // set on its target above.
    QCOMPARE(m_connection->localMap.value(path("src/plain")),
             FileTool::GetFileTime(path("src/plain")));
    if (m_connection->localMap.contains(path("src/filelink")))
        QCOMPARE(m_connection->localMap.value(path("src/filelink")), QString("20010203040506"));
    // Nothing of the folder link is walked: its target's file is not collected.
    QVERIFY(!m_connection->localSizes.contains(path("src/folderlink/target")));
    QVERIFY(m_connection->localFolders.isEmpty());
    // Each row's desc is the ignore message plus the link's absolute path; stripping the message
    // leaves the path to compare.
    QStringList logged;
    for (const QString &row : rows())
        logged << QDir(path("")).relativeFilePath(
            row.section("|", 2).remove("ignore the link file : "));
    logged.sort();
    QCOMPARE(logged, ignoredLinks);
    // Every row written is such a dev|collect report; nothing else is logged.
    for (const QString &row : rows())
        QVERIFY(row.startsWith("dev|collect|ignore the link file : "));

    // The same links handed over as source files.
    m_connection->ClearRemoteMaps();
    // ClearRemoteMaps empties localMap but not localSizes, so the sizes are cleared by hand.
    m_connection->localSizes.clear();
    // Handed over as single files, the folder link and the dangling link are neither sized nor
    // stamped.
    m_connection->AnalyzeLocalSources({}, {path("src/folderlink"), path("src/dangling")}, QString(),
                                      false, nullptr);
    QVERIFY(m_connection->localSizes.isEmpty());
    QVERIFY(m_connection->localMap.isEmpty());
}

void LocalSourcesTest::fifoIsNeverOpened()
{
    QVERIFY(QDir().mkpath(path("src")));
    QVERIFY(writeFile(path("src/plain"), "plain"));
    // A fifo next to a plain file; opening it for reading blocks until a writer appears.
    QCOMPARE(::mkfifo(QFile::encodeName(path("src/pipe")).constData(), 0600), 0);
    // The promise is shared with the detached thread, so it stays alive after this function
    // returns.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    Connection *connection = m_connection.get();
    const QString source = path("src");
    const QString pipe = path("src/pipe");
    // Runs on a detached thread so a blocked open cannot hang the test; the fifo lies inside the
    // walked folder and is also passed as a single file.
    std::thread([connection, source, pipe, done] {
        connection->AnalyzeLocalSources({source}, {pipe}, QString(), true, nullptr);
        done->set_value();
    }).detach();
    // A collection that has not finished within 20 s is taken as blocked on the fifo.
    if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the blocked reader go before failing.
        QFile writer(pipe);
        writer.open(QIODevice::WriteOnly);
        // Waiting for the thread before failing keeps it from touching the connection after
        // cleanup destroys it.
        finished.wait();
        QFAIL("the collection opened the fifo");
    }
    // Only the plain file is sized and stamped; the fifo is skipped both as a walked entry and as
    // a given file.
    QCOMPARE(m_connection->localSizes.keys(), QStringList{path("src/plain")});
    QCOMPARE(m_connection->localMap.keys(), QStringList{path("src/plain")});
}

void LocalSourcesTest::resumeCut()
{
    QVERIFY(QDir().mkpath(path("src/b")));
    for (const QString &file : QStringList{"src/a1", "src/b/c", "src/B", "src/z"})
        QVERIFY(writeFile(path(file), "x"));
    // Ordinal order: src/B, src/a1, src/b/c, src/z.
    m_connection->intelSuspend = path("src/b/c");

    // With intelSuspend at src/b/c every file is sized, but only files from src/b/c on in ordinal
    // order are stamped, so src/B and src/a1 get no stamp.
    m_connection->AnalyzeLocalSources({path("src")}, {}, QString(), false, nullptr);

    QStringList stamped = m_connection->localMap.keys();
    QCOMPARE(stamped, (QStringList{path("src/b/c"), path("src/z")}));
    QCOMPARE(m_connection->localSizes.size(), 4);

    QStringList files;
    QStringList folders;
    // A suspend path that names no file, so the walk's own listing can be checked.
    m_connection->intelSuspend = path("src/none");
    m_connection->WalkLocalFolder(path("src"), files, folders, false, nullptr);
    // Files come back in ordinal order, where uppercase B sorts before a1.
    QCOMPARE(files, (QStringList{path("src/B"), path("src/a1"), path("src/b/c"), path("src/z")}));
}

void LocalSourcesTest::ancestorChains_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("keys");
    // A missing source still yields its ancestor followed by itself, with the keys lowercased.
    QTest::newRow("missing source")
        << QStringList{"/x/Y"} << QStringList{"/x", "/x/Y"} << QStringList{"x", "x/y"};
    // Each source repeats its whole ancestor chain, so /home appears once per source rather than
    // once overall.
    QTest::newRow("shared ancestor, listed twice")
        << QStringList{"/home/a", "/home/b"} << QStringList{"/home", "/home/a", "/home", "/home/b"}
        << QStringList{"home", "home/a", "home", "home/b"};
}

void LocalSourcesTest::ancestorChains()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, keys);
    m_connection->AnalyzeLocalSources(sources, {}, QString(), true, nullptr);
    QCOMPARE(m_connection->localFolders, folders);
    QCOMPARE(m_connection->localFolderKeys, keys);
}

void LocalSourcesTest::sizesOutliveClearRemoteMaps()
{
    QVERIFY(writeFile(path("one"), "abc"));
    m_connection->AnalyzeLocalSources({}, {path("one")}, QString(), true, nullptr);
    QCOMPARE(m_connection->localSizes.value(path("one")), qint64(3));
    QVERIFY(m_connection->localMap.contains(path("one")));
    // ClearRemoteMaps empties localMap only; localSizes keeps the 3 bytes of one.
    m_connection->ClearRemoteMaps();
    QVERIFY(m_connection->localMap.isEmpty());
    QCOMPARE(m_connection->localSizes.value(path("one")), qint64(3));
}

PARVOX_TEST_CLASS(LocalSourcesTest)
#include "tst_localsources.moc"
