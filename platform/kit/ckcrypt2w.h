#pragma once

#include "ckwidecharbase.h"

#include <QByteArray>
#include <QString>

#include <memory>

class CkBinDataW;

namespace crypto {
class BlockCipher;
}

/**
 * Symmetric encryption of memory blocks and files: AES-256-CBC with PKCS#7
 * padding (padding scheme 0) and an IV of 16 zero bytes, on libcrypto.
 * Other algorithms, modes, key lengths or padding schemes make the cipher
 * calls fail.
 *
 * Keys: SetEncodedKey takes exactly 32 bytes as "base64" or "hex" text;
 * SetSecretKeyViaPassword makes the key the SHA-256 of the password's UTF-8
 * bytes, whatever the hash algorithm setting says.
 *
 * Chunks: EncryptBd and DecryptBd run one cipher context over a stream given
 * in pieces. A piece with FirstChunk set starts the context; a piece with
 * LastChunk set finishes it (padding added, or checked and removed). Both set
 * (the default) make one piece a whole message.
 *
 * No key or password appears in an error text or the debug log.
 */
class CkCrypt2W : public CkWideCharBase
{
public:
    CkCrypt2W();
    ~CkCrypt2W() override;

    void put_CryptAlgorithm(const QString &name) { m_algorithm = name; }
    QString get_CryptAlgorithm() const { return m_algorithm; }
    void put_CipherMode(const QString &mode) { m_mode = mode; }
    QString get_CipherMode() const { return m_mode; }
    void put_KeyLength(int bits) { m_keyBits = bits; }
    int get_KeyLength() const { return m_keyBits; }
    /** Kept; the password key is always SHA-256. */
    void put_HashAlgorithm(const QString &name) { m_hashAlgorithm = name; }
    QString get_HashAlgorithm() const { return m_hashAlgorithm; }
    /** 0: PKCS#7, the only scheme spoken. */
    void put_PaddingScheme(int scheme) { m_paddingScheme = scheme; }
    int get_PaddingScheme() const { return m_paddingScheme; }
    void put_FirstChunk(bool on) { m_firstChunk = on; }
    bool get_FirstChunk() const { return m_firstChunk; }
    void put_LastChunk(bool on) { m_lastChunk = on; }
    bool get_LastChunk() const { return m_lastChunk; }

    /** encoding "base64" or "hex"; false (key unchanged) unless it gives exactly 32 bytes. */
    bool SetEncodedKey(const QString &key, const QString &encoding);
    void SetSecretKeyViaPassword(const QString &password);

    /** Encrypts the content in place (one chunk of the stream). */
    bool EncryptBd(CkBinDataW &data);
    /** Decrypts the content in place; the last chunk fails on a wrong key or padding. */
    bool DecryptBd(CkBinDataW &data);
    /** The whole source, encrypted, over the destination (replaced only once complete). */
    bool CkEncryptFile(const QString &source, const QString &destination);

private:
    bool cipherChunk(const char *method, bool encrypt, CkBinDataW &data);
    /** The settings and the key are usable; else the call fails naming what is not. */
    bool checkSettings(const char *method);
    bool fromCipher(const char *method);

    QString m_algorithm = QStringLiteral("aes");
    QString m_mode = QStringLiteral("cbc");
    int m_keyBits = 256;
    QString m_hashAlgorithm = QStringLiteral("md5");
    int m_paddingScheme = 0;
    bool m_firstChunk = true;
    bool m_lastChunk = true;
    QByteArray m_key;
    std::unique_ptr<crypto::BlockCipher> m_cipher;
    /** A stream is under way in this direction (between its first and last chunk). */
    bool m_started = false;
    bool m_encrypting = true;
};
