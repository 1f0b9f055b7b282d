/*
 * Tests SystemInfo's machine identity, its choice of network address, its reachability probe, its
 * charset-to-code-page mapping and its system report. The machine id and the address choice are
 * driven by data tables against pure functions. The other cases compare the results with what Qt
 * reports for the same machine. cleanup unsets the probe variables that reachability sets.
 */
#include "engine/common/systemglobal.h"
#include "engine/system/systeminfo.h"
#include "platform/os/networkadapters.h"

#include "configguard.h"
#include "testrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTcpServer>
#include <QTest>

// Registering the row list as a metatype lets it serve as a QTest data column.
Q_DECLARE_METATYPE(QList<NetworkAdapters::Row>)

// The machine's name and id, its network facts and the system report.
class IdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void machineId_data();
    void machineId();
    void physicalAddress_data();
    void physicalAddress();
    void firstAddressKeepsLetters();
    void reachability();
    void codePage();
    void report_data();
    void report();
};

void IdentityTest::cleanup()
{
    qunsetenv("PARVOX_PROBE_HOST");
    qunsetenv("PARVOX_PROBE_PORT");
}

void IdentityTest::machineId_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("id");
    QTest::newRow("plain") << "PC-01"
                           << "LIN:PC-01";
    QTest::newRow("colons removed") << "fe80::1:box"
                                    << "LIN:fe801box";
    QTest::newRow("empty") << ""
                           << "LIN:";
}

void IdentityTest::machineId()
{
    QFETCH(QString, host);
    QFETCH(QString, id);
    // The id is "LIN:" followed by the host name with every colon removed. An empty host still
    // gets the prefix.
    QCOMPARE(SystemInfo::m_machineId(host), id);
    QCOMPARE(SystemInfo::GetOsTag(false), QStringLiteral("LIN"));
    QCOMPARE(SystemInfo::GetMachineId(), "LIN:" + QSysInfo::machineHostName().remove(':'));
    // Passing true appends the suffix shown to the name.
    QCOMPARE(SystemInfo::AddPlatformSuffix("log", true), QStringLiteral("log_windows"));
}

void IdentityTest::physicalAddress_data()
{
    using Row = NetworkAdapters::Row;
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<QString>("address");

    // Each row gives a name, a loop-back flag, an address and a last flag. The table shows that a
    // row is dropped if it has the loop-back flag, a name containing "loopback", "tunnel",
    // "pseudo" or the virtual-machine marker in any case, an empty or all-zero address, or a false
    // last flag. Among the rows that pass, the last one wins and is upper-cased.
    const Row first{"enp3s0", false, "aa:bb:cc:00:00:01", true};
    const Row second{"wlp2s0", false, "aa:bb:cc:00:00:02", true};
    QTest::newRow("none") << QList<Row>() << "";
    QTest::newRow("last passing wins") << QList<Row>{first, second} << "AA:BB:CC:00:00:02";
    QTest::newRow("loop-back flag")
        << QList<Row>{first, {"lo", true, "aa:bb:cc:00:00:09", true}} << "AA:BB:CC:00:00:01";
    QTest::newRow("vmware any case")
        << QList<Row>{first, {"vmWARE-net1", false, "aa:bb:cc:00:00:09", true}}
        << "AA:BB:CC:00:00:01";
    QTest::newRow("loopback lower case")
        << QList<Row>{first, {"my loopback", false, "aa:bb:cc:00:00:09", true}}
        << "AA:BB:CC:00:00:01";
    QTest::newRow("tunnel and pseudo")
        << QList<Row>{first,
                      {"Tunneling iface", false, "aa:bb:cc:00:00:08", true},
                      {"pseudo0", false, "aa:bb:cc:00:00:09", true}}
        << "AA:BB:CC:00:00:01";
    QTest::newRow("all-zero address")
        << QList<Row>{first, {"eth1", false, "00:00:00:00:00:00", true}} << "AA:BB:CC:00:00:01";
    QTest::newRow("empty address")
        << QList<Row>{first, {"eth1", false, "", true}} << "AA:BB:CC:00:00:01";
    QTest::newRow("virtual, no device")
        << QList<Row>{first, {"docker0", false, "02:42:ac:11:00:02", false}} << "AA:BB:CC:00:00:01";
}

void IdentityTest::physicalAddress()
{
    QFETCH(QList<NetworkAdapters::Row>, rows);
    QFETCH(QString, address);
    QCOMPARE(NetworkAdapters::physicalAddress(rows), address);
}

void IdentityTest::firstAddressKeepsLetters()
{
    QString first;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        // Mirrors GetFirstMacAddress: the first non-loop-back interface, with the address exactly
        // as Qt spells it, letters unchanged.
        if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            first = interface.hardwareAddress();
            break;
        }
    }
    QCOMPARE(SystemInfo::GetFirstMacAddress(), first);
    const QString physical = SystemInfo::GetPhysicalMacAddress();
    // The physical address, unlike the first one, is always upper case.
    QCOMPARE(physical, physical.toUpper());
}

