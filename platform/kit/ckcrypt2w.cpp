/*
 * Wraps an AES-256-CBC block cipher for the kit. The key comes from encoded text or a password
 * hash, and every cipher call first checks the algorithm settings. Chunked calls keep one
 * long-lived context in m_cipher across calls, while file encryption builds its own local context.
 * m_started and m_encrypting record whether a stream is under way and in which direction. Any
 * failure clears m_started, so the next chunk restarts the context.
 */
#include "ckcrypt2w.h"

#include "ckbindataw.h"
#include "platform/crypto/blockcipher.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {
const int KEY_BYTES = 32;
const int FILE_BLOCK = 65536;

QByteArray zeroIv()
{
    // Every start of either context uses this same 16-byte all-zero IV.
    return QByteArray(16, '\0');
}
} // namespace

CkCrypt2W::CkCrypt2W()
    : CkWideCharBase("CkCrypt2W")
    , m_cipher(std::make_unique<crypto::BlockCipher>(crypto::BlockCipher::Algorithm::Aes256Cbc))
{
}

CkCrypt2W::~CkCrypt2W()
{
    // The key bytes are overwritten before the QByteArray releases them.
    m_key.fill('\0');
}

bool CkCrypt2W::SetEncodedKey(const QString &key, const QString &encoding)
{
    QByteArray bytes;
    // toLatin1 turns a character outside Latin-1 into '?', which the base64 decoder then rejects;
    // the hex branch checks the original text instead.
    const QByteArray text = key.toLatin1();
    if (encoding.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0) {
        const auto decoded
            = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return fail(QStringLiteral("SetEncodedKey: the key is not valid base64"));
        bytes = *decoded;
    } else if (encoding.compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0) {
        // The pattern also accepts an empty key, which the 32-byte check below then rejects.
        // fromHex alone would skip invalid characters silently. Example: 64 hex digits give 32
        // bytes.
        static const QRegularExpression hexDigits(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
        if (!hexDigits.match(key).hasMatch())
            return fail(
                QStringLiteral("SetEncodedKey: the key is not an even count of hex digits"));
        bytes = QByteArray::fromHex(text);
    } else {
        return fail(QStringLiteral("SetEncodedKey: unknown encoding \"%1\"").arg(encoding));
    }
    if (bytes.size() != KEY_BYTES) {
        // The size is taken before the wipe so the message can report it; for example, 48 hex
        // digits give "holds 24 bytes; it takes 32".
        const int size = bytes.size();
        bytes.fill('\0');
        return fail(QStringLiteral("SetEncodedKey: the key holds %1 bytes; it takes %2")
                        .arg(size)
                        .arg(KEY_BYTES));
    }
    // The old key is wiped before the new one takes its place. Clearing m_started makes the next
    // chunk start a fresh context with the new key.
    m_key.fill('\0');
    m_key = bytes;
    m_started = false;
    return succeed("SetEncodedKey");
}

void CkCrypt2W::SetSecretKeyViaPassword(const QString &password)
{
    QByteArray bytes = password.toUtf8();
    m_key.fill('\0');
    // SHA-256 always gives 32 bytes, so a password key always passes the length check in
    // checkSettings. The hash algorithm setting is not read.
    m_key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    bytes.fill('\0');
    m_started = false;
    succeed("SetSecretKeyViaPassword");
}

// The settings are checked in a fixed order and only the first mismatch is named. Example:
// algorithm "aes" with mode "ecb" fails with cipher mode "ecb" is not supported. The key length is
// checked last, so a wrong setting is reported before a missing key.
bool CkCrypt2W::checkSettings(const char *method)
{
    QString wrong;
    if (m_algorithm.compare(QLatin1String("aes"), Qt::CaseInsensitive) != 0)
        wrong = QStringLiteral("algorithm \"%1\"").arg(m_algorithm);
    else if (m_mode.compare(QLatin1String("cbc"), Qt::CaseInsensitive) != 0)
        wrong = QStringLiteral("cipher mode \"%1\"").arg(m_mode);
    else if (m_keyBits != KEY_BYTES * 8)
        wrong = QStringLiteral("key length %1").arg(m_keyBits);
    else if (m_paddingScheme != 0)
        wrong = QStringLiteral("padding scheme %1").arg(m_paddingScheme);
    if (!wrong.isEmpty())
        return fail(QStringLiteral("%1: %2 is not supported (AES-256-CBC, padding scheme 0)")
                        .arg(QLatin1String(method), wrong));
    if (m_key.size() != KEY_BYTES)
        return fail(QStringLiteral("%1: no key set").arg(QLatin1String(method)));
    return true;
}

bool CkCrypt2W::fromCipher(const char *method)
{
    // A failed stream is never continued: the next chunk restarts the context whatever FirstChunk
    // says.
    m_started = false;
    return fail(QStringLiteral("%1: %2").arg(QLatin1String(method), m_cipher->lastError()));
}

bool CkCrypt2W::cipherChunk(const char *method, bool encrypt, CkBinDataW &data)
{
    if (!checkSettings(method)) {
        m_started = false;
        return false;
    }
    // The context restarts when FirstChunk is set, when no stream is under way, or when the
    // direction changes. So a DecryptBd in the middle of an encrypting stream starts a new
    // decrypting context, and the encrypting stream is lost.
    if (m_firstChunk || !m_started || m_encrypting != encrypt) {
        const auto direction = encrypt ? crypto::BlockCipher::Direction::Encrypt
                                       : crypto::BlockCipher::Direction::Decrypt;
        if (!m_cipher->start(direction, m_key, zeroIv()))
            return fromCipher(method);
        m_started = true;
        m_encrypting = encrypt;
    }
    QByteArray output;
    // This chunk's output need not match its input in length. finish, on the last chunk only, adds
    // or checks the padding and appends what remains.
    if (!m_cipher->update(data.GetBinary(), &output))
        return fromCipher(method);
    if (m_lastChunk) {
        if (!m_cipher->finish(&output))
            return fromCipher(method);
        m_started = false;
    }
    // data is replaced only after every step has succeeded, so on failure it still holds its
    // input.
    data.SetBinary(output);
    return succeed(method);
}

bool CkCrypt2W::EncryptBd(CkBinDataW &data)
{
    return cipherChunk("EncryptBd", true, data);
}

bool CkCrypt2W::DecryptBd(CkBinDataW &data)
{
    return cipherChunk("DecryptBd", false, data);
}

// Uses its own local cipher, so a chunk stream under way in m_cipher is untouched, and FirstChunk
// and LastChunk do not apply.
bool CkCrypt2W::CkEncryptFile(const QString &source, const QString &destination)
{
    if (!checkSettings("CkEncryptFile"))
        return false;
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("CkEncryptFile %1: %2").arg(source, input.errorString()));
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("CkEncryptFile %1: %2").arg(destination, output.errorString()));
    crypto::BlockCipher cipher(crypto::BlockCipher::Algorithm::Aes256Cbc);
    if (!cipher.start(crypto::BlockCipher::Direction::Encrypt, m_key, zeroIv()))
        return fail(QStringLiteral("CkEncryptFile: %1").arg(cipher.lastError()));
    // Reads 64 KiB blocks until an empty read. Example: a 100000-byte file is read as 65536,
    // 34464, then empty. finish runs once on the empty read and adds a full 16-byte padding block,
    // since 100000 is a multiple of 16, giving 100016 bytes.
    for (;;) {
        const QByteArray block = input.read(FILE_BLOCK);
        // An empty block with no error is the end of the file; an empty block with an error fails
        // the call.
        if (block.isEmpty() && input.error() != QFileDevice::NoError)
            return fail(QStringLiteral("CkEncryptFile %1: %2").arg(source, input.errorString()));
        QByteArray encrypted;
        const bool last = block.isEmpty();
        if (!(last ? cipher.finish(&encrypted) : cipher.update(block, &encrypted)))
            return fail(QStringLiteral("CkEncryptFile: %1").arg(cipher.lastError()));
        if (output.write(encrypted) != encrypted.size())
            return fail(
                QStringLiteral("CkEncryptFile %1: %2").arg(destination, output.errorString()));
        if (last)
            break;
    }
    // Any earlier return skips commit, so QSaveFile discards its temporary file and the
    // destination stays as it was.
    if (!output.commit())
        return fail(QStringLiteral("CkEncryptFile %1: %2").arg(destination, output.errorString()));
    return succeed("CkEncryptFile");
}
