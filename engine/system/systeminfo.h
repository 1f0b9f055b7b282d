#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

/**
 * Facts about the system the engine runs on, and the few controls it has over
 * it (sleep, screen saver, session lock). Every operation is static and may
 * run on any thread; the class is never instantiated and exists for its
 * translation context. The Linux answers come from platform/os; texts, sizes
 * and configuration values are joined here.
 */
class SystemInfo : public QObject
{
    Q_OBJECT

public:
    // --- Operating system ------------------------------------------------
    // The version tests and editions have no Linux meaning: they answer as a
    // failed version query does.
    static bool IsWindows7OrLater();
    static bool IsWindows8OrLater();
    static bool IsServerEdition();
    static bool IsWorkstationEdition();
    static bool IsNativeX64();
    /** True when the module is already loaded and exports the function. */
    static bool IsProcAvailable(const QString &module, const char *function);
    static bool Is64BitSystem();
    static bool Is64BitProgram();
    static QString GetSystemBitsText();
    static QString GetProgramBitsText();
    /** Pretty product name, ", kernel ", kernel version, " , " and the bitness text. */
    static QString GetOsName();
    static QString GetWindowsVersionText();
    /** Short version name from the registry store's CurrentVersion; empty when unknown. */
    static QString GetWindowsNameFromRegistry();

    // --- Machine state ---------------------------------------------------
    static quint32 GetMemoryLoad();
    /** "pourcentage : <load>%\ntotal memory : <MiB>\n". */
    static QString GetMemoryText();
    /** Processor busy percentage over 500 ms (blocks the caller that long). */
    static int GetCpuUsage();
    static quint32 GetIdleMinutes();
    static qint64 TickDelta(quint32 earlier, quint32 later);
    /** "power state <ac>", then ", <battery flag>, <percent>" when a battery exists. */
    static QString GetPowerText();

    // --- Controls --------------------------------------------------------
    static void DisableScreenSaver();
    static void RestoreScreenSaver();
    /**
     * Blocks (true) or allows (false) system sleep. The previous state:
     * 0x80000001 when a block was held, else 0x80000000; 0 (and a row) when
     * the inhibitor is missing or gives up at once.
     */
    static quint32 BlockSleep(bool block);
    static bool LockWorkstation();

    // --- Locale and environment -----------------------------------------
    static QString GetLocaleText();
    static QString GetEnv(const QString &name);
    static QStringList GetSystemEnvironment();

    // --- Volumes, drives and folders --------------------------------------
    /** Bytes available to this user on the volume holding the path. */
    static qint64 GetFreeSpace(const QString &path);
    /** Root path (+ "isReadOnly"), ", " label, ", " type, ", " available " / " total. */
    static QString GetVolumeText(const QString &path);
    /** True when the file cannot be read now: missing, unreadable or write-locked by another
     * holder. */
    static bool IsFileLocked(const QString &path);
    /** True unless the path lies on a local fixed disk (remote, optical, memory, removable, none).
     */
    static bool IsNonFixedDrive(const QString &path);
    /** "local drive : " and "network drive : " lines of ready volumes, no final line feed. */
    static QString GetDrivesText();
    static int CountFixedDrives();
    /** The file-system id of "/" in upper-case hexadecimal; empty on failure. */
    static QString GetSystemVolumeSerial();
    /** HOMEDRIVE when set, else the home folder. */
    static QString GetHomeDrive();
    static QString GetWindowsDir();
    static QString GetSystem32Dir();
    static QString GetExeName();

    /** GetVolumeText's line from a volume's facts. */
    static QString m_volumeText(const QString &rootPath, bool readOnly, const QString &label,
                                const QByteArray &fileSystemType, qint64 available, qint64 total);

    // --- Machine identity, network facts and system report ---------------
    static QString GetHostName();
    /** "LIN", or "LIN:" with the colon. */
    static QString GetOsTag(bool withColon);
    /** "LIN:" + the machine's host name without colons (the uploaded machine id). */
    static QString GetMachineId();
    /** The platform-marked name of the files the service reads ("_windows" kept). */
    static QString AddPlatformSuffix(const QString &name, bool suffix);
    static QString NewUuidText();
    static bool IsNetworkUp();
    /** Hardware address of the first non-loop-back interface, letters as given; empty when none. */
    static QString GetFirstMacAddress();
    /** Upper-case hardware address of the last physical interface; empty when none. */
    static QString GetPhysicalMacAddress();
    static QString GetLocalIpv4Address();
    /**
     * True when a TCP connection to PARVOX_PROBE_HOST:PARVOX_PROBE_PORT (read at
     * each call; default the backup service's host, port 80) opens within 1000 ms.
     */
    static bool IsInternetReachable();
    /** The multi-line report the backup tasks write when they prepare a run. */
    static QString GetSystemReport();

    /** GetMachineId's text for a host name. */
    static QString m_machineId(const QString &hostName);
    /** The code page number of a character-set name: UTF-8 65001, ASCII 20127, ... 0 when unknown.
     */
    static int m_codePage(const QString &codeSet);

    // --- Registry store --------------------------------------------------
    /** True when the process runs with root rights (effective user id 0). */
    static bool IsElevated();
    /** The "Common Documents" value of the registry store's shell folders; empty when absent. */
    static QString GetCommonDocumentsPath();
    /** The named value under the registry key, as text; empty when absent. */
    static QString GetRegistryValue(const QString &key, const QString &name);
    /** Points SYSTEM_QUERIES at these statics; the engine start-up calls it once. */
    static void installQueries();

private:
    SystemInfo() = delete;

    /** The row saying that an operation found no program able to do it. */
    static void m_reportMissing(const QString &operation, const QString &program);
};
