#include "tokenstore.h"

#include "logging.h"
#include "platform/crypto/blockcipher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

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
        crypto::BlockCipher cipher(crypto::BlockCipher::Algorithm::Aes256Cbc);
        if (!cipher.run(crypto::BlockCipher::Direction::Encrypt, key, iv, plain, &stored)) {
            qCWarning(lcClientCore).noquote()
                << QStringLiteral("the session token could not be encrypted (%1);"
                                  " an empty one is stored")
                       .arg(cipher.lastError());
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
    crypto::BlockCipher cipher(crypto::BlockCipher::Algorithm::Aes256Cbc);
    const bool wholeBlocks = stored.size() % kBlockSize == 0;
    if (!wholeBlocks
        || !cipher.run(crypto::BlockCipher::Direction::Decrypt, key, iv, stored, &plain)) {
        qCWarning(lcClientCore).noquote()
            << QStringLiteral("the stored session token is damaged or was made with another key"
                              " (%1); it is ignored")
                   .arg(wholeBlocks ? cipher.lastError() : QStringLiteral("not whole blocks"));
        return;
    }
    const int nul = plain.indexOf('\0');
    if (nul >= 0)
        plain.truncate(nul);
    token = QString::fromUtf8(plain);
}
