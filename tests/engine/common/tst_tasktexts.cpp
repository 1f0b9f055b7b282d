/*
 * Tests the texts a task record builds about itself: its kind, its schedule, its option
 * description, its file selection and its detail listing, and the printed forms of these. Each
 * test starts from a fresh task named TASK_NAME and a fresh temporary directory. Data-driven tests
 * store a setup callable per row, apply it to the task, and then compare one text method's result
 * with the expected string. The printing tests draw onto a recording device that keeps each text
 * item with its baseline and counts page breaks, and one test writes real PDF files. A last-run
 * record put in the global configuration is removed after every test.
 */
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QFile>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

using TaskSetup = std::function<void(TaskBilan &)>;
// Lets std::function setups be stored as QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(TaskSetup)

namespace {

// Continuation lines of the selection lists start with these 26 spaces, while the first entry
// stays on the label line.
const QString SELECTION_INDENT(26, QLatin1Char(' '));
// Each line read from the before-script file is shown after these 20 spaces in the detail text.
const QString COMMAND_INDENT(20, QLatin1Char(' '));
const QString TASK_NAME = QStringLiteral("texts task");

// One text item as the engine received it.
struct DrawnLine
{
    QString text;
    // Baseline y of the draw position, which lets the tests check the 20-unit line step and page
    // wrapping.
    qreal y;
};

/** Keeps the text items drawn through it, with their baseline. */
class RecordingEngine : public QPaintEngine
{
public:
    // Claims every feature and accepts begin, so a QPainter on the device becomes active without
    // doing any real rasterising.
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override { }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
    // Records only the text and the vertical position, and drops font and x, which the tests do
    // not check.
    void drawTextItem(const QPointF &p, const QTextItem &textItem) override
    {
        lines.append({textItem.text(), p.y()});
    }
    // User marks this as a custom engine rather than one of Qt's built-in types.
    Type type() const override { return QPaintEngine::User; }

    QList<DrawnLine> lines;
};

/** A paged device that counts its new pages and records what is drawn. */
class RecordingDevice : public QPagedPaintDevice
{
public:
    // The default base construction is wrapped in a deprecation-warning guard, so that building it
    // does not emit a warning.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    RecordingDevice() = default;
    QT_WARNING_POP

    bool newPage() override
    {
        // Only counts and accepts; the recorded lines are kept, so ys() spans pages and shows the
        // restart at the top.
        ++newPages;
        return true;
    }
    // paintEngine is const in the base, so the engine member is mutable to be handed out as
    // non-const.
    QPaintEngine *paintEngine() const override { return &engine; }

    QStringList texts() const
    {
        QStringList drawn;
        for (const DrawnLine &line : engine.lines)
            drawn << line.text;
        return drawn;
    }
    QList<qreal> ys() const
    {
        QList<qreal> drawn;
        for (const DrawnLine &line : engine.lines)
            drawn << line.y;
        return drawn;
    }

    int newPages = 0;
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        // Page height 1100 is the bottom edge that the PrintLine tests wrap against; for example,
        // a line drawn at 1080 leaves the position at exactly 1100.
        case PdmWidth: return 800;
        case PdmHeight: return 1100;
        case PdmWidthMM: return 210;
        case PdmHeightMM: return 297;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        // Every other metric, including the resolutions, reports 96.
        default: return 96;
        }
    }
};

/** A PDF writer that counts its new pages. */
class CountingPdfWriter : public QPdfWriter
{
public:
    using QPdfWriter::QPdfWriter;
    bool newPage() override
    {
        ++newPages;
        // Forwards to the real writer so that the PDF still gets its page, while the count lets a
        // test assert that no break happened.
        return QPdfWriter::newPage();
    }
    int newPages = 0;
};

// Printed lines are expected to be drawn with a four-space prefix in front of the plain text line.
QStringList indented(const QStringList &lines)
{
    QStringList result;
    for (const QString &line : lines)
        result << QStringLiteral("    ") + line;
    return result;
}

