/*
 * Tests PercentWorker, which turns a byte count for the file at the current index into a
 * percentage of a batch total. Through getProgressText it also builds a text of percent, total
 * size, speed and remaining time. Every test calls reset and setRange before asking for a figure.
 * percentOverABatch replays a sequence of steps on one worker, so each step sees the state the
 * earlier ones left.
 */
#include "client/transfer/percentworker.h"

#include "testrunner.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>

class PercentWorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void percentOverABatch_data();
    void percentOverABatch();
    void progressText_data();
    void progressText();
};

void PercentWorkerTest::initTestCase()
{
    // A comma locale must not leak into the figures.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
}

void PercentWorkerTest::cleanupTestCase()
{
    // Restores the C locale so later test classes in the same run get the usual default.
    QLocale::setDefault(QLocale::c());
}

void PercentWorkerTest::percentOverABatch_data()
{
    QTest::addColumn<qint64>("total");
    // Steps: "index:bytes=percent" through getPercent, "index:bytes~percent"
    // through getProgressText without a text, "r" a reset keeping the range.
    QTest::addColumn<QString>("steps");

    // Bytes of earlier files add up. 0:1000 is 25% of 4000; then 1:1000 adds file 0's 1000 for
    // 2000, or 50%; 1:3000 reaches 4000, or 100%. 0:500 gives 12 because 12.5 is truncated.
    QTest::newRow("two files") << qint64(4000) << "0:500=12 0:1000=25 1:1000=50 1:3000=100";
    // Once file 1 is current, its bytes add to file 0's last 1000: 1:800 gives 1800 of 4000, which
    // is 45.
    QTest::newRow("late report of the previous file")
        << qint64(4000) << "0:1000=25 1:800=45 1:1000=50";
    QTest::newRow("same figure again") << qint64(4000) << "0:500=12 0:500=12 0:500=12";
    // The percent is not capped: 900 + 300 of 1000 gives 120.
    QTest::newRow("more bytes than the total") << qint64(1000) << "0:900=90 1:300=120";
    // Without a text pointer, getProgressText still returns the percent. 1:1000 gives (500 + 1000)
    // / 4000 = 37.5, truncated to 37.
    QTest::newRow("no text") << qint64(4000) << "0:500~12 1:1000~37 1:1000=37";
    // After reset the range stays 4000 but earlier bytes no longer count, so 0:1000 gives 25.
    QTest::newRow("reset") << qint64(4000) << "0:3000=75 r 0:1000=25";
    // A total of zero or below gives 0.
    QTest::newRow("total 0") << qint64(0) << "0:500=0 1:500=0";
    QTest::newRow("total negative") << qint64(-4) << "0:500=0";
}

void PercentWorkerTest::percentOverABatch()
{
    QFETCH(qint64, total);
    QFETCH(QString, steps);

    PercentWorker worker;
    worker.reset();
    worker.setRange(0, total);
    // Each step is split on :, = or ~ into index, bytes and expected percent; the sign before the
    // percent decides which call is made.
    for (const QString &step : steps.split(' ')) {
        if (step == "r") {
            worker.reset();
            continue;
        }
        const bool viaText = step.contains('~');
        const QStringList parts = step.split(QRegularExpression("[:=~]"));
        worker.setCurrentIndex(parts[0].toInt());
        const qint64 bytes = parts[1].toLongLong();
        const qint64 percent
            = viaText ? worker.getProgressText(bytes, 100, nullptr) : worker.getPercent(bytes);
        QVERIFY2(percent == parts[2].toLongLong(),
                 qPrintable(step + " gave " + QString::number(percent)));
    }
}

