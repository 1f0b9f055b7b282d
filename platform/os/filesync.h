#pragma once

#include <QString>

class QFileDevice;

/** Pushes what was written to an open file down to the disk. */
class FileSync
{
public:
    /**
     * fsync(2) of the open file's descriptor, after Qt's own buffer is
     * flushed. False, with the system's reason in *error, when the disk
     * refused the bytes (a file system that is full, a device gone).
     */
    static bool toDisk(QFileDevice &file, QString *error = nullptr);

private:
    FileSync() = delete;
};
