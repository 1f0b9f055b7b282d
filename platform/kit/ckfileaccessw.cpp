#include "ckfileaccessw.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

CkFileAccessW::CkFileAccessW()
    : CkWideCharBase("CkFileAccessW")
{
}

CkFileAccessW::~CkFileAccessW() = default;

bool CkFileAccessW::deleteContent(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return fail(
            QStringLiteral("TreeDelete: %1: %2")
                .arg(QFile::decodeName(folder), QString::fromLocal8Bit(std::strerror(errno))));
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ok = deleteContent(path) && ::rmdir(path.constData()) == 0;
        else
            ok = ::unlink(path.constData()) == 0;
        if (!ok && get_LastMethodSuccess())
            fail(QStringLiteral("TreeDelete: %1: %2")
                     .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::closedir(dir);
    return ok;
}

bool CkFileAccessW::TreeDelete(const QString &folder)
{
    succeed("TreeDelete");
    if (!deleteContent(QFile::encodeName(folder)))
        return false;
    return succeed("TreeDelete");
}
