/*
 * Exercises the Util file helpers against a small tree of real files, built fresh for each test.
 * It covers counting and listing entries, copying a folder, writing and reading text in several
 * encodings, failed writes, ancestor path checks, quoting and access changes. QtTest calls init
 * before and cleanup after every slot and data row, so each test gets its own temporary directory;
 * resetting the pointer deletes it. The tree holds symbolic links and a fifo made with mkfifo, so
 * the tests need a POSIX file system.
 */
#include "engine/common/util.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <future>
#include <memory>

#include <sys/stat.h>

using testfiles::readFile;
using testfiles::writeFile;

namespace {

// Takes the list by value and returns it sorted, so listings whose order is not fixed can be
// compared.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Joins each name to the folder with '/', e.g. folder "%root" and name "sub" give "%root/sub".
QStringList prefixed(const QString &folder, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths << folder + QLatin1Char('/') + name;
    return paths;
}

} // namespace

/**
 * One tree: visible files "a.txt" and "B.TXT", a hidden ".h.txt", a folder
 * "sub" holding "inner.txt", a hidden folder ".hsub", a link to the folder,
 * a link to a file, a dangling link and a fifo.
 */
class FilesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void counts();
    void listings_data();
    void listings();
    void entriesOfARelativeFolder();
    void matchingSortedIgnoringCase();
    void missingFolders();
    void copyFolder();
    void textFiles();
    void codecsByteForByte_data();
    void codecsByteForByte();
    void failedWrites_data();
    void failedWrites();
    void ancestorPaths_data();
    void ancestorPaths();
    void quotingAndAccess();

private:
    // Files the tests create directly in the temporary directory, such as "copy" or "lines.txt",
    // lie beside "tree" and so stay out of the listings.
    QString tree() const { return m_dir->filePath(QStringLiteral("tree")); }
    QString path(const QString &name) const { return tree() + QLatin1Char('/') + name; }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void FilesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // writeFile must create missing folders, since "tree", "sub" and ".hsub" are never made
    // separately; "dangling" points at a "missing" entry that is never created.
    QVERIFY(writeFile(path("a.txt"), "a\n"));
    QVERIFY(writeFile(path("B.TXT"), "b\n"));
    QVERIFY(writeFile(path(".h.txt"), "h\n"));
    QVERIFY(writeFile(path("sub/inner.txt"), "inner\n"));
    QVERIFY(writeFile(path(".hsub/hidden.txt"), "x\n"));
    QVERIFY(QFile::link(path("sub"), path("dirlink")));
    QVERIFY(QFile::link(path("a.txt"), path("filelink")));
    QVERIFY(QFile::link(path("missing"), path("dangling")));
    // The fifo counts as neither file nor folder in the listings, and a copy that opened it for
    // reading would block until a writer appears.
    QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
}

void FilesTest::cleanup()
{
    m_dir.reset();
}

void FilesTest::counts()
{
    // Files: a.txt, B.TXT, .h.txt, filelink; folders: sub, .hsub, dirlink.
    QCOMPARE(Util::CountEntries(tree(), false), 4);
    QCOMPARE(Util::CountEntries(tree(), true), 3);
    QCOMPARE(Util::CountEntries(path("sub"), false), 1);
}

void FilesTest::listings_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("expected");

    const QString root = QStringLiteral("%root");
    // Names are returned and the ".txt" filter is case-sensitive: "B.TXT" is left out while the
    // hidden ".h.txt" is kept.
    QTest::newRow("ListDir .txt names") << "ListDir .txt names" << QStringList{".h.txt", "a.txt"};
    QTest::newRow("ListDir all paths")
        << "ListDir all paths" << prefixed(root, {".h.txt", "B.TXT", "a.txt", "filelink"});
    // With the folders flag set, paths come back even though the third argument asks for names;
    // the dangling link appears in no listing.
    QTest::newRow("ListDir folders only, names asked")
        << "ListDir folders" << prefixed(root, {".hsub", "dirlink", "sub"});
    QTest::newRow("ListFiles .TXT") << "ListFiles .TXT" << prefixed(root, {"B.TXT"});
    QTest::newRow("ListSubDirs") << "ListSubDirs" << prefixed(root, {".hsub", "dirlink", "sub"});
    // ListEntries skips hidden entries: files come back as names, folders as paths, and the link
    // to a folder counts as a folder.
    QTest::newRow("ListEntries files")
        << "ListEntries files" << QStringList{"B.TXT", "a.txt", "filelink"};
    QTest::newRow("ListEntries folders paths")
        << "ListEntries folders paths" << prefixed(root, {"dirlink", "sub"});
}

