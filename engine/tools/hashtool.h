#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QString>

class QIODevice;

/**
 * File digests, as class-level functions without shared state: any thread
 * may call them at the same time (the client's upload thread hashes each file
 * it sends with FileHash(path, "SHA1")).
 *
 * Algorithm names are matched exactly: "MD5", "SHA1" or "SHA256"; any other
 * name ("sha1", "SHA-1", "") means MD5. Files are read as a stream, one
 * buffer of at most 1 MiB at a time (crypto::FileDigest).
 *
 * A file that cannot be opened gives the digest of empty input; a read that
 * fails part-way gives no digest at all (never the digest of a prefix).
 *
 * File encryption, also without shared state:
 * - the "Salted__" format of `openssl enc -aes-256-cbc -md md5` (8-byte salt,
 *   key and IV by EVP_BytesToKey with MD5 and one round). The password is
 *   taken as its Latin-1 bytes up to its first zero character, characters
 *   above 255 as "?";
 * - AES-256-CBC through the kit's crypt objects (PKCS#7, IV of 16 zero
 *   bytes): with a 32-byte key given as base64 or hex text, or with the
 *   SHA-256 of the password's UTF-8 bytes as key, in both directions. Files
 *   of other kits are not readable;
 * - AES-128-ECB of a memory buffer, and base64 text helpers.
 * A file operation that fails writes nothing: the output is made beside its
 * final name and takes that name only once complete, so an older output stays
 * as it was. No key or password is ever written to a line or a trace.
 */
class HashTool : public QObject
{
    Q_OBJECT

public:
    HashTool();
    ~HashTool() override;

    /** Lower-case hex digest of the file's bytes; "" when a read fails. */
    static QString FileHash(const QString &path, const QString &algorithm);
    /** The raw digest read as UTF-8 up to its first zero byte; "" when a read fails. */
    static QString FileHashText(const QString &path, const QString &algorithm);
    /**
     * The raw MD5 of the file's first size bytes, size noted when it is
     * opened (later growth is ignored). Null when the file cannot be opened
     * or read that far.
     */
    static QByteArray FileMd5(const QString &path);
    /** The raw digest of the whole file; null when it cannot be opened or read. */
    static QByteArray FileDigest(const QString &path, QCryptographicHash::Algorithm algorithm);

    /** False when salt is not 8 characters, a file cannot be opened or a step fails. */
    static bool EncryptFile(const QString &input, const QString &output, const QString &password,
                            const QString &salt);
    /**
     * False when the input is not "Salted__" with its 8 salt bytes, or the
     * password is wrong (the padding check fails) or a step fails.
     */
    static bool DecryptFile(const QString &input, const QString &output, const QString &password);
    /** Appends the 32 key and 16 IV bytes, one character per byte; 1 in every case. */
    static int DeriveKeyIv(const QString &password, const QString &salt, QString &key, QString &iv);
    /**
     * AES-256-CBC from input to output in reads of 4096 bytes (direction 1
     * encrypts, 0 decrypts); false when a read, a cipher step or a write fails.
     */
    static bool CipherStream(int direction, QIODevice &input, QIODevice &output,
                             const QByteArray &key, const QByteArray &iv);
    static bool DecryptStream(QIODevice &input, QIODevice &output, const QByteArray &key,
                              const QByteArray &iv);
    /**
     * AES-128-ECB with PKCS#7 of inputLength bytes, then one zero byte.
     * outputCapacity must hold the padded cipher text and that byte; when it
     * does not, nothing is written and outputLength is 0.
     */
    static void EncryptBufferAes128Ecb(const unsigned char *input, int inputLength,
                                       unsigned char *output, int outputCapacity, int &outputLength,
                                       const unsigned char *key);
    /** Base64 (standard alphabet, padded, one line) of the text's UTF-8 bytes. */
    static QString ToBase64Text(const QString &text);
    /** The decoded bytes as UTF-8 up to the first zero byte. */
    static QString FromBase64Text(const QString &text);
    /** key: 32 bytes as base64. An empty source gives an empty destination. */
    static bool EncryptFileKit(const QString &source, const QString &destination,
                               const QString &key);
    /** key: 32 bytes as hex. */
    static bool DecryptFileKit(const QString &source, const QString &destination,
                               const QString &key);
    static bool EncryptFilePassword(const QString &source, const QString &destination,
                                    const QString &password);
    static bool DecryptFilePassword(const QString &source, const QString &destination,
                                    const QString &password);
};
