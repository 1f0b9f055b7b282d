/*
 * Tests how sauverToken encrypts a token into the settings key "tk" and how chargerToken reads it
 * back. Each test gets a fresh temporary settings folder, set in init, and its QSettings objects
 * are built by openSettings. The stored bytes are compared with the openssl program's AES-256-CBC
 * output for the tests' own key and IV. That key and IV are written to the TOKEN_KEY_SETTING and
 * TOKEN_IV_SETTING settings, and without them the built-in cipher is used. Further tests cover
 * stored sizes, values that fail to decrypt, file permissions, and bad cipher settings, which must
 * be logged without showing their value.
 */
#include "client/core/constapplication.h"
#include "client/core/tokenstore.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The tests' own cipher key and IV; the built-in ones never appear here.
const QString kTestKey = QStringLiteral("parvoxTestKey0123456789ABCDEFGHI");
// The key is 32 Latin-1 characters (256 bits) and the IV is 16, one AES block.
const QString kTestIv = QStringLiteral("parvoxTestIv0123");

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
// Every permission bit except owner read and write, owner execute included.
const QFile::Permissions kOthersAndExec = QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

/** Runs `openssl enc` with the test key and IV; fails the test on any error. */
QByteArray opensslEnc(const QByteArray &input, bool decrypt)
{
    // openssl takes the key and IV as hex, so the Latin-1 bytes are hex-encoded. With -nosalt and
    // raw -K/-iv, no key derivation happens, and the default PKCS#7 padding applies.
    QStringList arguments{"enc",
                          "-aes-256-cbc",
                          "-nosalt",
                          "-K",
                          kTestKey.toLatin1().toHex(),
                          "-iv",
                          kTestIv.toLatin1().toHex()};
    if (decrypt)
        arguments << "-d";
    return testfiles::filterThroughProgram(QStringLiteral("openssl"), arguments, input);
}

/** The permission bits that must be clear on a file only its owner may read. */
QFile::Permissions widerThanOwner(const QString &fileName)
{
    // An empty result means no bit beyond owner read and write is set.
    return QFile::permissions(fileName) & kOthersAndExec;
}

} // namespace

class TokenStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void storedFormat_data();
    void storedFormat();
    void zeroByteEndsToken();
    void unreadableValues_data();
    void unreadableValues();
    void settingsFileMode_data();
    void settingsFileMode();
    void builtInCipher();
    void invalidCipherSettings_data();
    void invalidCipherSettings();

private:
    /** The settings object as the user DAO makes it, optionally holding the test key and IV. */
    std::unique_ptr<QSettings> openSettings(bool withTestCipher = true) const;

    // Replaced in every init; reset deletes the folder and the settings file in it.
    std::unique_ptr<QTemporaryDir> m_configHome;
};

void TokenStoreTest::initTestCase()
{
    // Before any setPath: the real location under this process's XDG_CONFIG_HOME.
    const QSettings settings(NOM_EDITEUR, NOM_APPLICATION);
    // Checks that the settings sit under this process's XDG_CONFIG_HOME before init redirects them
    // to temporary folders.
    QCOMPARE(settings.fileName(),
             qEnvironmentVariable("XDG_CONFIG_HOME") + "/Tessaline/Parvox Desktop.conf");
    QVERIFY2(!QStandardPaths::findExecutable("openssl").isEmpty(), "the openssl program is needed");
}

void TokenStoreTest::init()
{
    // A fresh settings folder for every test (Qt keeps the first folder it saw otherwise).
    m_configHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_configHome->isValid());
    // Both formats are redirected because a QSettings built from organisation and application
    // names uses NativeFormat.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configHome->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_configHome->path());
}

void TokenStoreTest::cleanup()
{
    m_configHome.reset();
}

std::unique_ptr<QSettings> TokenStoreTest::openSettings(bool withTestCipher) const
{
    auto settings = std::make_unique<QSettings>(NOM_EDITEUR, NOM_APPLICATION);
    // UTF-8 so that non-ASCII values in the file read back unchanged. The cipher settings are
    // written only when asked for.
    settings->setIniCodec("UTF-8");
    if (withTestCipher) {
        settings->setValue(TOKEN_KEY_SETTING, kTestKey);
        settings->setValue(TOKEN_IV_SETTING, kTestIv);
    }
    return settings;
}

void TokenStoreTest::storedFormat_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("storedSize");

    // PKCS#7 always adds 1 to 16 bytes: 1 or 15 bytes store 16, 16 store 32, 256 store 272, and
    // 300 store 304. An empty token stores 0 bytes, because nothing is encrypted.
    QTest::newRow("empty") << QString("") << 0;
    QTest::newRow("1 byte") << QString("a") << 16;
    QTest::newRow("15 bytes") << QString(15, 'b') << 16;
    QTest::newRow("16 bytes") << QString(16, 'c') << 32;
    QTest::newRow("256 bytes") << QString("0123456789abcdef").repeated(16) << 272;
    QTest::newRow("300 bytes") << QString("x").repeated(300) << 304;
    // 2 + 2 + 3 + 3 + 4 = 14 UTF-8 bytes plus 5 ASCII: 19 bytes.
    QTest::newRow("non-ASCII") << QString::fromUtf8("jeton é ß € ☃ 😀") << 32;
}

