/*
 * Checks the text, size, time and calendar helpers in Util against pinned results, as Qt
 * data-driven tests where each *_data slot fills a table and its partner slot runs once per row.
 * Most checks use fixed dates and times, so the expected strings are exact. Clock-dependent
 * helpers are only matched against a pattern or bracketed by readings taken before and after. The
 * global DATE_MODE is shared state: the run expects it at 1, and datePatterns changes it and then
 * restores it. The wait helpers are tested through a zero-delay timer, which shows whether pending
 * events were processed during the wait.
 */
#include "engine/common/util.h"

#include "testrunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class FormattingTest : public QObject
{
    Q_OBJECT

private slots:
    void sizeText_data();
    void sizeText();
    void zipEstimates_data();
    void zipEstimates();
    void fileSizes();
    void durations_data();
    void durations();
    void durationAcrossDays();
    void datePatterns_data();
    void datePatterns();
    void currentTimeTexts();
    void currentSecondIsNowWithoutItsMilliseconds();
    void weekStamp_data();
    void weekStamp();
    void weekStampsSortInDateOrder();
    void stampLine_data();
    void stampLine();
    void dayNames_data();
    void dayNames();
    void calendarRanges_data();
    void calendarRanges();
    void waitsWithoutTimeRunNoEvents_data();
    void waitsWithoutTimeRunNoEvents();
    void waitRunsEvents();
};

void FormattingTest::sizeText_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("parenthesised");
    QTest::addColumn<QString>("text");

    // Binary units are used throughout: 2^20 bytes is one M, and 2^30 bytes is one G.
    const qint64 mega = qint64(1) << 20;
    const qint64 giga = qint64(1) << 30;
    QTest::newRow("0") << qint64(0) << false << "0 Bytes";
    QTest::newRow("1024") << qint64(1024) << false << "1024 Bytes";
    // A size moves to the next unit only when it is strictly above 1024 of the current one: 1024
    // stays "1024 Bytes", and 1025 becomes 1025/1024 = 1.0009, shown as "1.00 K".
    QTest::newRow("1025") << qint64(1025) << false << "1.00 K";
    QTest::newRow("1536") << qint64(1536) << false << "1.50 K";
    // Exactly 2^20 is not above 1024 K, so it stays as "1024.00 K" rather than becoming "1.00 M".
    QTest::newRow("2^20") << mega << false << "1024.00 K";
    QTest::newRow("2^20 + 1") << mega + 1 << false << "1.00 M";
    QTest::newRow("2^20 + 10240") << mega + 10240 << false << "1.00 M";
    QTest::newRow("2^30") << giga << false << "1024.00 M";
    // 2^30 + 2^26 is 1.0625 G, and two decimals give "1.06". The next row shows the digits are cut
    // off, not rounded: 2047/1024 = 1.999 appears as "1.99".
    QTest::newRow("2^30 + 2^26 (truncated)") << giga + (qint64(1) << 26) << false << "1.06 G";
    QTest::newRow("1.999 K (never rounded)") << qint64(2047) << false << "1.99 K";
    QTest::newRow("5 parenthesised") << qint64(5) << true << " (5 Bytes)";
    // Negative sizes never reach the unit steps and keep the byte form.
    QTest::newRow("-5") << qint64(-5) << false << "-5 Bytes";
    // G is the largest unit: 5 * 2^40 bytes is 5120 G, and it is still shown in G.
    QTest::newRow("5 TiB stays in G") << (qint64(5) << 40) << false << "5120.00 G";
}

void FormattingTest::sizeText()
{
    QFETCH(qint64, size);
    QFETCH(bool, parenthesised);
    QFETCH(QString, text);
    QCOMPARE(Util::SizeToText(size, parenthesised), text);
}

