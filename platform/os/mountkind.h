#pragma once

#include <QByteArray>
#include <QString>

/** Whether a mount is a local fixed disk, from its file-system type and device. */
class MountKind
{
public:
    /**
     * True unless the mount is valid and a fixed local disk: remote, optical,
     * memory-backed file systems and block devices whose disk the sys root
     * marks removable are all non-fixed.
     */
    static bool isNonFixed(bool valid, const QByteArray &fileSystemType, const QByteArray &device);

private:
    MountKind() = delete;
};
