/*
 * Answers the engine's questions about the host system, such as memory, processor, idle time,
 * power, volumes, network, locale and identity, and drives the screen-saver, sleep and
 * session-lock controls. Most answers come from platform/os helpers or Qt, and are joined here
 * into texts in fixed formats. Windows-shaped queries get fixed answers or read emulated registry
 * values. GetSystemReport builds one multi-line text from many of the other functions.
 * installQueries makes an adapter that forwards to these statics reachable through SYSTEM_QUERIES.
 */
#include "systeminfo.h"

#include "engine/common/backuporigins.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/machineid.h"
#include "engine/common/platformsuffix.h"
#include "engine/common/systemglobal.h"
#include "engine/common/systemqueries.h"
#include "engine/common/util.h"
#include "engine/system/logging.h"
#include "engine/system/systemcommand.h"
#include "engine/system/systemprocess.h"
#include "platform/os/filelockprobe.h"
#include "platform/os/idletime.h"
#include "platform/os/libcfacts.h"
#include "platform/os/mountkind.h"
#include "platform/os/networkadapters.h"
#include "platform/os/powerstatus.h"
#include "platform/os/procstats.h"
#include "platform/os/programlookup.h"
#include "platform/os/screensaverinhibitor.h"
#include "platform/os/sleepblocker.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QLocale>
#include <QNetworkInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <QSysInfo>

#include <unistd.h>

namespace {

// The bitness texts and the Is64Bit answers are constants, so a 32-bit build must fail to compile.
static_assert(sizeof(void *) == 8, "the bitness texts say 64 bits");

const QString BitsText = QStringLiteral("64 bits");
const quint32 SleepAllowed = 0x80000000u;
const quint32 SleepBlocked = 0x80000001u;
// loginctl gets ten seconds to lock the session; the TCP probe gets one second to connect.
const int LockTimeoutMs = 10000;
const int ProbeTimeoutMs = 1000;

bool isNonFixed(const QStorageInfo &volume)
{
    // The validity flag is passed on, so an invalid volume (for example, a path with no mount) is
    // judged by MountKind with that fact.
    return MountKind::isNonFixed(volume.isValid(), volume.fileSystemType(), volume.device());
}

QString inhibitReason()
{
    return SystemInfo::tr("backup in progress");
}

class SystemInfoQueries : public SystemQueries
{
public:
    // Each override forwards to the static or free function of the same name, so code holding
    // SYSTEM_QUERIES reaches these answers without including this class.
    bool IsElevated() const override { return SystemInfo::IsElevated(); }
    QString GetCommonDocumentsPath() const override { return SystemInfo::GetCommonDocumentsPath(); }
    QString GetRegistryValue(const QString &key, const QString &name) const override
    {
        return SystemInfo::GetRegistryValue(key, name);
    }
    bool Is64BitSystem() const override { return SystemInfo::Is64BitSystem(); }
    QString GetMemoryText() const override { return SystemInfo::GetMemoryText(); }
    QString GetProcessMemoryText() const override { return ::GetProcessMemoryText(); }
    QString GetOsName() const override { return SystemInfo::GetOsName(); }
    QString GetLastErrorText() const override { return ::GetLastErrorText(); }
    QString GetWsaErrorText() const override { return ::GetWsaErrorText(); }
    QString GetSystemReport() const override { return SystemInfo::GetSystemReport(); }
    QString GetVolumeText(const QString &path) const override
    {
        return SystemInfo::GetVolumeText(path);
    }
    qint64 GetFreeSpace(const QString &path) const override
    {
        return SystemInfo::GetFreeSpace(path);
    }
};

} // namespace

// --- Operating system ----------------------------------------------------

bool SystemInfo::IsWindows7OrLater()
{
    return false;
}

bool SystemInfo::IsWindows8OrLater()
{
    return false;
}

bool SystemInfo::IsServerEdition()
{
    return false;
}

bool SystemInfo::IsWorkstationEdition()
{
    return false;
}

bool SystemInfo::IsNativeX64()
{
    // Only Qt's exact name "x86_64" gives true; any other architecture gives false.
    return QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
}

bool SystemInfo::IsProcAvailable(const QString &module, const char *function)
{
    return LibcFacts::isSymbolLoaded(module, function);
}

bool SystemInfo::Is64BitSystem()
{
    return true;
}

bool SystemInfo::Is64BitProgram()
{
    return true;
}

QString SystemInfo::GetSystemBitsText()
{
    return BitsText;
}

QString SystemInfo::GetProgramBitsText()
{
    return BitsText;
}