void FormattingTest::zipEstimates_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<qint64>("estimate");

    // The estimate is 55% of the size for types that are not compressed and 95% for compressed
    // ones, with any fraction dropped: 1000 * 0.95 = 950 and 20 * 0.95 = 19.
    QTest::newRow("txt 100") << "txt" << qint64(100) << false << qint64(55);
    QTest::newRow("zip 100") << "zip" << qint64(100) << true << qint64(95);
    // 1 * 0.55 = 0.55, which truncates to 0.
    QTest::newRow("txt 1") << "txt" << qint64(1) << false << qint64(0);
    QTest::newRow("7z") << "7z" << qint64(1000) << true << qint64(950);
    // The extension match is case-sensitive, so "ZIP" gets the 55% ratio.
    QTest::newRow("ZIP is not zip") << "ZIP" << qint64(100) << false << qint64(55);
    QTest::newRow("vhdx") << "vhdx" << qint64(20) << true << qint64(19);
    QTest::newRow("empty") << "" << qint64(0) << false << qint64(0);
}

void FormattingTest::zipEstimates()
{
    QFETCH(QString, extension);
    QFETCH(qint64, size);
    QFETCH(bool, compressed);
    QFETCH(qint64, estimate);
    QCOMPARE(Util::IsCompressedFileType(extension), compressed);
    QCOMPARE(Util::EstimateZipSize(extension, size), estimate);
}

void FormattingTest::fileSizes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("notes.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    file.close();
    // The link is named .zip so that its estimate uses the compressed ratio while the target it
    // points to is a .txt file.
    const QString link = dir.filePath("link.zip");
    QVERIFY(QFile::link(path, link));

    qint64 size = -7;
    qint64 estimate = -7;
    // Starting both outputs at -7 shows that the call really writes them. With the flag true, the
    // 100-byte text file gives 100 * 0.55 = 55.
    Util::FileSizes(path, size, estimate, true);
    QCOMPARE(size, qint64(100));
    QCOMPARE(estimate, qint64(55));
    // With the flag false, the estimate is simply the real size.
    Util::FileSizes(path, size, estimate, false);
    QCOMPARE(estimate, qint64(100));
    // The link is counted as 2048 bytes, not as the 100 bytes of its target. Its .zip name then
    // gives 2048 * 0.95 = 1945.6, which truncates to 1945.
    Util::FileSizes(link, size, estimate, true);
    QCOMPARE(size, qint64(2048));
    QCOMPARE(estimate, qint64(1945));

    size = estimate = -7;
    // For a file that does not exist, neither output is written, so both keep the -7 set just
    // above.
    Util::FileSizes(dir.filePath("missing.txt"), size, estimate, true);
    QCOMPARE(size, qint64(-7));
    QCOMPARE(estimate, qint64(-7));

    // EstimatedFileSize reads its flag the other way round from FileSizes: true returns the real
    // size and false returns the 55% estimate. A missing file gives 0 either way.
    QCOMPARE(Util::EstimatedFileSize(path, true), qint64(100));
    QCOMPARE(Util::EstimatedFileSize(path, false), qint64(55));
    QCOMPARE(Util::EstimatedFileSize(link, true), qint64(2048));
    QCOMPARE(Util::EstimatedFileSize(dir.filePath("missing.txt"), true), qint64(0));
    QCOMPARE(Util::EstimatedFileSize(dir.filePath("missing.txt"), false), qint64(0));
}

void FormattingTest::durations_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("text");

    QTest::newRow("59 s") << QTime(0, 0) << QTime(0, 0, 59) << 0 << "59s";
    QTest::newRow("1h 1m 5s") << QTime(10, 0) << QTime(11, 1, 5) << 0 << "1h 1m 5s";
    // The days argument adds whole days to the gap, so 23:00 to 01:00 with one day is -22h + 24h =
    // 2h.
    QTest::newRow("over midnight") << QTime(23, 0) << QTime(1, 0) << 1 << "2h 0m 0s";
    QTest::newRow("equal") << QTime(8, 30) << QTime(8, 30) << 0 << "0s";
    QTest::newRow("minutes only") << QTime(8, 0) << QTime(8, 2, 3) << 0 << "2m 3s";
    // Hours are never folded into days: two days show as 48h. Units above the first non-zero one
    // are left out, as in "2m 3s", but once hours appear, "0m 0s" is printed.
    QTest::newRow("two days") << QTime(8, 0) << QTime(8, 0) << 2 << "48h 0m 0s";
    // An end before the start gives a negative total with a leading minus.
    QTest::newRow("backwards") << QTime(8, 0, 5) << QTime(8, 0) << 0 << "-5s";
}

