#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QString>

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
};