void FilesTest::listings()
{
    QFETCH(QString, call);
    QFETCH(QStringList, expected);
    // The "%root" placeholder is replaced here because listings_data runs before init, when the
    // temporary directory does not exist yet.
    expected.replaceInStrings(QStringLiteral("%root"), tree());

    QStringList got;
    if (call == "ListDir .txt names")
        got = Util::ListDir(tree(), ".txt", false, false);
    else if (call == "ListDir all paths")
        got = Util::ListDir(tree(), QString(), true, false);
    else if (call == "ListDir folders")
        got = Util::ListDir(tree(), QString(), false, true);
    else if (call == "ListFiles .TXT")
        got = Util::ListFiles(tree(), ".TXT");
    else if (call == "ListSubDirs")
        got = Util::ListSubDirs(tree());
    else if (call == "ListEntries files")
        got = Util::ListEntries(tree(), false, true);
    else if (call == "ListEntries folders paths")
        got = Util::ListEntries(tree(), true, false);
    QCOMPARE(sorted(got), sorted(expected));
}

void FilesTest::entriesOfARelativeFolder()
{
    // A relative path is passed, so the current directory is switched and restored before any
    // check can return early; the expected result is an absolute path.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const QStringList got = Util::ListEntries(QStringLiteral("tree/sub"), true, true);
    QDir::setCurrent(previous);
    QCOMPARE(got, QStringList{path("sub/inner.txt")});
}

void FilesTest::matchingSortedIgnoringCase()
{
    // Sorted by name ignoring case; the hidden file only in files-and-hidden mode.
    QCOMPARE(Util::ListMatching(tree(), "*.txt", true),
             prefixed(tree(), {".h.txt", "a.txt", "B.TXT"}));
    QCOMPARE(Util::ListMatching(tree(), "*.txt", false), prefixed(tree(), {"a.txt", "B.TXT"}));
}

void FilesTest::missingFolders()
{
    const QString missing = path("missing");
    // Each helper gives 0 or an empty list for a missing folder or an empty path, rather than
    // failing.
    QCOMPARE(Util::CountEntries(missing, false), 0);
    QVERIFY(Util::ListDir(missing, QString(), true, false).isEmpty());
    QVERIFY(Util::ListSubDirs(missing).isEmpty());
    QVERIFY(Util::ListEntries(missing, true, true).isEmpty());
    QVERIFY(Util::ListEntries(QString(), true, true).isEmpty());
    QVERIFY(Util::ListMatching(missing, "*", true).isEmpty());
}

