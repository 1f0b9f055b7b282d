/*
 * Keeps one instant as a UTC QDateTime, which is invalid when unset. Every setter converts its
 * input to UTC, and the getters convert back to local time or UTC as asked.
 */
#include "ckdatetimew.h"

CkDateTimeW::CkDateTimeW()
    : CkWideCharBase("CkDateTimeW")
{
}

CkDateTimeW::CkDateTimeW(const QDateTime &dateTime)
    : CkDateTimeW()
{
    setDateTime(dateTime);
}

bool CkDateTimeW::SetFromSystemTime(const SYSTEMTIME &time, bool local)
{
    // QDate and QTime validate each field, so for example month 13, 31 April or hour 25 fails the
    // call. The message lists the fields but not the milliseconds.
    const QDate date(time.wYear, time.wMonth, time.wDay);
    const QTime clock(time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
    if (!date.isValid() || !clock.isValid())
        return fail(QStringLiteral("SetFromSystemTime: not a date: %1-%2-%3 %4:%5:%6")
                        .arg(time.wYear)
                        .arg(time.wMonth)
                        .arg(time.wDay)
                        .arg(time.wHour)
                        .arg(time.wMinute)
                        .arg(time.wSecond));
    // The record is read in the zone the flag picks and then converted, so a local 12:00 is stored
    // as UTC.
    m_utc = QDateTime(date, clock, local ? Qt::LocalTime : Qt::UTC).toUTC();
    return succeed("SetFromSystemTime");
}

bool CkDateTimeW::GetAsSystemTime(bool local, SYSTEMTIME &time) const
{
    // With no time set, the record is left untouched.
    if (!m_utc.isValid())
        return false;
    const QDateTime value = local ? m_utc.toLocalTime() : m_utc;
    const QDate date = value.date();
    const QTime clock = value.time();
    time.wYear = quint16(date.year());
    time.wMonth = quint16(date.month());
    time.wDay = quint16(date.day());
    // dayOfWeek counts Monday as 1 through Sunday as 7; the modulo maps Sunday to 0 and leaves
    // Monday to Saturday as 1 to 6.
    time.wDayOfWeek = quint16(date.dayOfWeek() % 7);
    time.wHour = quint16(clock.hour());
    time.wMinute = quint16(clock.minute());
    time.wSecond = quint16(clock.second());
    time.wMilliseconds = quint16(clock.msec());
    return true;
}

qint64 CkDateTimeW::GetAsUnixTime() const
{
    // A result of 0 cannot be told apart from the epoch itself; isValid tells them apart.
    return m_utc.isValid() ? m_utc.toSecsSinceEpoch() : 0;
}

void CkDateTimeW::SetFromUnixTime(qint64 seconds)
{
    m_utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

void CkDateTimeW::setDateTime(const QDateTime &dateTime)
{
    // An invalid input clears the time instead of converting it.
    m_utc = dateTime.isValid() ? dateTime.toUTC() : QDateTime();
}
