/*
 * Exercises CkZipW, the zip object, against archives that outside tools read or write. zipinfo and
 * 7z check what it writes, and libzip builds archives with exact names, stored data, link
 * attributes or damaged bytes for it to unpack. Writing goes NewZip, then AppendFiles or
 * AppendOneFileOrDir, then WriteZipAndClose; reading goes OpenZip, Unzip, CloseZip, and Unzip
 * returns the number of files written or -1. Most failure tests take a snapshot with treeOf before
 * unpacking and demand the same tree afterwards, so a failed Unzip must undo every entry it had
 * already written. Progress subclasses set with put_EventCallbackObject watch or abort the work.
 */
#include "testfiles.h"
#include "testrunner.h"

#include "platform/kit/ckzipw.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <zip.h>

using testfiles::readFile;
using testfiles::runProgram;
using testfiles::writeFile;

namespace {

// Lists the entry names one per line and sorts them, so the comparison ignores archive order; on
// failure the list holds a single message, so the failed QCOMPARE shows zipinfo's output.
QStringList zipinfoNames(const QString &archive)
{
    QByteArray out;
    if (runProgram(QStringLiteral("zipinfo"), {QStringLiteral("-1"), archive}, &out) != 0)
        return {QStringLiteral("zipinfo failed: ") + QString::fromUtf8(out)};
    QStringList names = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

/** One archive entry: a name ending in "/" is a folder. */
struct Entry
{
    QByteArray name;
    QByteArray data;
};

/** Writes the entries, stored uncompressed, with libzip itself. */
bool writeArchive(const QString &path, const QVector<Entry> &entries)
{
    int error = 0;
    // ZIP_TRUNCATE lets a test rewrite an archive already at path, as
    // failedUnzipLeavesTheTargetAsFound does.
    zip_t *raw = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!raw)
        return false;
    for (const Entry &entry : entries) {
        zip_int64_t index = -1;
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(raw, entry.name.constData(), 0);
        } else {
            // With freep 0, libzip reads the caller's bytes without taking them, so they must live
            // until zip_close; they do, because entries is a reference held for the whole
            // function.
            zip_source_t *source = zip_source_buffer(raw, entry.data.constData(),
                                                     zip_uint64_t(entry.data.size()), 0);
            index = zip_file_add(raw, entry.name.constData(), source, 0);
            // Stored, not compressed, so each entry's bytes appear verbatim in the archive file,
            // where a test can find and damage them.
            if (index >= 0)
                zip_set_file_compression(raw, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        if (index < 0) {
            // Drops the half-built archive without writing it.
            zip_discard(raw);
            return false;
        }
    }
    return zip_close(raw) == 0;
}

/** Every element below root with what it holds: a link's target, "folder", or the bytes. */
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    // Without FollowSymlinks, a link to a folder is listed as a link and not walked; the isSymLink
    // check comes first for the same reason.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray what = info.isSymLink() ? "link to " + QFile::encodeName(info.symLinkTarget())
            : info.isDir()                 ? QByteArray("folder")
                                           : readFile(path);
        // Keys are relative to root, so trees under different roots compare equal.
        tree.insert(QDir(root).relativeFilePath(path), what);
    }
    return tree;
}