void FilesTest::copyFolder()
{
    const QString copy = m_dir->filePath(QStringLiteral("copy"));
    QVERIFY(writeFile(copy + "/a.txt", "kept\n"));

    const QString source = tree();
    // The copy runs on another thread so that a copy stuck opening the fifo is detected after 10
    // seconds instead of hanging the test.
    auto done = std::async(std::launch::async, [&] { Util::CopyFolder(source, copy); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Free the copy blocked on the fifo before failing.
        QFile writer(path("pipe"));
        // Opening the fifo for writing releases a reader blocked on it, so done.wait() returns.
        // Without this, the future's destructor would block forever when QFAIL leaves the slot.
        writer.open(QIODevice::WriteOnly);
        writer.close();
        done.wait();
        QFAIL("the copy waited on the fifo");
    }

    // A file already in the target keeps its own content, so existing files are not overwritten.
    QCOMPARE(readFile(copy + "/a.txt"), QByteArray("kept\n"));
    QCOMPARE(readFile(copy + "/B.TXT"), QByteArray("b\n"));
    QCOMPARE(readFile(copy + "/sub/inner.txt"), QByteArray("inner\n"));
    const QFileInfo fileLink(copy + "/filelink");
    // A link to a file is copied as a regular file with the target's bytes, while hidden entries,
    // the folder link, the dangling link and the fifo are not copied at all.
    QVERIFY(fileLink.isFile() && !fileLink.isSymLink());
    QCOMPARE(readFile(fileLink.filePath()), QByteArray("a\n"));
    for (const char *absent : {"/.h.txt", "/.hsub", "/dirlink", "/dangling", "/pipe"})
        QVERIFY2(!QFileInfo(copy + absent).exists() && !QFileInfo(copy + absent).isSymLink(),
                 absent);
}

void FilesTest::textFiles()
{
    const QString file = m_dir->filePath("lines.txt");
    // Each write or append adds a newline after the text and stores it as UTF-8.
    QVERIFY(Util::WriteTextFile(file, "one"));
    QVERIFY(Util::AppendTextFile(file, "two"));
    QVERIFY(Util::AppendTextFile(file, QString::fromUtf8("trois é")));
    QCOMPARE(readFile(file), QByteArray("one\ntwo\ntrois \xc3\xa9\n"));
    QCOMPARE(Util::ReadLine(file, 1), QString("one"));
    QCOMPARE(Util::ReadLine(file, 0), QString());
    QCOMPARE(Util::ReadLine(file, 4), QString());
    QCOMPARE(Util::ReadLines(file),
             QStringList({"one", "two", QString::fromUtf8("trois \xc3\xa9")}));
    QCOMPARE(Util::ReadLines(file, "unused").size(), 3);

    // With the flag false the file is kept; with true it is deleted after reading, so the next
    // call finds no file and returns an empty string.
    QCOMPARE(Util::ReadLastLine(file, "UTF-8", false), QString::fromUtf8("trois é"));
    QVERIFY(QFile::exists(file));
    QCOMPARE(Util::ReadLastLine(file, "UTF-8", true), QString::fromUtf8("trois é"));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(Util::ReadLastLine(file, "UTF-8", true), QString());
    QVERIFY(Util::ReadLines(file).isEmpty());

    const QString created = m_dir->filePath("created.txt");
    // Appending creates a missing file, and an emptied file gives an empty last line under the
    // "ANSI" codec name.
    QVERIFY(Util::AppendTextFile(created, "first"));
    QCOMPARE(readFile(created), QByteArray("first\n"));
    QVERIFY(writeFile(created, ""));
    QCOMPARE(Util::ReadLastLine(created, "ANSI", false), QString());
}

void FilesTest::codecsByteForByte_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("readCodec");
    QTest::addColumn<QByteArray>("bytes");

    const QString text
        = QString::fromUtf8("Été ☃ \xe0\xb4\x8d"); // U+0D0D holds a 0x0D byte in UTF-16
    const QString line = text + QLatin1Char('\n');
    // The UTF-16 expectation is the raw 16-bit units in host byte order, two bytes each, with no
    // byte order mark.
    QByteArray utf16(reinterpret_cast<const char *>(line.utf16()), line.size() * 2);
    QTest::newRow("UTF-8") << "utf8"
                           << "UTF-8" << line.toUtf8();
    QTest::newRow("UTF-16 host order, no mark") << "utf16"
                                                << "UTF-16" << utf16;
    // "ANSI" and an unknown codec name both read with the locale codec, so both rows expect the
    // locale's bytes.
    QTest::newRow("locale, read as ANSI")
        << "system"
        << "ANSI" << QTextCodec::codecForLocale()->fromUnicode(line);
    QTest::newRow("unknown codec name reads as locale")
        << "system"
        << "no-such-codec" << QTextCodec::codecForLocale()->fromUnicode(line);
}

