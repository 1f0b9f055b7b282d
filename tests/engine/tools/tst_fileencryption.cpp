/*
 * Tests HashTool's file and buffer encryption against the openssl program, each way, in a new
 * temporary folder for each test and row. The salted format is a "Salted__" header with an 8-byte
 * salt before CBC data, with key and IV derived as openssl does with -md md5. The Kit and Password
 * variants use a bare 32-byte key and a zero IV, compared byte for byte with opensslCbc. Each
 * failure case checks that the call returns false, that an older output file keeps its bytes and,
 * through strayEntries, that no temporary file is left. Failure rows rebuild their input files
 * each time, since init gives every row an empty folder.
 */
#include "engine/tools/hashtool.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testfiles::randomBytes;
using testfiles::readFile;
using testfiles::writeFile;

namespace {
/** The openssl program with input on stdin; its stdout, or a marker when it fails. */
QByteArray openssl(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    return testfiles::filterThroughProgram(QStringLiteral("openssl"), arguments, input);
}

// Thirty-two hex zeros: a 16-byte IV of zero bytes, one AES block.
const QString ZERO_IV = QStringLiteral("00000000000000000000000000000000");

/** `openssl enc -aes-256-cbc -nosalt` with a hex key and a zero IV. */
QByteArray opensslCbc(const QByteArray &input, const QByteArray &key, bool decrypt = false)
{
    // The key goes to -K as hex, so 32 key bytes become 64 digits; -nosalt keeps openssl from
    // writing a salt header, leaving bare cipher blocks.
    QStringList arguments{QStringLiteral("enc"),
                          QStringLiteral("-aes-256-cbc"),
                          QStringLiteral("-nosalt"),
                          QStringLiteral("-K"),
                          QString::fromLatin1(key.toHex()),
                          QStringLiteral("-iv"),
                          ZERO_IV};
    // With -d the same key and IV decrypt instead.
    if (decrypt)
        arguments << QStringLiteral("-d");
    return openssl(arguments, input);
}
} // namespace

/** File encryption against the openssl program, both ways, and its failures. */
class FileEncryptionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void saltedInteroperates_data();
    void saltedInteroperates();
    void deriveKeyIvEqualsOpenssl_data();
    void deriveKeyIvEqualsOpenssl();
    void saltedFailuresWriteNothing_data();
    void saltedFailuresWriteNothing();
    void kitKeyEqualsOpenssl_data();
    void kitKeyEqualsOpenssl();
    void kitFailuresWriteNothing_data();
    void kitFailuresWriteNothing();
    void passwordOperations();
    void ecbBuffer();
    void base64Helpers_data();
    void base64Helpers();

private:
    // Valid only after init has made m_dir.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    /** Every entry of the folder but the named ones: no temporary file may be left. */
    QStringList strayEntries(const QStringList &known) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void FileEncryptionTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QStringList FileEncryptionTest::strayEntries(const QStringList &known) const
{
    // Hidden entries are listed too, so a temporary file whose name starts with a dot is also
    // caught.
    QStringList entries
        = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Names not in the folder are ignored, so the known list may name more than is there.
    for (const QString &name : known)
        entries.removeAll(name);
    return entries;
}

