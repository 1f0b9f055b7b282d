/*
 * Builds the task record's text descriptions and prints them on paged devices. The text getters
 * join line lists from optionLines, selectionLines and detailLines with TEXT_LF and end with one
 * more TEXT_LF. The print methods feed the same lists line by line to PrintLine, which asks a
 * single process-wide PageState whether each line needs a new page. Each call to detailLines reads
 * the command files and asks the configuration for the last-run summary.
 */
#include "taskbilan.h"

#include "configxml.h"
#include "engineconstants.h"
#include "lastlogrecord.h"
#include "systemglobal.h"
#include "util.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPoint>

namespace {

constexpr int PAGE_HEIGHT = 1100;
constexpr int LINE_HEIGHT = 20;
const QString LINE_INDENT = QStringLiteral("    ");
// Widths of 26 and 20 spaces line up continuation entries and command lines under their labels.
const QString SELECTION_INDENT(26, QLatin1Char(' '));
const QString COMMAND_INDENT(20, QLatin1Char(' '));
const QString DETAIL_MARK = QStringLiteral("- ");
// Marked only for extraction; tr() translates them when used, with index 0 for weekday[1] (Monday)
// through index 6 for weekday[7].
const char *const WEEKDAY_LABELS[] = {
    QT_TRANSLATE_NOOP("TaskBilan", "weekday1"), QT_TRANSLATE_NOOP("TaskBilan", "weekday2"),
    QT_TRANSLATE_NOOP("TaskBilan", "weekday3"), QT_TRANSLATE_NOOP("TaskBilan", "weekday4"),
    QT_TRANSLATE_NOOP("TaskBilan", "weekday5"), QT_TRANSLATE_NOOP("TaskBilan", "weekday6"),
    QT_TRANSLATE_NOOP("TaskBilan", "weekday7"),
};

/**
 * The page state of the document being printed: the offset within its page
 * of the last line drawn. A document is known by its device and painter and
 * by its lines going down the pages: another device or painter, or a line not
 * below the last one drawn (a document begun anew, maybe by objects at the
 * addresses of the last ones), starts a new document at offset 0. The
 * pointers are compared, never followed.
 */
class PageState
{
public:
    // A function-local static, so it is built on first use; C++11 makes that first build
    // thread-safe.
    static PageState &instance()
    {
        static PageState state;
        return state;
    }

    /**
     * Places a line at y: true when it needs a new page, y then moved to the
     * new page's first line. The line becomes the last one drawn.
     */
    bool placeLine(const QPagedPaintDevice *device, const QPainter *painter, int &y)
    {
        QMutexLocker locker(&m_mutex);
        // A new device or painter, or a y not below the last line drawn, means a new document, so
        // the page offset starts again at 0.
        if (device != m_device || painter != m_painter || y <= m_lastY) {
            m_device = device;
            m_painter = painter;
            m_offset = 0;
        }
        // A line breaks the page when its offset within the page is not past the last one. With a
        // last line at 1090, y 1110 gives 10, which is not past 1090, so y becomes 20. With a last
        // line at 40, y 60 simply becomes the new offset. A first line at y 0 also breaks.
        const int withinPage = y % PAGE_HEIGHT;
        const bool pageBreak = withinPage <= m_offset;
        if (pageBreak) {
            y = LINE_HEIGHT;
            m_offset = 0;
        } else {
            m_offset = withinPage;
        }
        // Stores y after the move, so after a break the next line, at 40, counts as below 20 and
        // stays in the same document.
        m_lastY = y;
        return pageBreak;
    }

private:
    QMutex m_mutex;
    const QPagedPaintDevice *m_device = nullptr;
    const QPainter *m_painter = nullptr;
    int m_lastY = 0;
    int m_offset = 0;
};

} // namespace

TaskBilan::TaskBilan()
    : continueday(QDate::currentDate())
    , fdebut(QDateTime::currentDateTime())
    , ffin(fdebut)
{
}