void TokenStoreTest::storedFormat()
{
    QFETCH(QString, token);
    QFETCH(int, storedSize);

    {
        auto settings = openSettings();
        // A token is saved first so the second save must replace it.
        sauverToken("an older token", settings.get());
        sauverToken(token, settings.get());
    }

    // Read back from the file through a new settings object.
    auto settings = openSettings();
    QVERIFY(settings->contains("tk"));
    const QVariant value = settings->value("tk");
    // The ciphertext is stored as bytes, not as text.
    QCOMPARE(value.userType(), int(QMetaType::QByteArray));
    const QByteArray stored = value.toByteArray();
    QCOMPARE(stored.size(), storedSize);

    // Starting from "stale" checks that chargerToken overwrites the string. An empty token must
    // come back empty but not null.
    QString loaded("stale");
    chargerToken(loaded, settings.get());
    QCOMPARE(loaded, token);
    QVERIFY(!loaded.isNull());

    if (token.isEmpty())
        return;
    // Byte for byte what the openssl program makes, and it reads our bytes back.
    const QByteArray plain = token.toUtf8();
    const QByteArray fromOpenssl = opensslEnc(plain, false);
    QCOMPARE(stored, fromOpenssl);
    QCOMPARE(opensslEnc(stored, true), plain);

    // Bytes written by the openssl program are read back.
    settings->setValue("tk", fromOpenssl);
    loaded.clear();
    chargerToken(loaded, settings.get());
    QCOMPARE(loaded, token);
}

void TokenStoreTest::zeroByteEndsToken()
{
    auto settings = openSettings();
    // Decryption gives "abc\0def", and the token stops at the zero byte.
    settings->setValue("tk", opensslEnc(QByteArray("abc\0def", 7), false));
    QString token;
    chargerToken(token, settings.get());
    QCOMPARE(token, QString("abc"));
}

void TokenStoreTest::unreadableValues_data()
{
    QTest::addColumn<QVariant>("stored"); // an invalid value: no "tk" at all

    // Every row must load as an empty token: no key, lengths that are not a multiple of 16, bad
    // padding, another key, a cut ciphertext, or a value of another type.
    QTest::newRow("missing key") << QVariant();
    QTest::newRow("empty value") << QVariant(QByteArray());
    QTest::newRow("16 bytes, bad padding") << QVariant(QByteArray("0123456789abcdef"));
    QTest::newRow("48 bytes, another key")
        << QVariant(QByteArray::fromHex("3e1e2188f0e6b02385c7da3a7d90e0e30ca65126f35a63effd589f7ba"
                                        "252f16aac84312ad50789689665ba327cac5a1d"));
    QTest::newRow("20 bytes") << QVariant(QByteArray(20, 'z'));
    QTest::newRow("15 bytes") << QVariant(QByteArray(15, 'z'));
    // The first block of a longer token: its last byte ('f') is no padding.
    QTest::newRow("cut after one block")
        << QVariant(opensslEnc("0123456789abcdefXYZ", false).left(16));
    QTest::newRow("text value") << QVariant(QString("hello"));
    QTest::newRow("list value") << QVariant(QStringList{"a", "b"});
    QTest::newRow("number value") << QVariant(12345);
}

void TokenStoreTest::unreadableValues()
{
    QFETCH(QVariant, stored);

    QString fileName;
    {
        auto settings = openSettings();
        if (stored.isValid())
            settings->setValue("tk", stored);
        // Written out first so the file's bytes can be compared after loading.
        settings->sync();
        fileName = settings->fileName();
    }
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // This object writes no cipher settings itself, but the test key and IV already in the file
    // are still read.
    auto settings = openSettings(false);
    QString token("stale");
    chargerToken(token, settings.get());
    QVERIFY2(token.isEmpty(), qPrintable("token of " + QString::number(token.size()) + " chars"));
    settings.reset();

    // Loading writes nothing back.
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Loading leaves the file byte for byte as it was, even when the value could not be read.
    QCOMPARE(file.readAll(), before);
}

void TokenStoreTest::settingsFileMode_data()
{
    QTest::addColumn<bool>("existingWideFile");
    QTest::addColumn<QString>("secondToken");

    QTest::newRow("new file") << false << QString();
    QTest::newRow("second write") << false << QString("second");
    QTest::newRow("second write, empty token") << false << QString("");
    QTest::newRow("existing 0644 file") << true << QString();
}