void FileEncryptionTest::saltedInteroperates_data()
{
    QTest::addColumn<int>("size");
    // Empty input, sizes below, at and above one 16-byte block, and around 4096 bytes.
    for (int size : {0, 15, 16, 4095, 4096, 4097})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void FileEncryptionTest::saltedInteroperates()
{
    QFETCH(int, size);
    // The second argument differs for every row, so each size gets its own bytes.
    const QByteArray plain = randomBytes(size, quint32(size) + 7);
    const QByteArray password("open sesame");
    QVERIFY(writeFile(path("plain"), plain));

    // Ours, read by the program.
    QVERIFY(HashTool::EncryptFile(path("plain"), path("ours"), QString::fromLatin1(password),
                                  QStringLiteral("s4ltSALT")));
    const QByteArray ours = readFile(path("ours"));
    // Padding always adds bytes up to the next whole block: size 15 gives 16 + 16 = 32, size 16
    // gives 16 + 32 = 48 and size 0 gives 32.
    QCOMPARE(ours.size(), 16 + (size / 16 + 1) * 16);
    // The 16-byte header is the magic followed by the 8 salt characters as given.
    QCOMPARE(ours.left(16), QByteArray("Salted__s4ltSALT"));
    // -pass stdin reads the password from the first input line, hence the newline after it.
    QCOMPARE(
        openssl({"enc", "-d", "-aes-256-cbc", "-md", "md5", "-pass", "stdin", "-in", path("ours")},
                password + '\n'),
        plain);

    // The program's, with a salt holding a zero byte, read by us. With a salt given by -S,
    // OpenSSL 3 leaves the header out: it is put in front as the format has it.
    const QByteArray salt = QByteArray::fromHex("a1b2c300d4e5f607");
    // The salt holds a zero byte, so cutting it at that byte would derive a different key.
    const QByteArray theirs = openssl({"enc", "-aes-256-cbc", "-md", "md5", "-pass", "stdin", "-S",
                                       "a1b2c300d4e5f607", "-in", path("plain")},
                                      password + '\n');
    // Only cipher blocks: the header is added by hand on the next line.
    QCOMPARE(theirs.size(), (size / 16 + 1) * 16);
    QVERIFY(writeFile(path("theirs"), "Salted__" + salt + theirs));
    QVERIFY(HashTool::DecryptFile(path("theirs"), path("back"), QString::fromLatin1(password)));
    QCOMPARE(readFile(path("back")), plain);
    // Every step must leave only the four named files.
    QCOMPARE(strayEntries({"plain", "ours", "theirs", "back"}), QStringList());
}

void FileEncryptionTest::deriveKeyIvEqualsOpenssl_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("programPassword");
    // Each row pairs the password given to HashTool with the bytes openssl must get to derive the
    // same key and IV.
    QTest::newRow("ascii") << QStringLiteral("p@ss word") << QByteArray("p@ss word");
    QTest::newRow("e acute is byte E9")
        << QStringLiteral("\u00e9t\u00e9") << QByteArray("\xe9t\xe9");
    // The euro sign has no Latin-1 byte; the row expects it to stand as '?'.
    QTest::newRow("euro is ?") << QStringLiteral("5\u20ac") << QByteArray("5?");
    // The QString keeps all 8 characters; only the part before the zero is expected to count.
    QTest::newRow("up to the first zero")
        << QString::fromLatin1("cut\0here", 8) << QByteArray("cut");
}

void FileEncryptionTest::deriveKeyIvEqualsOpenssl()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, programPassword);
    // The prefixes show DeriveKeyIv appends to key and iv rather than replacing them.
    QString key = QStringLiteral("k:");
    QString iv = QStringLiteral("i:");
    // The salt is the same eight bytes as the hex passed to -S below, zero at the second place,
    // and the call must return 1.
    QCOMPARE(HashTool::DeriveKeyIv(password, QString::fromLatin1("\x01\x00zyxwvu", 8), key, iv), 1);
    // -P makes openssl print salt, key and IV instead of encrypting.
    const QByteArray printed = openssl(
        {"enc", "-aes-256-cbc", "-md", "md5", "-pass", "stdin", "-S", "01007a7978777675", "-P"},
        programPassword + '\n');
    QByteArray expectedKey;
    QByteArray expectedIv;
    // The values follow "key=" and "iv =" in hex.
    for (const QByteArray &line : printed.split('\n')) {
        if (line.startsWith("key="))
            expectedKey = QByteArray::fromHex(line.mid(4).trimmed());
        if (line.startsWith("iv ="))
            expectedIv = QByteArray::fromHex(line.mid(4).trimmed());
    }
    // Guards the comparisons below from passing on two empty values when the printed lines were
    // not found.
    QCOMPARE(expectedKey.size(), 32);
    // The derived key comes back as one character per byte, so the bytes are widened with
    // fromLatin1 to compare.
    QCOMPARE(key,
             QStringLiteral("k:")
                 + QString::fromLatin1(expectedKey.constData(), expectedKey.size()));
    QCOMPARE(iv,
             QStringLiteral("i:") + QString::fromLatin1(expectedIv.constData(), expectedIv.size()));
}

// Each row names the operation, input, output, password and salt; outputs are "old" or a path in a
// missing folder.
void FileEncryptionTest::saltedFailuresWriteNothing_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("salt");
    // "good.enc" holds 40 bytes encrypted with "right"; "old" is an older output.
    QTest::newRow("missing input") << true << "none"
                                   << "old"
                                   << "right"
                                   << "12345678";
    QTest::newRow("output in a missing folder") << true << "plain"
                                                << "no/such/out"
                                                << "right"
                                                << "12345678";
    // A salt of 3 characters, short of the 8 the header holds.
    QTest::newRow("salt abc") << true << "plain"
                              << "old"
                              << "right"
                              << "abc";
    QTest::newRow("decrypt missing input") << false << "none"
                                           << "old"
                                           << "right"
                                           << "";
    // The plain file has no Salted__ header.
    QTest::newRow("not Salted__") << false << "plain"
                                  << "old"
                                  << "right"
                                  << "";
    // The magic is followed by only 4 salt bytes.
    QTest::newRow("magic without a whole salt") << false << "short.enc"
                                                << "old"
                                                << "right"
                                                << "";
    // Not whole blocks: 40 bytes encrypt to 16 + 48 = 64, and cutting 5 leaves 59.
    QTest::newRow("cut mid-block") << false << "cut.enc"
                                   << "old"
                                   << "right"
                                   << "";
    // The file is intact; only the password differs from the one it was made with.
    QTest::newRow("wrong password") << false << "good.enc"
                                    << "old"
                                    << "wrong"
                                    << "";
}