QStringList linesOf(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Drops the empty piece left by a trailing newline, so "a\nb\n" gives two lines; an empty text
    // gives no lines at all.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

/** The texts a task record gives of itself, and their printed forms. */
class TaskTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void kindText();
    void scheduleText_data();
    void scheduleText();
    void description_data();
    void description();
    void selectionText_data();
    void selectionText();
    void detailText_data();
    void detailText();
    void printLineBreaksPageAtItsEnd();
    void newDocumentStartsOnItsFirstPage();
    void printedFormsDrawTheirTextLines_data();
    void printedFormsDrawTheirTextLines();
    void pdfDocumentsAtTheSameAddressStartAfresh();

private:
    // Every file the tests use lives in the per-test temporary directory, so paths differ from run
    // to run.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    /** A task with "before.sh" of two lines and a missing "after.sh"; with
     *  lastRun, a last-run summary of TASK_NAME in the global configuration. */
    TaskBilan *detailTask(int syncdays, bool commands, bool lastRun);

    // Recreated in init for each test function, so files from one test are not seen by another.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TaskBilan> m_task;
};

void TaskTextsTest::init()
{
    // QVERIFY fails the current test if the temporary directory could not be created.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_task = std::make_unique<TaskBilan>();
    // The name is also the key of the last-run record that detailTask stores and cleanup removes.
    m_task->name = TASK_NAME;
}

void TaskTextsTest::cleanup()
{
    // Without this, a last-run record set by one test would remain in the global configuration and
    // turn a later "Total files : N/A" into a count.
    GetConfig()->RemoveLastLog(TASK_NAME);
}

void TaskTextsTest::kindText()
{
    // A newly constructed task is expected to report itself as remote until remote is set to 0.
    QCOMPARE(m_task->GetKindText(), QStringLiteral("Remote Task"));
    m_task->remote = 0;
    QCOMPARE(m_task->GetKindText(), QStringLiteral("Local Task"));
}

void TaskTextsTest::scheduleText_data()
{
    QTest::addColumn<TaskSetup>("setup");
    QTest::addColumn<QString>("expected");

    // Builds a setup for normal execution mode with the given time type and time, then applies the
    // row's extra flags on top.
    const auto timed
        = [](int timetype, const QString &time, std::function<void(TaskBilan &)> flags) {
              return TaskSetup([=](TaskBilan &t) {
                  t.execmode = EXECMODE_NORMAL;
                  t.timetype = timetype;
                  t.time = time;
                  flags(t);
              });
          };
    const auto none = [](TaskBilan &) {
    };
    const QString evening = QStringLiteral("20:00");
    const QString night = QStringLiteral("02:00");

    // Time type 1 and a time are set here too, yet intel mode is expected to override them with
    // the interval and the daily window.
    QTest::newRow("intel") << TaskSetup([](TaskBilan &t) {
        t.execmode = EXECMODE_INTEL;
        t.intel_min = 30;
        t.intel_du = QTime(8, 0);
        t.intel_au = QTime(18, 30);
        t.timetype = 1;
        t.time = QStringLiteral("20:00");
    }) << "auto 30 minutes, 08:00 - 18:30";
    // The window times are left default-constructed and invalid, and each renders as an empty
    // string around " - ".
    QTest::newRow("intel, invalid times") << TaskSetup([](TaskBilan &t) {
        t.execmode = EXECMODE_INTEL;
        t.intel_min = 5;
    }) << "auto 5 minutes,  - ";
    QTest::newRow("manuel") << timed(0, evening, none) << "manuel";
    QTest::newRow("daily") << timed(1, evening, none) << "daily (day) at 20:00";
    // Weekday indices 1 and 3 being set appear as "weekday1, weekday3" inside the parentheses.
    QTest::newRow("weekly, days 1 and 3")
        << timed(2, evening, [](TaskBilan &t) { t.weekday[1] = t.weekday[3] = 1; })
        << "weekly (weekday1, weekday3) at 20:00";
    // With no day flagged, the parenthesised list is left out altogether.
    QTest::newRow("weekly, no day") << timed(2, evening, none) << "weekly at 20:00";
    QTest::newRow("monthly") << timed(3, night, [](TaskBilan &t) {
        t.monthday[1] = t.monthday[15] = t.monthday[31] = 1;
    }) << "monthly (1, 15, 31) at 02:00";
    QTest::newRow("yearly, months 1 and 7") << timed(4, night, [](TaskBilan &t) {
        t.month[1] = t.month[7] = 1;
        t.rundate = 15;
    }) << "yearly (1, 7) at date 15 at 02:00";
    // With no month flagged, the "at date" part is left out as well, even though rundate is set.
    QTest::newRow("yearly, no month")
        << timed(4, night, [](TaskBilan &t) { t.rundate = 15; }) << "yearly at 02:00";
    // Both an out-of-range type and a negative type are expected to fall back to "unknown" while
    // keeping the time.
    QTest::newRow("timetype 9") << timed(9, evening, none) << "unknown at 20:00";
    QTest::newRow("timetype -1") << timed(-1, evening, none) << "unknown at 20:00";
}

