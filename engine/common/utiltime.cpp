// Waits, durations, date and time texts and calendar ranges.

#include "util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <cstdio>

// Selects DateFormat's pattern: 0 is month first, 1 (the starting value) is day first, 2 is
// year-month-day, and any other value also adds the time.
int DATE_MODE = 1;

namespace {

/** How often the time zone is read again: a backup converts thousands of times. */
const qint64 ZONE_REFRESH_MS = 1000;

QString orDefault(const QString &pattern, const QString &fallback)
{
    // An empty pattern stands for the caller's default.
    return pattern.isEmpty() ? fallback : pattern;
}

} // namespace

// Waits up to ms milliseconds but returns shortly after stop becomes true; it checks stop before
// and after running pending events. When ms is zero or negative, the first pass breaks out at
// once.
void Util::WaitUnless(qint64 ms, const std::atomic<bool> &stop)
{
    const qint64 sliceMs = 10;
    QElapsedTimer clock;
    clock.start();
    while (!stop.load()) {
        if (clock.elapsed() >= ms)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (stop.load())
            break;
        const qint64 left = ms - clock.elapsed();
        // Only the remainder is slept, capped at one 10 ms slice, so a wait of 25 ms runs as
        // slices of 10, 10 and 5.
        if (left > 0)
            QThread::msleep(ulong(qMin(left, sliceMs)));
    }
}

// With an application object, each round runs a nested event loop that a precise single-shot timer
// quits, so events keep running during the wait. The loop recomputes what is left from the clock,
// so any round that ends early is followed by another for the remainder.
void Util::WaitMs(int ms)
{
    if (ms <= 0)
        return;
    QElapsedTimer clock;
    clock.start();
    // Without an application there are no events to run: sleep instead.
    const bool withEvents = QCoreApplication::instance() != nullptr;
    for (qint64 left = ms; left > 0; left = ms - clock.elapsed()) {
        if (!withEvents) {
            QThread::msleep(static_cast<unsigned long>(left));
            continue;
        }
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(left));
        loop.exec();
    }
}

void Util::RandomWait(int maxMs)
{
    if (maxMs <= 0)
        return;
    QRandomGenerator generator(
        static_cast<quint32>(QTime(0, 0).secsTo(QTime::currentTime()) + 100));
    // The remainder keeps the delay in the range 0 to maxMs - 1.
    WaitMs(static_cast<int>(generator.generate() % static_cast<quint32>(maxMs)));
}

QString Util::DurationText(const QTime &start, const QTime &end, int days)
{
    // Going from 23:59:30 to 00:01:10 with days 1 gives 86400 - 86300 = 100 seconds, which prints
    // "1m 40s". Only the largest non-zero unit and the ones below it are shown.
    const qint64 total = qint64(days) * 86400 + start.secsTo(end);
    const qint64 minutes = total / 60;
    const qint64 seconds = total % 60;
    const qint64 hours = minutes / 60;
    if (hours > 0)
        return QStringLiteral("%1h %2m %3s").arg(hours).arg(minutes - 60 * hours).arg(seconds);
    if (minutes > 0)
        return QStringLiteral("%1m %2s").arg(minutes).arg(seconds);
    return QStringLiteral("%1s").arg(seconds);
}

QString Util::DurationBetween(const QDateTime &start, const QDateTime &end)
{
    // The day count comes from the calendar dates, so crossing midnight adds whole days and secsTo
    // supplies the rest, which may be negative.
    return DurationText(start.time(), end.time(),
                        static_cast<int>(start.date().daysTo(end.date())));
}

QString Util::DateFormat()
{
    // DATE_MODE is read on every call, so a change applies to the next text formatted.
    switch (DATE_MODE) {
    case 0: return QStringLiteral("MM/dd/yyyy");
    case 1: return QStringLiteral("dd/MM/yyyy");
    case 2: return QStringLiteral("yyyy-MM-dd");
    default: return QStringLiteral("yyyy-MM-dd hh:mm:ss");
    }
}

QString Util::TimeFormat()
{
    return QStringLiteral("hh:mm:ss");
}

QString Util::DateTimeFormat()
{
    // With DATE_MODE 1 this gives "dd/MM/yyyy hh:mm:ss".
    return DateFormat() + QLatin1Char(' ') + TimeFormat();
}

QString Util::TimeText(const QTime &time, const QString &pattern)
{
    return time.toString(orDefault(pattern, TimeFormat()));
}

QString Util::DateText(const QDate &date, const QString &pattern)
{
    return date.toString(orDefault(pattern, DateFormat()));
}