void FileEncryptionTest::saltedFailuresWriteNothing()
{
    QFETCH(bool, encrypt);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, password);
    QFETCH(QString, salt);
    QVERIFY(writeFile(path("plain"), randomBytes(40, 3)));
    QVERIFY(HashTool::EncryptFile(path("plain"), path("good.enc"), "right", "12345678"));
    const QByteArray good = readFile(path("good.enc"));
    // Built from good.enc of this same run, so its header and salt are real.
    QVERIFY(writeFile(path("cut.enc"), good.left(good.size() - 5)));
    QVERIFY(writeFile(path("short.enc"), QByteArray("Salted__1234")));
    QVERIFY(writeFile(path("old"), "older output"));
    const QStringList known{"plain", "good.enc", "cut.enc", "short.enc", "old"};

    const bool ok = encrypt ? HashTool::EncryptFile(path(input), path(output), password, salt)
                            : HashTool::DecryptFile(path(input), path(output), password);
    QVERIFY(!ok);
    // The older output must keep its bytes whatever the failure.
    QCOMPARE(readFile(path("old")), QByteArray("older output"));
    QCOMPARE(strayEntries(known), QStringList());
}

void FileEncryptionTest::kitKeyEqualsOpenssl_data()
{
    QTest::addColumn<int>("size");
    // Sizes around 65536 and one of several times that, with empty input too.
    for (int size : {0, 65535, 65536, 65537, 200000})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void FileEncryptionTest::kitKeyEqualsOpenssl()
{
    QFETCH(int, size);
    const QByteArray key = randomBytes(32, 99);
    const QByteArray plain = randomBytes(size, quint32(size));
    QVERIFY(writeFile(path("plain"), plain));
    // The key is given as base64 here and as hex to DecryptFileKit below; both forms must give the
    // same 32 bytes.
    QVERIFY(
        HashTool::EncryptFileKit(path("plain"), path("enc"), QString::fromLatin1(key.toBase64())));
    const QByteArray encrypted = readFile(path("enc"));
    // Empty input gives an empty file, so it is compared with empty bytes and not with the
    // program's output.
    if (size == 0)
        QCOMPARE(encrypted, QByteArray());
    else
        QCOMPARE(encrypted, opensslCbc(plain, key));
    QVERIFY(HashTool::DecryptFileKit(path("enc"), path("back"), QString::fromLatin1(key.toHex())));
    QCOMPARE(readFile(path("back")), plain);
    QCOMPARE(strayEntries({"plain", "enc", "back"}), QStringList());
}

void FileEncryptionTest::kitFailuresWriteNothing_data()
{
    // Seed 99, as rightKey in the test, so rows built from key hold the right key in another form.
    const QByteArray key = randomBytes(32, 99);
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("key");
    QTest::newRow("wrong key") << false << "enc"
                               << "old" << QString::fromLatin1(randomBytes(32, 1).toHex());
    // 31 decoded bytes, one short of an AES-256 key.
    QTest::newRow("base64 key of 31 bytes")
        << true << "plain"
        << "old" << QString::fromLatin1(key.left(31).toBase64());
    // 63 hex digits, one short of a whole byte.
    QTest::newRow("odd-length hex") << false << "enc"
                                    << "old" << QString::fromLatin1(key.toHex()).left(63);
    QTest::newRow("missing source") << true << "none"
                                    << "old" << QString::fromLatin1(key.toBase64());
    QTest::newRow("a folder as source") << true << "folder"
                                        << "old" << QString::fromLatin1(key.toBase64());
    QTest::newRow("output in a missing folder")
        << true << "plain"
        << "no/such/out" << QString::fromLatin1(key.toBase64());
    // The cut file ends one byte into its last block.
    QTest::newRow("cut mid-block") << false << "cut"
                                   << "old" << QString::fromLatin1(key.toHex());
}

void FileEncryptionTest::kitFailuresWriteNothing()
{
    QFETCH(bool, encrypt);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, key);
    const QByteArray rightKey = randomBytes(32, 99);
    const QByteArray plain = randomBytes(70000, 5);
    QVERIFY(writeFile(path("plain"), plain));
    // 70000 bytes are 4375 whole blocks, so padding adds a full block: 70016 bytes, of which the
    // cut file keeps 70001.
    QVERIFY(writeFile(path("enc"), opensslCbc(plain, rightKey)));
    QVERIFY(writeFile(path("cut"), opensslCbc(plain, rightKey).left(70001)));
    QVERIFY(writeFile(path("old"), "older output"));
    QVERIFY(QDir(m_dir->path()).mkdir("folder"));
    const QStringList known{"plain", "enc", "cut", "old", "folder"};

    const bool ok = encrypt ? HashTool::EncryptFileKit(path(input), path(output), key)
                            : HashTool::DecryptFileKit(path(input), path(output), key);
    QVERIFY(!ok);
    QCOMPARE(readFile(path("old")), QByteArray("older output"));
    QCOMPARE(strayEntries(known), QStringList());
}