void TaskTextsTest::scheduleText()
{
    QFETCH(TaskSetup, setup);
    QFETCH(QString, expected);
    setup(*m_task);
    QCOMPARE(m_task->GetScheduleText(), expected);
}

void TaskTextsTest::description_data()
{
    QTest::addColumn<TaskSetup>("setup");
    QTest::addColumn<QString>("expected");

    // A default task gives nine lines, with no destpath line.
    QTest::newRow("defaults") << TaskSetup([](TaskBilan &) {})
                              << "plan time : manuel\n"
                                 "stop time : no\n"
                                 "shutdown after execute : no\n"
                                 "execute when start : no\n"
                                 "full save : no\n"
                                 "version : 1\n"
                                 "before execute : no\n"
                                 "after execute : no\n"
                                 "sync after execute : no\n";
    // Only this row sets localdir, and only here does the destpath line appear; syncdays 0 already
    // counts as "yes".
    QTest::newRow("every option") << TaskSetup([](TaskBilan &t) {
        t.timetype = 1;
        t.time = QStringLiteral("20:00");
        t.stoptime = QStringLiteral("23:30");
        t.shutdown = t.startup = t.fullsave = 1;
        t.version = 3;
        t.beforescript = QStringLiteral("/opt/before.sh");
        t.afterscript = QStringLiteral("/opt/after.sh");
        t.syncdays = 0;
        t.localdir = QStringLiteral("/mnt/backup");
    })
                                  << "plan time : daily (day) at 20:00\n"
                                     "stop time : 23:30\n"
                                     "shutdown after execute : yes\n"
                                     "execute when start : yes\n"
                                     "full save : yes\n"
                                     "version : 3\n"
                                     "before execute : yes\n"
                                     "after execute : yes\n"
                                     "sync after execute : yes\n"
                                     "destpath : /mnt/backup\n";
}

void TaskTextsTest::description()
{
    QFETCH(TaskSetup, setup);
    QFETCH(QString, expected);
    setup(*m_task);
    QCOMPARE(m_task->GetDescription(), expected);
}

void TaskTextsTest::selectionText_data()
{
    QTest::addColumn<TaskSetup>("setup");
    QTest::addColumn<QString>("expected");

    const QStringList three = {"/home/a", "/home/b", "/home/c"};
    const QString selected = QStringLiteral("files or folder selected : /home/a\n");
    // The first include shares the label line, and the other two each take a line of their own.
    QTest::newRow("three includes")
        << TaskSetup([=](TaskBilan &t) { t.includes = three; })
        << selected + SELECTION_INDENT + "/home/b\n" + SELECTION_INDENT + "/home/c\n";
    QTest::newRow("no include") << TaskSetup([](TaskBilan &) {}) << "files or folder selected : \n";
    QTest::newRow("excludes") << TaskSetup([](TaskBilan &t) {
        t.includes = QStringList{"/home/a"};
        t.excludes = QStringList{"/home/a/tmp", "/home/a/cache"};
    })
                              << selected + "files or folder exclued : /home/a/tmp\n"
            + SELECTION_INDENT + "/home/a/cache\n";
    // With exclude 0 the extension list is not printed at all.
    QTest::newRow("extensions, exclude 0") << TaskSetup([](TaskBilan &t) {
        t.includes = QStringList{"/home/a"};
        t.extlist = QStringList{"tmp", "bak"};
        t.exclude = 0;
    }) << selected;
    QTest::newRow("extensions, exclude 1") << TaskSetup([](TaskBilan &t) {
        t.includes = QStringList{"/home/a"};
        t.extlist = QStringList{"tmp", "bak"};
        t.exclude = 1;
    }) << selected + "Exclusions : tmp; bak\n";
    QTest::newRow("local save") << TaskSetup([](TaskBilan &t) {
        t.includes = QStringList{"/home/a"};
        t.savemode = SAVETYPE_LOCAL;
        t.localdir = QStringLiteral("/mnt/backup");
    }) << selected + "Destination : /mnt/backup\n";
    // A remote save mode hides the destination even though localdir is set.
    QTest::newRow("remote save") << TaskSetup([](TaskBilan &t) {
        t.includes = QStringList{"/home/a"};
        t.savemode = SAVETYPE_REMOTE;
        t.localdir = QStringLiteral("/mnt/backup");
    }) << selected;
}

