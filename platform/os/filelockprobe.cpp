#include "filelockprobe.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool FileLockProbe::isLocked(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool locked = false;
    struct flock probe = {};
    probe.l_type = F_RDLCK; // conflicts only with write locks
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0; // the whole file
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        locked = true;
    // A shared lock we got goes with the close below: it belongs to this open file alone.
    if (!locked && ::flock(fd, LOCK_SH | LOCK_NB) != 0)
        locked = errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}
