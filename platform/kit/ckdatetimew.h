#pragma once

#include "ckwidecharbase.h"

#include <QDateTime>
#include <QtGlobal>

/**
 * A broken-down date and time in the layout the engine's callers exchange
 * with the kit. wDayOfWeek counts from Sunday = 0; callers that fill the
 * record may leave it unset, the kit ignores it when reading.
 */
struct SYSTEMTIME
{
    quint16 wYear = 0;
    quint16 wMonth = 0;
    quint16 wDayOfWeek = 0;
    quint16 wDay = 0;
    quint16 wHour = 0;
    quint16 wMinute = 0;
    quint16 wSecond = 0;
    quint16 wMilliseconds = 0;
};

/**
 * One instant, kept in UTC. Remote file times travel in UTC; callers read and
 * write them as local time through the local flag.
 */
class CkDateTimeW : public CkWideCharBase
{
public:
    CkDateTimeW();
    explicit CkDateTimeW(const QDateTime &dateTime);

    /** Loads the record, read as local time when local is true, else as UTC. */
    bool SetFromSystemTime(const SYSTEMTIME &time, bool local);
    /** Fills the record in local time when local is true, else in UTC. */
    bool GetAsSystemTime(bool local, SYSTEMTIME &time) const;

    /** Seconds since 1970-01-01 UTC; 0 when no time is set. */
    qint64 GetAsUnixTime() const;
    void SetFromUnixTime(qint64 seconds);

    QDateTime dateTime() const { return m_utc; }
    void setDateTime(const QDateTime &dateTime);
    bool isValid() const { return m_utc.isValid(); }

private:
    QDateTime m_utc;
};
