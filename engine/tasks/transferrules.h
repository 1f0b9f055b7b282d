#pragma once

#include <QtGlobal>

// What the transfer steps of a run (the upload and the copy into a destination
// folder, big files included) share.

/** The deflate level every archive of a run is made with. */
const int ARCHIVE_ZIP_LEVEL = 6;
/** What a symbolic link counts, whatever its target's size. */
const qint64 LINK_WEIGHT = 2048;
/** Above this size the status row names the file while it is compressed or copied. */
const qint64 NAMED_FILE_SIZE = qint64(10) * 1024 * 1024;

/** A step over count files logs the memory at file index when this is true. */
inline bool MemoryRowDue(int count, int index)
{
    return count > 49999 && index % 1000 == 0;
}