QString SystemInfo::GetOsName()
{
    return QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion()
        + QStringLiteral(" , ") + BitsText;
}

QString SystemInfo::GetWindowsVersionText()
{
    // The version query has nothing to answer here: the name alone.
    return QStringLiteral("UNKNOWN WIN");
}

QString SystemInfo::GetWindowsNameFromRegistry()
{
    const QString version = GetRegistryValue(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
        QStringLiteral("CurrentVersion"));
    static const QHash<QString, QString> names = {
        {QStringLiteral("5.1"), QStringLiteral("WINXP")},
        {QStringLiteral("6.0"), QStringLiteral("VISTA")},
        {QStringLiteral("6.1"), QStringLiteral("WIN7")},
        {QStringLiteral("6.2"), QStringLiteral("WIN8")},
        {QStringLiteral("6.3"), QStringLiteral("WIN10")},
    };
    // A version not in the table, including an empty one, gives an empty text, because
    // QHash::value returns a default-constructed QString.
    return names.value(version);
}

// --- Machine state -------------------------------------------------------

quint32 SystemInfo::GetMemoryLoad()
{
    return ProcStats::memoryLoad(ProcStats::readMemory());
}

QString SystemInfo::GetMemoryText()
{
    const ProcStats::Memory memory = ProcStats::readMemory();
    // totalKb >> 10 divides by 1024 and truncates: 16,384,000 kB gives 16000.
    return QStringLiteral("pourcentage : ") + QString::number(ProcStats::memoryLoad(memory))
        + QStringLiteral("%") + TEXT_LF + QStringLiteral("total memory : ")
        + QString::number(memory.totalKb >> 10) + TEXT_LF;
}

int SystemInfo::GetCpuUsage()
{
    const ProcStats::CpuTimes before = ProcStats::readCpuTimes();
    // Two samples 500 ms apart; cpuPercent works on their difference, and the sleep blocks the
    // calling thread.
    QThread::msleep(500);
    return ProcStats::cpuPercent(before, ProcStats::readCpuTimes());
}

quint32 SystemInfo::GetIdleMinutes()
{
    // Integer division truncates: 179,999 ms gives 2 minutes.
    return quint32(IdleTime::idleMilliseconds() / 60000);
}

qint64 SystemInfo::TickDelta(quint32 earlier, quint32 later)
{
    // Both values are widened before subtracting, so later < earlier gives a negative result
    // instead of wrapping: earlier 10 and later 5 give -5.
    return qint64(later) - qint64(earlier);
}

QString SystemInfo::GetPowerText()
{
    const PowerStatus status = PowerStatus::read();
    QString text = QStringLiteral("power state %1").arg(status.acLine);
    // Any flag other than 128 adds the flag and the percent: acLine 1, flag 8 and percent 95 give
    // "power state 1, 8, 95".
    if (status.batteryFlag != 128)
        text += QStringLiteral(", %1, %2").arg(status.batteryFlag).arg(status.percent);
    return text;
}

// --- Controls ------------------------------------------------------------

void SystemInfo::DisableScreenSaver()
{
    // A failed inhibit is only traced; the caller learns nothing.
    if (!ScreenSaverInhibitor::inhibit(PRODUCT_NAME, inhibitReason()))
        qCInfo(lcEngineSystem) << "no screen-saver service to inhibit";
}

void SystemInfo::RestoreScreenSaver()
{
    ScreenSaverInhibitor::uninhibit();
}

quint32 SystemInfo::BlockSleep(bool block)
{
    if (!block)
        return SleepBlocker::release() ? SleepBlocked : SleepAllowed;
    switch (SleepBlocker::block(PRODUCT_NAME, inhibitReason())) {
    // AlreadyHeld reports the earlier block; Started reports that sleep was allowed before this
    // call.
    case SleepBlocker::Result::AlreadyHeld: return SleepBlocked;
    case SleepBlocker::Result::Started: return SleepAllowed;
    // Missing and NotStarted both write a row naming the blocker program and return 0.
    case SleepBlocker::Result::Missing:
        m_reportMissing(QStringLiteral("BlockSleep"), SleepBlocker::programName());
        return 0;
    case SleepBlocker::Result::NotStarted:
        m_reportMissing(QStringLiteral("BlockSleep"), SleepBlocker::programName());
        return 0;
    }
    // Any value outside the four cases also gives 0.
    return 0;
}

