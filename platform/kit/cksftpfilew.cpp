/*
 * Holds one remote entry's attributes as plain values. The time accessors wrap the stored UTC time
 * in CkDateTimeW objects.
 */
#include "cksftpfilew.h"

CkSFtpFileW::CkSFtpFileW()
    : CkWideCharBase("CkSFtpFileW")
{
}

CkSFtpFileW::CkSFtpFileW(const QString &name, const QString &type, qint64 size,
                         const QDateTime &lastModifiedUtc, quint32 permissions)
    : CkWideCharBase("CkSFtpFileW")
    , m_name(name)
    , m_type(type)
    , m_size(size)
    , m_lastModifiedUtc(lastModifiedUtc)
    , m_permissions(permissions)
{
}

// Delegates to the five-value constructor, so the base is built anew with the class name instead
// of being copied from other.
CkSFtpFileW::CkSFtpFileW(const CkSFtpFileW &other)
    : CkSFtpFileW(other.m_name, other.m_type, other.m_size, other.m_lastModifiedUtc,
                  other.m_permissions)
{
}

CkDateTimeW *CkSFtpFileW::GetLastModifiedDt() const
{
    // An invalid stored time gives null, not an empty date object.
    return m_lastModifiedUtc.isValid() ? new CkDateTimeW(m_lastModifiedUtc) : nullptr;
}

bool CkSFtpFileW::get_LastModifiedTime(SYSTEMTIME &time) const
{
    // An invalid stored time makes a CkDateTimeW whose GetAsSystemTime returns false and leaves
    // the record unchanged.
    return CkDateTimeW(m_lastModifiedUtc).GetAsSystemTime(true, time);
}
