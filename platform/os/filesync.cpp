/*
 * Flushes a Qt file's buffer and then fsyncs its descriptor, giving back the reason of the first
 * step that fails.
 */
#include "filesync.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

#include <unistd.h>

bool FileSync::toDisk(QFileDevice &file, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!file.isOpen() || file.handle() < 0)
        return fail(QStringLiteral("file not open"));
    // Qt's buffer must reach the kernel first, or fsync would not cover the unflushed bytes.
    if (!file.flush())
        return fail(file.errorString());
    if (::fsync(file.handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}