bool SystemInfo::LockWorkstation()
{
    const QString program = QStringLiteral("loginctl");
    int exitCode = -1;
    const ProgramLookup::Outcome outcome
        = ProgramLookup::run(program, {QStringLiteral("lock-session")}, LockTimeoutMs, &exitCode);
    // Only a missing loginctl writes a row; a timeout or a non-zero exit code just returns false.
    if (outcome == ProgramLookup::Outcome::Missing)
        m_reportMissing(QStringLiteral("LockWorkstation"), program);
    return outcome == ProgramLookup::Outcome::Exited && exitCode == 0;
}

// --- Locale and environment ---------------------------------------------

QString SystemInfo::GetLocaleText()
{
    // The languages are joined with TEXT_LF, with nothing after the last one.
    return QLocale::system().uiLanguages().join(TEXT_LF);
}

QString SystemInfo::GetEnv(const QString &name)
{
    // The name is encoded in the local 8-bit encoding and the value decoded as UTF-8; an unset
    // variable gives an empty text.
    return QString::fromUtf8(qgetenv(name.toLocal8Bit().constData()));
}

QStringList SystemInfo::GetSystemEnvironment()
{
    return QProcess::systemEnvironment();
}

// --- Volumes, drives and folders ---------------------------------------

qint64 SystemInfo::GetFreeSpace(const QString &path)
{
    return QStorageInfo(path).bytesAvailable();
}

QString SystemInfo::GetVolumeText(const QString &path)
{
    const QStorageInfo volume(path);
    return m_volumeText(volume.rootPath(), volume.isReadOnly(), volume.name(),
                        volume.fileSystemType(), volume.bytesAvailable(), volume.bytesTotal());
}

QString SystemInfo::m_volumeText(const QString &rootPath, bool readOnly, const QString &label,
                                 const QByteArray &fileSystemType, qint64 available, qint64 total)
{
    QString text = rootPath;
    if (readOnly)
        text += QStringLiteral("isReadOnly");
    return text + QStringLiteral(", ") + label + QStringLiteral(", ")
        + QString::fromUtf8(fileSystemType) + QStringLiteral(", ")
        + Util::SizeToText(available, false) + QStringLiteral(" / ")
        + Util::SizeToText(total, false);
}

bool SystemInfo::IsFileLocked(const QString &path)
{
    return FileLockProbe::isLocked(path);
}

bool SystemInfo::IsNonFixedDrive(const QString &path)
{
    return isNonFixed(QStorageInfo(path));
}

QString SystemInfo::GetDrivesText()
{
    QString local = tr("local drive : ");
    QString other = tr("network drive : ");
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // Invalid and not-ready volumes are left out of both lists; each listed root is followed
        // by a space.
        if (!volume.isValid() || !volume.isReady())
            continue;
        (isNonFixed(volume) ? other : local) += volume.rootPath() + QLatin1Char(' ');
    }
    return local + TEXT_LF + other;
}

int SystemInfo::CountFixedDrives()
{
    int count = 0;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // This uses the same filter as GetDrivesText, so the count equals the number of roots on
        // its local line.
        if (volume.isValid() && volume.isReady() && !isNonFixed(volume))
            ++count;
    }
    return count;
}

QString SystemInfo::GetSystemVolumeSerial()
{
    return LibcFacts::rootFileSystemId();
}

QString SystemInfo::GetHomeDrive()
{
    const QString drive
        = QProcessEnvironment::systemEnvironment().value(QStringLiteral("HOMEDRIVE"));
    // An unset or empty HOMEDRIVE falls back to the home folder.
    return drive.isEmpty() ? QDir::homePath() : drive;
}

QString SystemInfo::GetWindowsDir()
{
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("windir"));
}

QString SystemInfo::GetSystem32Dir()
{
    // With windir unset, the result is "\system32" alone.
    return GetWindowsDir() + QStringLiteral("\\system32");
}

QString SystemInfo::GetExeName()
{
    return QCoreApplication::applicationName();
}

// --- Machine identity, network facts and system report ----------------

QString SystemInfo::GetHostName()
{
    return QHostInfo::localHostName();
}

QString SystemInfo::GetOsTag(bool withColon)
{
    return withColon ? QStringLiteral("LIN:") : QStringLiteral("LIN");
}

QString SystemInfo::GetMachineId()
{
    return ::MachineId();
}

QString SystemInfo::m_machineId(const QString &hostName)
{
    return MachineIdFor(hostName);
}

QString SystemInfo::AddPlatformSuffix(const QString &name, bool suffix)
{
    return ::AddPlatformSuffix(name, suffix);
}

QString SystemInfo::NewUuidText()
{
    return QUuid::createUuid().toString();
}

