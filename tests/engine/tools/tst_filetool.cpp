/*
 * Tests FileTool on real files in temporary folders: file times, tree removals and copies that do
 * not follow symbolic links, removal of empty folders up to a stop folder, listing and copying
 * folders, version marks, hiding and opening files. treeOf lists every entry below a root as
 * sorted relative paths, and mtimeOf reads raw modification seconds with stat. With these two,
 * each test compares a whole resulting tree or stamp with one expected value. The tests use POSIX
 * tools and calls: touch, symbolic links and mkfifo.
 */
#include "engine/tools/filetool.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using testfiles::writeFile;

namespace {

qint64 mtimeOf(const QString &path)
{
    struct stat st;
    // Gives -99 when stat fails, a value no row expects.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_mtime) : -99;
}

// Walks with a stack instead of recursion; hidden and system entries are included, so links, fifos
// and dot files show.
QStringList treeOf(const QString &root)
{
    QStringList names;
    QStringList stack{root};
    while (!stack.isEmpty()) {
        const QDir dir(stack.takeLast());
        for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden
                                                       | QDir::System | QDir::NoDotAndDotDot)) {
            names.append(QDir(root).relativeFilePath(info.filePath()));
            // A link to a folder is listed once and its target is not entered.
            if (info.isDir() && !info.isSymLink())
                stack.append(info.filePath());
        }
    }
    // Sorted, since the walk's order depends on the stack and the folder listing.
    names.sort();
    return names;
}

} // namespace

/** Local file helpers: stamps, tree removals and copies that never follow links. */
class FileToolTest : public QObject
{
    Q_OBJECT

private slots:
    void stampFromTouch_data();
    void stampFromTouch();
    void setFileTime_data();
    void setFileTime();
    void removalsNeverEnterLinks_data();
    void removalsNeverEnterLinks();
    void copyTreeStoresFileLinksAndSkipsTheRest();
    void removeEmptyFolder();
    void removeEmptyFolderBelow_data();
    void removeEmptyFolderBelow();
    void copyFolderInto();
    void cleanVersionMarks();
    void hideFileIsNotAvailable();
};

void FileToolTest::stampFromTouch_data()
{
    QTest::addColumn<QString>("touch");
    QTest::addColumn<QString>("stamp");
    // touch -d reads local time, and GetFileTime is expected to give it back as yyyyMMddhhmmss.
    QTest::newRow("2024") << "2024-03-05 07:08:09"
                          << "20240305070809";
    // A time past the largest signed 32-bit second count.
    QTest::newRow("2040") << "2040-12-31 23:59:58"
                          << "20401231235958";
    QTest::newRow("1999") << "1999-01-02 00:00:00"
                          << "19990102000000";
}

void FileToolTest::stampFromTouch()
{
    QFETCH(QString, touch);
    QFETCH(QString, stamp);
    QTemporaryDir dir;
    // A name with a space and é checks how the path is encoded.
    const QString path = dir.filePath("f é.txt");
    QCOMPARE(QProcess::execute("touch", {"-d", touch, path}), 0);
    QCOMPARE(FileTool::GetFileTime(path), stamp);
    // An absent file gives a null string.
    QCOMPARE(FileTool::GetFileTime(dir.filePath("absent")), QString());
}

void FileToolTest::setFileTime_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("epoch") << QDateTime::fromSecsSinceEpoch(0, Qt::UTC) << qint64(0);
    QTest::newRow("2040") << QDateTime(QDate(2040, 6, 1), QTime(12, 0, 0), Qt::UTC)
                          << qint64(2222164800);
    // An invalid date still succeeds and leaves the time at -1.
    QTest::newRow("invalid") << QDateTime() << qint64(-1);
}

void FileToolTest::setFileTime()
{
    QFETCH(QDateTime, when);
    QFETCH(qint64, seconds);
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    QVERIFY(writeFile(path, "x"));
    QVERIFY(FileTool::SetFileTime(path, when));
    QCOMPARE(mtimeOf(path), seconds);
    if (when.isValid())
        QCOMPARE(FileTool::GetFileTime(path), when.toLocalTime().toString("yyyyMMddhhmmss"));
    // Setting the time of an absent file fails.
    QVERIFY(!FileTool::SetFileTime(dir.filePath("absent"), when));
}

void FileToolTest::removalsNeverEnterLinks_data()
{
    QTest::addColumn<bool>("kit");
    QTest::newRow("RemoveTree") << false;
    QTest::newRow("DeleteTreeKit") << true;
}