QString Util::DateTimeText(const QDateTime &dateTime, const QString &pattern)
{
    return dateTime.toString(orDefault(pattern, DateTimeFormat()));
}

QString Util::DateAndTimeText(const QDate &date, const QTime &time, const QString &datePattern,
                              const QString &timePattern)
{
    return DateText(date, datePattern) + QLatin1Char(' ') + TimeText(time, timePattern);
}

// tzset runs at most once per ZONE_REFRESH_MS, so a change of time zone is seen within about a
// second. Returns false when localtime_r cannot convert.
bool Util::LocalCalendarTime(qint64 seconds, std::tm *local)
{
    static std::atomic<qint64> zoneReadAt{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - zoneReadAt.load() >= ZONE_REFRESH_MS) {
        ::tzset();
        zoneReadAt = now;
    }
    const std::time_t moment = static_cast<std::time_t>(seconds);
    return ::localtime_r(&moment, local) != nullptr;
}

// Each thread keeps the local time of the current whole second and builds a new QDateTime only
// when the second changes. The result's milliseconds are always zero.
QDateTime Util::CurrentSecond()
{
    struct Reading
    {
        qint64 second = -1;
        QDateTime local;
    };
    static thread_local Reading last;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != last.second) {
        last.local = QDateTime::fromSecsSinceEpoch(second, Qt::LocalTime);
        last.second = second;
    }
    return last.local;
}

QString Util::NowText()
{
    std::tm local;
    if (!LocalCalendarTime(QDateTime::currentSecsSinceEpoch(), &local))
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text);
}

QString Util::CurrentTimeText(const QString &pattern)
{
    return TimeText(QTime::currentTime(), pattern);
}

QString Util::CurrentDateText(const QString &pattern)
{
    return DateText(QDate::currentDate(), pattern);
}

QString Util::NowFormatted(const QString &pattern)
{
    return DateTimeText(QDateTime::currentDateTime(), pattern);
}

QString Util::WeekStamp(const QDate &date)
{
    // The ISO week-year, not the calendar year: 30 December can open week 1
    // of the next year, and 1 January can close week 53 of the last.
    int year = 0;
    const int week = date.weekNumber(&year);
    // Both parts are zero-padded, so week 3 prints as "-03" and the stamps sort correctly as text.
    return QStringLiteral("%1-%2")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(week, 2, 10, QLatin1Char('0'));
}

QString Util::StampLine(const QString &text, const QString &detail, const QDateTime &now)
{
    // Uses a fixed day-first layout whatever DATE_MODE is, and the detail follows a comma only
    // when it is non-empty.
    QString line = QLatin1Char('[') + now.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss"))
        + QStringLiteral("] - ") + text;
    if (!detail.isEmpty())
        line += QStringLiteral(", ") + detail;
    return line;
}

QString Util::TodayName(const QDate &today)
{
    static const char *const names[]
        = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
    // dayOfWeek runs from 1 (Monday) to 7, so subtracting 1 indexes the names. An invalid date
    // returns empty instead of indexing at -1.
    if (!today.isValid())
        return QString();
    return QString::fromLatin1(names[today.dayOfWeek() - 1]);
}

QDate Util::FirstDayOfMonth(const QDate &today)
{
    return QDate(today.year(), today.month(), 1);
}

QDate Util::LastDayOfMonth(const QDate &today)
{
    return QDate(today.year(), today.month(), today.daysInMonth());
}

QDate Util::FirstDayOfLastMonth(const QDate &today)
{
    // addMonths may clamp the day, for example to the 30th, but only the resulting year and month
    // are used.
    return FirstDayOfMonth(today.addMonths(-1));
}

QDate Util::LastDayOfLastMonth(const QDate &today)
{
    return LastDayOfMonth(today.addMonths(-1));
}

QDate Util::FirstDayOfLastYear(const QDate &today)
{
    return QDate(today.year() - 1, 1, 1);
}

QDate Util::LastDayOfLastYear(const QDate &today)
{
    return QDate(today.year() - 1, 12, 31);
}

QDate Util::FirstDayOfLastWeek(const QDate &today)
{
    // Weeks begin on Monday. From a Wednesday (3) this goes back 9 days to the previous Monday,
    // and LastDayOfLastWeek goes back 3 days to the Sunday.
    return today.addDays(-(today.dayOfWeek() + 6));
}

QDate Util::LastDayOfLastWeek(const QDate &today)
{
    return today.addDays(-today.dayOfWeek());
}
