#pragma once

#include "ckwidecharbase.h"

#include <QString>

#include <memory>

class CkBinDataW;
class QFile;

/**
 * Local file-system calls of the kit, and block access to one open file at a
 * time (OpenForRead or OpenForWrite, block reads and writes, FileClose).
 */
class CkFileAccessW : public CkWideCharBase
{
public:
    CkFileAccessW();
    ~CkFileAccessW() override;

    /**
     * Removes everything inside folder, recursively; the folder itself stays.
     * A symbolic link is removed, never entered. A missing folder fails.
     */
    bool TreeDelete(const QString &folder);

    /** A regular file, for reading; a folder, fifo or device is refused without blocking. */
    bool OpenForRead(const QString &path);
    /** Creates or truncates the file, for writing. */
    bool OpenForWrite(const QString &path);
    /** Blocks of blockSize bytes in the open file, the last one possibly short; -1 on failure. */
    int GetNumBlocks(int blockSize);
    /** Appends up to maxBytes read from the file's position; false on a read error or at end. */
    bool FileReadBd(int maxBytes, CkBinDataW &data);
    /** Writes numBytes of the content from offset (numBytes 0: to its end); short is false. */
    bool FileWriteBd(CkBinDataW &data, int offset, int numBytes);
    void FileClose();

private:
    bool noFile(const char *method);

    std::unique_ptr<QFile> m_file;
    bool deleteContent(const QByteArray &folder);
};