bool SystemInfo::IsNetworkUp()
{
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        // The first interface that is up, not loop-back, and holds at least one address answers
        // true.
        if (interface.flags().testFlag(QNetworkInterface::IsUp)
            && !interface.flags().testFlag(QNetworkInterface::IsLoopBack)
            && !interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

QString SystemInfo::GetFirstMacAddress()
{
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        // This takes the first non-loop-back interface in Qt's order, whether it is up or not.
        if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            return interface.hardwareAddress();
    }
    return QString();
}

QString SystemInfo::GetPhysicalMacAddress()
{
    return NetworkAdapters::physicalAddress(NetworkAdapters::rows());
}

QString SystemInfo::GetLocalIpv4Address()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol
            && address != QHostAddress(QHostAddress::LocalHost))
            return address.toString();
    }
    return QString();
}

bool SystemInfo::IsInternetReachable()
{
    QString host = qEnvironmentVariable("PARVOX_PROBE_HOST");
    // An empty host variable falls back to the host of the backup service's URL.
    if (host.isEmpty())
        host = QUrl(BackupOrigins::current().serviceUrl).host();
    bool ok = false;
    int port = qEnvironmentVariableIntValue("PARVOX_PROBE_PORT", &ok);
    // A port that is missing, not a number, or outside 1..65535 becomes 80: "8080" is kept,
    // "70000" gives 80.
    if (!ok || port <= 0 || port > 65535)
        port = 80;
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    const bool connected = socket.waitForConnected(ProbeTimeoutMs);
    // abort closes the socket at once, connected or not; no data is sent.
    socket.abort();
    return connected;
}

int SystemInfo::m_codePage(const QString &codeSet)
{
    static const QHash<QString, int> pages = {
        {QStringLiteral("UTF-8"), 65001},
        {QStringLiteral("ANSI_X3.4-1968"), 20127},
        {QStringLiteral("ISO-8859-1"), 28591},
        {QStringLiteral("ISO-8859-15"), 28605},
    };
    // Any other character-set name gives 0.
    return pages.value(codeSet, 0);
}

QString SystemInfo::GetSystemReport()
{
    const ConfigXML *config = GetConfig();
    const QLocale locale = QLocale::system();
    // Computed once, so the work-volume test below compares against the same text that was added
    // here.
    const QString homeVolume = GetVolumeText(GetHomeDrive());
    QStringList lines;
    lines << tr("version") + QLatin1Char(' ') + PRODUCT_VERSION;
    lines << tr("soft") + QLatin1Char(' ') + BitsText;
    lines << QStringLiteral("Lib ") + QString::fromLatin1(qVersion());
    lines << GetHostName();
    lines << GetPowerText();
    lines << homeVolume;
    if (config) {
        // The same volume read twice can differ in its free bytes: compare the mounts first.
        const QString workVolume = GetVolumeText(config->workpath);
        // The work volume gets its own line only when its mount differs and its text differs too.
        if (QStorageInfo(config->workpath) != QStorageInfo(GetHomeDrive())
            && workVolume != homeVolume)
            lines << workVolume;
    }
    lines << GetDrivesText();
    lines << QSysInfo::currentCpuArchitecture();
    lines << GetOsName();
    lines << locale.nativeCountryName() + QStringLiteral(", ") + locale.name()
            + QStringLiteral(", CodePage ") + QString::number(m_codePage(LibcFacts::codeSetName()));
    lines << QCoreApplication::applicationDirPath();
    lines << GetExeName();
    // The login and the server go on separate lines.
    if (config)
        lines << config->login << config->server;
    QString report;
    // Every line, the last one included, ends with TEXT_LF.
    for (const QString &line : lines)
        report += line + TEXT_LF;
    return report;
}

// --- Registry store ------------------------------------------------------

bool SystemInfo::IsElevated()
{
    return ::IsElevated();
}

QString SystemInfo::GetCommonDocumentsPath()
{
    return GetRegistryValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\"
                                           "CurrentVersion\\Explorer\\Shell Folders"),
                            QStringLiteral("Common Documents"));
}

void SystemInfo::installQueries()
{
    // A function-local static lives until the program exits, so the stored pointer stays valid;
    // repeated calls store the same address.
    static const SystemInfoQueries queries;
    SYSTEM_QUERIES = &queries;
}

void SystemInfo::m_reportMissing(const QString &operation, const QString &program)
{
    // The program name becomes the reason in the "<operation> : not available (<reason>)" row.
    SystemCommand::notAvailable(operation, program);
}
