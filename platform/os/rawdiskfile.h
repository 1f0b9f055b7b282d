#pragma once

#include <QString>

/**
 * The raw-disk layer's file access on Linux: a file that another program
 * holds open is read like any other, since Linux has no share locks.
 *
 * openSource() takes the NT form of a path (the "\??\" prefix before the
 * native path, as the engine hands it), opens a regular file read-only and
 * close-on-exec; a folder, fifo, socket or device is refused without
 * blocking. createCopy() makes the copy O_WRONLY | O_CREAT | O_TRUNC, mode
 * 0600. Failures are results with errorString() (the system's text); nothing
 * is thrown. One object holds one descriptor, closed by close() or the
 * destructor.
 */
class RawDiskFile
{
public:
    RawDiskFile() = default;
    ~RawDiskFile();
    RawDiskFile(const RawDiskFile &) = delete;
    RawDiskFile &operator=(const RawDiskFile &) = delete;

    /** The local path of an NT path: the prefix dropped. */
    static QString localPath(const QString &ntPath);

    bool openSource(const QString &ntPath);
    bool createCopy(const QString &path);
    bool isOpen() const { return m_fd >= 0; }
    /** Bytes read (0 at the end), or -1. */
    qint64 read(char *data, qint64 maxSize);
    /** Whole writes only: false when fewer bytes were written. */
    bool write(const char *data, qint64 size);
    bool seek(qint64 position);
    void close();
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &what);

    int m_fd = -1;
    QString m_path;
    QString m_error;
};
