/*
 * Tests CoolTool, the local-folder back-end, along with Connection's local folder helpers, on a
 * fresh temporary folder per test. It covers the connection stubs, copying stored files out,
 * reading dir.case records, and creating destination folders with their records. It also covers
 * deleting a tree that holds an immutable file or links, and removing empty folders. Single-file
 * and whole-folder deletion are checked with their emptied-folder rules and progress signals, and
 * so is the removal of matching index rows. writeLocalStore builds the shared store layout; treeOf
 * and present inspect it without following links.
 */
#include "engine/cloud/cooltool.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"
#include "engine/tools/storednames.h"

#include "tests/engine/tools/sqlitecli.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using testfiles::writeFile;

namespace {
QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing file reads as "<missing>", so a comparison with empty or expected content fails
    // visibly.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool chattr(const QString &flag, const QString &path)
{
    // Runs the external chattr tool; exit code 0 means the flag was applied.
    return QProcess::execute("chattr", {flag, path}) == 0;
}

/** An entry at that very path, a dangling link included. */
bool present(const QString &path)
{
    const QFileInfo entry(path);
    // exists() follows a link, so a dangling one reads as absent; isSymLink still reports it.
    return entry.exists() || entry.isSymLink();
}

const char ARCHIVE[] = "DATET20200101120000-x.txt.zip";

/**
 * A local store below root: task "docs" with a folder holding two archives,
 * (and a hidden file), one holding an archive and its record, one holding only a link to a file
 * outside the store, one a dangling link and a record; task "solo" with one
 * archive; and a folder outside the account.
 */
bool writeLocalStore(const QString &root)
{
    const QString docs = root + "/votrecompte/docs/";
    // The && short-circuits, so once a write fails the remaining files are skipped and the result
    // stays false.
    bool written = true;
    for (const QString &file :
         {docs + "two/" + ARCHIVE, docs + "two/DATET20200101120000-y.zip", docs + "two/.hidden",
          docs + "record/" + ARCHIVE, docs + "record/dir.case", docs + "dangling/dir.case",
          root + "/votrecompte/solo/" + ARCHIVE, root + "/outside/" + ARCHIVE,
          root + "/../target.txt"})
        written = written && writeFile(file, "x");
    // The link folder holds no regular file, so it is created explicitly.
    QDir().mkpath(docs + "link");
    // root/../target.txt sits beside the store, outside it; root/nowhere is never created, which
    // leaves the second link dangling.
    return written && QFile::link(root + "/../target.txt", docs + "link/l")
        && QFile::link(root + "/nowhere", docs + "dangling/l");
}

/** Entries below folder, relative and sorted; links are listed, never followed. */
QStringList treeOf(const QString &folder)
{
    QStringList entries;
    // System makes broken symlinks appear in the listing; QDirIterator without FollowSymlinks does
    // not descend into linked folders.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}
} // namespace

/** The local-folder back-end and the local destination folders, on temporary folders. */
class CoolToolTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void alwaysConnected();
    void downloadCopiesFromTheRoot();
    void existence();
    void caseRecords_data();
    void caseRecords();
    void createDestinationDirs_data();
    void createDestinationDirs();
    void deleteLocalTreeWithAnUndeletableFile();
    void deleteLocalTreeNeverFollowsLinks();
    void removeEmptyLocalDirs();
    void deleteFile_data();
    void deleteFile();
    void deleteDirFiles_data();
    void deleteDirFiles();
    void deletionsDropTheirIndexRows();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Recreated by init for every test and deleted in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path given the immutable flag, so cleanup can lift it.
    QString m_immutable;
};

void CoolToolTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void CoolToolTest::cleanup()
{
    // The flag must come off before the temporary folder is deleted, or the locked file and its
    // folder would stay on disk.
    if (!m_immutable.isEmpty())
        chattr("-i", m_immutable);
    m_immutable.clear();
    m_dir.reset();
}

