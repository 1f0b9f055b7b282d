/*
 * Computes MD5, SHA-1 or SHA-256 digests through libcrypto's EVP digest context, which Context
 * owns and begin initialises. The constructor and every finish call begin, so the object is either
 * ready for data or marked spent. addData and addDevice feed the context through add. Any failure
 * marks the object spent, so the next finish fails and then starts over.
 */
#include "filedigest.h"

#include "libraryerror.h"

#include <QIODevice>
#include <QMetaEnum>

#include <openssl/evp.h>

namespace crypto {

struct FileDigest::Context
{
    ~Context() { EVP_MD_CTX_free(digest); }

    EVP_MD_CTX *digest = nullptr;
};

namespace {

const EVP_MD *evpDigest(QCryptographicHash::Algorithm algorithm)
{
    switch (algorithm) {
    case QCryptographicHash::Md5: return EVP_md5();
    case QCryptographicHash::Sha1: return EVP_sha1();
    case QCryptographicHash::Sha256: return EVP_sha256();
    // Other algorithms give null, which begin reports as not offered.
    default: return nullptr;
    }
}

QString algorithmName(QCryptographicHash::Algorithm algorithm)
{
    switch (algorithm) {
    case QCryptographicHash::Md5: return QStringLiteral("MD5");
    case QCryptographicHash::Sha1: return QStringLiteral("SHA-1");
    case QCryptographicHash::Sha256: return QStringLiteral("SHA-256");
    // Names any other algorithm by its enum key, used only in the error text.
    default:
        return QString::fromLatin1(
            QMetaEnum::fromType<QCryptographicHash::Algorithm>().valueToKey(algorithm));
    }
}

} // namespace

FileDigest::FileDigest(QCryptographicHash::Algorithm algorithm)
    : m_algorithm(algorithm)
    , m_context(std::make_unique<Context>())
{
    // A failure here leaves the object spent, so later calls fail and lastError keeps this reason.
    begin();
}

FileDigest::~FileDigest() = default;

bool FileDigest::fail(const QString &text)
{
    // Marks the context as holding a partial or unusable digest.
    m_spent = true;
    m_lastError = algorithmName(m_algorithm) + QStringLiteral(" digest: ") + text;
    return false;
}

bool FileDigest::begin()
{
    const EVP_MD *type = evpDigest(m_algorithm);
    if (!type)
        return fail(QStringLiteral("not offered"));
    // Created once and reinitialised by each later begin.
    if (!m_context->digest)
        m_context->digest = EVP_MD_CTX_new();
    if (!m_context->digest || EVP_DigestInit_ex(m_context->digest, type, nullptr) != 1)
        return fail(QStringLiteral("start: ") + takeLibraryError());
    m_spent = false;
    return true;
}

bool FileDigest::add(const char *data, qint64 length)
{
    // A spent digest refuses without writing a new message, so lastError keeps the first cause.
    if (m_spent)
        return false;
    if (EVP_DigestUpdate(m_context->digest, data, size_t(length)) != 1)
        return fail(QStringLiteral("update: ") + takeLibraryError());
    return true;
}

bool FileDigest::addData(const QByteArray &data)
{
    return add(data.constData(), data.size());
}

bool FileDigest::addDevice(QIODevice *device, qint64 limit)
{
    if (m_spent)
        return false;
    if (!device || !device->isReadable())
        return fail(QStringLiteral("the device is not open for reading"));
    // Example: a limit of 2.5 MiB takes a 1 MiB buffer and reads 1 MiB, 1 MiB, then 0.5 MiB; a
    // limit of 0 makes an empty buffer, and the loop never runs.
    QByteArray buffer(int(limit < 0 ? ReadSize : qMin(ReadSize, limit)), Qt::Uninitialized);
    qint64 done = 0;
    while (limit < 0 || done < limit) {
        const qint64 wanted = limit < 0 ? ReadSize : qMin(ReadSize, limit - done);
        const qint64 got = device->read(buffer.data(), wanted);
        if (got < 0)
            return fail(QStringLiteral("read failed after %1 bytes: %2")
                            .arg(done)
                            .arg(device->errorString()));
        // Without a limit, a read that returns nothing is taken as the end of the device.
        if (got == 0 && limit < 0)
            break;
        // With a limit, an early end is a failure, because the digest would cover fewer bytes than
        // were asked for.
        if (got == 0)
            return fail(
                QStringLiteral("the input ended after %1 of %2 bytes").arg(done).arg(limit));
        // add has already recorded the reason and marked the digest spent.
        if (!add(buffer.constData(), got))
            return false;
        done += got;
    }
    return true;
}

bool FileDigest::finish(QByteArray *digest)
{
    bool ok = !m_spent;
    if (ok) {
        unsigned char raw[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        ok = EVP_DigestFinal_ex(m_context->digest, raw, &length) == 1;
        if (ok)
            *digest = QByteArray(reinterpret_cast<const char *>(raw), int(length));
        else
            fail(QStringLiteral("final: ") + takeLibraryError());
    }
    // Failed or not, the next call adds to a new digest.
    begin();
    return ok;
}

} // namespace crypto
