/*
 * Checks the project's AES-256-CBC BlockCipher against the openssl command-line program and checks
 * how it reports failures. piecesMatchOpenssl feeds random bytes through start, update and finish
 * in slices of a chosen size and compares the result with openssl's. It then decrypts openssl's
 * output with the same object and must get the plain bytes back. failuresSayWhy gives run() a bad
 * key, IV or ciphertext and expects a given lastError text, an output buffer left as it was, and a
 * later update() that fails. Both tests use the fixed key and IV below through opensslEnc.
 */
#include "testfiles.h"
#include "testrunner.h"

#include "platform/crypto/blockcipher.h"

#include <QTest>

using crypto::BlockCipher;
using testfiles::randomBytes;

// Registering the direction as a metatype lets failuresSayWhy_data put it in a column and lets
// QFETCH read it back.
Q_DECLARE_METATYPE(BlockCipher::Direction)

namespace {

// Binary key and IV, zero bytes included: they are bytes, never text.
const QByteArray kKey
    = QByteArray::fromHex("00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f");
const QByteArray kIv = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");

/** `openssl enc -aes-256-cbc -nosalt` with kKey and kIv over input. */
QByteArray opensslEnc(const QByteArray &input)
{
    // -nosalt stops openssl from writing its salt header, so the output is only the padded
    // ciphertext and can be compared byte for byte with BlockCipher's.
    return testfiles::filterThroughProgram(
        QStringLiteral("openssl"),
        {"enc", "-aes-256-cbc", "-nosalt", "-K", kKey.toHex(), "-iv", kIv.toHex()}, input);
}

/** The cipher run over input fed piece bytes at a time. */
bool runInPieces(BlockCipher &cipher, BlockCipher::Direction direction, const QByteArray &input,
                 int piece, QByteArray *output)
{
    // On a start() failure no update is tried, and lastError keeps the reason start gave.
    if (!cipher.start(direction, kKey, kIv))
        return false;
    // The last slice may be shorter: 17 bytes in pieces of 5 go in as 5, 5, 5 and 2. Empty input
    // skips the loop, so finish alone writes the output.
    for (int at = 0; at < input.size(); at += piece) {
        if (!cipher.update(input.mid(at, piece), output))
            return false;
    }
    // finish() appends what update() held back, including the final padded block, so leaving it
    // out would lose the tail.
    return cipher.finish(output);
}

} // namespace

/** AES-256-CBC against the openssl program, fed in pieces; failures and their reasons. */
class BlockCipherTest : public QObject
{
    Q_OBJECT

private slots:
    void piecesMatchOpenssl_data();
    void piecesMatchOpenssl();
    void failuresSayWhy_data();
    void failuresSayWhy();
};

void BlockCipherTest::piecesMatchOpenssl_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("piece");
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("one byte") << 1 << 1;
    // Input that fills whole blocks still gets one full block of padding, so 16 bytes encrypt to
    // 32.
    QTest::newRow("one block gains a block of padding") << 16 << 16;
    QTest::newRow("a block and one, pieces of 5") << 17 << 5;
    QTest::newRow("3000 bytes, pieces of 7") << 3000 << 7;
    QTest::newRow("3000 bytes at once") << 3000 << 3000;
}

void BlockCipherTest::piecesMatchOpenssl()
{
    QFETCH(int, length);
    QFETCH(int, piece);
    const QByteArray plain = randomBytes(length, 11);
    const QByteArray expected = opensslEnc(plain);
    // Padding always adds 1 to 16 bytes: length 0 gives 16, length 16 gives 32, and length 3000
    // gives (187 + 1) * 16 = 3008.
    QCOMPARE(expected.size(), (length / 16 + 1) * 16);

    // The same object serves both ways in turn.
    BlockCipher cipher;
    // The output collects the bytes of every update and of finish in turn.
    QByteArray encrypted;
    QVERIFY2(runInPieces(cipher, BlockCipher::Direction::Encrypt, plain, piece, &encrypted),
             qPrintable(cipher.lastError()));
    QCOMPARE(encrypted.toHex(), expected.toHex());

    QByteArray decrypted;
    // Decryption runs on openssl's ciphertext rather than the object's own, so the check does not
    // rest on the object agreeing with itself.
    QVERIFY2(runInPieces(cipher, BlockCipher::Direction::Decrypt, expected, piece, &decrypted),
             qPrintable(cipher.lastError()));
    QCOMPARE(decrypted, plain);
}

void BlockCipherTest::failuresSayWhy_data()
{
    QTest::addColumn<BlockCipher::Direction>("direction");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("reason");

    const auto encrypt = BlockCipher::Direction::Encrypt;
    const auto decrypt = BlockCipher::Direction::Decrypt;
    // The 21-byte text pads to 32 bytes, which is two blocks.
    const QByteArray text = opensslEnc("a text of some length");
    QByteArray otherKey = kKey;
    // A changed first byte keeps the key at a valid length, so the failure can only come from the
    // padding check after decryption.
    otherKey[0] = '\x01';
    // Length errors name the size that was given and the size that is required.
    QTest::newRow("short key") << encrypt << kKey.left(31) << kIv << QByteArray("x")
                               << "AES-256-CBC encryption: a key of 31 bytes; it takes 32";
    QTest::newRow("long IV") << decrypt << kKey << kIv + 'x' << text
                             << "AES-256-CBC decryption: an IV of 17 bytes; it takes 16";
    // 20 bytes leave the second block partial, which libcrypto rejects at the last block.
    QTest::newRow("another key") << decrypt << otherKey << kIv << text
                                 << "AES-256-CBC decryption: last block: bad decrypt";
    // Right after a libcrypto failure: its own reason, not the one before.
    QTest::newRow("cut text") << decrypt << kKey << kIv << text.left(20)
                              << "AES-256-CBC decryption: last block: wrong final block length";
}

void BlockCipherTest::failuresSayWhy()
{
    QFETCH(BlockCipher::Direction, direction);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, input);
    QFETCH(QString, reason);

    BlockCipher cipher;
    QByteArray output("untouched");
    // run() takes the whole input in one call.
    QVERIFY(!cipher.run(direction, key, iv, input, &output));
    QCOMPARE(cipher.lastError(), reason);
    // After a failure nothing at all is appended, not even the blocks decrypted before the bad
    // last one.
    QCOMPARE(output, QByteArray("untouched"));
    // A failed object is not left half started.
    QVERIFY(!cipher.update(input, &output));
    // An update() that fails also leaves the output as it was.
    QCOMPARE(output, QByteArray("untouched"));
}

PARVOX_TEST_CLASS(BlockCipherTest)
#include "tst_blockcipher.moc"