void CoolToolTest::alwaysConnected()
{
    // CoolTool reports itself connected and accepts empty connection arguments. It returns empty
    // info and empty file text, writes nothing, and refuses resumed downloads.
    CoolTool cool;
    QVERIFY(cool.IsConnected());
    QVERIFY(cool.ConnectTo(QString(), QString(), QString(), QString()));
    QVERIFY(cool.Connect());
    QCOMPARE(cool.GetConnectionInfo(), QString());
    QCOMPARE(cool.ReadTextFile(path("x")), QString());
    QVERIFY(!cool.WriteTextFile(path("x"), "text"));
    QVERIFY(!QFile::exists(path("x")));
    QVERIFY(!cool.ResumeDownloadFileByName("a", path("b")));
    QVERIFY(!cool.DeleteFile(path("x"), false, false, nullptr));
}

void CoolToolTest::downloadCopiesFromTheRoot()
{
    CoolTool cool;
    cool.localRoot = path("store");
    QVERIFY(writeFile(path("store/a/f.zip"), "stored"));
    // The handle is a path relative to localRoot, copied to the given target.
    QVERIFY(cool.DownloadFileByHandle("a/f.zip", path("copy")));
    QCOMPARE(readFile(path("copy")), QByteArray("stored"));

    QVERIFY(writeFile(path("existing"), "mine"));
    // An existing target is not overwritten, and a missing stored file creates no target.
    QVERIFY(!cool.DownloadFileByHandle("a/f.zip", path("existing")));
    QCOMPARE(readFile(path("existing")), QByteArray("mine"));
    QVERIFY(!cool.DownloadFileByHandle("a/missing.zip", path("other")));
    QVERIFY(!QFile::exists(path("other")));
}

void CoolToolTest::existence()
{
    // FileExists accepts only files and DirExists only folders; a missing path satisfies neither.
    CoolTool cool;
    QVERIFY(writeFile(path("d/f"), "x"));
    QVERIFY(cool.FileExists(path("d/f")));
    QVERIFY(!cool.FileExists(path("d")));
    QVERIFY(cool.DirExists(path("d")));
    QVERIFY(!cool.DirExists(path("d/f")));
    QVERIFY(!cool.DirExists(path("none")));
}

// A record reads "remote;local" and ends with a line break, \r\n included. It is split at the
// first ';' only, so the local part keeps later ones. Without ';' the local part equals the
// remote, and with no record file both are empty.
void CoolToolTest::caseRecords_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("local");

    QTest::newRow("both parts") << QByteArray("/root/c/data;c:/Data\n") << "/root/c/data"
                                << "c:/Data";
    QTest::newRow("no separator") << QByteArray("/root/c/data\r\n") << "/root/c/data"
                                  << "/root/c/data";
    QTest::newRow("second separator") << QByteArray("/r;a;b\n") << "/r"
                                      << "a;b";
    QTest::newRow("no record") << QByteArray() << ""
                               << "";
}

void CoolToolTest::caseRecords()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, remote);
    QFETCH(QString, local);
    CoolTool cool;
    cool.localRoot = path("store");
    QVERIFY(QDir().mkpath(path("store/f")));
    if (!record.isEmpty())
        QVERIFY(writeFile(path("store/f/dir.case"), record));
    QCOMPARE(cool.ReadDirCaseRemote("f"), remote);
    QCOMPARE(cool.ReadDirCaseLocal("f"), local);
    // Given the record's own relative path, ReadDirCaseFile returns an empty string in every row.
    QCOMPARE(cool.ReadDirCaseFile("f/dir.case"), QString());
}

void CoolToolTest::createDestinationDirs_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("records");

    QTest::newRow("no prefix, records") << "" << true;
    QTest::newRow("prefix, records") << "p" << true;
    QTest::newRow("prefix, no records") << "p" << false;
}

