#include "taskschedule.h"

#include "engineconstants.h"
#include "taskbilan.h"
#include "util.h"

#include <QCoreApplication>

#include <functional>

namespace {

// A yearly run whose day is missing from the flagged months is looked for
// this many years ahead (29 February comes back within four).
constexpr int YEARLY_SEARCH_YEARS = 4;

QString manual()
{
    return QCoreApplication::translate("ConfigXML", "manual");
}

/** True while the run time of today is still to come. Times that read as
 *  "h:mm" are compared as times ("9:30" before "10:15"), others as text. */
bool beforeRunTime(const QTime &now, const QString &runTime)
{
    const QTime run = QTime::fromString(runTime, QStringLiteral("h:mm"));
    const QString nowText = now.toString(QStringLiteral("hh:mm"));
    if (run.isValid())
        return QTime::fromString(nowText, QStringLiteral("hh:mm")) < run;
    return nowText < runTime;
}

QString runText(const QDate &date, const QString &runTime)
{
    return Util::DateText(date) + QLatin1Char(' ') + runTime;
}

/** Today while flagged and ahead of its time, else the first flagged day of
 *  the next `days`; empty when none. */
QString firstFlaggedDay(const QDateTime &now, const QString &runTime, int days,
                        const std::function<bool(const QDate &)> &flagged)
{
    const QDate today = now.date();
    if (flagged(today) && beforeRunTime(now.time(), runTime))
        return runText(today, runTime);
    for (int i = 1; i <= days; ++i)
        if (flagged(today.addDays(i)))
            return runText(today.addDays(i), runTime);
    return QString();
}

QString nextYearlyRun(const TaskBilan &task, const QDateTime &now)
{
    const QDate today = now.date();
    for (int year = today.year(); year <= today.year() + YEARLY_SEARCH_YEARS; ++year) {
        for (int month = 1; month <= 12; ++month) {
            if (task.month[month] == 0 || !QDate::isValid(year, month, task.rundate))
                continue;
            const QDate day(year, month, task.rundate);
            if (day < today || (day == today && !beforeRunTime(now.time(), task.time)))
                continue;
            return runText(day, task.time);
        }
    }
    return QString();
}

} // namespace

QString TaskSchedule::NextExecution(const TaskBilan &task, const QDateTime &now)
{
    const QString mode = task.execmode.toLower();
    if (mode == EXECMODE_INTEL)
        return Util::DateTimeText(now.addSecs(qint64(task.intel_min) * 60));
    if (mode == QLatin1String("man"))
        return manual();
    if (mode != EXECMODE_NORMAL)
        return QString();

    switch (task.timetype) {
    case 0: return manual();
    case 1: return firstFlaggedDay(now, task.time, 1, [](const QDate &) { return true; });
    case 2:
        return firstFlaggedDay(now, task.time, 7, [&task](const QDate &day) {
            return WeekdayFlag(day, task.weekday);
        });
    case 3:
        return firstFlaggedDay(now, task.time, 31, [&task](const QDate &day) {
            return MonthdayFlag(day, task.monthday);
        });
    case 4: return nextYearlyRun(task, now);
    default: return QString();
    }
}

bool TaskSchedule::WeekdayFlag(const QDate &date, const int (&flags)[8])
{
    return date.isValid() && flags[date.dayOfWeek()] != 0;
}

bool TaskSchedule::MonthdayFlag(const QDate &date, const int (&flags)[32])
{
    return date.isValid() && flags[date.day()] != 0;
}

bool TaskSchedule::MonthFlag(const QDate &date, const int (&flags)[13])
{
    return date.isValid() && flags[date.month()] != 0;
}
