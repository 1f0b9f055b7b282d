/*
 * Tests FileTool::RawCopy on files that another process keeps open or keeps appending to. It also
 * checks where the copy lands, which sources RawCopy refuses, and that VssCopy and the RawTool
 * driver helpers report they cannot run here. HostStandIn plays the LockedCopyHost: it gives a
 * fixed task module, a work path that init sets, and it records every debug call as
 * "action|description". startShell runs a /bin/sh script in the background with the file path as
 * $0, so the file stays held or growing while RawCopy runs. Each test gets a fresh temporary
 * folder and a fresh host from init.
 */
#include "engine/tools/filetool.h"
#include "engine/tools/lockedcopyhost.h"
#include "engine/tools/rawtool.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using testfiles::randomBytes;
using testfiles::readFile;
using testfiles::writeFile;

namespace {
/** A back-end as the copies see it; its debug rows are kept. */
class HostStandIn : public LockedCopyHost
{
public:
    // The module name becomes the subfolder under the work path when RawCopy gets no copy folder,
    // as in "work/docs/a.txt".
    QString LockedCopyTaskModule() const override { return QStringLiteral("docs"); }
    QString LockedCopyWorkPath() const override { return workPath; }
    void LockedCopyLogDebug(const QString &action, const QString &description,
                            const QString &) override
    {
        // The third argument is ignored. Only action and description are kept, so tests can
        // compare the exact rows that were logged.
        rows << action + QLatin1Char('|') + description;
    }

    QString workPath;
    QStringList rows;
};

/** A shell command that keeps running beside the test. */
std::unique_ptr<QProcess> startShell(const QString &script, const QString &path)
{
    auto process = std::make_unique<QProcess>();
    // With sh -c, the argument after the script becomes $0, which is why the scripts name the file
    // as "$0".
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, path});
    // Returns null when the shell cannot start, and every caller checks the pointer with QVERIFY
    // before going on.
    if (!process->waitForStarted())
        return nullptr;
    return process;
}
} // namespace

/** Copies of files another program holds, and the raw-disk driver helpers. */
class LockedCopyTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void copiesAFileHeldOpenForWriting();
    void appendedFileIsCopiedAsItWasAtTheStart();
    void copyFolders_data();
    void copyFolders();
    void refusals_data();
    void refusals();
    void vssAndDriverAreNotAvailable();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    HostStandIn m_host;
};

void LockedCopyTest::init()
{
    // Replacing the unique_ptr deletes the previous test's folder, so no file carries over between
    // tests.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Assigning a new host clears the debug rows of earlier tests, so vssAndDriverAreNotAvailable
    // can expect exactly one row.
    m_host = HostStandIn();
    m_host.workPath = path("work");
}

void LockedCopyTest::copiesAFileHeldOpenForWriting()
{
    // 1048577 bytes is one byte more than 1 MiB, generated from seed 11.
    const QByteArray data = randomBytes(1048577, 11);
    QVERIFY(writeFile(path("src/disk.img"), data));
    // Gives the source a known modification time, which the copy must carry over (checked below).
    QVERIFY(FileTool::SetFileTime(path("src/disk.img"), QDateTime::fromSecsSinceEpoch(1600000000)));
    // exec 3>> opens the file for appending on descriptor 3, and the shell holds it open through
    // the 30-second sleep until the test kills it.
    auto holder = startShell(QStringLiteral("exec 3>>\"$0\"; sleep 30"), path("src/disk.img"));
    QVERIFY(holder);

    // A stale copy already sits at the destination. The full-content comparison below shows that
    // RawCopy replaces it.
    QVERIFY(writeFile(path("copies/disk.img"), "a stale copy"));
    QString copyPath;
    QVERIFY(FileTool::RawCopy(&m_host, path("src/disk.img"), copyPath, path("copies"), false));
    QCOMPARE(copyPath, path("copies/disk.img"));
    QCOMPARE(readFile(copyPath), data);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(copyPath).constData(), &info), 0);
    // Only the permission bits are compared. The copy must be readable and writable by its owner
    // alone.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QCOMPARE(QFileInfo(copyPath).lastModified().toSecsSinceEpoch(), qint64(1600000000));
    holder->kill();
    holder->waitForFinished();
}

void LockedCopyTest::appendedFileIsCopiedAsItWasAtTheStart()
{
    // The file starts at 8 MiB, so the growth check below proves that the appender has really
    // started writing.
    QVERIFY(writeFile(path("growing.log"), randomBytes(8 * 1024 * 1024, 12)));
    auto appender = startShell(QStringLiteral("while :; do echo 0123456789abcdef; done >>\"$0\""),
                               path("growing.log"));
    QVERIFY(appender);
    // Waits for the appender's first writes, so that the copy starts on a file being written at
    // that moment.
    QTRY_VERIFY(QFileInfo(path("growing.log")).size() > 8 * 1024 * 1024);
    // The size before and after the copy brackets the copy's size. The copy must hold at least the
    // bytes present at the start and no more than were present at the end.
    const qint64 before = QFileInfo(path("growing.log")).size();
    QString copyPath;
    const bool ok = FileTool::RawCopy(&m_host, path("growing.log"), copyPath, path("c"), false);
    const qint64 after = QFileInfo(path("growing.log")).size();
    // The appender is stopped before ok is checked, so a failing QVERIFY does not leave the shell
    // running.
    appender->kill();
    appender->waitForFinished();
    QVERIFY(ok);
    const QByteArray copy = readFile(copyPath);
    QVERIFY(copy.size() >= before);
    QVERIFY(copy.size() <= after);
    // Whatever length was copied must equal the same-length prefix of the final file, so no
    // appended bytes are reordered or torn.
    QCOMPARE(copy, readFile(path("growing.log")).left(copy.size()));
}