void FormattingTest::durations()
{
    QFETCH(QTime, start);
    QFETCH(QTime, end);
    QFETCH(int, days);
    QFETCH(QString, text);
    QCOMPARE(Util::DurationText(start, end, days), text);
}

void FormattingTest::durationAcrossDays()
{
    const QDateTime start(QDate(2026, 6, 14), QTime(23, 0));
    const QDateTime end(QDate(2026, 6, 15), QTime(1, 2, 3));
    // DurationBetween takes the day change from the dates, so 23:00 to 01:02:03 on the next day
    // gives 2h 2m 3s.
    QCOMPARE(Util::DurationBetween(start, end), QStringLiteral("2h 2m 3s"));
    QCOMPARE(Util::DurationBetween(start, start), QStringLiteral("0s"));
}

void FormattingTest::datePatterns_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("dateFormat");
    QTest::addColumn<QString>("dateTimeText");

    QTest::newRow("0") << 0 << "MM/dd/yyyy"
                       << "06/15/2026 09:05:07";
    QTest::newRow("1 (the run's mode)") << 1 << "dd/MM/yyyy"
                                        << "15/06/2026 09:05:07";
    QTest::newRow("2") << 2 << "yyyy-MM-dd"
                       << "2026-06-15 09:05:07";
    QTest::newRow("other") << 7 << "yyyy-MM-dd hh:mm:ss"
                           << "2026-06-15 09:05:07 09:05:07";
}

void FormattingTest::datePatterns()
{
    QFETCH(int, mode);
    QFETCH(QString, dateFormat);
    QFETCH(QString, dateTimeText);

    // Every other test in the run relies on mode 1, which uses the dd/MM/yyyy form.
    QCOMPARE(DATE_MODE, 1);
    const QDate date(2026, 6, 15);
    const QTime time(9, 5, 7);
    // All three mode-dependent texts are captured before the comparisons and the mode is put back
    // first. A failing QCOMPARE returns at once, and comparing earlier would leave DATE_MODE
    // changed for the tests that follow.
    DATE_MODE = mode;
    const QString format = Util::DateFormat();
    const QString dateTimeFormat = Util::DateTimeFormat();
    const QString shownDateTime = Util::DateTimeText(QDateTime(date, time));
    DATE_MODE = 1;

    QCOMPARE(format, dateFormat);
    QCOMPARE(dateTimeFormat, dateFormat + " hh:mm:ss");
    QCOMPARE(shownDateTime, dateTimeText);
    // From here on the mode is back at 1, so the default date texts use dd/MM/yyyy. The overloads
    // that take explicit patterns ignore the mode.
    QCOMPARE(Util::TimeFormat(), QStringLiteral("hh:mm:ss"));
    QCOMPARE(Util::DateText(date), QStringLiteral("15/06/2026"));
    QCOMPARE(Util::DateAndTimeText(date, time), QStringLiteral("15/06/2026 09:05:07"));
    QCOMPARE(Util::TimeText(time), QStringLiteral("09:05:07"));
    QCOMPARE(Util::TimeText(time, "hh:mm"), QStringLiteral("09:05"));
    QCOMPARE(Util::DateText(date, "yyyyMMdd"), QStringLiteral("20260615"));
    QCOMPARE(Util::DateAndTimeText(date, time, "yyyy-MM-dd", "hh:mm"),
             QStringLiteral("2026-06-15 09:05"));
}

