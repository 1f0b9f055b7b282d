#include "engine/cloud/archiveprefetch.h"
#include "engine/tools/filetool.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testfiles::randomBytes;
using testfiles::readFile;
using testfiles::writeFile;

namespace {

constexpr int MiB = 1024 * 1024;
const QDateTime BEFORE(QDate(2024, 3, 5), QTime(10, 20, 30));
const QDateTime NOW(QDate(2024, 3, 6), QTime(8, 0, 0));

} // namespace

/** The pool's deltas of big files: made ahead, handed over in turn, or never left behind. */
class ArchivePrefetchTest : public QObject
{
    Q_OBJECT

private slots:
    void deltaMadeAhead_data();
    void deltaMadeAhead();
};

void ArchivePrefetchTest::deltaMadeAhead_data()
{
    QTest::addColumn<QString>("taking");
    QTest::addColumn<bool>("taken");

    QTest::newRow("the delta, as queued") << "delta" << true;
    // A base that left the store: the file is stored whole, and the delta is of no use.
    QTest::newRow("an archive instead") << "archive" << false;
    // A signature fetched back from the store in the meantime.
    QTest::newRow("against another signature") << "other signature" << false;
    QTest::newRow("the file changed once diffed") << "changed" << false;
    QTest::newRow("a later file taken first") << "later first" << false;
    QTest::newRow("after a stop") << "stop" << false;
}

void ArchivePrefetchTest::deltaMadeAhead()
{
    QFETCH(QString, taking);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString work = dir.filePath("work");
    QVERIFY(QDir().mkpath(work));
    const QByteArray basis = randomBytes(3 * MiB, 1);
    QByteArray changed = basis;
    changed.replace(MiB + 17, 1000, randomBytes(1000, 2));
    const QString big = dir.filePath("big.bin"), later = dir.filePath("later.txt");
    const QString signature = dir.filePath("big.bin.20240305102030.sign");
    QVERIFY(writeFile(big, basis));
    QVERIFY(FileTool::CreateSign(big, signature));
    QVERIFY(writeFile(big, changed) && FileTool::SetFileTime(big, NOW));
    QVERIFY(writeFile(later, "a later file") && FileTool::SetFileTime(later, BEFORE));
    QVERIFY(FileTool::CreateDelta(signature, big, dir.filePath("own.delta")));

    ArchivePrefetch::Settings settings;
    settings.workFolder = work;
    settings.workers = 2;
    auto pool = std::make_unique<ArchivePrefetch>(settings);
    ArchivePrefetch &prefetch = *pool;
    prefetch.Queue({big, later}, {changed.size(), 12}, {signature, QString()});
    QTRY_VERIFY(!prefetch.MadePath(big).isEmpty());
    const QString made = prefetch.MadePath(big);
    // The pool's output is a delta: no archive for the back-end to send ahead.
    QVERIFY(prefetch.PackedPath(big).isEmpty());

    const QString delta = dir.filePath("big.bin.20240305102030.delta");
    bool handedOver = false;
    if (taking == "delta" || taking == "changed") {
        if (taking == "changed")
            QVERIFY(FileTool::SetFileTime(big, NOW.addSecs(60)));
        handedOver = prefetch.TakeDelta(big, signature, delta);
    } else if (taking == "archive") {
        handedOver = bool(prefetch.Take(big));
    } else if (taking == "other signature") {
        handedOver = prefetch.TakeDelta(big, dir.filePath("big.bin.20240301000000.sign"), delta);
    } else if (taking == "later first") {
        QVERIFY(prefetch.Take(later));
        handedOver = prefetch.TakeDelta(big, signature, delta);
    } else {
        prefetch.Stop();
        handedOver = prefetch.TakeDelta(big, signature, delta);
    }

    QCOMPARE(handedOver, taken);
    QCOMPARE(QFileInfo::exists(delta), taken);
    if (taken) {
        QVERIFY(readFile(delta) == readFile(dir.filePath("own.delta")));
        QCOMPARE(FileTool::GetFileTime(delta), FileTool::GetFileTime(big));
    }
    // A delta not handed over leaves the work folder at once, what was not taken with the
    // pool.
    QVERIFY(!QFileInfo::exists(made));
    pool.reset();
    QCOMPARE(QDir(work).entryList(QDir::Files | QDir::Hidden).filter(".prefetch-"), QStringList());
}

PARVOX_TEST_CLASS(ArchivePrefetchTest)
#include "tst_archiveprefetch.moc"