void PercentWorkerTest::progressText_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("expected");

    // Worked case: 3 GiB is 3221225472 bytes. After 1352914699 bytes that is 42%. The 1868310773
    // bytes left at 1572864 b/s take 1187 s once truncated, or 19m 47s. Sizes switch to the next
    // unit of 1024, so 3 GiB shows as 3072.00Mb.
    const qint64 gib = qint64(1) << 30;
    QTest::newRow("3 GiB at 1.5 MiB/s")
        << 3 * gib << qint64(1352914699) << 1572864 << "42% 3072.00Mb (1.50Mb/s, 19m 47s)";
    // 65 bytes left at 1 b/s give 1m 5s, and 4096 bytes show as 4.00Kb.
    QTest::newRow("minutes and seconds")
        << qint64(4096) << qint64(4031) << 1 << "98% 4.00Kb (1.00b/s, 1m 5s)";
    QTest::newRow("one hour") << qint64(102400) << qint64(98800) << 1
                              << "96% 100.00Kb (1.00b/s, 1h 0s)";
    // 90000 s left is 25 hours; hours are shown modulo 24 and a zero minute is left out, giving 1h
    // 0s.
    QTest::newRow("25 hours wrap")
        << qint64(102400) << qint64(12400) << 1 << "12% 100.00Kb (1.00b/s, 1h 0s)";
    // Negative time wraps around one day: -5 s shows as 23h 59m 55s, and in the total 0 row -50 s
    // shows as 23h 59m 10s.
    QTest::newRow("5 s below zero")
        << qint64(1000) << qint64(1005) << 1 << "100% 1000.00b (1.00b/s, 23h 59m 55s)";
    // A value stays in the smaller unit up to 1024 inclusive: 1024 b/s stays in b, 1025 becomes
    // 1.00Kb, 1048576 is 1024.00Kb and 1048577 is 1.00Mb.
    QTest::newRow("speed 1024") << qint64(1024) << qint64(0) << 1024
                                << "0% 1024.00b (1024.00b/s, 1s)";
    QTest::newRow("speed 1025") << qint64(1024) << qint64(0) << 1025
                                << "0% 1024.00b (1.00Kb/s, 0s)";
    QTest::newRow("speed 1 MiB") << qint64(1024) << qint64(0) << 1048576
                                 << "0% 1024.00b (1024.00Kb/s, 0s)";
    QTest::newRow("speed 1 MiB + 1")
        << qint64(1024) << qint64(0) << 1048577 << "0% 1024.00b (1.00Mb/s, 0s)";
    // 2 GiB stays in Mb as 2048.00Mb.
    QTest::newRow("2 GiB") << 2 * gib << gib << int(gib) << "50% 2048.00Mb (1024.00Mb/s, 1s)";
    // Gb is used only above 1024^4 bytes, so 1 TiB + 1 shows as 1024.00Gb. 1024 s at 1 GiB/s gives
    // 17m 4s.
    QTest::newRow("Gb only above 1024^4")
        << 1024 * gib + 1 << qint64(0) << int(gib) << "0% 1024.00Gb (1024.00Mb/s, 17m 4s)";
    // A speed of zero or below gives ? for the time.
    QTest::newRow("speed 0") << qint64(1000) << qint64(500) << 0 << "50% 1000.00b (0.00b/s, ?)";
    QTest::newRow("speed negative")
        << qint64(1000) << qint64(500) << -5 << "50% 1000.00b (-5.00b/s, ?)";
    QTest::newRow("total 0") << qint64(0) << qint64(500) << 10
                             << "0% 0.00b (10.00b/s, 23h 59m 10s)";
}

void PercentWorkerTest::progressText()
{
    QFETCH(qint64, total);
    QFETCH(qint64, bytes);
    QFETCH(int, speed);
    QFETCH(QString, expected);

    PercentWorker worker;
    worker.reset();
    worker.setRange(0, total);
    worker.setCurrentIndex(0);
    QString text;
    // The percent comes back both as the return value and at the head of the text; the test checks
    // that the two agree.
    const int percent = worker.getProgressText(bytes, speed, &text);
    QCOMPARE(text, expected);
    QCOMPARE(percent, expected.section('%', 0, 0).toInt());
}

PARVOX_TEST_CLASS(PercentWorkerTest)
#include "tst_percentworker.moc"
