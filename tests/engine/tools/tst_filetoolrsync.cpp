/*
 * Checks FileTool's librsync signature, delta and merge calls against the rdiff program on
 * generated files. Deterministic noise files with one-byte or size changes feed each case.
 * Signatures must match rdiff run with pinned options byte for byte, deltas must match rdiff's
 * delta from the same signature, and each side must apply the other's delta. Failure cases
 * snapshot the temporary folder and standard error, then require that a failed call writes no
 * output file, changes no existing file and prints nothing. Other cases check where merge flags
 * put the result, that deltas and merges carry the new file's modification time, also in a
 * repeated local hour, and that a default rdiff signature is accepted.
 */
#include "engine/tools/filetool.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

using testfiles::readFile;
using testfiles::runProgram;
using testfiles::writeFile;

namespace {

constexpr int MiB = 1024 * 1024;
// rdiff options for the signature kind CreateSign is expected to match: BLAKE2 strong sums,
// rollsum weak sums, 1 MiB blocks and 32-byte strong sums. rdiff without them writes a different
// signature, as interoperatesWithRdiff checks.
const QStringList PINNED{"-H", "blake2", "-R", "rollsum", "-b", "1048576", "-S", "32"};

// Returns size pseudo-random bytes that depend only on seed, so two calls with the same arguments
// give equal data. Whole 32-bit words are filled in one pass, and the 0 to 3 bytes left take one
// generated value each: size 5 gives one word and one tail byte.
QByteArray noise(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    const int words = size / 4;
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), words);
    for (int i = words * 4; i < size; ++i)
        data[i] = char(generator.generate());
    return data;
}

// Applies the named change to a copy of basis. The three flips invert every bit of one byte and
// leave empty data as it is. "appended" adds 5000 bytes, and "truncated" drops up to 3000 bytes
// from the end, so a 1-byte basis becomes empty. "all new" gives 17 more bytes than the basis from
// another seed, so a 1-byte basis yields 18 unrelated bytes. "none" and any other name return the
// basis unchanged.
QByteArray changed(const QByteArray &basis, const QString &change)
{
    QByteArray data = basis;
    auto flip = [&data](int at) {
        data[at] = char(~data.at(at));
    };
    if (change == "start" && !data.isEmpty())
        flip(0);
    else if (change == "middle" && !data.isEmpty())
        flip(data.size() / 2);
    else if (change == "end" && !data.isEmpty())
        flip(data.size() - 1);
    else if (change == "appended")
        data += noise(5000, 7);
    else if (change == "truncated")
        data.chop(qMin(data.size(), 3000));
    else if (change == "all new")
        data = noise(basis.size() + 17, 99);
    return data;
}

// Modification time in whole seconds from stat, or -99 when stat fails, a value no test expects,
// so a missing file fails the comparison.
qint64 mtimeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_mtime) : -99;
}

// Sets the time through FileTool itself, in seconds since the epoch.
bool setMtime(const QString &path, qint64 seconds)
{
    return FileTool::SetFileTime(path, QDateTime::fromSecsSinceEpoch(seconds));
}

/** Standard error of the process, caught while it lives. */
class StderrCatcher
{
public:
    // Points descriptor 2 at a new or emptied file at path and keeps a duplicate of the old
    // target. Flushing first sends output already buffered to the old target rather than into the
    // file.
    explicit StderrCatcher(const QString &path)
        : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd
            = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Restores stderr even when a failed check returns from the test early.
    ~StderrCatcher() { release(); }
    // Flushes, puts the saved descriptor back on 2 and returns the file's contents. Later calls
    // skip the restore, since m_saved is then -1, and only read the file again.
    QByteArray release()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
        return readFile(m_path);
    }

private:
    QString m_path;
    // Duplicate of the original descriptor 2 while redirected, -1 once restored.
    int m_saved = -1;
};

} // namespace

/** librsync signatures, deltas and patches, byte for byte against the rdiff program. */
class FileToolRsyncTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void interoperatesWithRdiff_data();
    void interoperatesWithRdiff();
    void failuresLeaveNoOutput_data();
    void failuresLeaveNoOutput();
    void mergeFlagsAndTimes();
    void deltaTimeInTheRepeatedHour();
    void signatureOfTheDefaultKindStillServes();
};

// Fails the whole class up front when rdiff cannot run, since every interoperability case needs
// it.
void FileToolRsyncTest::initTestCase()
{
    QByteArray output;
    if (runProgram("rdiff", {"--version"}, &output) != 0)
        QFAIL("the rdiff program is needed (scripts/install-deps.sh installs it)");
}

