/*
 * Handles the kit's local file calls. TreeDelete is a recursive delete built on opendir, readdir
 * and lstat. The block calls work on one optional open QFile in m_file. Each open first closes the
 * previous file, so at most one file is open, and the destructor closes it too. Results go through
 * the base class's succeed and fail, and TreeDelete also relies on the success flag to keep only
 * the first error text.
 */
#include "ckfileaccessw.h"

#include "ckbindataw.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

CkFileAccessW::CkFileAccessW()
    : CkWideCharBase("CkFileAccessW")
{
}

CkFileAccessW::~CkFileAccessW()
{
    FileClose();
}

// Deletes depth first: a subfolder's content goes before the subfolder itself. lstat judges each
// entry as itself, so a link to a folder is unlinked and never entered.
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
        // An entry that vanished or cannot be stat'ed is skipped and not counted as a failure.
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ok = deleteContent(path) && ::rmdir(path.constData()) == 0;
        else
            ok = ::unlink(path.constData()) == 0;
        // The flag is still true only when no deeper call has reported, so the innermost failing
        // path keeps its text and outer levels do not overwrite it.
        if (!ok && get_LastMethodSuccess())
            fail(QStringLiteral("TreeDelete: %1: %2")
                     .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::closedir(dir);
    return ok;
}

bool CkFileAccessW::TreeDelete(const QString &folder)
{
    // The flag is set to success first so that deleteContent can tell whether an error text has
    // already been written.
    succeed("TreeDelete");
    if (!deleteContent(QFile::encodeName(folder)))
        return false;
    return succeed("TreeDelete");
}

bool CkFileAccessW::noFile(const char *method)
{
    return fail(QStringLiteral("%1: no file is open").arg(QLatin1String(method)));
}

bool CkFileAccessW::OpenForRead(const QString &path)
{
    FileClose();
    // Checked before opening: opening a fifo for reading would wait for a writer.
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("OpenForRead %1: no such file").arg(path));
    if (!info.isFile())
        return fail(QStringLiteral("OpenForRead %1: not a regular file").arg(path));
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return fail(QStringLiteral("OpenForRead %1: %2").arg(path, file->errorString()));
    m_file = std::move(file);
    return succeed("OpenForRead");
}

bool CkFileAccessW::OpenForWrite(const QString &path)
{
    FileClose();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("OpenForWrite %1: %2").arg(path, file->errorString()));
    m_file = std::move(file);
    return succeed("OpenForWrite");
}

int CkFileAccessW::GetNumBlocks(int blockSize)
{
    if (!m_file) {
        noFile("GetNumBlocks");
        return -1;
    }
    if (blockSize <= 0) {
        fail(QStringLiteral("GetNumBlocks: a block size of %1").arg(blockSize));
        return -1;
    }
    const qint64 size = m_file->size();
    succeed("GetNumBlocks");
    // Rounds up. Example: a 10000-byte file with 4096-byte blocks gives 3 blocks, and an empty
    // file gives 0.
    return int((size + blockSize - 1) / blockSize);
}

bool CkFileAccessW::FileReadBd(int maxBytes, CkBinDataW &data)
{
    if (!m_file)
        return noFile("FileReadBd");
    // A negative maxBytes is read as 0; a read of 0 appends nothing and succeeds.
    const QByteArray bytes = m_file->read(qMax(0, maxBytes));
    if (m_file->error() != QFileDevice::NoError)
        return fail(
            QStringLiteral("FileReadBd %1: %2").arg(m_file->fileName(), m_file->errorString()));
    // An empty read for a positive maxBytes counts as the end of the file and fails, so a loop
    // over FileReadBd ends on false.
    if (bytes.isEmpty() && maxBytes > 0)
        return fail(QStringLiteral("FileReadBd %1: end of file").arg(m_file->fileName()));
    data.AppendBinary(bytes);
    return succeed("FileReadBd");
}

bool CkFileAccessW::FileWriteBd(CkBinDataW &data, int offset, int numBytes)
{
    if (!m_file)
        return noFile("FileWriteBd");
    const int available = data.get_NumBytes();
    // The range is checked with a subtraction so that offset plus numBytes cannot overflow int.
    // Example: with a block of 100 bytes, offset 40 and numBytes 70 fail, since 70 is more than
    // 60.
    if (offset < 0 || offset > available || numBytes < 0 || numBytes > available - offset)
        return fail(QStringLiteral("FileWriteBd: bytes %1 to %2 of a block of %3")
                        .arg(offset)
                        .arg(qint64(offset) + numBytes)
                        .arg(available));
    // numBytes 0 means the rest of the block; offset 100 of 100 with 0 writes nothing and
    // succeeds.
    const int count = numBytes == 0 ? available - offset : numBytes;
    const QByteArray bytes = data.GetBinary().mid(offset, count);
    // Each write is flushed at once so a failed write surfaces here rather than at close.
    if (m_file->write(bytes) != bytes.size() || !m_file->flush())
        return fail(
            QStringLiteral("FileWriteBd %1: %2").arg(m_file->fileName(), m_file->errorString()));
    return succeed("FileWriteBd");
}

void CkFileAccessW::FileClose()
{
    // Reports success whether or not a file was open.
    if (m_file)
        m_file->close();
    m_file.reset();
    succeed("FileClose");
}