unsigned modeOf(const QByteArray &path)
{
    struct stat st;
    // lstat reads a link's own mode; only the permission bits are kept, and a missing path gives
    // 0.
    return ::lstat(path.constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

/** Stops a write at its first percent report. */
class StopAtOnce : public CkZipProgressW
{
public:
    // Counts calls so a test can see that the callback ran before the abort.
    int calls = 0;
    void PercentDone(int, bool &abort) override
    {
        ++calls;
        abort = true;
    }
};

/** Counts byte progress while unpacking. */
class CountPercent : public CkZipProgressW
{
public:
    // Starts at -1, so a run with no report at all can be told apart from one that reached 0.
    int last = -1;
    void PercentDone(int percent, bool &) override { last = percent; }
};

} // namespace

/** The zip object: trees, AES interop with 7z, entry checks, aborts. */
class ZipObjectTest : public QObject
{
    Q_OBJECT

private slots:
    void treeEntries_data();
    void treeEntries();
    void aesOpensOnlyWithItsPassword_data();
    void aesOpensOnlyWithItsPassword();
    void roundTripKeepsBytesAndTime();
    void wrongPasswordLeavesNothing();
    void badEntriesAreRefused_data();
    void badEntriesAreRefused();
    void namesLinuxAllowsStayWhole_data();
    void namesLinuxAllowsStayWhole();
    void abortLeavesNoArchive();
    void failedNewZipTouchesNothing();
    void linksInTheTargetAreNotFollowed_data();
    void linksInTheTargetAreNotFollowed();
    void failedUnzipLeavesTheTargetAsFound_data();
    void failedUnzipLeavesTheTargetAsFound();
};

void ZipObjectTest::treeEntries_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("plain") << "/*";
    // A doubled slash before the wildcard must give the same archive.
    QTest::newRow("trailing slash") << "//*";
}

void ZipObjectTest::treeEntries()
{
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(tree + QStringLiteral("/a.txt"), "a"));
    QVERIFY(writeFile(tree + QStringLiteral("/.hidden"), "h"));
    QVERIFY(writeFile(tree + QStringLiteral("/sub/été.txt"), "e"));
    QVERIFY(writeFile(outside + QStringLiteral("/secret.txt"), "s"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/empty")));
    // link.txt points at a file inside the tree, linkdir at a folder outside it, and the fifo is
    // neither file nor folder.
    QVERIFY(QFile::link(tree + QStringLiteral("/a.txt"), tree + QStringLiteral("/link.txt")));
    QVERIFY(QFile::link(outside, tree + QStringLiteral("/linkdir")));
    QCOMPARE(::mkfifo(QFile::encodeName(tree + QStringLiteral("/fifo")).constData(), 0600), 0);

    const QString archive = dir.filePath(QStringLiteral("tree.zip"));
    CkZipW zip;
    QVERIFY(zip.NewZip(archive));
    QVERIFY2(zip.AppendFiles(tree + suffix, true), qPrintable(zip.get_LastErrorText()));
    QVERIFY2(zip.WriteZipAndClose(), qPrintable(zip.get_LastErrorText()));
    // The outside folder behind linkdir and the fifo are left out, the empty folder keeps its
    // trailing slash, and link.txt is an entry whose data, as the unzip below shows, is a.txt's
    // bytes.
    QCOMPARE(zipinfoNames(archive),
             (QStringList{".hidden", "a.txt", "empty/", "link.txt", "sub/", "sub/été.txt"}));

    QVERIFY(zip.OpenZip(archive));
    const QString out = dir.filePath(QStringLiteral("out"));
    // Only files count: .hidden, a.txt, link.txt and sub/été.txt make 4; folders do not.
    QCOMPARE(zip.Unzip(out), 4);
    zip.CloseZip();
    QCOMPARE(readFile(out + QStringLiteral("/link.txt")), QByteArray("a"));
    QVERIFY(QFileInfo(out + QStringLiteral("/empty")).isDir());
}

void ZipObjectTest::aesOpensOnlyWithItsPassword_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("method");
    QTest::newRow("128") << 128 << "AES-128";
    QTest::newRow("192") << 192 << "AES-192";
    QTest::newRow("256") << 256 << "AES-256";
    // A key length of 100 is not kept as is; 7z must report AES-128.
    QTest::newRow("other lengths write 128") << 100 << "AES-128";
}