void CoolToolTest::createDestinationDirs()
{
    QFETCH(QString, prefix);
    QFETCH(bool, records);
    Connection connection;
    connection.rootPath = "Root";
    const QString base = path("Dest");
    QVERIFY(QDir().mkpath(base));
    // An empty folder list succeeds and creates nothing.
    QVERIFY(connection.CreateDestinationDirs({}, prefix, base, records));
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // Folders are created in lower case under "root", taken from rootPath "Root". The prefix does
    // not appear among the names created.
    QVERIFY(connection.CreateDestinationDirs({"/Data/Photos", "/home/Ann"}, prefix, base, records));
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"root"});
    QVERIFY(QFileInfo(base + "/root/data/photos").isDir());
    QVERIFY(QFileInfo(base + "/root/home/ann").isDir());
    if (records) {
        // The record holds rootPath in its own case followed by the lowered path, then ';' and the
        // original path. For example, "/Data/Photos" gives "/Root/data/photos;/Data/Photos".
        QCOMPARE(readFile(base + "/root/data/photos/dir.case"),
                 QByteArray("/Root/data/photos;/Data/Photos\n"));
        QCOMPARE(readFile(base + "/root/home/ann/dir.case"),
                 QByteArray("/Root/home/ann;/home/Ann\n"));
    } else {
        QVERIFY(!QFile::exists(base + "/root/data/photos/dir.case"));
    }
}

void CoolToolTest::deleteLocalTreeWithAnUndeletableFile()
{
    // Setting the immutable flag needs root, so the test is skipped for other users.
    if (geteuid() != 0)
        QSKIP("an undeletable file needs root (chattr +i)");
    const QString tree = path("tree");
    for (const char *file : {"tree/a.txt", "tree/.hidden", "tree/sub/b.txt", "tree/sub/deep/c.txt",
                             "tree/keep/locked.txt", "tree/keep/d.txt"})
        QVERIFY(writeFile(path(file), "x"));
    QVERIFY(QDir().mkpath(path("tree/empty/inner")));
    if (!chattr("+i", path("tree/keep/locked.txt")))
        QSKIP("chattr +i is not supported here");
    // Recorded before anything can fail, so cleanup always lifts the flag.
    m_immutable = path("tree/keep/locked.txt");

    // The log is released before its database is read back.
    LogTool *log = new LogTool(path("log.dat"), true, nullptr);
    Connection connection;
    connection.logTool = log;
    connection.logEnabled = true;
    // One locked file makes the result false, yet everything else goes: only keep/ and the locked
    // file remain.
    QVERIFY(!connection.DeleteLocalTree(tree));
    DeleteLogTool(log);

    QVERIFY(QFile::exists(path("tree/keep/locked.txt")));
    QStringList left;
    QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        left << QDir(tree).relativeFilePath(it.next());
    left.sort();
    QCOMPARE(left, (QStringList{"keep", "keep/locked.txt"}));
    const QList<QVariantMap> rows
        = sqlitecli::rows(path("log.dat"), "select action, desc from actif where catalog='task'");
    // Five task rows, all "delete", matching the number of files removed.
    QCOMPARE(rows.size(), 5);
    for (const QVariantMap &row : rows)
        QCOMPARE(row.value("action").toString(), "delete");
}

// Links to a folder, to a file and to nowhere are removed as links. The tree itself is removed,
// and the file behind the links keeps its content.
void CoolToolTest::deleteLocalTreeNeverFollowsLinks()
{
    QVERIFY(writeFile(path("outside/precious.txt"), "keep me"));
    QVERIFY(writeFile(path("tree/a.txt"), "x"));
    QVERIFY(QFile::link(path("outside"), path("tree/link-to-folder")));
    QVERIFY(QFile::link(path("outside/precious.txt"), path("tree/link-to-file")));
    QVERIFY(QFile::link(path("nowhere"), path("tree/dangling")));

    Connection connection;
    QVERIFY(connection.DeleteLocalTree(path("tree")));
    QVERIFY(!QFileInfo::exists(path("tree")));
    QCOMPARE(readFile(path("outside/precious.txt")), QByteArray("keep me"));
}

