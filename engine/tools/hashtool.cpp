/*
 * Implements HashTool's file digests and its two ways of ciphering files. Digests stream a file
 * through crypto::FileDigest or QCryptographicHash and come back as raw bytes, hex text or text
 * cut at a zero byte. One cipher path writes and reads the salted format: eight magic bytes, an
 * eight-byte salt, then AES-256-CBC data whose key and IV DeriveKeyIv derives from password and
 * salt; CipherStream streams it into a QSaveFile committed only on success. The other path drives
 * the kit's CkCrypt2W objects, either block by block into a hidden sibling file renamed onto the
 * destination, or with a key derived from a password. Base64 text helpers and a one-shot
 * AES-128-ECB buffer routine stand apart.
 */
#include "hashtool.h"

#include "engine/common/util.h"
#include "platform/crypto/blockcipher.h"
#include "platform/crypto/filedigest.h"
#include "platform/crypto/saltedkey.h"
#include "platform/kit/ckbindataw.h"
#include "platform/kit/ckcrypt2w.h"
#include "platform/kit/ckfileaccessw.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstdio>
#include <cstring>

namespace {
QCryptographicHash::Algorithm digestByName(const QString &algorithm)
{
    // Names are matched exactly and case-sensitively; any other name, "sha1" in lower case
    // included, falls back to MD5.
    if (algorithm == QLatin1String("MD5"))
        return QCryptographicHash::Md5;
    if (algorithm == QLatin1String("SHA1"))
        return QCryptographicHash::Sha1;
    if (algorithm == QLatin1String("SHA256"))
        return QCryptographicHash::Sha256;
    return QCryptographicHash::Md5;
}

/**
 * The digest of the file up to its end, or with sizeAtOpen of as many bytes
 * as it held when opened. A file that cannot be opened hashes as empty input
 * when emptyIfUnopened, else gives a null array, as does a read that fails or
 * ends short of that size.
 */
QByteArray digestFile(const QString &path, QCryptographicHash::Algorithm algorithm, bool sizeAtOpen,
                      bool emptyIfUnopened)
{
    crypto::FileDigest digest(algorithm);
    QFile file(path);
    // Unbuffered reads bypass QFile's own buffer; the size is taken right after opening, so with
    // sizeAtOpen bytes appended later are not hashed.
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!digest.addDevice(&file, sizeAtOpen ? file.size() : -1))
            return QByteArray();
    } else if (!emptyIfUnopened) {
        return QByteArray();
    }
    QByteArray result;
    if (!digest.finish(&result))
        return QByteArray();
    return result;
}

// The 8 magic bytes followed by an 8-byte salt make up the 16-byte header that DecryptFile reads.
const QByteArray SALTED_MAGIC("Salted__");
const int SALTED_HEADER = 16;
// STREAM_READ is the chunk CipherStream reads at a time; KIT_BLOCK is the byte size of the kit
// loop's blocks.
const int STREAM_READ = 4096;
const int KIT_BLOCK = 65536;

