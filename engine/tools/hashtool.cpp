#include "hashtool.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {
/** One read of at most this many bytes is held at a time. */
const qint64 READ_SIZE = 1024 * 1024;

const EVP_MD *digestByName(const QString &algorithm)
{
    if (algorithm == QLatin1String("MD5"))
        return EVP_md5();
    if (algorithm == QLatin1String("SHA1"))
        return EVP_sha1();
    if (algorithm == QLatin1String("SHA256"))
        return EVP_sha256();
    return EVP_md5();
}

struct ContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

/**
 * The digest of the file up to its end, or with sizeAtOpen of as many bytes
 * as it held when opened. A file that cannot be opened hashes as empty input
 * when emptyIfUnopened, else gives a null array, as does a read that fails or
 * ends short of that size.
 */
QByteArray digestFile(const QString &path, const EVP_MD *type, bool sizeAtOpen,
                      bool emptyIfUnopened)
{
    Context context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1)
        return QByteArray();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const qint64 limit = sizeAtOpen ? file.size() : -1;
        std::vector<char> buffer(static_cast<size_t>(READ_SIZE));
        qint64 done = 0;
        while (limit < 0 || done < limit) {
            const qint64 wanted = limit < 0 ? READ_SIZE : qMin(READ_SIZE, limit - done);
            const qint64 got = file.read(buffer.data(), wanted);
            if (got < 0 || (got == 0 && limit >= 0))
                return QByteArray();
            if (got == 0)
                break;
            if (EVP_DigestUpdate(context.get(), buffer.data(), size_t(got)) != 1)
                return QByteArray();
            done += got;
        }
    } else if (!emptyIfUnopened) {
        return QByteArray();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}
} // namespace

HashTool::HashTool() = default;

HashTool::~HashTool() = default;

QString HashTool::FileHash(const QString &path, const QString &algorithm)
{
    return QString::fromLatin1(digestFile(path, digestByName(algorithm), false, true).toHex());
}

QString HashTool::FileHashText(const QString &path, const QString &algorithm)
{
    const QByteArray digest = digestFile(path, digestByName(algorithm), false, true);
    const int zero = digest.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? digest : digest.left(zero));
}

QByteArray HashTool::FileMd5(const QString &path)
{
    return digestFile(path, EVP_md5(), true, false);
}

QByteArray HashTool::FileDigest(const QString &path, QCryptographicHash::Algorithm algorithm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result();
}
