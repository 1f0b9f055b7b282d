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
    /**
     * The named value under the registry key, as text; empty when absent. The
     * key words "LOGON" and "AUTOSTART" (any case) stand for the Winlogon and
     * Run keys; any other key starts with its root's name. The Run key's values
     * are the user's log-in entries ($XDG_CONFIG_HOME/autostart/<name>.desktop,
     * their Exec line; PRODUCT_FULL_NAME is the engine's own entry); all other
     * values live in the registry store ($XDG_CONFIG_HOME/<data folder name>/registry).
     */
    static QString GetRegistryValue(const QString &key, const QString &name);
    /**
     * Writes a text value: the root word ("ROOT", "USER", "MACHINE", "USERS",
     * "CONFIG", any case; anything else the machine root), the key ("LOGON" or
     * a path under the root). Nothing is written when it cannot be saved.
     */
    static void SetRegistryValue(const QString &root, const QString &key, const QString &name,
                                 const QString &data);
    /** Writes (enable) or removes the engine's log-in entry; the arguments are not passed on. */
    static void SetAutostart(bool enable, const QString &arguments);
    /** True when the engine's log-in entry exists, is not hidden and has an Exec line. */
    static bool IsAutostartSet();
    /** Not available here (an automatic log-on would keep a password in the clear): false. */
    static bool SetAutoLogon(bool enable);
    /**
     * True when the configured account ("loginuser", its domain ignored) and
     * "loginpass" pass PAM's authentication and account checks, through the
     * service PARVOX_PAM_SERVICE (default "login").
     */
    static bool CheckWindowsLogin();
    /** A launcher of the program on the desktop; an existing one is kept. */
    static void CreateDesktopShortcut();
    /** A launcher in the user's applications menu (sub-folder "korbu"); an existing one is kept. */
    static void CreateProgramsShortcut();
    /** Points SYSTEM_QUERIES at these statics; the engine start-up calls it once. */
    static void installQueries();

    /**
     * "loginuser" split at each backslash, empty parts kept: one part is the
     * user; else the first is the domain and the second the user.
     */
    static void m_splitLoginUser(const QString &loginUser, QString &user, QString &domain);

private:
    SystemInfo() = delete;

    /** The row saying that an operation found no program able to do it. */
    static void m_reportMissing(const QString &operation, const QString &program);
};
