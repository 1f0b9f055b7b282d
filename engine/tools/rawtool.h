#pragma once

#include <QObject>
#include <QString>

/**
 * Copies of files that another program holds open, through the raw-disk
 * layer (platform/os: on Linux a plain read, as there are no share locks),
 * and the raw-disk driver's helpers. All are static and keep no state.
 *
 * Linux has no raw-disk driver: IsDriverInstalled answers false, installing
 * and removing are not available (false, one application row, no message
 * box, never a restart), and SelfTest answers false. Nothing throws.
 */
class RawTool : public QObject
{
    Q_OBJECT

public:
    RawTool();
    ~RawTool() override;

    /**
     * Copies the source as it is now, in pieces of 512 KiB up to the size it
     * had at the start (later growth is left out), to copyPath (native form
     * written back; created mode 0600, replaced when it exists). A missing
     * source, a folder, fifo or device, or a failed read or write gives false
     * at once, and no partial copy is left.
     */
    static bool CopyLockedFile(const QString &source, QString &copyPath);
    /** "rawdsk3.sys" on a 64-bit system, else "rawdsk.sys". */
    static QString DriverFileName();
    static bool IsDriverInstalled();
    /** tr("raw installed") or tr("raw not installed"). */
    static QString DriverStateText();
    /** True when a restart is needed: never here. */
    static bool InstallDriver();
    static bool UninstallDriver();
    /** Shows the system's text of the calling thread's last error. */
    static void ShowLastError();
    /** True when the test volume could be opened. */
    static bool SelfTest();
};
