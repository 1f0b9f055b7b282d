/*
 * Tests the memory, processor and power readings of ProcStats and SystemInfo against fixture files
 * written under a temporary folder. PARVOX_PROC_ROOT and PARVOX_SYS_ROOT make the code read that
 * folder instead of /proc and /sys. init gives each test function and data row a fresh folder, and
 * cleanup unsets both variables and deletes it, so no fixture leaks into the next row. A few tests
 * read the real machine and check only ranges and the shape of the texts.
 */
#include "engine/system/systeminfo.h"
#include "platform/os/procstats.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using testfiles::writeFile;

// Memory, processor and power texts, read from fixture /proc and /sys trees.
class SystemStateTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cpuPercent_data();
    void cpuPercent();
    void cpuUsageOfThisMachine();
    void memoryText_data();
    void memoryText();
    void powerText_data();
    void powerText();
    void osAndBitness();
    void textsOfThisMachine();

private:
    // Recreated for every row by init and freed in cleanup.
    std::unique_ptr<QTemporaryDir> m_root;
};

void SystemStateTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

void SystemStateTest::cleanup()
{
    qunsetenv("PARVOX_PROC_ROOT");
    qunsetenv("PARVOX_SYS_ROOT");
    m_root.reset();
}

void SystemStateTest::cpuPercent_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("percent");

    // Columns of the "cpu" line: user nice system idle iowait irq softirq steal.
    QTest::newRow("no time passed")
        << QByteArray("cpu 10 0 10 100 0 0 0 0") << QByteArray("cpu 10 0 10 100 0 0 0 0") << 0;
    // Only idle rises, by 200, so the whole change is idle and the result is 0.
    QTest::newRow("all idle") << QByteArray("cpu 10 0 10 100 0 0 0 0")
                              << QByteArray("cpu 10 0 10 300 0 0 0 0") << 0;
    // Idle and iowait each rise by 50, and both count as idle, so the result is 0.
    QTest::newRow("iowait counts as idle")
        << QByteArray("cpu 10 0 10 100 0 0 0 0") << QByteArray("cpu 10 0 10 150 50 0 0 0") << 0;
    // The total change is 10+5+5+50+10+2+2+1 = 85. Idle plus iowait is 60, so busy is 25, and 25 /
    // 85 is about 29.4, which is reported as 29.
    QTest::newRow("quarter busy") << QByteArray("cpu 0 0 0 0 0 0 0 0")
                                  << QByteArray("cpu 10 5 5 50 10 2 2 1") << 29;
    // Busy is 60+30+5+5 = 100 out of a total change of 100 with no idle, so the result is 100.
    QTest::newRow("all busy") << QByteArray("cpu 0 0 0 0 0 0 0 0")
                              << QByteArray("cpu 60 0 30 0 0 5 5 0") << 100;
    // Counters that went backwards (a reset) must not give more than 100.
    QTest::newRow("over 100 capped")
        << QByteArray("cpu 0 0 0 100 0 0 0 0") << QByteArray("cpu 100 0 100 0 0 0 0 0") << 100;
    // An after line with no numbers gives 0 rather than an error.
    QTest::newRow("unreadable line")
        << QByteArray("cpu 0 0 0 0 0 0 0 0") << QByteArray("cpu x") << 0;
}

void SystemStateTest::cpuPercent()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, percent);

    qputenv("PARVOX_PROC_ROOT", QFile::encodeName(m_root->path()));
    const QString stat = m_root->filePath("stat");
    // The per-core cpu0 line and the intr line must be ignored: only the summed "cpu" line counts.
    QVERIFY(writeFile(stat, before + "\ncpu0 1 2 3 4 5 6 7 8\nintr 1\n"));
    const ProcStats::CpuTimes first = ProcStats::readCpuTimes();
    QVERIFY(writeFile(stat, after + "\ncpu0 1 2 3 4 5 6 7 8\n"));
    QCOMPARE(ProcStats::cpuPercent(first, ProcStats::readCpuTimes()), percent);
}

void SystemStateTest::cpuUsageOfThisMachine()
{
    QElapsedTimer timer;
    timer.start();
    const int percent = SystemInfo::GetCpuUsage();
    QVERIFY2(percent >= 0 && percent <= 100, qPrintable(QString::number(percent)));
    // The call must take at least about half a second, so it samples the counters over an interval
    // rather than from one reading.
    QVERIFY(timer.elapsed() >= 490);
}

