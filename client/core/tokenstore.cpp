#include "tokenstore.h"

#include "logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <limits>
#include <memory>

namespace {

const QString kTokenKey = QStringLiteral("tk");

constexpr int kKeyLength = 32;
constexpr int kIvLength = 16;
constexpr int kBlockSize = 16;

// Built-in cipher key and IV, used unless the settings hold valid overrides.
// Stored tokens depend on them: never change them.
constexpr char kBuiltInKey[kKeyLength + 1] = "7VRrohy3HZQ7Wzsi0zYbc2Uk0XfAQkMv";
constexpr char kBuiltInIv[kIvLength + 1] = "CjWafN3kM2B5nGBr";

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

/**
 * The setting's text when it is exactly `length` ASCII letters or digits, else
 * the built-in value. The value itself never reaches a log line.
 */
QByteArray cipherSetting(const QSettings *settings, const QString &name, int length,
                         const char *builtIn)
{
    if (!settings->contains(name))
        return QByteArray(builtIn, length);
    const QString value = settings->value(name).toString();
    bool valid = value.size() == length;
    for (int i = 0; valid && i < value.size(); ++i)
        valid = isAsciiLetterOrDigit(value.at(i));
    if (!valid) {
        qCWarning(lcClientCore).noquote()
            << "setting" << name << "ignored: it must hold exactly" << length
            << "ASCII letters or digits; the built-in value is used";
        return QByteArray(builtIn, length);
    }
    return value.toLatin1();
}

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

/**
 * AES-256-CBC with PKCS#7 padding over the whole input: the update output
 * followed by the final output. False when any step fails (for decryption,
 * bad padding included); the output is then left untouched.
 */
bool runCipher(bool encrypt, const QByteArray &input, const QByteArray &key, const QByteArray &iv,
               QByteArray *output)
{
    if (input.size() > std::numeric_limits<int>::max() - 2 * kBlockSize)
        return false;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return false;

    // Encryption and decryption share one path: EVP_Cipher* with the direction flag.
    const int direction = encrypt ? 1 : 0;
    const EVP_CIPHER *aes = EVP_aes_256_cbc();
    EVP_CIPHER_CTX *ctx = context.get();
    QByteArray result(input.size() + kBlockSize, Qt::Uninitialized);
    unsigned char *out = bytes(result);
    int updateLength = 0;
    int finalLength = 0;
    bool ok = EVP_CipherInit_ex(ctx, aes, nullptr, bytes(key), bytes(iv), direction) == 1;
    ok = ok && EVP_CipherUpdate(ctx, out, &updateLength, bytes(input), input.size()) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx, out + updateLength, &finalLength) == 1;
    if (!ok) {
        // Leave no stale error behind for the next OpenSSL user of this thread.
        ERR_clear_error();
        return false;
    }
    result.truncate(updateLength + finalLength);
    *output = result;
    return true;
}

/**
 * Creates the settings file readable by its owner only when it does not exist
 * yet. The settings object writes through a temporary file that takes the
 * existing file's permissions, so the token is never on disk with wider ones.
 */
void createPrivateSettingsFile(const QString &fileName)
{
    if (QFile::exists(fileName))
        return;
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

void sauverToken(const QString &token, QSettings *settings)
{
    if (!settings)
        return;

    QByteArray stored;
    const QByteArray plain = token.toUtf8();
    if (!plain.isEmpty()) {
        const QByteArray key = cipherSetting(settings, TOKEN_KEY_SETTING, kKeyLength, kBuiltInKey);
        const QByteArray iv = cipherSetting(settings, TOKEN_IV_SETTING, kIvLength, kBuiltInIv);
        if (!runCipher(true, plain, key, iv, &stored)) {
            qCWarning(lcClientCore)
                << "the session token could not be encrypted; an empty one is stored";
            stored.clear();
        }
    }

    const QString fileName = settings->fileName();
    createPrivateSettingsFile(fileName);
    settings->setValue(kTokenKey, stored);
    settings->sync();
    // An older file may still carry wider permissions.
    QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner);
}

void chargerToken(QString &token, QSettings *settings)
{
    token = QString(QLatin1String(""));
    if (!settings)
        return;

    const QByteArray stored = settings->value(kTokenKey).toByteArray();
    if (stored.isEmpty())
        return;

    const QByteArray key = cipherSetting(settings, TOKEN_KEY_SETTING, kKeyLength, kBuiltInKey);
    const QByteArray iv = cipherSetting(settings, TOKEN_IV_SETTING, kIvLength, kBuiltInIv);
    QByteArray plain;
    if (stored.size() % kBlockSize != 0 || !runCipher(false, stored, key, iv, &plain)) {
        qCWarning(lcClientCore)
            << "the stored session token is damaged or was made with another key;"
               " it is ignored";
        return;
    }
    const int nul = plain.indexOf('\0');
    if (nul >= 0)
        plain.truncate(nul);
    token = QString::fromUtf8(plain);
}