void FormattingTest::currentTimeTexts()
{
    // The clock keeps moving, so only the shape of each text is checked. NowText uses a year-first
    // pattern, while the default NowFormatted and CurrentDateText follow mode 1.
    const QRegularExpression now("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    QVERIFY(now.match(Util::NowText()).hasMatch());
    QVERIFY(QRegularExpression("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                .match(Util::NowFormatted("dd-MM-yyyy hh:mm:ss"))
                .hasMatch());
    QVERIFY(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                .match(Util::NowFormatted())
                .hasMatch());
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(Util::CurrentTimeText()).hasMatch());
    QVERIFY(QRegularExpression("^\\d\\d/\\d\\d/\\d{4}$").match(Util::CurrentDateText()).hasMatch());
}

void FormattingTest::currentSecondIsNowWithoutItsMilliseconds()
{
    // Reading whole seconds before and after the call brackets the value even if a second boundary
    // passes during the call.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QDateTime second = Util::CurrentSecond();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(second.timeSpec(), Qt::LocalTime);
    QCOMPARE(second.time().msec(), 0);
    QVERIFY(second.toSecsSinceEpoch() >= before);
    QVERIFY(second.toSecsSinceEpoch() <= after);
    // Rebuilding the value from its whole seconds gives an equal QDateTime only if no milliseconds
    // remain.
    QCOMPARE(second, QDateTime::fromSecsSinceEpoch(second.toSecsSinceEpoch(), Qt::LocalTime));
}

void FormattingTest::weekStamp_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("stamp");

    // The stamp is the ISO week-numbering year and week. 1 January 2021 falls on a Friday, so it
    // still belongs to week 53 of 2020.
    QTest::newRow("1 Jan in the last week of the year before") << QDate(2021, 1, 1) << "2020-53";
    // 30 December 2024 is a Monday whose week holds 4 January, so it is in week 1 of 2025.
    QTest::newRow("30 Dec in week 1 of the next year") << QDate(2024, 12, 30) << "2025-01";
    QTest::newRow("mid-year") << QDate(2026, 6, 15) << "2026-25";
    QTest::newRow("week 50") << QDate(2026, 12, 9) << "2026-50";
    // Week numbers are zero-padded to two digits, which keeps plain string order equal to date
    // order, as the next test checks.
    QTest::newRow("3 Jan in week 53") << QDate(2027, 1, 3) << "2026-53";
    QTest::newRow("4 Jan always in week 1") << QDate(2027, 1, 4) << "2027-01";
}

void FormattingTest::weekStamp()
{
    QFETCH(QDate, date);
    QFETCH(QString, stamp);
    QCOMPARE(Util::WeekStamp(date), stamp);
}

void FormattingTest::weekStampsSortInDateOrder()
{
    // Weekly files are switched when the new name sorts after the old one.
    QString previous = Util::WeekStamp(QDate(2019, 12, 1));
    // The walk starts on Monday 2 December 2019 and covers several year boundaries, including the
    // 53-week year 2020.
    for (QDate day(2019, 12, 2); day <= QDate(2027, 1, 31); day = day.addDays(1)) {
        const QString stamp = Util::WeekStamp(day);
        QVERIFY2(stamp >= previous, qPrintable(day.toString(Qt::ISODate)));
        // The stamp must change on every Monday and only on Mondays, so each week from Monday to
        // Sunday shares one stamp.
        if (day.dayOfWeek() == 1)
            QVERIFY2(stamp > previous, qPrintable(day.toString(Qt::ISODate)));
        else
            QCOMPARE(stamp, previous);
        previous = stamp;
    }
    // With no argument, the stamp is that of today's date.
    QCOMPARE(Util::WeekStamp(), Util::WeekStamp(QDate::currentDate()));
}

void FormattingTest::stampLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("line");

    // The time is written in brackets as dd-MM-yyyy hh:mm:ss. A non-empty detail follows the text
    // after ", ".
    QTest::newRow("with detail") << "upload"
                                 << "a.txt"
                                 << "[15-06-2026 09:05:07] - upload, a.txt";
    QTest::newRow("without detail") << "upload"
                                    << ""
                                    << "[15-06-2026 09:05:07] - upload";
}

void FormattingTest::stampLine()
{
    QFETCH(QString, text);
    QFETCH(QString, detail);
    QFETCH(QString, line);
    QCOMPARE(Util::StampLine(text, detail, QDateTime(QDate(2026, 6, 15), QTime(9, 5, 7))), line);
    // With only the text given, the current time is used, so only the shape is checked.
    QVERIFY(QRegularExpression("^\\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\] - x$")
                .match(Util::StampLine("x"))
                .hasMatch());
}