void TaskTextsTest::selectionText()
{
    QFETCH(TaskSetup, setup);
    QFETCH(QString, expected);
    setup(*m_task);
    QCOMPARE(m_task->GetSelectionText(), expected);
}

TaskBilan *TaskTextsTest::detailTask(int syncdays, bool commands, bool lastRun)
{
    // syncdays is set first so that every row controls the sync line, including rows with no
    // commands and no last run.
    m_task->syncdays = syncdays;
    if (commands) {
        const QString before = path("before.sh");
        // A failed write returns null, which the callers catch with QVERIFY before using the task.
        if (!testfiles::writeFile(before, "echo one\necho two\n"))
            return nullptr;
        m_task->beforescript = before;
        // The after script path is never created, so the detail text shows its path with no
        // command lines under it.
        m_task->afterscript = path("after.sh");
    }
    if (lastRun) {
        LastLogRecord record;
        record.nom = TASK_NAME;
        // The leading space is kept in the text, which is why the expected line reads "Total files
        // :  12 files" with two spaces.
        record.totalFiles = QStringLiteral(" 12 files");
        GetConfig()->ResetLastLog(record);
    }
    return m_task.get();
}

void TaskTextsTest::detailText_data()
{
    QTest::addColumn<int>("syncdays");
    QTest::addColumn<bool>("commands");
    QTest::addColumn<bool>("lastRun");
    // The placeholders stand in for the temporary paths, which are only known when the test runs.
    QTest::addColumn<QString>("expected"); ///< BEFORE the command file, AFTER the missing one

    const QString options = QStringLiteral("- plan time : manuel\n"
                                           "- stop time : no\n"
                                           "- shutdown after execute : no\n"
                                           "- execute when start : no\n"
                                           "- full save : no\n"
                                           "- version : 1\n");
    // The two lines of before.sh follow the before-execute line, each behind COMMAND_INDENT, and
    // sync 0 reads "yes(0 days delay)".
    QTest::newRow("sync 0, commands, last run")
        << 0 << true << true
        << options + "- before execute : BEFORE\n" + COMMAND_INDENT + "echo one\n" + COMMAND_INDENT
            + "echo two\n"
              "- after execute : AFTER\n"
              "- sync after execute : yes(0 days delay)\n"
              "- Total files :  12 files\n";
    QTest::newRow("sync 7") << 7 << false << true
                            << options
            + "- before execute : no\n"
              "- after execute : no\n"
              "- sync after execute : yes(7 days delay)\n"
              "- Total files :  12 files\n";
    // A syncdays of -1 reads "no", and with no record stored the total files read "N/A".
    QTest::newRow("no sync, never run") << -1 << false << false
                                        << options
            + "- before execute : no\n"
              "- after execute : no\n"
              "- sync after execute : no\n"
              "- Total files : N/A\n";
}

void TaskTextsTest::detailText()
{
    QFETCH(int, syncdays);
    QFETCH(bool, commands);
    QFETCH(bool, lastRun);
    QFETCH(QString, expected);
    const TaskBilan *task = detailTask(syncdays, commands, lastRun);
    QVERIFY(task);
    // Swaps the placeholders for this run's script paths before the comparison.
    expected.replace(QStringLiteral("BEFORE"), path("before.sh"));
    expected.replace(QStringLiteral("AFTER"), path("after.sh"));
    QCOMPARE(task->GetDetailText(), expected);
}

void TaskTextsTest::printLineBreaksPageAtItsEnd()
{
    RecordingDevice device;
    QPainter painter(&device);
    // Starts 20 units above the 1100 device height, so exactly one line fits on this page.
    QPoint pos(10, 1080);
    m_task->PrintLine(&device, &painter, pos, QStringLiteral("last of page"));
    QCOMPARE(device.newPages, 0);
    // The line is drawn at 1080 and the position advances by 20 to the page bottom, with no break
    // yet.
    QCOMPARE(pos.y(), 1100);
    // At y 1100 the next line no longer fits, so a page break is expected, then drawing at 20 and
    // 40, which leaves the position at 60.
    m_task->PrintLine(&device, &painter, pos, QStringLiteral("first of page"));
    m_task->PrintLine(&device, &painter, pos, QStringLiteral("second of page"));
    QCOMPARE(device.newPages, 1);
    QCOMPARE(pos, QPoint(10, 60));
    QCOMPARE(device.ys(), (QList<qreal>{1080, 20, 40}));
    QCOMPARE(device.texts(), indented({"last of page", "first of page", "second of page"}));
}