// Rows cover empty and one-byte files, sizes just below, at and just past 1 MiB block boundaries,
// and a 20 MiB file, each unchanged and with its middle byte flipped. The other changes run only
// on 3 MiB + 1, whose last block holds one byte. "0 appended" builds a delta against an empty
// basis, and "1 all new" shares no block with its basis.
void FileToolRsyncTest::interoperatesWithRdiff_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("change");
    const QList<QPair<const char *, int>> sizes{
        {"0", 0},           {"1", 1}, {"1MiB-1", MiB - 1}, {"1MiB", MiB}, {"3MiB+1", 3 * MiB + 1},
        {"20MiB", 20 * MiB}};
    for (const auto &size : sizes) {
        QTest::addRow("%s none", size.first) << size.second << "none";
        QTest::addRow("%s middle", size.first) << size.second << "middle";
    }
    for (const char *change : {"start", "end", "appended", "truncated", "all new"})
        QTest::addRow("3MiB+1 %s", change) << 3 * MiB + 1 << change;
    QTest::addRow("0 appended") << 0 << "appended";
    QTest::addRow("1 all new") << 1 << "all new";
}

void FileToolRsyncTest::interoperatesWithRdiff()
{
    QFETCH(int, size);
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QByteArray basisData = noise(size, 1);
    const QByteArray newData = changed(basisData, change);
    const QString basis = dir.filePath("basis"), newFile = dir.filePath("new");
    QVERIFY(writeFile(basis, basisData));
    QVERIFY(writeFile(newFile, newData));

    QVERIFY(FileTool::CreateSign(basis, dir.filePath("ours.sig")));
    QCOMPARE(runProgram("rdiff", PINNED + QStringList{"signature", basis, dir.filePath("rd.sig")}),
             0);
    const QByteArray signature = readFile(dir.filePath("ours.sig"));
    // 12 header bytes plus 36 per started 1 MiB block: size 0 gives 12, 1 MiB - 1 and 1 MiB give
    // 48, and 3 MiB + 1 gives 4 blocks, so 156.
    QCOMPARE(signature.size(), 12 + 36 * ((size + MiB - 1) / MiB));
    QCOMPARE(signature.left(4).toHex(' '), QByteArray("72 73 01 37"));
    // Must equal rdiff's pinned signature, while rdiff's defaults must give something else, so the
    // pinned options are what make the two agree.
    QCOMPARE(signature, readFile(dir.filePath("rd.sig")));
    QCOMPARE(runProgram("rdiff", {"signature", basis, dir.filePath("default.sig")}), 0);
    QVERIFY(signature != readFile(dir.filePath("default.sig")));

    // Both deltas are built from our signature, so any difference lies in delta encoding alone.
    QVERIFY(FileTool::CreateDelta(dir.filePath("ours.sig"), newFile, dir.filePath("ours.delta")));
    QCOMPARE(
        runProgram("rdiff", {"delta", dir.filePath("ours.sig"), newFile, dir.filePath("rd.delta")}),
        0);
    QCOMPARE(readFile(dir.filePath("ours.delta")), readFile(dir.filePath("rd.delta")));

    // rdiff must rebuild the new file from our delta and the basis.
    QCOMPARE(
        runProgram("rdiff", {"patch", basis, dir.filePath("ours.delta"), dir.filePath("rd.out")}),
        0);
    QVERIFY(readFile(dir.filePath("rd.out")) == newData);

    // MergeDelta applies rdiff's delta to a copy of the basis. With the fifth flag on, the result
    // ends up under the copy's own name rather than copy_final, as the check on copy shows.
    const QString copy = dir.filePath("copy");
    QVERIFY(QFile::copy(basis, copy));
    QVERIFY(
        FileTool::MergeDelta(copy, dir.filePath("rd.delta"), copy + "_final", true, true, false));
    QVERIFY(readFile(copy) == newData);
}

// Each row names the call to run and the damage done before it. "missing output folder" is applied
// by pointing the output into a folder that does not exist.
void FileToolRsyncTest::failuresLeaveNoOutput_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("fault");
    QTest::newRow("merge truncated delta") << "merge"
                                           << "truncated delta";
    QTest::newRow("merge flipped byte") << "merge"
                                        << "flipped byte";
    QTest::newRow("merge missing basis") << "merge"
                                         << "missing basis";
    QTest::newRow("merge missing delta") << "merge"
                                         << "missing delta";
    QTest::newRow("merge missing output folder") << "merge"
                                                 << "missing output folder";
    QTest::newRow("delta not a signature") << "delta"
                                           << "not a signature";
    QTest::newRow("delta truncated signature") << "delta"
                                               << "truncated signature";
    QTest::newRow("delta missing new file") << "delta"
                                            << "missing new file";
    QTest::newRow("delta missing output folder") << "delta"
                                                 << "missing output folder";
    QTest::newRow("delta stopped before it reads") << "delta"
                                                   << "stopped at once";
    QTest::newRow("delta stopped midway") << "delta"
                                          << "stopped midway";
    QTest::newRow("sign missing basis") << "sign"
                                        << "missing basis";
    QTest::newRow("sign missing output folder") << "sign"
                                                << "missing output folder";
}