TaskBilan::~TaskBilan() = default;

bool TaskBilan::IsLocalTask() const
{
    // Checks the length before endsWith, so a name shorter than the mark is never local.
    return name.length() >= LOCAL_TASK_MARK_LEN && name.endsWith(LOCAL_TASK_MARK);
}

// --- Texts ----------------------------------------------------------------------

QString TaskBilan::GetKindText() const
{
    return remote != 0 ? tr("Remote Task") : tr("Local Task");
}

QString TaskBilan::GetScheduleText() const
{
    const QString hourMinute = QStringLiteral("hh:mm");
    // Intelligent mode ignores timetype; for example intel_min 30 with a window from 08:00 to
    // 18:00 gives "auto 30 minutes, 08:00 - 18:00".
    if (execmode == EXECMODE_INTEL)
        return tr("auto") + QLatin1Char(' ') + QString::number(intel_min) + QLatin1Char(' ')
            + tr("minutes") + QStringLiteral(", ") + intel_du.toString(hourMinute)
            + QStringLiteral(" - ") + intel_au.toString(hourMinute);

    QString period;
    QStringList flagged;
    switch (timetype) {
    // Manual tasks return at once, with no run time.
    case 0: return tr("manuel");
    case 1: period = tr("daily") + QStringLiteral(" (") + tr("day") + QLatin1Char(')'); break;
    case 2:
        period = tr("weekly");
        for (int day = 1; day <= 7; ++day)
            if (weekday[day] != 0)
                flagged << tr(WEEKDAY_LABELS[day - 1]);
        break;
    case 3:
        period = tr("monthly");
        for (int day = 1; day <= 31; ++day)
            if (monthday[day] != 0)
                flagged << QString::number(day);
        break;
    case 4:
        period = tr("yearly");
        for (int m = 1; m <= 12; ++m)
            if (month[m] != 0)
                flagged << QString::number(m);
        break;
    default: period = tr("unknown"); break;
    }
    if (!flagged.isEmpty()) {
        period += QStringLiteral(" (") + flagged.join(QStringLiteral(", ")) + QLatin1Char(')');
        // The yearly run date is added only when at least one month is flagged.
        if (timetype == 4)
            period
                += QLatin1Char(' ') + tr("at date") + QLatin1Char(' ') + QString::number(rundate);
    }
    // For example timetype 3 with monthday[1] and monthday[15] set and time "02:00" gives "monthly
    // (1, 15) at 02:00"; with no days flagged it is "monthly at 02:00".
    return period + QLatin1Char(' ') + tr("at") + QLatin1Char(' ') + time;
}

QString TaskBilan::GetDescription() const
{
    QStringList lines = optionLines();
    // A script counts as "yes" when its path is not empty; sync counts as "yes" when syncdays is 0
    // or more, and the default -1 means "no".
    lines << tr("before execute : ") + yesNo(!beforescript.isEmpty());
    lines << tr("after execute : ") + yesNo(!afterscript.isEmpty());
    lines << tr("sync after execute : ") + yesNo(syncdays >= 0);
    if (!localdir.isEmpty())
        lines << tr("destpath : ") + localdir;
    return lines.join(TEXT_LF) + TEXT_LF;
}

QString TaskBilan::GetSelectionText() const
{
    return selectionLines().join(TEXT_LF) + TEXT_LF;
}

QString TaskBilan::GetDetailText() const
{
    // The text form puts "(" right after "yes", giving "yes(3 days delay)"; PrintDetail passes "
    // (" and prints "yes (3 days delay)".
    return detailLines(QStringLiteral("(")).join(TEXT_LF) + TEXT_LF;
}

QString TaskBilan::yesNo(bool yes) const
{
    return yes ? tr("yes") : tr("no");
}