void IdentityTest::reachability()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The probe target comes from these variables, so a local listening server makes the probe
    // succeed without network access.
    qputenv("PARVOX_PROBE_HOST", "127.0.0.1");
    qputenv("PARVOX_PROBE_PORT", QByteArray::number(server.serverPort()));
    QVERIFY(SystemInfo::IsInternetReachable());

    server.close();
    QElapsedTimer timer;
    timer.start();
    // Once the server is closed, the connection is refused. The probe must report false well
    // within a second, without waiting for a long timeout.
    QVERIFY(!SystemInfo::IsInternetReachable());
    QVERIFY(timer.elapsed() < 1000);
}

void IdentityTest::codePage()
{
    QCOMPARE(SystemInfo::m_codePage("UTF-8"), 65001);
    QCOMPARE(SystemInfo::m_codePage("ANSI_X3.4-1968"), 20127);
    QCOMPARE(SystemInfo::m_codePage("ISO-8859-1"), 28591);
    QCOMPARE(SystemInfo::m_codePage("ISO-8859-15"), 28605);
    // Charset names in the table map to fixed numbers, and a name outside it, such as KOI8-R,
    // gives 0.
    QCOMPARE(SystemInfo::m_codePage("KOI8-R"), 0);
}

void IdentityTest::report_data()
{
    QTest::addColumn<QString>("configuration"); // "none", "home" or "tmpfs"
    QTest::newRow("work path on the home volume") << "home";
    QTest::newRow("work path on another volume") << "tmpfs";
    QTest::newRow("no configuration") << "none";
}

void IdentityTest::report()
{
    QFETCH(QString, configuration);

    QString otherVolume;
    // This row needs a ready tmpfs volume whose volume text differs from the home volume's;
    // without one it is skipped.
    if (configuration == "tmpfs") {
        const QString home = SystemInfo::GetVolumeText(SystemInfo::GetHomeDrive());
        for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
            if (volume.fileSystemType() == "tmpfs" && volume.isReady()
                && SystemInfo::GetVolumeText(volume.rootPath()) != home) {
                otherVolume = volume.rootPath();
                break;
            }
        }
        if (otherVolume.isEmpty())
            QSKIP("no tmpfs volume apart from the home folder's");
    }

    ConfigGuard guard;
    ConfigXML *const config = CONFIG_INSTANCE;
    config->workpath = configuration == "tmpfs" ? otherVolume : QDir::homePath();
    config->login = "backup-user";
    config->server = "store7";
    // The configuration is hidden only for the report call and restored at once, so a failing
    // check later still returns with CONFIG_INSTANCE in place.
    if (configuration == "none")
        CONFIG_INSTANCE = nullptr;
    const QString report = SystemInfo::GetSystemReport();
    CONFIG_INSTANCE = config;

    QStringList expected{
        "version 2.12",
        "soft 64 bits",
        "Lib " + QString(qVersion()),
        SystemInfo::GetHostName(),
        SystemInfo::GetPowerText(),
        SystemInfo::GetVolumeText(SystemInfo::GetHomeDrive()),
    };
    if (configuration == "tmpfs")
        expected << SystemInfo::GetVolumeText(otherVolume);
    expected << SystemInfo::GetDrivesText() << QSysInfo::currentCpuArchitecture()
             << SystemInfo::GetOsName();
    QStringList lines = report.split('\n');
    QVERIFY(report.endsWith('\n'));
    // Free bytes move while other tests write: volume lines are compared without their sizes.
    for (int i = 5; i < (configuration == "tmpfs" ? 7 : 6); ++i) {
        lines[i] = lines.at(i).section(", ", 0, -2);
        expected[i] = expected.at(i).section(", ", 0, -2);
    }
    // Entries such as the drives text may span several lines, so the head length is counted after
    // joining.
    QCOMPARE(lines.mid(0, expected.join('\n').count('\n') + 1), expected.join('\n').split('\n'));

    // The tail has six lines with a configuration: code page, program folder, program name, login,
    // server, and the empty piece after the final newline. Without a configuration it has four.
    const QStringList tail = lines.mid(lines.size() - (configuration == "none" ? 4 : 6));
    QVERIFY2(tail.at(0).contains(", CodePage "), qPrintable(report));
    QCOMPARE(tail.at(1), QCoreApplication::applicationDirPath());
    QCOMPARE(tail.at(2), SystemInfo::GetExeName());
    if (configuration != "none")
        QCOMPARE(tail.mid(3), QStringList({"backup-user", "store7", ""}));
    else
        QCOMPARE(tail.mid(3), QStringList({""}));
    // Nothing may sit between the head and the tail.
    QCOMPARE(lines.size(), expected.join('\n').count('\n') + 1 + tail.size());
}

PARVOX_TEST_CLASS(IdentityTest)
#include "tst_identity.moc"