// Every row starts from a 2 MiB + 5 basis, a new file with its middle byte flipped, and a valid
// signature and delta, so any failure comes from the one fault applied.
void FileToolRsyncTest::failuresLeaveNoOutput()
{
    QFETCH(QString, call);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString basis = dir.filePath("basis"), newFile = dir.filePath("new");
    const QString sig = dir.filePath("basis.sig"), delta = dir.filePath("new.delta");
    // The same seed twice gives the same bytes, so the new file differs from the basis in one
    // byte, and the delta reads three chunks: two whole MiB and 5 bytes.
    QVERIFY(writeFile(basis, noise(2 * MiB + 5, 3)));
    QVERIFY(writeFile(newFile, changed(noise(2 * MiB + 5, 3), "middle")));
    QVERIFY(FileTool::CreateSign(basis, sig));
    QVERIFY(FileTool::CreateDelta(sig, newFile, delta));

    QByteArray data;
    if (fault == "truncated delta") {
        data = readFile(delta);
        // Half the delta cuts it off inside its command stream.
        QVERIFY(writeFile(delta, data.left(data.size() / 2)));
    } else if (fault == "flipped byte") {
        data = readFile(delta);
        data[4] = char(0xff); // the first command: a reserved opcode
        QVERIFY(writeFile(delta, data));
    } else if (fault == "missing basis") {
        QVERIFY(QFile::remove(basis));
    } else if (fault == "missing delta") {
        QVERIFY(QFile::remove(delta));
    } else if (fault == "not a signature") {
        QVERIFY(writeFile(sig, "this is no signature at all"));
    } else if (fault == "truncated signature") {
        data = readFile(sig);
        // 30 bytes keep the 12-byte header and 18 bytes of the first 36-byte block record.
        QVERIFY(writeFile(sig, data.left(30)));
    } else if (fault == "missing new file") {
        QVERIFY(QFile::remove(newFile));
    }
    const QString outFolder
        = fault == "missing output folder" ? dir.filePath("absent") : dir.path();
    // Snapshot of names and contents, compared after the call to prove that a failure creates,
    // removes or changes no file here.
    QStringList before = QDir(dir.path()).entryList(QDir::Files);
    QHash<QString, QByteArray> contents;
    for (const QString &name : before)
        contents.insert(name, readFile(dir.filePath(name)));

    // The stderr file sits beside the temporary folder, not inside it, so it stays out of the
    // folder listing. Its name includes the folder's name, which keeps it distinct per run.
    StderrCatcher catcher(dir.filePath("../stderr-" + QFileInfo(dir.path()).fileName()));
    bool ok = true;
    QString output;
    if (call == "merge") {
        output = outFolder + "/basis_final";
        // The last flag is the one that removed the delta after a successful merge in
        // mergeFlagsAndTimes. Here the unchanged snapshot proves that a failed merge keeps the
        // delta.
        ok = FileTool::MergeDelta(basis, delta, output, true, true, true);
    } else if (call == "delta") {
        output = outFolder + "/other.delta";
        // Asked before each MiB read: midway is after the first of three. A stop stays.
        int asked = 0;
        bool stopped = false;
        // 1 stops at the first question, before any read, and 2 stops after the first MiB. 0 never
        // stops, so for other faults the callback has no effect.
        const int stopAt = fault == "stopped at once" ? 1 : fault == "stopped midway" ? 2 : 0;
        ok = FileTool::CreateDelta(sig, newFile, output, [&] {
            // The || short-circuits, so asked stops counting once stopped is set, and its value
            // shows how many times CreateDelta asked.
            stopped = stopped || ++asked == stopAt;
            return stopped;
        });
        // asked equal to stopAt proves that CreateDelta asks no more once told to stop.
        if (stopAt > 0)
            QCOMPARE(asked, stopAt);
    } else {
        output = outFolder + "/other.sig";
        ok = FileTool::CreateSign(basis, output);
    }
    // Restored before the checks, so their own messages reach the real stderr.
    const QByteArray errors = catcher.release();
    QFile::remove(dir.filePath("../stderr-" + QFileInfo(dir.path()).fileName()));

    QVERIFY(!ok);
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    for (const QString &name : before)
        QVERIFY2(readFile(dir.filePath(name)) == contents.value(name), qPrintable(name));
    // A failure must show only in the false return, with nothing printed.
    QCOMPARE(errors, QByteArray());
}