void ZipObjectTest::aesOpensOnlyWithItsPassword()
{
    QFETCH(int, bits);
    QFETCH(QString, method);
    QVERIFY(CkZipW::aesSupported());
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("data.bin"));
    QVERIFY(writeFile(source, QByteArray(100000, 'x')));
    const QString archive = dir.filePath(QStringLiteral("data.zip"));
    CkZipW zip;
    zip.put_Encryption(4);
    zip.put_EncryptKeyLength(bits);
    zip.put_EncryptPassword(QStringLiteral("s3cret é"));
    QVERIFY(zip.NewZip(archive));
    QVERIFY(zip.AppendOneFileOrDir(source, false));
    QVERIFY2(zip.WriteZipAndClose(), qPrintable(zip.get_LastErrorText()));

    QByteArray listing;
    // -pnone gives 7z a password so it never stops to ask; the listing reads only the headers,
    // which name the method and path.
    QCOMPARE(runProgram(QStringLiteral("7z"), {"l", "-slt", "-pnone", archive}, &listing), 0);
    QVERIFY2(listing.contains(("Method = " + method).toUtf8()), listing.constData());
    QVERIFY(listing.contains("Path = data.bin"));
    // A wrong password must make 7z's test fail with exit code 2 and the right one must pass with
    // 0, so both programs agree on the password, é included.
    QCOMPARE(runProgram(QStringLiteral("7z"), {"t", "-pwrong", archive}), 2);
    QCOMPARE(runProgram(QStringLiteral("7z"), {"t", QStringLiteral("-ps3cret é"), archive}), 0);
}

void ZipObjectTest::roundTripKeepsBytesAndTime()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("doc.txt"));
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char(qint64(i) * 7919 % 251));
    QVERIFY(writeFile(source, bytes));
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Ten seconds is even, so the stamp survives zip's two-second time resolution exactly.
    const QDateTime stamp(QDate(2040, 5, 6), QTime(7, 8, 10));
    QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    const QString archive = dir.filePath(QStringLiteral("doc.zip"));
    CkZipW zip;
    // Level 0 must write the entry stored, as 7z's listing confirms.
    zip.SetCompressionLevel(0);
    QVERIFY(zip.NewZip(archive));
    QVERIFY(zip.AppendOneFileOrDir(source, false));
    QVERIFY(zip.WriteZipAndClose());
    QByteArray listing;
    QCOMPARE(runProgram(QStringLiteral("7z"), {"l", "-slt", archive}, &listing), 0);
    QVERIFY(listing.contains("Method = Store"));

    CountPercent progress;
    zip.put_EventCallbackObject(&progress);
    QVERIFY(zip.OpenZip(archive));
    const QString out = dir.filePath(QStringLiteral("out"));
    QCOMPARE(zip.Unzip(out), 1);
    zip.CloseZip();
    // Unpacking reports progress all the way to 100.
    QCOMPARE(progress.last, 100);
    QCOMPARE(readFile(out + QStringLiteral("/doc.txt")), bytes);
    QCOMPARE(QFileInfo(out + QStringLiteral("/doc.txt")).lastModified(), stamp);
    // Only the one file; no partial or temporary file stays beside it.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
}

void ZipObjectTest::wrongPasswordLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("src/a.txt")), "first"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("src/b.txt")), "second"));
    const QString archive = dir.filePath(QStringLiteral("x.zip"));
    CkZipW zip;
    zip.put_Encryption(4);
    zip.put_EncryptPassword(QStringLiteral("right"));
    QVERIFY(zip.NewZip(archive));
    QVERIFY(zip.AppendFiles(dir.filePath(QStringLiteral("src/*")), true));
    QVERIFY(zip.WriteZipAndClose());

    const QString out = dir.filePath(QStringLiteral("out"));
    // An empty password must fail the same way as a wrong one.
    for (const QString &password : {QStringLiteral("wrong"), QString()}) {
        zip.put_DecryptPassword(password);
        QVERIFY(zip.OpenZip(archive));
        QCOMPARE(zip.Unzip(out), -1);
        QVERIFY(zip.get_LastErrorText().startsWith(QLatin1String("Unzip: ")));
        zip.CloseZip();
        // No file from either entry stays behind after a failed try.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    zip.put_DecryptPassword(QStringLiteral("right"));
    QVERIFY(zip.OpenZip(archive));
    QCOMPARE(zip.Unzip(out), 2);
    zip.CloseZip();

    // A plain text file is not an archive, so OpenZip fails and names itself in the error.
    QVERIFY(!zip.OpenZip(dir.filePath(QStringLiteral("src/a.txt"))));
    QVERIFY(zip.get_LastErrorText().startsWith(QLatin1String("OpenZip: ")));
}