/** Latin-1 bytes up to the first zero character; characters above 255 become "?". */
QByteArray passwordBytes(const QString &password)
{
    // toLatin1 turns characters above 255 into "?"; the cut at the first zero means "ab\0cd"
    // derives the same key as "ab".
    QByteArray bytes = password.toLatin1();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

/** The key and IV of the salted format as bytes; false when the derivation failed. */
bool saltedKeyIv(const QString &password, const QString &salt, QByteArray *key, QByteArray *iv)
{
    QString keyText;
    QString ivText;
    // DeriveKeyIv appends to its outputs, so they start empty here; a failed derivation leaves
    // them empty, and the size check turns that into false.
    HashTool::DeriveKeyIv(password, salt, keyText, ivText);
    // 32 key bytes and 16 IV bytes are what AES-256-CBC takes.
    if (keyText.size() != 32 || ivText.size() != 16)
        return false;
    *key = keyText.toLatin1();
    *iv = ivText.toLatin1();
    return true;
}

/**
 * A file made beside its final name that takes that name only when
 * commit() is called; otherwise it is removed.
 */
class SiblingOutput
{
public:
    // The temporary name is hidden and unique in the destination's own folder: "/d/out.bin" gives
    // something like "/d/.out.bin.AbC123", so the final rename stays on one file system.
    explicit SiblingOutput(const QString &destination)
        : m_destination(destination)
        , m_file(QFileInfo(destination).absolutePath() + QStringLiteral("/.")
                 + QFileInfo(destination).fileName() + QStringLiteral(".XXXXXX"))
    {
        // Opening creates the file; it is closed at once because another object writes it through
        // its path, while QTemporaryFile still deletes it on destruction unless committed.
        m_open = m_file.open();
        if (m_open)
            m_file.close();
    }
    bool isOpen() const { return m_open; }
    QString path() const { return m_file.fileName(); }
    bool commit()
    {
        // On POSIX std::rename replaces an existing destination; autoRemove is turned off only
        // after the rename, so a failed rename still deletes the temporary.
        if (std::rename(QFile::encodeName(path()).constData(),
                        QFile::encodeName(m_destination).constData())
            != 0)
            return false;
        m_file.setAutoRemove(false);
        return true;
    }

private:
    QString m_destination;
    QTemporaryFile m_file;
    bool m_open = false;
};

/** The block loop of the two key operations: source through the cipher into destination. */
bool cipherFileKit(const QString &source, const QString &destination, const QString &key,
                   const QString &encoding, bool encrypt)
{
    CkCrypt2W crypt;
    crypt.put_CryptAlgorithm(QStringLiteral("aes"));
    crypt.put_CipherMode(QStringLiteral("cbc"));
    crypt.put_KeyLength(256);
    crypt.put_HashAlgorithm(QStringLiteral("md5"));
    // The key text is decoded with the given encoding: base64 for encryption, hex for decryption,
    // as the two callers pass.
    if (!crypt.SetEncodedKey(key, encoding)) {
        Util::WriteTrace(crypt.get_LastErrorText());
        return false;
    }
    CkFileAccessW input;
    if (!input.OpenForRead(source)) {
        std::fputs(encrypt ? "Failed to open file that is to be encrytped.\n"
                           : "Failed to open file that is to be decrypted.\n",
                   stdout);
        return false;
    }
    // The temporary output is created only after the input opened, so a missing source leaves
    // nothing behind.
    SiblingOutput temporary(destination);
    CkFileAccessW output;
    if (!temporary.isOpen() || !output.OpenForWrite(temporary.path())) {
        std::fputs(encrypt ? "Failed to encrypted output file.\n"
                           : "Failed to open decrypted output file.\n",
                   stdout);
        return false;
    }
    // A negative count fails the call; zero blocks skips the loop, so an empty source gives an
    // empty output.
    const int blocks = input.GetNumBlocks(KIT_BLOCK);
    bool ok = blocks >= 0;
    // FirstChunk holds only for block 1 and LastChunk is set before the final block: with three
    // blocks the flags run first, neither, last; with one block both hold at once.
    crypt.put_FirstChunk(true);
    crypt.put_LastChunk(false);
    CkBinDataW data;
    for (int block = 1; ok && block <= blocks; ++block) {
        if (block == blocks)
            crypt.put_LastChunk(true);
        data.Clear();
        // The chain stops at the first failing read, cipher or write, and the loop then ends.
        ok = input.FileReadBd(KIT_BLOCK, data)
            && (encrypt ? crypt.EncryptBd(data) : crypt.DecryptBd(data))
            && output.FileWriteBd(data, 0, 0);
        crypt.put_FirstChunk(false);
    }
    crypt.put_FirstChunk(true);
    crypt.put_LastChunk(true);
    input.FileClose();
    output.FileClose();
    // Only a fully processed source is renamed onto destination; otherwise the SiblingOutput
    // destructor deletes the temporary.
    if (ok)
        ok = temporary.commit();
    return ok;
}

/** The kit's password object: AES-256-CBC, PKCS#7, key from the password. */
void setUpPasswordCrypt(CkCrypt2W &crypt, const QString &password)
{
    crypt.put_CryptAlgorithm(QStringLiteral("aes"));
    crypt.put_CipherMode(QStringLiteral("cbc"));
    crypt.put_KeyLength(256);
    crypt.put_PaddingScheme(0);
    crypt.SetSecretKeyViaPassword(password);
}
} // namespace

HashTool::HashTool() = default;

HashTool::~HashTool() = default;

QString HashTool::FileHash(const QString &path, const QString &algorithm)
{
    // An unopenable file hashes as empty input, so a missing file gives the empty-input digest in
    // hex; a failed read gives an empty string.
    return QString::fromLatin1(digestFile(path, digestByName(algorithm), false, true).toHex());
}

