#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <memory>

class QIODevice;

namespace crypto {

/**
 * A message digest on libcrypto's EVP layer (MD5, SHA-1 or SHA-256), fed from
 * memory or by reading a device as a stream: one buffer of at most ReadSize
 * bytes is held at a time, so files of any size take the same memory.
 *
 * Every call answers false on failure, and lastError() then says why. After
 * finish() the object starts a new digest of the same algorithm. An object
 * belongs to one thread; objects on different threads are independent.
 */
class FileDigest
{
public:
    /** The largest read addDevice() asks for. */
    static constexpr qint64 ReadSize = 1024 * 1024;

    /** Md5, Sha1 or Sha256; any other algorithm makes every call fail. */
    explicit FileDigest(QCryptographicHash::Algorithm algorithm);
    ~FileDigest();
    FileDigest(const FileDigest &) = delete;
    FileDigest &operator=(const FileDigest &) = delete;

    bool addData(const QByteArray &data);
    /**
     * Reads the open device from its position to its end or, when limit is 0
     * or more, exactly limit bytes. Fails when a read fails or the device ends
     * short of limit; the digest is then spent, and finish() fails too.
     */
    bool addDevice(QIODevice *device, qint64 limit = -1);
    /** The raw digest of everything added since the last finish(). */
    bool finish(QByteArray *digest);

    QString lastError() const { return m_lastError; }

private:
    bool begin();
    bool add(const char *data, qint64 length);
    bool fail(const QString &text);

    struct Context;
    const QCryptographicHash::Algorithm m_algorithm;
    std::unique_ptr<Context> m_context;
    /** A failed add leaves a digest of part of the input: it must not be finished. */
    bool m_spent = false;
    QString m_lastError;
};

} // namespace crypto
