#pragma once

#include <QString>

/** Whether another holder keeps a file from being read safely now. */
class FileLockProbe
{
public:
    /**
     * True when the file cannot be opened for reading (a missing file too), or
     * when another holder has a write lock on it: an fcntl or open-file lock
     * over any part, or an exclusive flock.
     */
    static bool isLocked(const QString &path);

private:
    FileLockProbe() = delete;
};