void FileEncryptionTest::passwordOperations()
{
    const QString password = QStringLiteral("caf\u00e9 \u20ac");
    // The key is the SHA-256 of the password's UTF-8 bytes, where é and € take several bytes each.
    const QByteArray key = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray plain = randomBytes(100000, 8);
    QVERIFY(writeFile(path("plain"), plain));
    QVERIFY(HashTool::EncryptFilePassword(path("plain"), path("enc"), password));
    // Encryption with the password equals openssl with that derived key and a zero IV.
    QCOMPARE(readFile(path("enc")), opensslCbc(plain, key));

    QVERIFY(writeFile(path("theirs"), opensslCbc(plain, key)));
    QVERIFY(HashTool::DecryptFilePassword(path("theirs"), path("back"), password));
    QCOMPARE(readFile(path("back")), plain);

    QVERIFY(writeFile(path("old"), "older output"));
    // A wrong password and a missing source must both fail without touching old.
    QVERIFY(!HashTool::DecryptFilePassword(path("enc"), path("old"), QStringLiteral("cafe")));
    QVERIFY(!HashTool::EncryptFilePassword(path("none"), path("old"), password));
    QCOMPARE(readFile(path("old")), QByteArray("older output"));
    QCOMPARE(strayEntries({"plain", "enc", "theirs", "back", "old"}), QStringList());
}

void FileEncryptionTest::ecbBuffer()
{
    // A 16-byte key for AES-128.
    const QByteArray key = randomBytes(16, 4);
    const QByteArray input = randomBytes(16, 6);
    const auto *in = reinterpret_cast<const unsigned char *>(input.constData());
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    // Filled with 0xAA so any byte the call writes shows.
    unsigned char output[40];
    std::fill(std::begin(output), std::end(output), 0xAA);
    int length = -1;
    // One input block makes two output blocks with padding; with room for 33 bytes the call gives
    // length 32 and writes a zero after them, leaving output[33] alone.
    HashTool::EncryptBufferAes128Ecb(in, 16, output, 33, length, k);
    QCOMPARE(length, 32);
    QCOMPARE(output[32], 0);
    QCOMPARE(output[33], 0xAA);
    // openssl pads by default, so its output is the same 32 bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(output), 32),
             openssl({"enc", "-aes-128-ecb", "-K", QString::fromLatin1(key.toHex())}, input));

    std::fill(std::begin(output), std::end(output), 0xAA);
    // With room for only 32 bytes there is no space for the zero after them: length is 0 and no
    // byte is written.
    HashTool::EncryptBufferAes128Ecb(in, 16, output, 32, length, k);
    QCOMPARE(length, 0);
    QVERIFY(std::all_of(std::begin(output), std::end(output),
                        [](unsigned char c) { return c == 0xAA; }));
}

void FileEncryptionTest::base64Helpers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("base64");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("padding") << "ab"
                             << "YWI=";
    // Text is encoded as UTF-8 bytes before base64.
    QTest::newRow("utf-8") << QStringLiteral("\u00e9\u20ac") << "w6nigqw=";
    // 100 characters give one base64 line with no breaks.
    QTest::newRow("long, one line")
        << QString(100, QLatin1Char('x')) << QString::fromLatin1(QByteArray(100, 'x').toBase64());
}

void FileEncryptionTest::base64Helpers()
{
    QFETCH(QString, text);
    QFETCH(QString, base64);
    QCOMPARE(HashTool::ToBase64Text(text), base64);
    QCOMPARE(HashTool::FromBase64Text(base64), text);
    // Decoded bytes count up to the first zero byte.
    QCOMPARE(HashTool::FromBase64Text(QString::fromLatin1(QByteArray("ab\0cd", 5).toBase64())),
             QStringLiteral("ab"));
}

PARVOX_TEST_CLASS(FileEncryptionTest)
#include "tst_fileencryption.moc"
