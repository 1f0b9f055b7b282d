#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace crypto {

/**
 * A block cipher over memory, on libcrypto's EVP layer, with PKCS#7 padding.
 *
 * start() sets the direction, key and IV; update() takes the input in pieces
 * of any size; finish() adds the padded last block (encryption) or checks and
 * strips the padding (decryption). Output is appended to the caller's array,
 * so the pieces make one text: with AES-256-CBC exactly what
 * `openssl enc -aes-256-cbc -nosalt -K <key hex> -iv <IV hex>` writes for the
 * same input. run() does the three steps over one buffer.
 *
 * Every call answers false on failure, and lastError() then says which step
 * failed and why (never a key byte); the object must be started again after a
 * failure or a finish(). An object belongs to one thread; objects on
 * different threads are independent.
 */
class BlockCipher
{
public:
    enum class Algorithm { Aes256Cbc, Aes128Ecb };
    enum class Direction { Encrypt, Decrypt };

    explicit BlockCipher(Algorithm algorithm = Algorithm::Aes256Cbc);
    ~BlockCipher();
    BlockCipher(const BlockCipher &) = delete;
    BlockCipher &operator=(const BlockCipher &) = delete;

    /** Bytes of key, IV and block the algorithm takes (AES-256-CBC: 32, 16, 16; AES-128-ECB: 16,
     *  0, 16). */
    int keyLength() const;
    int ivLength() const;
    int blockSize() const;

    /** Fails when the key or the IV is not of the algorithm's length. */
    bool start(Direction direction, const QByteArray &key, const QByteArray &iv);
    /** Appends what input gives to *output (whole blocks only; the rest waits). */
    bool update(const QByteArray &input, QByteArray *output);
    /**
     * Appends the last block to *output. Decryption fails here when the input
     * was not whole blocks or the padding is wrong (another key, a damaged text).
     */
    bool finish(QByteArray *output);

    /** start(), update() and finish() over one buffer; *output is left untouched on failure. */
    bool run(Direction direction, const QByteArray &key, const QByteArray &iv,
             const QByteArray &input, QByteArray *output);

    QString lastError() const { return m_lastError; }

private:
    bool fail(const QString &step);
    QString describe(Direction direction) const;

    struct Context;
    const Algorithm m_algorithm;
    std::unique_ptr<Context> m_context;
    Direction m_direction = Direction::Encrypt;
    QString m_lastError;
};

} // namespace crypto
