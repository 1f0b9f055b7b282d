/*
 * Encrypts or decrypts memory with AES through libcrypto's EVP cipher context, which Context owns;
 * the context is created on the first start and reset on each later one. start checks the key and
 * IV lengths and initialises the context. update and finish append to the caller's array, first
 * growing it by the most libcrypto may write and then trimming it to what was written. The started
 * flag orders the calls: only start sets it, while finish and every failure clear it, so update
 * and finish refuse until the next start.
 */
#include "blockcipher.h"

#include "libraryerror.h"

#include <openssl/evp.h>

#include <limits>

namespace crypto {

struct BlockCipher::Context
{
    // Frees the libcrypto context, which is still null when no start got as far as creating one.
    ~Context() { EVP_CIPHER_CTX_free(cipher); }

    EVP_CIPHER_CTX *cipher = nullptr;
    bool started = false;
};

namespace {

const EVP_CIPHER *evpCipher(BlockCipher::Algorithm algorithm)
{
    switch (algorithm) {
    case BlockCipher::Algorithm::Aes256Cbc: return EVP_aes_256_cbc();
    case BlockCipher::Algorithm::Aes128Ecb: return EVP_aes_128_ecb();
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

QString algorithmName(BlockCipher::Algorithm algorithm)
{
    switch (algorithm) {
    case BlockCipher::Algorithm::Aes256Cbc: return QStringLiteral("AES-256-CBC");
    case BlockCipher::Algorithm::Aes128Ecb: return QStringLiteral("AES-128-ECB");
    }
    return QString();
}

// A writable pointer past the bytes already in the array, where libcrypto appends its output.
unsigned char *bytes(QByteArray *array, int offset)
{
    return reinterpret_cast<unsigned char *>(array->data()) + offset;
}

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

} // namespace

BlockCipher::BlockCipher(Algorithm algorithm)
    : m_algorithm(algorithm)
    , m_context(std::make_unique<Context>())
{
}

BlockCipher::~BlockCipher() = default;

int BlockCipher::keyLength() const
{
    return EVP_CIPHER_key_length(evpCipher(m_algorithm));
}

int BlockCipher::ivLength() const
{
    return EVP_CIPHER_iv_length(evpCipher(m_algorithm));
}

int BlockCipher::blockSize() const
{
    return EVP_CIPHER_block_size(evpCipher(m_algorithm));
}

QString BlockCipher::describe(Direction direction) const
{
    return algorithmName(m_algorithm)
        + (direction == Direction::Encrypt ? QStringLiteral(" encryption")
                                           : QStringLiteral(" decryption"));
}

bool BlockCipher::fail(const QString &step)
{
    // Clearing started makes every call after a failure refuse until start succeeds again.
    m_context->started = false;
    m_lastError = describe(m_direction) + QStringLiteral(": ") + step;
    return false;
}

bool BlockCipher::start(Direction direction, const QByteArray &key, const QByteArray &iv)
{
    // Set first, so a length failure below is described with the direction that was asked for.
    m_direction = direction;
    m_context->started = false;
    if (key.size() != keyLength())
        return fail(
            QStringLiteral("a key of %1 bytes; it takes %2").arg(key.size()).arg(keyLength()));
    if (iv.size() != ivLength())
        return fail(
            QStringLiteral("an IV of %1 bytes; it takes %2").arg(iv.size()).arg(ivLength()));
    // A context from an earlier start is reset and reused instead of freed.
    if (m_context->cipher)
        EVP_CIPHER_CTX_reset(m_context->cipher);
    else
        m_context->cipher = EVP_CIPHER_CTX_new();
    const int encrypt = direction == Direction::Encrypt ? 1 : 0;
    // A null context here means its allocation failed.
    if (!m_context->cipher
        || EVP_CipherInit_ex(m_context->cipher, evpCipher(m_algorithm), nullptr, bytes(key),
                             bytes(iv), encrypt)
            != 1)
        return fail(QStringLiteral("start: ") + takeLibraryError());
    m_context->started = true;
    return true;
}

bool BlockCipher::update(const QByteArray &input, QByteArray *output)
{
    if (!m_context->started)
        return fail(QStringLiteral("update before start"));
    const int before = output->size();
    // libcrypto counts in int: the output may grow by the input and one block.
    if (input.size() > std::numeric_limits<int>::max() - blockSize() - before)
        return fail(QStringLiteral("update: %1 bytes are too many at once").arg(input.size()));
    // Example with a 16-byte block: 100 bytes already in output and 1000 of input grow it to 1116;
    // encryption writes 992 bytes (62 whole blocks, 8 held back), so it is cut to 1092.
    output->resize(before + input.size() + blockSize());
    int written = 0;
    if (EVP_CipherUpdate(m_context->cipher, bytes(output, before), &written, bytes(input),
                         input.size())
        != 1) {
        // The array goes back to its old length, dropping the reserved space.
        output->truncate(before);
        return fail(QStringLiteral("update: ") + takeLibraryError());
    }
    output->truncate(before + written);
    return true;
}

bool BlockCipher::finish(QByteArray *output)
{
    if (!m_context->started)
        return fail(QStringLiteral("finish before start"));
    const int before = output->size();
    if (before > std::numeric_limits<int>::max() - blockSize())
        return fail(QStringLiteral("finish: the output is too large"));
    // One block is room enough for the padding block that encryption adds.
    output->resize(before + blockSize());
    int written = 0;
    if (EVP_CipherFinal_ex(m_context->cipher, bytes(output, before), &written) != 1) {
        output->truncate(before);
        return fail(QStringLiteral("last block: ") + takeLibraryError());
    }
    output->truncate(before + written);
    // The context has produced its last block; a new text needs start again.
    m_context->started = false;
    return true;
}

bool BlockCipher::run(Direction direction, const QByteArray &key, const QByteArray &iv,
                      const QByteArray &input, QByteArray *output)
{
    // Built in a local array so *output keeps its old content when any step fails; the
    // short-circuit runs the steps in order and stops at the first failure.
    QByteArray result;
    if (!start(direction, key, iv) || !update(input, &result) || !finish(&result))
        return false;
    *output = result;
    return true;
}

} // namespace crypto