void FilesTest::codecsByteForByte()
{
    QFETCH(QString, writer);
    QFETCH(QString, readCodec);
    QFETCH(QByteArray, bytes);

    const QString text = QString::fromUtf8("Été ☃ \xe0\xb4\x8d");
    const QString file = m_dir->filePath("coded.txt");
    // The longer old content is written first, so an exact byte comparison shows that each writer
    // truncates the file.
    QVERIFY(writeFile(file, "old content that must go\n"));
    if (writer == "utf8")
        QVERIFY(Util::WriteTextFile(file, text));
    else if (writer == "utf16")
        QVERIFY(Util::WriteUtf16TextFile(file, text));
    else
        QVERIFY(Util::WriteSystemTextFile(file, text));
    QCOMPARE(readFile(file), bytes);
    // A locale that cannot hold every character reads back what it wrote.
    const QString expected
        = writer == "system" ? QTextCodec::codecForLocale()->toUnicode(bytes).chopped(1) : text;
    // ReadLastLine drops the newline; chopped(1) removes it from the locale decoding of the
    // expected bytes too.
    QCOMPARE(Util::ReadLastLine(file, readCodec, false), expected);
}

void FilesTest::failedWrites_data()
{
    QTest::addColumn<QString>("file");
    // Here open fails because the folder is absent, while /dev/full accepts the open and fails the
    // write, so each helper must report write errors too.
    QTest::newRow("missing folder") << QStringLiteral("%tmp/missing/file.txt");
    QTest::newRow("full device") << QStringLiteral("/dev/full");
}

void FilesTest::failedWrites()
{
    QFETCH(QString, file);
    file.replace(QStringLiteral("%tmp"), m_dir->path());
    QVERIFY(!Util::WriteTextFile(file, "x"));
    QVERIFY(!Util::AppendTextFile(file, "x"));
    QVERIFY(!Util::WriteSystemTextFile(file, "x"));
    QVERIFY(!Util::WriteUtf16TextFile(file, "x"));
}

void FilesTest::ancestorPaths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ancestor");

    // Case is ignored, and the folder must end where the path has a '/': "/home/bo" is not an
    // ancestor of "/home/bob/a", and no path is its own ancestor.
    QTest::newRow("parent, other case") << "C:/Users"
                                        << "c:/users/x/file.txt" << true;
    QTest::newRow("Linux parent") << "/Home/Bob"
                                  << "/home/bob/a/b" << true;
    QTest::newRow("the path itself") << "c:/users/x/file.txt"
                                     << "c:/users/x/file.txt" << false;
    QTest::newRow("no slash") << "file"
                              << "file" << false;
    QTest::newRow("prefix not at a slash") << "/home/bo"
                                           << "/home/bob/a" << false;
}

void FilesTest::ancestorPaths()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QFETCH(bool, ancestor);
    const QString lowered = folder.toLower();
    QCOMPARE(Util::IsAncestorPath(folder, path), ancestor);
    // When the path holds a slash, the folder argument is expected back in lower case, e.g.
    // "C:/Users" becomes "c:/users".
    if (path.contains(QLatin1Char('/')))
        QCOMPARE(folder, lowered);
}

void FilesTest::quotingAndAccess()
{
    QCOMPARE(Util::QuoteIfSpaced("/a b/c"), QString("\"/a b/c\""));
    QCOMPARE(Util::QuoteIfSpaced("/a/c"), QString("/a/c"));

    // An empty or missing path gives false, while an existing folder gives true.
    QVERIFY(!Util::GrantEveryoneAccess(QString()));
    QVERIFY(!Util::GrantEveryoneAccess(path("missing")));
    QVERIFY(
        QFile::setPermissions(path("sub"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(Util::GrantEveryoneAccess(path("sub")));
    // Linux changes no permission: a private folder stays private.
    QCOMPARE(QFileInfo(path("sub")).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
}

PARVOX_TEST_CLASS(FilesTest)
#include "tst_files.moc"