void ZipObjectTest::badEntriesAreRefused_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("link");
    QTest::newRow("parent") << QByteArray("../x") << false;
    QTest::newRow("absolute") << QByteArray("/abs") << false;
    QTest::newRow("backslash before a parent") << QByteArray("a\\/../x") << false;
    QTest::newRow("link") << QByteArray("innocent") << true;
}

void ZipObjectTest::badEntriesAreRefused()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, link);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("bad.zip"));
    int error = 0;
    zip_t *raw = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE, &error);
    QVERIFY(raw);
    static const char good[] = "good";
    zip_source_t *first = zip_source_buffer(raw, good, 4, 0);
    // ok.txt, a harmless entry at index 0, comes first, so the test also checks that it is not
    // left behind once the later entry is refused.
    QVERIFY(zip_file_add(raw, "ok.txt", first, 0) == 0);
    static const char target[] = "/etc/passwd";
    zip_source_t *second = zip_source_buffer(raw, target, sizeof target - 1, 0);
    const zip_int64_t index = zip_file_add(raw, name.constData(), second, 0);
    QVERIFY(index == 1);
    // The upper 16 bits of the external attributes carry the Unix mode; S_IFLNK makes the entry a
    // symbolic link whose target is its data.
    if (link)
        QCOMPARE(zip_file_set_external_attributes(raw, 1, 0, ZIP_OPSYS_UNIX,
                                                  zip_uint32_t(S_IFLNK | 0777) << 16),
                 0);
    QCOMPARE(zip_close(raw), 0);

    const QString out = dir.filePath(QStringLiteral("deep/out"));
    QVERIFY(QDir().mkpath(out));
    // The top of the temporary folder is taken now, so anything written beside deep shows up
    // later.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    CkZipW zip;
    QVERIFY(zip.OpenZip(archive));
    QCOMPARE(zip.Unzip(out), -1);
    QVERIFY(zip.get_LastErrorText().contains(QLatin1String("refused")));
    zip.CloseZip();
    // Not even ok.txt may be left in out.
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void ZipObjectTest::namesLinuxAllowsStayWhole_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("written");
    // On Linux a backslash is an ordinary character, so each of these names is kept whole as one
    // file, never split into folders.
    QTest::newRow("inside") << QByteArray("a\\b.txt") << QStringList{"a\\b.txt"};
    QTest::newRow("folder") << QByteArray("dir\\x/in.txt")
                            << QStringList{"dir\\x", "dir\\x/in.txt"};
    QTest::newRow("parents") << QByteArray("..\\..\\evil.txt") << QStringList{"..\\..\\evil.txt"};
    QTest::newRow("parents inside") << QByteArray("a\\..\\..\\x") << QStringList{"a\\..\\..\\x"};
    QTest::newRow("leading") << QByteArray("\\lead") << QStringList{"\\lead"};
    // A colon is a character of a Linux name, never a drive.
    QTest::newRow("colon") << QByteArray("c:x.txt") << QStringList{"c:x.txt"};
    QTest::newRow("drive-like folder") << QByteArray("C:/x") << QStringList{"C:", "C:/x"};
}

