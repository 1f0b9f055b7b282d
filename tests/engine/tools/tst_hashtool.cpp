/*
 * Checks HashTool's file digests against QCryptographicHash and the coreutils md5sum, sha1sum and
 * sha256sum programs. FileHash returns lowercase hex and falls back to MD5 for names not matched
 * exactly, such as "sha1", "SHA-1", "" and "SHA512". A missing file gives the empty-input digest
 * through FileHash, but null through FileMd5 and FileDigest, and a failed read gives an empty
 * text. FileMd5 hashes only as many bytes as the size seen at open, and FileHashText returns raw
 * digest bytes as text ending at the first zero byte. The last case runs four hashing threads on
 * one file.
 */
#include "engine/tools/hashtool.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using testfiles::writeFile;

namespace {
/** The digest coreutils prints for the file ("md5sum", "sha1sum", "sha256sum"). */
QString coreutilsDigest(const QString &program, const QString &file)
{
    QProcess process;
    process.start(program, {file});
    // A timeout returns a text that no digest equals, so the comparison fails instead of hanging.
    if (!process.waitForFinished(60000))
        return QStringLiteral("timed out");
    // The output is the digest, spaces and the file name, so the text before the first space is
    // the digest.
    return QString::fromLatin1(process.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

} // namespace

/** File digests against coreutils. */
class HashToolTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void algorithmNames_data();
    void algorithmNames();
    void threeBlocksEqualCoreutils_data();
    void threeBlocksEqualCoreutils();
    void missingFile();
    void failedReadGivesNoDigest();
    void md5StopsAtTheSizeNotedAtOpen();
    void rawDigestText();
    void fileDigest();
    void threadsAtOnce();

private:
    // A new temporary folder for each test function, made by init. Replacing it removes the
    // previous one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void HashToolTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void HashToolTest::algorithmNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("emptyDigest");

    // Each expected value is the well-known digest of empty input. The last four rows show that
    // names are matched exactly and anything else falls back to MD5.
    const QString md5 = "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("MD5") << "MD5" << md5;
    QTest::newRow("SHA1") << "SHA1"
                          << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    QTest::newRow("SHA256") << "SHA256"
                            << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QTest::newRow("sha1 means MD5") << "sha1" << md5;
    QTest::newRow("SHA-1 means MD5") << "SHA-1" << md5;
    QTest::newRow("empty means MD5") << "" << md5;
    QTest::newRow("SHA512 means MD5") << "SHA512" << md5;
}

void HashToolTest::algorithmNames()
{
    QFETCH(QString, name);
    QFETCH(QString, emptyDigest);
    const QString empty = m_dir->filePath("empty");
    // An empty file, so each expected value is the algorithm's empty-input digest.
    QVERIFY(writeFile(empty, QByteArray()));
    QCOMPARE(HashTool::FileHash(empty, name), emptyDigest);
}

void HashToolTest::threeBlocksEqualCoreutils_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("program");

    QTest::newRow("MD5") << "MD5"
                         << "md5sum";
    QTest::newRow("SHA1") << "SHA1"
                          << "sha1sum";
    QTest::newRow("SHA256") << "SHA256"
                            << "sha256sum";
}

void HashToolTest::threeBlocksEqualCoreutils()
{
    QFETCH(QString, name);
    QFETCH(QString, program);
    // Two whole 1 MiB reads and a short third one.
    QByteArray data(2 * 1024 * 1024 + 4097, Qt::Uninitialized);
    // Seeded, so every run hashes the same bytes.
    QRandomGenerator generator(7);
    for (char &c : data)
        c = char(generator.bounded(256));
    const QString file = m_dir->filePath("three blocks");
    QVERIFY(writeFile(file, data));

    const QString digest = HashTool::FileHash(file, name);
    QCOMPARE(digest, coreutilsDigest(program, file));
    // FileHash must give lowercase hex, as coreutils prints.
    QCOMPARE(digest, digest.toLower());
}