void FileToolTest::removalsNeverEnterLinks()
{
    QFETCH(bool, kit);
    QTemporaryDir dir;
    const QString tree = dir.filePath("tree");
    const QString outside = dir.filePath("outside");
    QVERIFY(writeFile(outside + "/keep.txt", "k"));
    QVERIFY(writeFile(tree + "/.dot", "d"));
    QVERIFY(writeFile(tree + "/a/b/c.txt", "c"));
    QVERIFY(QFile::link(outside, tree + "/a/to-folder"));
    QVERIFY(QFile::link(outside + "/keep.txt", tree + "/to-file"));
    QVERIFY(QFile::link(dir.filePath("nowhere"), tree + "/dangling"));

    // With false only the contents go, including the dot file and a dangling link; each link is
    // removed itself, not its target.
    QVERIFY(kit ? FileTool::DeleteTreeKit(tree, false) : FileTool::RemoveTree(tree, false));
    QVERIFY(QFileInfo(tree).isDir());
    QCOMPARE(treeOf(tree), QStringList());
    // Nothing outside the tree is touched through the links.
    QCOMPARE(treeOf(outside), QStringList{"keep.txt"});
    // With true the folder itself goes too.
    QVERIFY(kit ? FileTool::DeleteTreeKit(tree, true) : FileTool::RemoveTree(tree, true));
    QVERIFY(!QFileInfo::exists(tree));
    // On an absent tree RemoveTree reports success but DeleteTreeKit fails.
    QCOMPARE(FileTool::RemoveTree(tree, true), true);
    QCOMPARE(FileTool::DeleteTreeKit(tree, true), false);
}

void FileToolTest::copyTreeStoresFileLinksAndSkipsTheRest()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath("tree");
    QVERIFY(writeFile(tree + "/sub/a.txt", "a"));
    QVERIFY(writeFile(tree + "/.dot", "d"));
    QVERIFY(writeFile(dir.filePath("outside/o.txt"), "o"));
    QVERIFY(QFile::link(dir.filePath("outside"), tree + "/to-folder"));
    QVERIFY(QFile::link(dir.filePath("outside/o.txt"), tree + "/to-file"));
    // A fifo, a kind of file the copy must pass over.
    QCOMPARE(::mkfifo(QFile::encodeName(tree + "/fifo").constData(), 0600), 0);

    const QString copy = dir.filePath("copy");
    // The link to a file arrives as a plain file; the link to a folder and the fifo are left out.
    QVERIFY(FileTool::CopyTree(tree, copy));
    QCOMPARE(treeOf(copy), (QStringList{".dot", "sub", "sub/a.txt", "to-file"}));
    QVERIFY(!QFileInfo(copy + "/to-file").isSymLink());
    // QFile::copy never overwrites.
    QVERIFY(!FileTool::CopyTree(tree, copy));
}

void FileToolTest::removeEmptyFolder()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("keep.txt"), "k"));
    QVERIFY(writeFile(dir.filePath("a/b/c/dir.case"), "r"));
    // A folder holding only dir.case counts as empty: removal climbs from c while each parent
    // empties, and stops at the folder that holds keep.txt.
    FileTool::RemoveEmptyFolder(dir.filePath("a/b/c"));
    QCOMPARE(treeOf(dir.path()), QStringList{"keep.txt"});

    QVERIFY(writeFile(dir.filePath("x/one"), "1"));
    QVERIFY(writeFile(dir.filePath("x/two"), "2"));
    // A folder with other files stays as it was.
    FileTool::RemoveEmptyFolder(dir.filePath("x"));
    QCOMPARE(treeOf(dir.filePath("x")), (QStringList{"one", "two"}));
}