void TokenStoreTest::settingsFileMode()
{
    QFETCH(bool, existingWideFile);
    QFETCH(QString, secondToken);

    auto settings = openSettings(false);
    const QString fileName = settings->fileName();
    // The folder is new for each test, so no settings file exists yet.
    QVERIFY(!QFile::exists(fileName));
    if (existingWideFile) {
        settings->setValue("autre", "garde");
        settings->sync();
        // 0644: group and others may read the file before the token is saved.
        QVERIFY(QFile::setPermissions(fileName, kOwnerOnly | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(widerThanOwner(fileName) != 0);
    }

    sauverToken("first", settings.get());
    QVERIFY(QFile::exists(fileName));
    // After a save, the file allows owner read and write and nothing else, even when it existed
    // with wider modes.
    QCOMPARE(widerThanOwner(fileName), QFile::Permissions());
    QCOMPARE(QFile::permissions(fileName) & kOwnerOnly, kOwnerOnly);

    if (!secondToken.isNull()) {
        sauverToken(secondToken, settings.get());
        QCOMPARE(widerThanOwner(fileName), QFile::Permissions());
    }

    // Written to the file at once, other keys kept.
    const QSettings reread(NOM_EDITEUR, NOM_APPLICATION);
    QVERIFY(reread.contains("tk"));
    // "tk" is empty only for the row that saves an empty token; a null secondToken means no second
    // save.
    QCOMPARE(reread.value("tk").toByteArray().isEmpty(),
             secondToken.isEmpty() && !secondToken.isNull());
    if (existingWideFile)
        QCOMPARE(reread.value("autre").toString(), QString("garde"));
}

void TokenStoreTest::builtInCipher()
{
    auto settings = openSettings(false);
    sauverToken("jeton", settings.get());
    const QByteArray stored = settings->value("tk").toByteArray();
    // "jeton" is 5 bytes, which pads to one 16-byte block.
    QCOMPARE(stored.size(), 16);
    // Differs from the test-key result, so the built-in cipher is not the test one.
    QVERIFY(stored != opensslEnc("jeton", false));

    QString token;
    // A fresh object without cipher settings reads the token with the same built-in values.
    chargerToken(token, openSettings(false).get());
    QCOMPARE(token, QString("jeton"));
    // The program never writes the cipher settings.
    QVERIFY(!settings->contains(TOKEN_KEY_SETTING));
    QVERIFY(!settings->contains(TOKEN_IV_SETTING));
}

namespace {
// Filled by collectMessage with every message logged while the handler is installed.
QStringList g_messages;
void collectMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}
} // namespace

void TokenStoreTest::invalidCipherSettings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("badValue");

    // Bad values: a key of any length other than 32, a key holding a dash or an accented letter,
    // an IV of any length other than 16, and an empty IV.
    QTest::newRow("key of 31") << TOKEN_KEY_SETTING << QString("parvoxTestKey0123456789ABCDEFGH");
    QTest::newRow("key of 33") << TOKEN_KEY_SETTING << QString("parvoxTestKey0123456789ABCDEFGHIJ");
    QTest::newRow("key with a dash")
        << TOKEN_KEY_SETTING << QString("parvox-TestKey0123456789ABCDEFGH");
    QTest::newRow("key with an accent")
        << TOKEN_KEY_SETTING << QString::fromUtf8("parvoxTestKey0123456789ABCDEFGHé");
    QTest::newRow("IV of 17") << TOKEN_IV_SETTING << QString("parvoxTestIv01234");
    QTest::newRow("empty IV") << TOKEN_IV_SETTING << QString("");
}

void TokenStoreTest::invalidCipherSettings()
{
    QFETCH(QString, setting);
    QFETCH(QString, badValue);

    auto settings = openSettings();
    settings->setValue(setting, badValue);

    g_messages.clear();
    // The handler is installed only around the save, and the previous one is restored straight
    // after.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    sauverToken("jeton", settings.get());
    qInstallMessageHandler(previous);

    QVERIFY(!g_messages.isEmpty());
    // Every message must name the setting but never show the bad value. An empty value is skipped,
    // since every string contains it.
    for (const QString &message : qAsConst(g_messages)) {
        QVERIFY(message.contains(setting));
        if (!badValue.isEmpty())
            QVERIFY(!message.contains(badValue));
    }
    // The save leaves the bad setting as it was instead of overwriting it.
    QCOMPARE(settings->value(setting).toString(), badValue);

    // The built-in value took the place of the bad one: without the setting,
    // the token reads back.
    settings->remove(setting);
    QString token;
    chargerToken(token, settings.get());
    QCOMPARE(token, QString("jeton"));
}

PARVOX_TEST_CLASS(TokenStoreTest)
#include "tst_tokenstore.moc"