void HashToolTest::missingFile()
{
    const QString missing = m_dir->filePath("missing");
    // Through FileHash a missing file hashes as empty input, but the raw-digest calls return a
    // null array.
    QCOMPARE(HashTool::FileHash(missing, "SHA1"), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    QVERIFY(HashTool::FileMd5(missing).isNull());
    QVERIFY(HashTool::FileDigest(missing, QCryptographicHash::Sha1).isNull());
}

void HashToolTest::failedReadGivesNoDigest()
{
    // Opens, but its first read fails: never the digest of a prefix.
    const QString unreadable = "/proc/self/mem";
    // An empty text, unlike the empty-input digest a missing file gets.
    QCOMPARE(HashTool::FileHash(unreadable, "SHA1"), QString());
    QCOMPARE(HashTool::FileHashText(unreadable, "MD5"), QString());
}

void HashToolTest::md5StopsAtTheSizeNotedAtOpen()
{
    // A /proc file reports size 0 when opened yet has content to read.
    QCOMPARE(HashTool::FileMd5("/proc/self/status").toHex(),
             QByteArray("d41d8cd98f00b204e9800998ecf8427e"));

    // A regular file reports its real size, so all of it is hashed, and the raw digest, not hex,
    // equals QCryptographicHash's.
    const QString file = m_dir->filePath("plain");
    QVERIFY(writeFile(file, "hello"));
    QCOMPARE(HashTool::FileMd5(file), QCryptographicHash::hash("hello", QCryptographicHash::Md5));
}

void HashToolTest::rawDigestText()
{
    // A content whose MD5 starts with a zero byte gives an empty text.
    QByteArray zeroFirst;
    // Tries the decimal texts 0, 1, 2 and so on until one has an MD5 that begins with a zero byte.
    // The loop ends as soon as one is found.
    for (int i = 0; zeroFirst.isEmpty(); ++i) {
        const QByteArray candidate = QByteArray::number(i);
        if (QCryptographicHash::hash(candidate, QCryptographicHash::Md5).at(0) == 0)
            zeroFirst = candidate;
    }
    const QString file = m_dir->filePath("zero first");
    QVERIFY(writeFile(file, zeroFirst));
    // FileHashText turns digest bytes into text ending at the first zero byte, so this digest
    // yields an empty text.
    QCOMPARE(HashTool::FileHashText(file, "MD5"), QString());

    QVERIFY(writeFile(file, "hello"));
    // The expected text is built the same way: raw SHA1 bytes cut at any zero byte, then read as
    // UTF-8.
    QByteArray digest = QCryptographicHash::hash("hello", QCryptographicHash::Sha1);
    if (digest.indexOf('\0') >= 0)
        digest.truncate(digest.indexOf('\0'));
    QCOMPARE(HashTool::FileHashText(file, "SHA1"), QString::fromUtf8(digest));
}

void HashToolTest::fileDigest()
{
    const QString file = m_dir->filePath("plain");
    QVERIFY(writeFile(file, "hello"));
    // FileDigest returns raw bytes for the QCryptographicHash algorithm passed in.
    QCOMPARE(HashTool::FileDigest(file, QCryptographicHash::Sha256),
             QCryptographicHash::hash("hello", QCryptographicHash::Sha256));
}

void HashToolTest::threadsAtOnce()
{
    QByteArray data(3 * 1024 * 1024, 'x');
    const QString file = m_dir->filePath("shared");
    QVERIFY(writeFile(file, data));
    const QString expected
        = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    // Each thread writes only its own slot and captures file by copy, so the threads share only
    // the file on disk. All are joined before the results are read.
    std::vector<QString> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back(
            [&results, i, file] { results[i] = HashTool::FileHash(file, "SHA1"); });
    for (std::thread &thread : threads)
        thread.join();
    for (const QString &result : results)
        QCOMPARE(result, expected);
}

PARVOX_TEST_CLASS(HashToolTest)
#include "tst_hashtool.moc"