void CoolToolTest::removeEmptyLocalDirs()
{
    Connection connection;
    // A missing folder gives false.
    QVERIFY(!connection.RemoveEmptyLocalDirs(path("none")));

    QVERIFY(QDir().mkpath(path("t/empty/inner")));
    QVERIFY(writeFile(path("t/full/deep/f.txt"), "x"));
    // The empty branch is removed and the branch holding a file is kept; t itself stays, so the
    // result is false.
    QVERIFY(!connection.RemoveEmptyLocalDirs(path("t")));
    QVERIFY(!QFileInfo::exists(path("t/empty")));
    QVERIFY(QFile::exists(path("t/full/deep/f.txt")));

    QVERIFY(QDir().mkpath(path("u/a/b")));
    // A tree of nothing but empty folders is removed with its root, giving true.
    QVERIFY(connection.RemoveEmptyLocalDirs(path("u")));
    QVERIFY(!QFileInfo::exists(path("u")));
}

// The columns are: the file path relative to the store, the removeEmptiedFolder flag, the expected
// result, entries that must be gone, and entries that must remain.
void CoolToolTest::deleteFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("removeEmptiedFolder");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("kept");

    const QString docs = "votrecompte/docs/";
    const QString archive = ARCHIVE;
    QTest::newRow("a folder still holding a file stays")
        << docs + "two/" + archive << true << true << QStringList{docs + "two/" + archive}
        << QStringList{docs + "two/DATET20200101120000-y.zip"};
    // A folder left holding only its dir.case record counts as emptied and is removed.
    QTest::newRow("a folder left with its record goes")
        << docs + "record/" + archive << true << true << QStringList{docs + "record"}
        << QStringList{docs + "two"};
    QTest::newRow("without removeEmptiedFolder it stays")
        << docs + "record/" + archive << false << true << QStringList{docs + "record/" + archive}
        << QStringList{docs + "record/dir.case"};
    // Deleting a link removes the link and then its emptied folder, while ../target.txt beside the
    // store stays.
    QTest::newRow("a link goes as itself, its target stays")
        << docs + "link/l" << true << true << QStringList{docs + "link"}
        << QStringList{"../target.txt"};
    QTest::newRow("a dangling link goes")
        << docs + "dangling/l" << true << true << QStringList{docs + "dangling"} << QStringList{};
    // Neither a task folder directly below votrecompte nor an emptied folder outside votrecompte
    // is removed.
    QTest::newRow("the emptied task folder stays")
        << "votrecompte/solo/" + archive << true << true
        << QStringList{"votrecompte/solo/" + archive} << QStringList{"votrecompte/solo"};
    QTest::newRow("an emptied folder outside the account stays")
        << "outside/" + archive << true << true << QStringList{"outside/" + archive}
        << QStringList{"outside"};
    QTest::newRow("a missing file") << docs + "two/missing.zip" << true << false << QStringList{}
                                    << QStringList{docs + "two/" + archive};
    // A folder path is refused and its contents stay.
    QTest::newRow("a folder is refused")
        << docs + "dangling" << true << false << QStringList{} << QStringList{docs + "dangling/l"};
}

void CoolToolTest::deleteFile()
{
    QFETCH(QString, file);
    QFETCH(bool, removeEmptiedFolder);
    QFETCH(bool, deleted);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    const QString store = path("store");
    QVERIFY(writeLocalStore(store));
    CoolTool cool;
    // CoolTool inherits Connection's (qlonglong, QString) progress overload, which reports each
    // deletion.
    QSignalSpy progress(&cool, qOverload<qlonglong, QString>(&Connection::sigUpdateProgress));

    QCOMPARE(cool.DeleteFile(store + "/" + file, removeEmptiedFolder, true, nullptr), deleted);
    for (const QString &entry : qAsConst(gone))
        QVERIFY2(!present(store + "/" + entry), qPrintable(entry));
    for (const QString &entry : qAsConst(kept))
        QVERIFY2(present(store + "/" + entry), qPrintable(entry));
    // Exactly one progress signal for a successful delete, none for a refused one.
    QCOMPARE(progress.size(), deleted ? 1 : 0);
    // Repeating the call fails now that the file is gone, and adds no further signal.
    QVERIFY(!cool.DeleteFile(store + "/" + file, removeEmptiedFolder, true, nullptr));
    QCOMPARE(progress.size(), deleted ? 1 : 0);
}

