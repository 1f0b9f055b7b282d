/*
 * Makes or checks a private folder with raw POSIX calls. It creates the folder with mode 0700 and
 * tolerates a path that already exists, then runs lstat so a link is judged as itself. Next it
 * requires a folder owned by the effective user, and runs chmod only when the permission bits
 * differ from 0700.
 */
#include "privatefolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool MakeOwnPrivateFolder(const QString &folder, QString &error)
{
    const QByteArray path = QFile::encodeName(folder);
    // EEXIST passes on to the checks below, because the existing path may be a link, a plain file
    // or another account's folder.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        error = QStringLiteral("cannot create %1: %2").arg(folder, systemText());
        return false;
    }
    struct stat info;
    if (::lstat(path.constData(), &info) != 0) {
        error = QStringLiteral("cannot read %1: %2").arg(folder, systemText());
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = QStringLiteral("%1 is a link, a file or another account's folder").arg(folder);
        return false;
    }
    // The mask 07777 also covers the setuid, setgid and sticky bits, so a 0700 folder with any of
    // those set is changed too.
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        error = QStringLiteral("cannot make %1 private: %2").arg(folder, systemText());
        return false;
    }
    return true;
}