void FormattingTest::dayNames_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("name");

    // 15 June 2026 is a Monday, so adding 0 to 6 days walks the week in this order.
    const QStringList names
        = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
    for (int i = 0; i < 7; ++i)
        QTest::newRow(qPrintable(names.at(i))) << QDate(2026, 6, 15).addDays(i) << names.at(i);
    // An invalid date gives an empty name.
    QTest::newRow("invalid") << QDate() << "";
}

void FormattingTest::dayNames()
{
    QFETCH(QDate, date);
    QFETCH(QString, name);
    QCOMPARE(Util::TodayName(date), name);
}

void FormattingTest::calendarRanges_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QList<QDate>>("expected");

    // first/last of this month, of last month, of last year, of last week
    QTest::newRow("Sunday 31 March of a leap year")
        << QDate(2024, 3, 31)
        << QList<QDate>{{2024, 3, 1}, {2024, 3, 31},  {2024, 2, 1},  {2024, 2, 29},
                        {2023, 1, 1}, {2023, 12, 31}, {2024, 3, 18}, {2024, 3, 24}};
    // Sunday 31 March ends its own Monday-to-Sunday week, so last week is 18 to 24 March. On
    // Monday 1 January, last month, last week and last year all fall in the year before.
    QTest::newRow("Monday 1 January")
        << QDate(2024, 1, 1)
        << QList<QDate>{{2024, 1, 1}, {2024, 1, 31},  {2023, 12, 1},  {2023, 12, 31},
                        {2023, 1, 1}, {2023, 12, 31}, {2023, 12, 25}, {2023, 12, 31}};
}

void FormattingTest::calendarRanges()
{
    QFETCH(QDate, today);
    QFETCH(QList<QDate>, expected);

    const QList<QDate> actual = {
        Util::FirstDayOfMonth(today),     Util::LastDayOfMonth(today),
        Util::FirstDayOfLastMonth(today), Util::LastDayOfLastMonth(today),
        Util::FirstDayOfLastYear(today),  Util::LastDayOfLastYear(today),
        Util::FirstDayOfLastWeek(today),  Util::LastDayOfLastWeek(today),
    };
    QCOMPARE(actual, expected);
    // Whatever the date, last week always runs from a Monday (1) to a Sunday (7).
    QCOMPARE(Util::FirstDayOfLastWeek(today).dayOfWeek(), 1);
    QCOMPARE(Util::LastDayOfLastWeek(today).dayOfWeek(), 7);
}

void FormattingTest::waitsWithoutTimeRunNoEvents_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("random");
    QTest::newRow("WaitMs 0") << 0 << false;
    QTest::newRow("WaitMs -5") << -5 << false;
    QTest::newRow("RandomWait 0") << 0 << true;
    QTest::newRow("RandomWait -1") << -1 << true;
}

void FormattingTest::waitsWithoutTimeRunNoEvents()
{
    QFETCH(int, ms);
    QFETCH(bool, random);

    bool ran = false;
    // A zero-delay timer fires only when events are processed, so the flag shows whether the wait
    // ran the event loop.
    QTimer::singleShot(0, this, [&ran] { ran = true; });
    if (random)
        Util::RandomWait(ms);
    else
        Util::WaitMs(ms);
    // Zero and negative waits return without processing events, so the timer has not fired yet.
    QVERIFY(!ran);
    // QTRY_VERIFY processes events until the flag is set. This shows that the timer was live, so
    // the check above is meaningful.
    QTRY_VERIFY(ran);
}

void FormattingTest::waitRunsEvents()
{
    bool ran = false;
    QTimer::singleShot(0, this, [&ran] { ran = true; });
    QElapsedTimer clock;
    clock.start();
    // A positive wait blocks for at least the given time and processes pending events while it
    // waits.
    Util::WaitMs(40);
    QVERIFY(clock.elapsed() >= 40);
    QVERIFY(ran);
}

PARVOX_TEST_CLASS(FormattingTest)
#include "tst_formatting.moc"
