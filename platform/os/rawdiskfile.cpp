/*
 * Wraps one POSIX descriptor, either a regular source file opened read-only or a copy created for
 * writing. Each open closes the previous descriptor first. Failures leave the step, the path and
 * errno's text in m_error.
 */
#include "rawdiskfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString NT_PREFIX = QStringLiteral("\\??\\");
}

RawDiskFile::~RawDiskFile()
{
    close();
}

QString RawDiskFile::localPath(const QString &ntPath)
{
    // The native form of a Linux path is the path itself: a backslash is part of a name.
    return ntPath.startsWith(NT_PREFIX) ? ntPath.mid(NT_PREFIX.size()) : ntPath;
}

bool RawDiskFile::fail(const QString &what)
{
    // Builds e.g. "cannot read /data/img: Input/output error" from the current errno, so it must
    // run before another call changes errno.
    m_error = QStringLiteral("%1 %2: %3")
                  .arg(what, m_path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool RawDiskFile::openSource(const QString &ntPath)
{
    close();
    m_path = localPath(ntPath);
    const QByteArray name = QFile::encodeName(m_path);
    struct stat info;
    // stat comes first, so a directory or device is refused with a clear message before any open.
    if (::stat(name.constData(), &info) != 0)
        return fail(QStringLiteral("cannot open"));
    if (!S_ISREG(info.st_mode)) {
        m_error = QStringLiteral("cannot open %1: not a regular file").arg(m_path);
        return false;
    }
    // O_NONBLOCK: should the path be swapped for a fifo since the check, the open
    // still returns at once, and fstat refuses it.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(QStringLiteral("cannot open"));
    // fstat on the open descriptor checks the file that was actually opened, not the name checked
    // above.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("cannot open %1: not a regular file").arg(m_path);
        return false;
    }
    m_fd = fd;
    return true;
}

bool RawDiskFile::createCopy(const QString &path)
{
    close();
    m_path = path;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return fail(QStringLiteral("cannot create"));
    m_fd = fd;
    return true;
}

qint64 RawDiskFile::read(char *data, qint64 maxSize)
{
    for (;;) {
        // Retries when a signal interrupts the call; 0 means end of file, and one call may return
        // fewer bytes than asked.
        const ssize_t n = ::read(m_fd, data, size_t(maxSize));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            fail(QStringLiteral("cannot read"));
            return -1;
        }
    }
}

bool RawDiskFile::write(const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is treated as a failure, which keeps the loop from spinning.
        if (n <= 0)
            return fail(QStringLiteral("cannot write"));
        done += n;
    }
    return true;
}

bool RawDiskFile::seek(qint64 position)
{
    if (::lseek(m_fd, off_t(position), SEEK_SET) < 0)
        return fail(QStringLiteral("cannot seek in"));
    return true;
}

void RawDiskFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Reset to -1 so that a second close, such as the destructor's after an explicit close, does
    // nothing.
    m_fd = -1;
}
