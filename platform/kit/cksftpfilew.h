#pragma once

#include "ckdatetimew.h"
#include "ckwidecharbase.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

/**
 * One entry of a remote listing, typed from the entry's own attributes
 * (links are never followed): "regular", "directory", "symLink" or "special".
 */
class CkSFtpFileW : public CkWideCharBase
{
public:
    CkSFtpFileW();
    CkSFtpFileW(const QString &name, const QString &type, qint64 size,
                const QDateTime &lastModifiedUtc, quint32 permissions);
    CkSFtpFileW(const CkSFtpFileW &other);

    QString get_Filename() const { return m_name; }
    QString get_FileType() const { return m_type; }
    /** -1 when the server did not give a size. */
    qint64 get_Size64() const { return m_size; }
    /** Unix permission bits including the type bits; 0 when not given. */
    quint32 get_Permissions() const { return m_permissions; }

    /** A new date object (the caller deletes it), or null without a time. */
    CkDateTimeW *GetLastModifiedDt() const;
    /** The modification time in local time; false without a time. */
    bool get_LastModifiedTime(SYSTEMTIME &time) const;
    QDateTime lastModified() const { return m_lastModifiedUtc; }

private:
    QString m_name;
    QString m_type;
    qint64 m_size = -1;
    QDateTime m_lastModifiedUtc;
    quint32 m_permissions = 0;
};