void LockedCopyTest::copyFolders_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("keepTree");
    QTest::addColumn<QString>("expected");
    // A zero-byte source still produces a copy file in the given folder.
    QTest::newRow("empty source") << "empty.txt"
                                  << "out" << false << "out/empty.txt";
    // With no folder, the copy goes under the host's work path plus the task module.
    QTest::newRow("no folder: work folder and task") << "a.txt"
                                                     << "" << true << "work/docs/a.txt";
    // With keepTree, the source's own folder path is rebuilt under the copy folder before the file
    // name.
    QTest::newRow("keep tree") << "data/VM/disk.vhdx"
                               << "spool" << true << "spool/<tree>/disk.vhdx";
}

void LockedCopyTest::copyFolders()
{
    QFETCH(QString, source);
    QFETCH(QString, folder);
    QFETCH(bool, keepTree);
    QFETCH(QString, expected);
    // Rows whose source starts with "empty" write a zero-byte file, and the others write
    // "content".
    const QByteArray data = source.startsWith("empty") ? QByteArray() : QByteArray("content");
    QVERIFY(writeFile(path(source), data));
    // The keep-tree folder: the source's folder without its leading "/", lower-cased.
    expected.replace("<tree>", QFileInfo(path(source)).absolutePath().mid(1).toLower());
    QString copyPath;
    QVERIFY(FileTool::RawCopy(&m_host, path(source), copyPath,
                              folder.isEmpty() ? QString() : path(folder), keepTree));
    QCOMPARE(copyPath, path(expected));
    QCOMPARE(readFile(copyPath), data);
    QVERIFY(QFileInfo(copyPath).isFile());
}

void LockedCopyTest::refusals_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("folder");
    // Each row is one source that RawCopy must refuse: a missing file, a folder, a fifo, a device,
    // or a copy folder whose path is taken by a plain file.
    QTest::newRow("missing source") << path("none") << path("out");
    QTest::newRow("a folder") << path("sub") << path("out");
    QTest::newRow("a fifo") << path("fifo") << path("out");
    QTest::newRow("a device") << "/dev/zero" << path("out");
    QTest::newRow("copy folder blocked by a file") << path("file.txt") << path("blocker");
}

void LockedCopyTest::refusals()
{
    QFETCH(QString, source);
    QFETCH(QString, folder);
    // Every fixture is created for every row, so a refusal cannot come from some other fixture
    // being absent.
    QVERIFY(QDir().mkpath(path("sub")));
    QVERIFY(writeFile(path("file.txt"), "x"));
    QVERIFY(writeFile(path("blocker"), "a file where the folder should be"));
    // Opening a fifo for reading would block with no writer, and the time limit below shows that
    // RawCopy does not wait on it.
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);

    QElapsedTimer clock;
    clock.start();
    QString copyPath;
    QVERIFY(!FileTool::RawCopy(&m_host, source, copyPath, folder, false));
    // Five seconds bounds the refusal, so a blocking read on the fifo or /dev/zero would fail this
    // check.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(QDir(path("out")).entryList(QDir::Files).isEmpty());
    // The blocking file keeps its content: RawCopy neither removed it nor wrote into it.
    QCOMPARE(readFile(path("blocker")), QByteArray("a file where the folder should be"));
}

void LockedCopyTest::vssAndDriverAreNotAvailable()
{
    QVERIFY(writeFile(path("disk.vhdx"), "image"));
    // An older copy already sits in the target folder, to show that a failed VssCopy leaves it
    // alone.
    QVERIFY(writeFile(path("out/disk.vhdx"), "older copy"));
    QString copyPath;
    QVERIFY(!FileTool::VssCopy(&m_host, path("disk.vhdx"), copyPath, path("out"), true));
    // Exactly one debug row is logged, under the action "vss", naming the source.
    QCOMPARE(m_host.rows,
             QStringList{"vss|" + path("disk.vhdx") + " : not available on this system"});
    QCOMPARE(readFile(path("out/disk.vhdx")), QByteArray("older copy"));
    // The folder holds only the old copy, so no partial or temporary file was left behind.
    QCOMPARE(QDir(path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"disk.vhdx"});

    // The driver's file name is reported, but every driver action fails and the state text says it
    // is not installed.
    QCOMPARE(RawTool::DriverFileName(), QStringLiteral("rawdsk3.sys"));
    QVERIFY(!RawTool::IsDriverInstalled());
    QCOMPARE(RawTool::DriverStateText(), QStringLiteral("raw not installed"));
    QVERIFY(!RawTool::InstallDriver());
    QVERIFY(!RawTool::UninstallDriver());
    QVERIFY(!RawTool::SelfTest());
}

PARVOX_TEST_CLASS(LockedCopyTest)
#include "tst_lockedcopy.moc"