void ZipObjectTest::namesLinuxAllowsStayWhole()
{
    QFETCH(QByteArray, name);
    QFETCH(QStringList, written);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("names.zip"));
    QVERIFY(writeArchive(archive, {{name, "kept"}}));
    const QString out = dir.filePath(QStringLiteral("deep/out"));
    CkZipW zip;
    QVERIFY(zip.OpenZip(archive));
    QVERIFY2(zip.Unzip(out) == 1, qPrintable(zip.get_LastErrorText()));
    zip.CloseZip();
    const QMap<QString, QByteArray> tree = treeOf(out);
    QCOMPARE(tree.keys(), written);
    QCOMPARE(tree.value(written.last()), QByteArray("kept"));
    // deep holds out plus each written path, so a count one above written.size() shows nothing
    // landed beside out; for C:/x that is 3.
    QCOMPARE(treeOf(dir.filePath(QStringLiteral("deep"))).size(), written.size() + 1);
}

void ZipObjectTest::abortLeavesNoArchive()
{
    QTemporaryDir dir;
    // 4 << 20 bytes, 4 MiB.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("big.bin")), QByteArray(4 << 20, 'z')));
    const QString archive = dir.filePath(QStringLiteral("big.zip"));
    StopAtOnce progress;
    CkZipW zip;
    zip.put_EventCallbackObject(&progress);
    zip.put_HeartbeatMs(1000);
    QVERIFY(zip.NewZip(archive));
    QVERIFY(zip.AppendOneFileOrDir(dir.filePath(QStringLiteral("big.bin")), false));
    // The abort makes the write fail, and big.zip must not be left behind, either partial or
    // whole.
    QVERIFY(!zip.WriteZipAndClose());
    QVERIFY(progress.calls >= 1);
    QVERIFY(zip.get_LastErrorText().endsWith(QLatin1String("aborted")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.bin"});
}

void ZipObjectTest::failedNewZipTouchesNothing()
{
    QTemporaryDir dir;
    CkZipW zip;
    // The folder "missing" does not exist, so NewZip fails; each later call must then fail as
    // well.
    QVERIFY(!zip.NewZip(dir.filePath(QStringLiteral("missing/x.zip"))));
    QVERIFY(!zip.AppendOneFileOrDir(dir.path(), false));
    QVERIFY(!zip.WriteZipAndClose());
    QVERIFY(!zip.AppendFiles(dir.filePath(QStringLiteral("*")), true));
    // No archive is open, so Unzip returns -1.
    QCOMPARE(zip.Unzip(dir.path()), -1);
}

void ZipObjectTest::linksInTheTargetAreNotFollowed_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("linked folder") << "a"
                                   << "outside" << QByteArray("a/x");
    QTest::newRow("folder entry in a linked folder") << "a"
                                                     << "outside" << QByteArray("a/made/");
    QTest::newRow("linked folder further down") << "d/a"
                                                << "outside" << QByteArray("d/a/x");
    QTest::newRow("linked file") << "f"
                                 << "outside/file" << QByteArray("f");
    // The link's target does not exist, so writing through the link would create the target file
    // outside.
    QTest::newRow("dangling link") << "f"
                                   << "outside/missing" << QByteArray("f");
}

void ZipObjectTest::linksInTheTargetAreNotFollowed()
{
    QFETCH(QString, link);
    QFETCH(QString, linkTarget);
    QFETCH(QByteArray, entry);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside + QStringLiteral("/file"), "outside, untouched"));
    // Creates the link's parent folder first, out/d for the d/a row.
    QVERIFY(QDir().mkpath(QFileInfo(out + QLatin1Char('/') + link).absolutePath()));
    // The link sits in the target before unpacking; writing through it would change the outside
    // folder.
    QVERIFY(QFile::link(dir.filePath(linkTarget), out + QLatin1Char('/') + link));
    const QString archive = dir.filePath(QStringLiteral("x.zip"));
    // An earlier entry that unpacks well is taken back too.
    QVERIFY(writeArchive(archive, {{"first.txt", "first"}, {entry, "through the link"}}));
    // The whole temporary folder, outside and the archive included, is compared afterwards.
    const QMap<QString, QByteArray> before = treeOf(dir.path());

    CkZipW zip;
    QVERIFY(zip.OpenZip(archive));
    QCOMPARE(zip.Unzip(out), -1);
    QVERIFY2(zip.get_LastErrorText().contains(QLatin1String("link")),
             qPrintable(zip.get_LastErrorText()));
    zip.CloseZip();
    // first.txt must be gone again and outside unchanged.
    QCOMPARE(treeOf(dir.path()), before);
}