void TaskTextsTest::newDocumentStartsOnItsFirstPage()
{
    RecordingDevice first;
    QPainter firstPainter(&first);
    QPoint pos(0, 1080);
    // Leaves the first document with its position near the bottom of its page.
    m_task->PrintLine(&first, &firstPainter, pos, QStringLiteral("low on the page"));

    RecordingDevice second;
    QPainter secondPainter(&second);
    pos = QPoint(0, 500);
    // A new device must not inherit the earlier page state: the line is drawn at 500 with no page
    // break.
    m_task->PrintLine(&second, &secondPainter, pos, QStringLiteral("first line"));
    QCOMPARE(second.newPages, 0);
    QCOMPARE(second.ys(), QList<qreal>{500});
}

void TaskTextsTest::printedFormsDrawTheirTextLines_data()
{
    QTest::addColumn<bool>("detail");
    QTest::addColumn<int>("syncdays");
    QTest::addColumn<QString>("syncLine"); ///< the printed sync line; empty for the selection

    QTest::newRow("selection") << false << 0 << QString();
    // The printed sync line has a space before the parenthesis, unlike "yes(0 days delay)" in
    // GetDetailText, so the row gives the printed wording.
    QTest::newRow("detail, sync 0") << true << 0 << "- sync after execute : yes (0 days delay)";
    QTest::newRow("detail, no sync") << true << -1 << "- sync after execute : no";
}

void TaskTextsTest::printedFormsDrawTheirTextLines()
{
    QFETCH(bool, detail);
    QFETCH(int, syncdays);
    QFETCH(QString, syncLine);
    // Uses the script files and a last-run record, so the printed detail includes the command
    // lines and a file count.
    TaskBilan *task = detailTask(syncdays, true, true);
    QVERIFY(task);
    task->includes = QStringList{"/home/a", "/home/b"};
    task->excludes = QStringList{"/home/a/tmp"};

    RecordingDevice device;
    QPainter painter(&device);
    QPoint pos(5, 20);
    QStringList expected;
    if (detail) {
        task->PrintDetail(&device, &painter, pos);
        expected = linesOf(task->GetDetailText());
        // Finds the sync line in the text form, so only that line is replaced by the printed
        // wording.
        const auto sync = std::find_if(expected.begin(), expected.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("- sync after execute : "));
        });
        QVERIFY(sync != expected.end());
        *sync = syncLine;
    } else {
        task->PrintSelection(&device, &painter, pos);
        expected = linesOf(task->GetSelectionText());
    }
    QCOMPARE(device.texts(), indented(expected));
    QCOMPARE(device.newPages, 0);
    // Each printed line advances the position by 20 from the start at 20, and the few lines stay
    // well above the 1100 bottom.
    QCOMPARE(pos.y(), 20 + 20 * expected.size());
}

void TaskTextsTest::pdfDocumentsAtTheSameAddressStartAfresh()
{
    // Each document is built in the same storage, so the second writer and
    // painter have the addresses of the first ones, now gone.
    std::optional<CountingPdfWriter> writer;
    // The optionals are emplaced again in the same storage on each pass, which keeps the addresses
    // for the second document.
    std::optional<QPainter> painter;
    for (const QString &name : {QStringLiteral("first.pdf"), QStringLiteral("second.pdf")}) {
        writer.emplace(path(name));
        // Painting on the writer begins the PDF; if the file cannot be opened the painter is not
        // active and the test stops.
        painter.emplace(&*writer);
        QVERIFY(painter->isActive());
        // Ten lines from 880: the last one at 1060, left as the page offset.
        QPoint pos(0, 880);
        // A default task gives ten detail lines: six options, the before, after and sync lines,
        // and the total files line.
        m_task->PrintDetail(&*writer, &*painter, pos);
        QCOMPARE(pos.y(), 1080);
        // The painter ends before its writer is destroyed, and destroying the writer completes the
        // file before it is read back below.
        painter.reset();
        QCOMPARE(writer->newPages, 0);
        writer.reset();

        QFile pdf(path(name));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.size() > 0);
        // Every PDF file starts with the "%PDF-" header, so a written document must begin with
        // these five bytes.
        QVERIFY(pdf.read(5) == "%PDF-");
    }
}

PARVOX_TEST_CLASS(TaskTextsTest)
#include "tst_tasktexts.moc"
