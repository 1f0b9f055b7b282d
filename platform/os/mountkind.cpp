/*
 * Classifies a mount as non-fixed in one of two ways: by its file-system type, matched exactly
 * against a fixed list, or, for a /dev device, by the removable flag that the sys root gives for
 * its disk.
 */
#include "mountkind.h"

#include "systemroots.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool isRemovableDisk(const QByteArray &device)
{
    if (!device.startsWith("/dev/"))
        return false;
    // /dev/mapper/... and /dev/disk/by-... are links to the kernel's own name.
    QString name = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
    if (name.isEmpty())
        name = QFile::decodeName(device);
    // Keeps only the last path part, e.g. /dev/sda1 gives sda1, the name used under class/block.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const QString block = SystemRoots::sysPath(QStringLiteral("class/block/") + name);
    // A partition's folder lies inside its disk's folder, which holds the flag.
    const QString flag = QFile::exists(block + QStringLiteral("/partition"))
        ? block + QStringLiteral("/../removable")
        : block + QStringLiteral("/removable");
    // Anything but the text 1 counts as a fixed disk.
    return SystemRoots::readLine(flag) == QLatin1String("1");
}

} // namespace

bool MountKind::isNonFixed(bool valid, const QByteArray &fileSystemType, const QByteArray &device)
{
    static const QByteArray nonFixedTypes[] = {
        "nfs",       "nfs4",  "cifs",       "smb3",  "smbfs",   "9p",  "afs",   "ceph",
        "glusterfs", "sshfs", "fuse.sshfs", "davfs", "iso9660", "udf", "tmpfs", "ramfs",
    };
    // An invalid mount is never treated as fixed.
    if (!valid)
        return true;
    for (const QByteArray &type : nonFixedTypes) {
        if (fileSystemType == type)
            return true;
    }
    return isRemovableDisk(device);
}