void ZipObjectTest::failedUnzipLeavesTheTargetAsFound_data()
{
    QTest::addColumn<QByteArray>("lastEntry");
    QTest::addColumn<QString>("reason");
    // Its stored bytes are damaged below, so its CRC does not match.
    QTest::newRow("bad CRC") << QByteArray("broken.txt") << "CRC";
    // The first entry replaces old.txt with a file, so old.txt/x would need it to be a folder.
    QTest::newRow("path through a file it replaced") << QByteArray("old.txt/x") << "not a folder";
    // sub already exists as a folder holding keep.txt, so a file entry named sub cannot take its
    // place.
    QTest::newRow("file over a folder") << QByteArray("sub") << "is a folder";
}

void ZipObjectTest::failedUnzipLeavesTheTargetAsFound()
{
    QFETCH(QByteArray, lastEntry);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(writeFile(out + QStringLiteral("/old.txt"), "old content"));
    QVERIFY(writeFile(out + QStringLiteral("/sub/keep.txt"), "kept"));
    const QByteArray old = QFile::encodeName(out + QStringLiteral("/old.txt"));
    // A mode other than the default lets the test see whether rollback and replacement keep it.
    QCOMPARE(::chmod(old.constData(), 0640), 0);
    const QString archive = dir.filePath(QStringLiteral("x.zip"));
    QVERIFY(writeArchive(archive,
                         {{"old.txt", "new content"},
                          {"sub/keep.txt", "changed"},
                          {"sub/new.txt", "new"},
                          {"made/deeper/", ""},
                          {"made/file.txt", "made"},
                          {lastEntry, "BROKEN-DATA-MARK"}}));
    QByteArray bytes = readFile(archive);
    const int mark = bytes.indexOf("BROKEN-DATA-MARK");
    QVERIFY(mark > 0);
    // Lowering the mark's first byte, 'B' to 'b', changes the stored data after its CRC was
    // recorded.
    bytes[mark] = 'b';
    QVERIFY(writeFile(archive, bytes));
    // The target as it was before unpacking.
    const QMap<QString, QByteArray> before = treeOf(out);

    CkZipW zip;
    QVERIFY(zip.OpenZip(archive));
    QCOMPARE(zip.Unzip(out), -1);
    // Every earlier entry is undone: the replaced file, the changed file, the new file and the new
    // folders alike.
    QCOMPARE(treeOf(out), before);
    QVERIFY2(zip.get_LastErrorText().contains(reason), qPrintable(zip.get_LastErrorText()));
    zip.CloseZip();
    // The restored old.txt has its 0640 mode back.
    QCOMPARE(modeOf(old), 0640u);

    // Unpacked again without the failing entry, the replaced file keeps its mode.
    QVERIFY(writeArchive(archive, {{"old.txt", "new content"}}));
    QVERIFY(zip.OpenZip(archive));
    QCOMPARE(zip.Unzip(out), 1);
    zip.CloseZip();
    QCOMPARE(readFile(out + QStringLiteral("/old.txt")), QByteArray("new content"));
    QCOMPARE(modeOf(old), 0640u);
    // made, created only by the failed run, does not reappear.
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"old.txt", "sub"}));
}

PARVOX_TEST_CLASS(ZipObjectTest)
#include "tst_zipobject.moc"