void SystemStateTest::memoryText_data()
{
    QTest::addColumn<QByteArray>("meminfo"); // "-" for no file
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("load");

    // Used memory is 16369664 - 10312888 = 6056776 kB, which is 37% of the total. The total of
    // 16369664 kB divided by 1024 gives 15986.
    QTest::newRow("available") << QByteArray("MemTotal:       16369664 kB\n"
                                             "MemFree:         1000000 kB\n"
                                             "MemAvailable:   10312888 kB\n")
                               << "pourcentage : 37%\ntotal memory : 15986\n"
                               << 37u;
    // Without MemAvailable, MemFree is used instead: 2097152 - 524288 = 1572864 kB is 75%, and
    // 2097152 / 1024 gives 2048.
    QTest::newRow("free when no available")
        << QByteArray("MemTotal: 2097152 kB\nMemFree: 524288 kB\n")
        << "pourcentage : 75%\ntotal memory : 2048\n"
        << 75u;
    // A zero total gives 0% instead of dividing by zero.
    QTest::newRow("total zero") << QByteArray("MemTotal: 0 kB\nMemAvailable: 0 kB\n")
                                << "pourcentage : 0%\ntotal memory : 0\n"
                                << 0u;
    // Fourteen bytes: a line without its number, followed by two stray bytes. The result is the
    // same as having no file at all.
    QTest::newRow("malformed") << QByteArray("MemTotal kB\n\0\xff", 14)
                               << "pourcentage : 0%\ntotal memory : 0\n"
                               << 0u;
    QTest::newRow("missing file") << QByteArray("-") << "pourcentage : 0%\ntotal memory : 0\n"
                                  << 0u;
}

void SystemStateTest::memoryText()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(QString, text);
    QFETCH(quint32, load);

    qputenv("PARVOX_PROC_ROOT", QFile::encodeName(m_root->path()));
    // A "-" row leaves the meminfo file absent.
    if (meminfo != "-")
        QVERIFY(writeFile(m_root->filePath("meminfo"), meminfo));
    QCOMPARE(SystemInfo::GetMemoryText(), text);
    QCOMPARE(SystemInfo::GetMemoryLoad(), load);
}

void SystemStateTest::powerText_data()
{
    QTest::addColumn<QStringList>("supplies"); // name:file=value,file=value
    QTest::addColumn<QString>("text");

    // With no supplies at all, the state is 255 and there is no battery part.
    QTest::newRow("no supplies") << QStringList() << "power state 255";
    QTest::newRow("mains online, no battery")
        << QStringList{"AC:type=Mains,online=1"} << "power state 1";
    // A battery adds two numbers: the capacity, and before it a value chosen from the status and
    // capacity. Discharging at 20 gives 2 here, while the critical row gives 4 at 3.
    QTest::newRow("discharging 20%")
        << QStringList{"AC:type=Mains,online=0", "BAT0:type=Battery,capacity=20,status=Discharging"}
        << "power state 0, 2, 20";
    QTest::newRow("charging 50%") << QStringList{"ACAD:type=Mains,online=1",
                                                 "BAT0:type=Battery,capacity=50,status=Charging"}
                                  << "power state 1, 8, 50";
    QTest::newRow("high 80%") << QStringList{"AC:type=Mains,online=1",
                                             "BAT0:type=Battery,capacity=80,status=Full"}
                              << "power state 1, 1, 80";
    QTest::newRow("critical 3%") << QStringList{"BAT1:type=Battery,capacity=3,status=Discharging"}
                                 << "power state 255, 4, 3";
    // With two batteries, the first by folder name (BAT0) is reported even though BAT1 is listed
    // first. A capacity of 40 with no status gives 0.
    QTest::newRow("first battery by name")
        << QStringList{"BAT1:type=Battery,capacity=90", "BAT0:type=Battery,capacity=40"}
        << "power state 255, 0, 40";
    // A battery with no capacity file gives 255 for both of its numbers.
    QTest::newRow("battery without capacity")
        << QStringList{"AC:type=Mains,online=1", "BAT0:type=Battery"} << "power state 1, 255, 255";
    // Supplies missing their type or their online file are left out, so AC2 alone sets the state
    // to 1.
    QTest::newRow("incomplete supply skipped")
        << QStringList{"AC:type=Mains", "usb:online=1", "AC2:type=Mains,online=1"}
        << "power state 1";
    // One online mains among several is enough for a state of 1.
    QTest::newRow("one of two mains online")
        << QStringList{"AC:type=Mains,online=0", "AC2:type=Mains,online=1"} << "power state 1";
}