QString HashTool::FileHashText(const QString &path, const QString &algorithm)
{
    const QByteArray digest = digestFile(path, digestByName(algorithm), false, true);
    // The raw digest bytes, not hex, are cut at the first zero byte and read as UTF-8, so the text
    // can be shorter than the digest.
    const int zero = digest.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? digest : digest.left(zero));
}

QByteArray HashTool::FileMd5(const QString &path)
{
    // Hashes only the size seen at opening and gives a null array for an unopenable file, unlike
    // FileHash.
    return digestFile(path, QCryptographicHash::Md5, true, false);
}

QByteArray HashTool::FileDigest(const QString &path, QCryptographicHash::Algorithm algorithm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(algorithm);
    // addData reads the device to its end; a read error gives a null array.
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result();
}

int HashTool::DeriveKeyIv(const QString &password, const QString &salt, QString &key, QString &iv)
{
    QByteArray keyBytes;
    QByteArray ivBytes;
    // Each failure only prints to stderr and leaves key and iv unchanged; the answer is 1 in every
    // case, so callers judge success by the appended sizes, as saltedKeyIv does.
    switch (
        crypto::SaltedKey::derive(passwordBytes(password), salt.toLatin1(), &keyBytes, &ivBytes)) {
    case crypto::SaltedKey::Result::NoCipher: std::fputs("no such cipher\n", stderr); break;
    case crypto::SaltedKey::Result::NoDigest: std::fputs("no such digest\n", stderr); break;
    case crypto::SaltedKey::Result::Failed: std::fputs("EVP_BytesToKey failed\n", stderr); break;
    case crypto::SaltedKey::Result::Derived:
        // Latin-1 maps each byte to one character, so toLatin1 recovers the bytes exactly.
        key += QString::fromLatin1(keyBytes.constData(), keyBytes.size());
        iv += QString::fromLatin1(ivBytes.constData(), ivBytes.size());
        keyBytes.fill('\0');
        break;
    }
    return 1;
}

bool HashTool::CipherStream(int direction, QIODevice &input, QIODevice &output,
                            const QByteArray &key, const QByteArray &iv)
{
    crypto::BlockCipher cipher(crypto::BlockCipher::Algorithm::Aes256Cbc);
    // direction 1 encrypts; any other value decrypts.
    if (!cipher.start(direction == 1 ? crypto::BlockCipher::Direction::Encrypt
                                     : crypto::BlockCipher::Direction::Decrypt,
                      key, iv))
        return false;
    for (;;) {
        const QByteArray block = input.read(STREAM_READ);
        // An empty read is the end only when atEnd agrees; otherwise it was a read error.
        if (block.isEmpty()) {
            if (!input.atEnd())
                return false;
            break;
        }
        QByteArray produced;
        // A short write fails the call; the QSaveFile callers then skip commit, so no partial
        // output replaces the target.
        if (!cipher.update(block, &produced) || output.write(produced) != produced.size())
            return false;
        // A short final block ends the loop without a further empty read.
        if (block.size() < STREAM_READ && input.atEnd())
            break;
    }
    QByteArray last;
    // finish's output is written last; its failure fails the whole call.
    return cipher.finish(&last) && output.write(last) == last.size();
}

bool HashTool::DecryptStream(QIODevice &input, QIODevice &output, const QByteArray &key,
                             const QByteArray &iv)
{
    return CipherStream(0, input, output, key, iv);
}

bool HashTool::EncryptFile(const QString &input, const QString &output, const QString &password,
                           const QString &salt)
{
    QByteArray key;
    QByteArray iv;
    // The salt must have exactly SaltLength characters; it is written after the magic as Latin-1.
    if (salt.size() != crypto::SaltedKey::SaltLength || !saltedKeyIv(password, salt, &key, &iv))
        return false;
    QFile in(input);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray header = SALTED_MAGIC + salt.toLatin1();
    // Header and cipher text go to the QSaveFile, which replaces output only on commit, so any
    // failure leaves an existing output file as it was.
    const bool ok = out.write(header) == header.size() && CipherStream(1, in, out, key, iv);
    key.fill('\0');
    return ok && out.commit();
}