void FileToolTest::removeEmptyFolderBelow_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("left");

    // Each row gives files to write, empty folders to make, the folder to remove and the sorted
    // tree expected after.
    QTest::newRow("records only: up to the stop folder")
        << QStringList{"stop/a/dir.case", "stop/a/b/dir.case"} << QStringList() << "stop/a/b"
        << QStringList{"stop"};
    QTest::newRow("an empty folder without record")
        << QStringList() << QStringList{"stop/a/b"} << "stop/a/b" << QStringList{"stop"};
    // The sibling c keeps a non-empty, so its dir.case stays too.
    QTest::newRow("parent with another sub-folder keeps its record")
        << QStringList{"stop/a/dir.case", "stop/a/b/dir.case"} << QStringList{"stop/a/c"}
        << "stop/a/b" << QStringList{"stop", "stop/a", "stop/a/c", "stop/a/dir.case"};
    QTest::newRow("parent with a file")
        << QStringList{"stop/a/keep.txt", "stop/a/b/dir.case"} << QStringList() << "stop/a/b"
        << QStringList{"stop", "stop/a", "stop/a/keep.txt"};
    // A hidden file counts as content.
    QTest::newRow("a hidden file keeps folder and record")
        << QStringList{"stop/a/.hidden", "stop/a/dir.case"} << QStringList() << "stop/a"
        << QStringList{"stop", "stop/a", "stop/a/.hidden", "stop/a/dir.case"};
    QTest::newRow("the stop folder itself stays") << QStringList{"stop/dir.case"} << QStringList()
                                                  << "stop" << QStringList{"stop", "stop/dir.case"};
    // A folder outside stop is left as it is.
    QTest::newRow("a folder outside the stop folder")
        << QStringList{"other/dir.case"} << QStringList{"stop"} << "other"
        << QStringList{"other", "other/dir.case", "stop"};
    // A path that only begins with the stop folder's name is not inside it.
    QTest::newRow("a name that only starts like the stop folder")
        << QStringList{"stopper/dir.case"} << QStringList{"stop"} << "stopper"
        << QStringList{"stop", "stopper", "stopper/dir.case"};
}

void FileToolTest::removeEmptyFolderBelow()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, folder);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    for (const QString &file : files)
        QVERIFY(writeFile(dir.filePath(file), "r"));
    for (const QString &sub : folders)
        QVERIFY(QDir().mkpath(dir.filePath(sub)));

    // The second argument is the stop folder, which is never removed.
    FileTool::RemoveEmptyFolder(dir.filePath(folder), dir.filePath("stop"));

    QCOMPARE(treeOf(dir.path()), left);
}

void FileToolTest::copyFolderInto()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("data/photos/2020/p.jpg"), "p"));
    QVERIFY(writeFile(dir.filePath("data/photos/.hidden"), "h"));
    QVERIFY(QDir().mkpath(dir.filePath("data/photos/empty")));
    QStringList folders;
    QStringList files;
    FileTool::ListTree(dir.filePath("data/photos"), folders, files);
    // Three folders are expected, and the hidden file is not listed among the files.
    QCOMPARE(folders.size(), 3);
    QCOMPARE(files, QStringList{dir.filePath("data/photos/2020/p.jpg")});

    // The source ends with a slash, yet the copy lands as save/photos; the hidden file is not
    // copied, the empty folder is.
    QVERIFY(FileTool::CopyFolderInto(dir.filePath("data/photos/"), dir.filePath("save")));
    QCOMPARE(treeOf(dir.filePath("save")),
             (QStringList{"photos", "photos/2020", "photos/2020/p.jpg", "photos/empty"}));
}

void FileToolTest::cleanVersionMarks()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("DATET20210101120000-a.txt"), "v"));
    QVERIFY(writeFile(dir.filePath("notes.txt,v"), "n"));
    QVERIFY(writeFile(dir.filePath("kept.txt,v"), "new"));
    QVERIFY(writeFile(dir.filePath("kept.txt"), "old"));
    QVERIFY(writeFile(dir.filePath("old,d/inner,v"), "i"));
    // Names lose their ",v" and ",d" marks, kept.txt,v stays because kept.txt already exists, and
    // the file with the DATET prefix is expected gone.
    FileTool::ReadVersionFiles(dir.path());
    FileTool::CleanVersionMarks(dir.path());
    QCOMPARE(treeOf(dir.path()),
             (QStringList{"kept.txt", "kept.txt,v", "notes.txt", "old", "old/inner"}));
}

void FileToolTest::hideFileIsNotAvailable()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("f"), "f"));
    // HideFile is expected to fail here.
    QVERIFY(!FileTool::HideFile(dir.filePath("f")));
    // A path below a missing folder, with é in it, gives a null stream.
    FILE *stream = FileTool::OpenFile(dir.filePath("é/absent"), "rb");
    QVERIFY(!stream);
    stream = FileTool::OpenFile(dir.filePath("f"), "rb");
    QVERIFY(stream);
    // CloseFile is expected to give 0 once the stream is closed.
    QCOMPARE(FileTool::CloseFile(stream), 0);
}

PARVOX_TEST_CLASS(FileToolTest)
#include "tst_filetool.moc"