// Reported texts are relative to the store. Stored archive names appear without their DATET prefix
// and .zip suffix, so "DATET20200101120000-y.zip" reads as "y". Links and hidden files are
// reported, but dir.case records are not.
void CoolToolTest::deleteDirFiles_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QStringList>("reported");

    const QString docs = "votrecompte/docs";
    QTest::newRow("a task folder: files and links, not records")
        << docs << false << true
        << QStringList{docs + "/dangling/l",  docs + "/link/l",    docs + "/record/x.txt",
                       docs + "/two/.hidden", docs + "/two/x.txt", docs + "/two/y"};
    QTest::newRow("an empty folder") << "votrecompte/empty" << false << true << QStringList{};
    QTest::newRow("a missing folder") << "votrecompte/none" << false << false << QStringList{};
    QTest::newRow("a file is no folder")
        << "votrecompte/solo/" + QString(ARCHIVE) << false << false << QStringList{};
    // A stop flag set beforehand fails the call before any file is touched.
    QTest::newRow("stopped before the first file") << docs << true << false << QStringList{};
}

void CoolToolTest::deleteDirFiles()
{
    QFETCH(QString, folder);
    QFETCH(bool, stop);
    QFETCH(bool, deleted);
    QFETCH(QStringList, reported);
    const QString store = path("store");
    QVERIFY(writeLocalStore(store));
    // Added before the snapshot, so the "empty folder" row has a real folder to delete.
    QVERIFY(QDir().mkpath(store + "/votrecompte/empty"));
    const QStringList before = treeOf(store);
    CoolTool cool;
    cool.stopFlag = stop;
    QSignalSpy progress(&cool, qOverload<qlonglong, QString>(&Connection::sigUpdateProgress));

    QCOMPARE(cool.DeleteDirFiles(store + "/" + folder, 0, true, nullptr, nullptr), deleted);
    QStringList texts;
    // The text is the second argument; mid drops the store path and its slash.
    for (const QList<QVariant> &signal : qAsConst(progress))
        texts << signal.at(1).toString().mid(store.size() + 1);
    texts.sort();
    QCOMPARE(texts, reported);
    if (deleted) {
        QVERIFY(!present(store + "/" + folder));
        QCOMPARE(
            treeOf(store),
            before.filter(QRegularExpression("^(?!" + QRegularExpression::escape(folder) + ")")));
    } else {
        QCOMPARE(treeOf(store), before);
    }
    // The file beside the store, reached through a link, is never touched.
    QCOMPARE(readFile(path("target.txt")), QByteArray("x"));
}

void CoolToolTest::deletionsDropTheirIndexRows()
{
    const QString store = path("store");
    QVERIFY(writeLocalStore(store));
    const QString docs = store + "/votrecompte/docs/";
    CoolTool cool;
    {
        IndexTool index(path("index.dat"));
        index.connection = &cool;
        // One index row per archive, in tasks docs, docs and solo.
        for (const QString &stored : {docs + "two/" + ARCHIVE, docs + "record/" + ARCHIVE,
                                      store + "/votrecompte/solo/" + ARCHIVE})
            QVERIFY(index.InsertEntry("index", LastPathPart(TaskFolderOf(stored)), "x.txt", stored,
                                      "20200101120000", "1", false));
        QVERIFY(index.LoadModule("docs"));
        // Deleting one docs archive with the index passed drops its row, leaving two.
        QVERIFY(cool.DeleteFile(docs + "record/" + ARCHIVE, true, false, &index));
        QCOMPARE(sqlitecli::rows(path("index.dat"), "select remotefull from actif").size(), 2);
        // Deleting the docs folder drops the remaining docs row, so only the solo archive's row
        // remains.
        QVERIFY(cool.DeleteDirFiles(store + "/votrecompte/docs", 0, false, &index, nullptr));
    }
    const QList<QVariantMap> rows
        = sqlitecli::rows(path("index.dat"), "select remotefull from actif");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("remotefull").toString(), store + "/votrecompte/solo/" + ARCHIVE);
}

PARVOX_TEST_CLASS(CoolToolTest)
#include "tst_cooltool.moc"