void FileToolRsyncTest::mergeFlagsAndTimes()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("store"));
    const QString basis = dir.filePath("work/basis"), newFile = dir.filePath("store/new");
    const QByteArray newData = changed(noise(MiB + 9, 5), "end");
    QVERIFY(writeFile(basis, noise(MiB + 9, 5)));
    QVERIFY(writeFile(newFile, newData));
    // A fixed time on the new file, which the delta must take on, as the next check shows.
    QVERIFY(setMtime(newFile, 1600000000));
    QVERIFY(FileTool::CreateSign(basis, dir.filePath("store/basis.sig")));
    const QString delta = dir.filePath("store/new.delta");
    QVERIFY(FileTool::CreateDelta(dir.filePath("store/basis.sig"), newFile, delta));
    QCOMPARE(mtimeOf(delta), qint64(1600000000));

    // Remove-basis off: the output keeps its own name, the basis holds the target name.
    QVERIFY(!FileTool::MergeDelta(basis, delta, basis + "_final", true, false, false));
    // The merged file holds the new data and the new file's time, carried through the delta.
    QVERIFY(readFile(basis + "_final") == newData);
    QCOMPARE(mtimeOf(basis + "_final"), qint64(1600000000));
    QVERIFY(QFile::remove(basis + "_final"));

    // With basis removal on, the result takes the basis name and no _final file is left. With the
    // last flag on, the delta is removed too.
    QVERIFY(FileTool::MergeDelta(basis, delta, basis + "_final", true, true, true));
    QCOMPARE(QDir(dir.filePath("work")).entryList(QDir::Files), QStringList{"basis"});
    QVERIFY(readFile(basis) == newData);
    QCOMPARE(mtimeOf(basis), qint64(1600000000));
    QVERIFY(!QFileInfo::exists(delta));
}

void FileToolRsyncTest::deltaTimeInTheRepeatedHour()
{
    const QByteArray oldZone = qgetenv("TZ");
    // TZ is set and tzset is called so that the C library's local-time conversions use a zone
    // where one local hour repeats.
    qputenv("TZ", "Europe/Paris");
    ::tzset();
    // 2024-10-27 02:30 happens twice in Paris: this is the first one (CEST, 00:30 UTC).
    const qint64 firstHalfPast
        = QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC).toSecsSinceEpoch();
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("basis"), "abc"));
    QVERIFY(writeFile(dir.filePath("new"), "abcd"));
    // The new file's time falls in the first of the repeated hours. The delta must carry that
    // exact second, not the other instant with the same local clock time.
    QVERIFY(setMtime(dir.filePath("new"), firstHalfPast));
    QVERIFY(FileTool::CreateSign(dir.filePath("basis"), dir.filePath("s")));
    QVERIFY(FileTool::CreateDelta(dir.filePath("s"), dir.filePath("new"), dir.filePath("d")));
    const qint64 got = mtimeOf(dir.filePath("d"));
    // TZ is restored before the comparison, because a failing QCOMPARE returns at once and would
    // leave the zone changed for later tests.
    if (oldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    ::tzset();
    QCOMPARE(got, firstHalfPast);
}

// rdiff's default options give a signature unlike CreateSign's. CreateDelta must still accept it,
// and MergeDelta must rebuild the new file from the resulting delta.
void FileToolRsyncTest::signatureOfTheDefaultKindStillServes()
{
    QTemporaryDir dir;
    const QByteArray newData = changed(noise(300000, 8), "middle");
    QVERIFY(writeFile(dir.filePath("basis"), noise(300000, 8)));
    QVERIFY(writeFile(dir.filePath("new"), newData));
    QCOMPARE(runProgram("rdiff", {"signature", dir.filePath("basis"), dir.filePath("s")}), 0);
    QVERIFY(FileTool::CreateDelta(dir.filePath("s"), dir.filePath("new"), dir.filePath("d")));
    QVERIFY(FileTool::MergeDelta(dir.filePath("basis"), dir.filePath("d"),
                                 dir.filePath("basis_final"), true, true, true));
    QVERIFY(readFile(dir.filePath("basis")) == newData);
}

PARVOX_TEST_CLASS(FileToolRsyncTest)
#include "tst_filetoolrsync.moc"