bool HashTool::DecryptFile(const QString &input, const QString &output, const QString &password)
{
    QFile in(input);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = in.read(SALTED_HEADER);
    // A file shorter than 16 bytes or not starting with the magic is refused before any key is
    // derived.
    if (!header.startsWith(SALTED_MAGIC) || header.size() < SALTED_HEADER)
        return false;
    QByteArray key;
    QByteArray iv;
    // The salt is header bytes 8 to 15, right after the magic.
    if (!saltedKeyIv(password, QString::fromLatin1(header.constData() + 8, 8), &key, &iv))
        return false;
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const bool ok = DecryptStream(in, out, key, iv);
    key.fill('\0');
    return ok && out.commit();
}

void HashTool::EncryptBufferAes128Ecb(const unsigned char *input, int inputLength,
                                      unsigned char *output, int outputCapacity, int &outputLength,
                                      const unsigned char *key)
{
    outputLength = 0;
    const int block = 16;
    // Capacity must cover the input rounded up past a whole block plus the trailing zero:
    // inputLength 20 needs (20 / 16 + 1) * 16 + 1 = 33 bytes.
    if (!input || !output || !key || inputLength < 0
        || outputCapacity < (inputLength / block + 1) * block + 1)
        return;
    crypto::BlockCipher cipher(crypto::BlockCipher::Algorithm::Aes128Ecb);
    // Exactly 16 key bytes are read from the pointer; ECB takes no IV.
    if (!cipher.start(crypto::BlockCipher::Direction::Encrypt,
                      QByteArray(reinterpret_cast<const char *>(key), block), QByteArray())) {
        std::fputs("ERROR in EVP_EncryptInit_ex \n", stdout);
        return;
    }
    QByteArray produced;
    if (!cipher.update(QByteArray::fromRawData(reinterpret_cast<const char *>(input), inputLength),
                       &produced)) {
        std::fputs("ERROR in EVP_EncryptUpdate \n", stdout);
        return;
    }
    // The update output is copied first; outputLength then marks where finish's bytes go.
    std::memcpy(output, produced.constData(), size_t(produced.size()));
    outputLength = produced.size();
    produced.clear();
    // After a failing finish, outputLength still counts the update bytes already copied.
    if (!cipher.finish(&produced)) {
        std::fputs("ERROR in EVP_EncryptFinal_ex \n", stdout);
        return;
    }
    std::memcpy(output + outputLength, produced.constData(), size_t(produced.size()));
    outputLength += produced.size();
    // A zero follows the cipher text, which is why capacity needs one byte beyond it.
    output[outputLength] = 0;
}

QString HashTool::ToBase64Text(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString HashTool::FromBase64Text(const QString &text)
{
    QByteArray bytes = QByteArray::fromBase64(text.toUtf8());
    // Decoded bytes are cut at the first zero byte and read as UTF-8; QByteArray::fromBase64 skips
    // characters outside the base64 alphabet.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

bool HashTool::EncryptFileKit(const QString &source, const QString &destination, const QString &key)
{
    // Encryption reads the key as base64 text and decryption as hex text, so the same key must be
    // given in the matching encoding to each.
    return cipherFileKit(source, destination, key, QStringLiteral("base64"), true);
}

bool HashTool::DecryptFileKit(const QString &source, const QString &destination, const QString &key)
{
    return cipherFileKit(source, destination, key, QStringLiteral("hex"), false);
}

bool HashTool::EncryptFilePassword(const QString &source, const QString &destination,
                                   const QString &password)
{
    CkCrypt2W crypt;
    setUpPasswordCrypt(crypt, password);
    // CkEncryptFile writes destination itself; on failure the kit's error text goes to the trace.
    if (crypt.CkEncryptFile(source, destination))
        return true;
    Util::WriteTrace(crypt.get_LastErrorText());
    return false;
}

bool HashTool::DecryptFilePassword(const QString &source, const QString &destination,
                                   const QString &password)
{
    CkCrypt2W crypt;
    setUpPasswordCrypt(crypt, password);
    CkBinDataW data;
    // The whole source is loaded into memory and decrypted in place before destination is written.
    if (!data.LoadFile(source)) {
        Util::WriteTrace(data.get_LastErrorText());
        return false;
    }
    if (!crypt.DecryptBd(data)) {
        Util::WriteTrace(crypt.get_LastErrorText());
        return false;
    }
    if (!data.WriteFile(destination)) {
        Util::WriteTrace(data.get_LastErrorText());
        return false;
    }
    return true;
}