void SystemStateTest::powerText()
{
    QFETCH(QStringList, supplies);
    QFETCH(QString, text);

    qputenv("PARVOX_SYS_ROOT", QFile::encodeName(m_root->path()));
    for (const QString &supply : supplies) {
        // Each entry becomes class/power_supply/NAME, with one file per pair holding the value and
        // a trailing newline.
        const QString folder = m_root->filePath("class/power_supply/" + supply.section(':', 0, 0));
        QVERIFY(QDir().mkpath(folder));
        for (const QString &file : supply.section(':', 1).split(',', Qt::SkipEmptyParts))
            QVERIFY(writeFile(folder + '/' + file.section('=', 0, 0),
                              file.section('=', 1).toUtf8() + '\n'));
    }
    QCOMPARE(SystemInfo::GetPowerText(), text);
}

void SystemStateTest::osAndBitness()
{
    QCOMPARE(SystemInfo::GetOsName(),
             QSysInfo::prettyProductName() + ", kernel " + QSysInfo::kernelVersion()
                 + " , 64 bits");
    QVERIFY(SystemInfo::Is64BitSystem());
    QVERIFY(SystemInfo::Is64BitProgram());
    QCOMPARE(SystemInfo::GetProgramBitsText(), QStringLiteral("64 bits"));
    QCOMPARE(SystemInfo::GetSystemBitsText(), QStringLiteral("64 bits"));
    // Here the Windows-only queries give a fixed text, false, and an empty name.
    QCOMPARE(SystemInfo::GetWindowsVersionText(), QStringLiteral("UNKNOWN WIN"));
    QVERIFY(!SystemInfo::IsWindows7OrLater() && !SystemInfo::IsServerEdition());
    QCOMPARE(SystemInfo::GetWindowsNameFromRegistry(), QString());
    QCOMPARE(SystemInfo::IsNativeX64(), QSysInfo::currentCpuArchitecture() == "x86_64");
    // IsProcAvailable needs both the library and the symbol, so a missing symbol gives false, and
    // so does an unknown library.
    QVERIFY(SystemInfo::IsProcAvailable("libc.so.6", "open"));
    QVERIFY(!SystemInfo::IsProcAvailable("libc.so.6", "NoSuchFunction"));
    QVERIFY(!SystemInfo::IsProcAvailable("libnotloaded-parvox.so", "open"));
    // TickDelta gives the second value minus the first as a signed 64-bit number: 4 - 10 = -6, and
    // 0xffffffff - 0 stays 4294967295 with no 32-bit wrap.
    QCOMPARE(SystemInfo::TickDelta(10, 4), qint64(-6));
    QCOMPARE(SystemInfo::TickDelta(0, 0xffffffffu), qint64(0xffffffffu));
    QCOMPARE(SystemInfo::GetEnv("PARVOX_SURELY_UNSET"), QString());
}

// The real /proc and /sys: whatever the machine, the texts keep their shape.
void SystemStateTest::textsOfThisMachine()
{
    // On a real machine the total must be at least 1, and the percentage must be one to three
    // digits.
    QVERIFY(QRegularExpression("^pourcentage : \\d{1,3}%\ntotal memory : [1-9]\\d*\n$")
                .match(SystemInfo::GetMemoryText())
                .hasMatch());
    QVERIFY(QRegularExpression("^power state (0|1|255)(, \\d+, \\d+)?$")
                .match(SystemInfo::GetPowerText())
                .hasMatch());
    // The idle time reads 0 minutes both with DISPLAY set to :97 and with no DISPLAY at all.
    qputenv("DISPLAY", ":97");
    QCOMPARE(SystemInfo::GetIdleMinutes(), 0u);
    qunsetenv("DISPLAY");
    QCOMPARE(SystemInfo::GetIdleMinutes(), 0u);
}

PARVOX_TEST_CLASS(SystemStateTest)
#include "tst_systemstate.moc"
