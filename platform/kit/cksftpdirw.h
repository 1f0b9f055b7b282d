#pragma once

#include "cksftpfilew.h"
#include "ckwidecharbase.h"

#include <vector>

/** A remote folder's listing, in the server's order, without "." and "..". */
class CkSFtpDirW : public CkWideCharBase
{
public:
    CkSFtpDirW();

    int get_NumFilesAndDirs() const { return int(m_entries.size()); }
    /** A copy of entry index (the caller deletes it), or null out of range. */
    CkSFtpFileW *GetFileObject(int index) const;
    /** The name of entry index, or an empty text out of range. */
    QString GetFilename(int index) const;

    void append(const CkSFtpFileW &entry);

private:
    std::vector<CkSFtpFileW> m_entries;
};