QStringList TaskBilan::optionLines() const
{
    return {
        tr("plan time : ") + GetScheduleText(),
        tr("stop time : ") + (stoptime.isEmpty() ? tr("no") : stoptime),
        tr("shutdown after execute : ") + yesNo(shutdown != 0),
        tr("execute when start : ") + yesNo(startup != 0),
        tr("full save : ") + yesNo(fullsave != 0),
        tr("version : ") + QString::number(version),
    };
}

QStringList TaskBilan::selectionLines() const
{
    // A list's first entry follows its label; the others line up under it.
    const auto appendList
        = [](QStringList &lines, const QString &label, const QStringList &entries) {
              // value(0) gives an empty string for an empty list, so the label line always
              // appears, even with no entries.
              lines << label + entries.value(0);
              for (int i = 1; i < entries.size(); ++i)
                  lines << SELECTION_INDENT + entries.at(i);
          };
    QStringList lines;
    appendList(lines, tr("files or folder selected : "), includes);
    if (!excludes.isEmpty())
        appendList(lines, tr("files or folder exclued : "), excludes);
    // Excluded extensions are shown only when the list is not empty and the exclude flag is
    // non-zero.
    if (!extlist.isEmpty() && exclude != 0)
        lines << tr("Exclusions : ") + extlist.join(QStringLiteral("; "));
    // The destination line appears only for local-save tasks.
    if (savemode == SAVETYPE_LOCAL)
        lines << tr("Destination : ") + localdir;
    return lines;
}

QStringList TaskBilan::detailLines(const QString &syncOpening) const
{
    const auto appendCommand
        = [this](QStringList &lines, const QString &label, const QString &script) {
              lines << DETAIL_MARK + label + (script.isEmpty() ? tr("no") : script);
              if (script.isEmpty())
                  return;
              // Every line of the command file becomes one indented line under its label, so each
              // call reads the file again.
              const QStringList commands = Util::ReadLines(script);
              for (const QString &command : commands)
                  lines << COMMAND_INDENT + command;
          };

    QStringList lines;
    for (const QString &line : optionLines())
        lines << DETAIL_MARK + line;
    appendCommand(lines, tr("before execute : "), beforescript);
    appendCommand(lines, tr("after execute : "), afterscript);
    const QString sync = syncdays < 0 ? tr("no")
                                      : tr("yes") + syncOpening + QString::number(syncdays)
            + QLatin1Char(' ') + tr("days delay") + QLatin1Char(')');
    lines << DETAIL_MARK + tr("sync after execute : ") + sync;
    LastLogRecord lastRun;
    // Without a last-run summary for this task name, the count shows tr("N/A").
    const bool hasRun = GetConfig()->CopyLastLog(name, lastRun);
    lines << DETAIL_MARK + tr("Total files : ") + (hasRun ? lastRun.totalFiles : tr("N/A"));
    return lines;
}

// --- Printed forms ----------------------------------------------------------------

void TaskBilan::PrintLine(QPagedPaintDevice *device, QPainter *painter, QPoint &pos,
                          const QString &text) const
{
    // placeLine may move pos.ry() to the first line of a new page before the device starts that
    // page.
    if (PageState::instance().placeLine(device, painter, pos.ry()))
        device->newPage();
    painter->drawText(pos, LINE_INDENT + text);
    // Moves down by LINE_HEIGHT, so the next call checks the line below this one.
    pos.ry() += LINE_HEIGHT;
}

void TaskBilan::PrintSelection(QPagedPaintDevice *device, QPainter *painter, QPoint &pos) const
{
    printLines(device, painter, pos, selectionLines());
}

void TaskBilan::PrintDetail(QPagedPaintDevice *device, QPainter *painter, QPoint &pos) const
{
    printLines(device, painter, pos, detailLines(QStringLiteral(" (")));
}

void TaskBilan::printLines(QPagedPaintDevice *device, QPainter *painter, QPoint &pos,
                           const QStringList &lines) const
{
    for (const QString &line : lines)
        PrintLine(device, painter, pos, line);
}
