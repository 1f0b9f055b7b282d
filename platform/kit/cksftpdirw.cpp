/*
 * Stores a listing as a vector of CkSFtpFileW values in append order. Index lookups check the
 * range and return null or an empty text outside 0 to count minus 1.
 */
#include "cksftpdirw.h"

CkSFtpDirW::CkSFtpDirW()
    : CkWideCharBase("CkSFtpDirW")
{
}

CkSFtpFileW *CkSFtpDirW::GetFileObject(int index) const
{
    if (index < 0 || index >= get_NumFilesAndDirs())
        return nullptr;
    // Each call makes a new heap copy, and the listing keeps its own entry.
    return new CkSFtpFileW(m_entries[size_t(index)]);
}

QString CkSFtpDirW::GetFilename(int index) const
{
    if (index < 0 || index >= get_NumFilesAndDirs())
        return QString();
    return m_entries[size_t(index)].get_Filename();
}

void CkSFtpDirW::append(const CkSFtpFileW &entry)
{
    m_entries.push_back(entry);
}
