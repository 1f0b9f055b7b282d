#include "hashtool.h"

#include "platform/crypto/filedigest.h"

#include <QFile>

namespace {
QCryptographicHash::Algorithm digestByName(const QString &algorithm)
{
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
    return digestFile(path, QCryptographicHash::Md5, true, false);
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
