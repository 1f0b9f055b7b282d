#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

class TaskBilan;

/**
 * When a task runs next, from its schedule: execution mode, schedule kind,
 * run time and the weekday, day-of-month and month flags. Run times are
 * "h:mm"; a run today counts only while its time is still ahead of now.
 */
class TaskSchedule
{
public:
    /**
     * A date text (Util::DateText), a blank and the run time; tr("manual")
     * for manual tasks; the date-time intel_min minutes ahead for "intel";
     * empty when no flagged day comes.
     */
    static QString NextExecution(const TaskBilan &task, const QDateTime &now);

    static bool WeekdayFlag(const QDate &date, const int (&flags)[8]);
    static bool MonthdayFlag(const QDate &date, const int (&flags)[32]);
    static bool MonthFlag(const QDate &date, const int (&flags)[13]);

private:
    TaskSchedule() = delete;
};
