/*
 * Checks that FileDigest builds one hash from bytes and from QIODevice reads, compared with
 * QCryptographicHash over the same bytes taken at once. partsMakeOneDigest adds a head, then a
 * whole device, then a read limited in length. It checks that finish() returns the digest and that
 * the object starts afresh afterwards. failuresSayWhy makes addDevice fail and expects a lastError
 * text and a finish() that gives no digest and leaves its output untouched. It also expects a
 * correct digest from the next data added after that.
 */
#include "testfiles.h"
#include "testrunner.h"

#include "platform/crypto/filedigest.h"

#include <QBuffer>
#include <QTest>

using crypto::FileDigest;
using testfiles::randomBytes;

// Registering the enum lets the algorithm be a data column.
Q_DECLARE_METATYPE(QCryptographicHash::Algorithm)

/** Digests fed from memory and devices against Qt's own; failures and their reasons. */
class FileDigestTest : public QObject
{
    Q_OBJECT

private slots:
    void partsMakeOneDigest_data();
    void partsMakeOneDigest();
    void failuresSayWhy_data();
    void failuresSayWhy();
};

void FileDigestTest::partsMakeOneDigest_data()
{
    QTest::addColumn<QCryptographicHash::Algorithm>("algorithm");
    QTest::newRow("MD5") << QCryptographicHash::Md5;
    QTest::newRow("SHA-1") << QCryptographicHash::Sha1;
    QTest::newRow("SHA-256") << QCryptographicHash::Sha256;
}

void FileDigestTest::partsMakeOneDigest()
{
    QFETCH(QCryptographicHash::Algorithm, algorithm);
    // More than two reads' worth, then a device read only in part.
    QByteArray whole = randomBytes(2 * FileDigest::ReadSize + 4097, 5);
    QBuffer device(&whole);
    QVERIFY(device.open(QIODevice::ReadOnly));
    const QByteArray head("head");
    FileDigest digest(algorithm);
    QVERIFY(digest.addData(head));
    QVERIFY2(digest.addDevice(&device), qPrintable(digest.lastError()));
    // After the first addDevice the device sits at its end, so this seek sets where the limited
    // read starts.
    QVERIFY(device.seek(10));
    QVERIFY(digest.addDevice(&device, 1000));
    // The limit of 1000 stops the read at position 1010 and leaves the rest unread.
    QCOMPARE(device.pos(), qint64(1010));
    QByteArray result;
    QVERIFY(digest.finish(&result));
    // The expected digest covers the three inputs joined in the order they were added.
    QCOMPARE(result.toHex(),
             QCryptographicHash::hash(head + whole + whole.mid(10, 1000), algorithm).toHex());

    // finish() starts the next digest afresh.
    QVERIFY(digest.finish(&result));
    // The second finish() has had nothing added, so it gives the digest of empty input.
    QCOMPARE(result.toHex(), QCryptographicHash::hash(QByteArray(), algorithm).toHex());
}

void FileDigestTest::failuresSayWhy_data()
{
    QTest::addColumn<QCryptographicHash::Algorithm>("algorithm");
    QTest::addColumn<bool>("open");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");
    QTest::newRow("device not open") << QCryptographicHash::Sha1 << false << qint64(-1)
                                     << "SHA-1 digest: the device is not open for reading";
    // The buffer holds 10 bytes and the limit is 11, so the error names both counts.
    QTest::newRow("device ends short of the limit")
        << QCryptographicHash::Sha256 << true << qint64(11)
        << "SHA-256 digest: the input ended after 10 of 11 bytes";
    // Sha512 is expected to be refused, and its message uses the enum's name rather than the
    // formatted names above.
    QTest::newRow("algorithm not offered")
        << QCryptographicHash::Sha512 << true << qint64(-1) << "Sha512 digest: not offered";
}

void FileDigestTest::failuresSayWhy()
{
    QFETCH(QCryptographicHash::Algorithm, algorithm);
    QFETCH(bool, open);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    QByteArray bytes("0123456789");
    QBuffer device(&bytes);
    if (open)
        QVERIFY(device.open(QIODevice::ReadOnly));

    FileDigest digest(algorithm);
    // addData already fails for the refused algorithm, so true is expected only for the other two.
    QCOMPARE(digest.addData("ab"), algorithm != QCryptographicHash::Sha512);
    QVERIFY(!digest.addDevice(&device, limit));
    QCOMPARE(digest.lastError(), reason);
    // Never the digest of what came before the failure.
    QByteArray result("untouched");
    QVERIFY(!digest.finish(&result));
    QCOMPARE(result, QByteArray("untouched"));
    // finish() keeps the reason of the earlier failure instead of clearing it.
    QCOMPARE(digest.lastError(), reason);

    // After the failed finish the digest starts afresh: it covers "abc" alone, without the earlier
    // "ab" or any device bytes.
    if (algorithm != QCryptographicHash::Sha512) {
        QVERIFY(digest.addData("abc"));
        QVERIFY(digest.finish(&result));
        QCOMPARE(result, QCryptographicHash::hash("abc", algorithm));
    }
}

PARVOX_TEST_CLASS(FileDigestTest)
#include "tst_filedigest.moc"
