/*
 * Unpacks files into a target folder in a way that a failed unpack can undo. Every path below the
 * root is reached through directory descriptors opened one element at a time without following a
 * link. Files are written under random hidden names and then renamed into place, and each folder
 * made, file added or file replaced is recorded in m_changes. commit deletes the set-aside old
 * contents and forgets the record; rollBack, also run by the destructor, undoes the record newest
 * first and removes root folders it created. Per file the calls go beginFile, write, endFile, with
 * openRoot done lazily by beginFile and makeFolder, and abandonFile ends a file at any point.
 */
#include "extractionfolder.h"

#include "platform/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

/** Tries for a free hidden name before giving up. */
constexpr int kNameAttempts = 8;

// File names reach the system calls in the local file-name encoding.
QByteArray native(const QString &name)
{
    return QFile::encodeName(name);
}

// Empty and "." elements are dropped, so "a//./b/" gives a and b; ".." is kept as an element.
QStringList elementsOf(const QString &path)
{
    QStringList elements = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    elements.removeAll(QStringLiteral("."));
    return elements;
}

/** A hidden name for a file that is on its way in or out. */
QString randomName()
{
    // 48 random bits as 12 zero-padded hex digits, for example ".unzip-00a3f09c1b2e".
    return QStringLiteral(".unzip-%1")
        .arg(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 12, 16,
             QLatin1Char('0'));
}

// A name counts as free only when fstatat, not following a link, reports it missing; any other
// error counts as taken.
bool isFree(int folderFd, const QString &name)
{
    struct stat st;
    return ::fstatat(folderFd, native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        && errno == ENOENT;
}

} // namespace

ExtractionFolder::ExtractionFolder(const QString &folder)
    : m_folder(folder)
{
}

ExtractionFolder::~ExtractionFolder()
{
    // An object dropped without commit undoes its changes.
    rollBack();
}

QString ExtractionFolder::filePath(const QString &path) const
{
    // An empty path stands for the folder itself, used in error texts that involve no element.
    return path.isEmpty() ? m_folder : QDir(m_folder).filePath(path);
}

bool ExtractionFolder::fail(const QStringList &elements, const QString &reason)
{
    // The error text is the full path of the elements followed by the reason; the result is always
    // false so callers can return it.
    m_lastError = filePath(elements.join(QLatin1Char('/'))) + QStringLiteral(": ") + reason;
    return false;
}

bool ExtractionFolder::failErrno(const QStringList &elements, const char *what, int error)
{
    // ELOOP comes from O_NOFOLLOW meeting a link at the name, so it is reported as a refusal.
    if (error == ELOOP)
        return fail(elements, QStringLiteral("refused: a symbolic link"));
    return fail(elements,
                QStringLiteral("%1: %2").arg(QLatin1String(what), qt_error_string(error)));
}

bool ExtractionFolder::openRoot()
{
    if (m_rootFd >= 0)
        return true;
    // Collects the folder and each missing ancestor, outermost first, stopping at the first that
    // exists or is a link or at the root: for /t/a/b with only /t present, the list is /t/a then
    // /t/a/b.
    QStringList missing;
    for (QString at = QFileInfo(m_folder).absoluteFilePath();
         !QFileInfo::exists(at) && !QFileInfo(at).isSymLink(); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).isRoot())
            break;
    }
    // Folders made here are recorded for rollBack to remove; EEXIST means another process made it
    // first and is accepted.
    for (const QString &path : qAsConst(missing)) {
        if (::mkdir(native(path).constData(), 0777) == 0)
            m_madeRoots.append(path);
        else if (errno != EEXIST)
            return failErrno({}, "cannot create the folder", errno);
    }
    // The root itself is opened as given, even through a link; only elements below it are refused
    // as links.
    m_rootFd = ::open(native(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_rootFd < 0)
        return failErrno({}, "cannot open the folder", errno);
    return true;
}

int ExtractionFolder::openFolders(const QStringList &folders, bool make)
{
    // fd starts as a duplicate, so the root descriptor stays open whatever happens to fd below.
    int fd = ::fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        failErrno({}, "cannot open the folder", errno);
        return -1;
    }
    // Each step opens the next element relative to the previous descriptor, so no path string is
    // resolved again after its check.
    for (int i = 0; i < folders.size(); ++i) {
        const QStringList walked = folders.mid(0, i + 1);
        const QByteArray name = native(folders.at(i));
        struct stat st;
        bool ok = true;
        // With make, a missing element is created; without it, as in commit and rollBack, a
        // missing element fails.
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error != ENOENT || !make) {
                ok = failErrno(walked, "cannot reach the folder", error);
            } else if (::mkdirat(fd, name.constData(), 0777) == 0) {
                // The change keeps the parent elements and the new name, because rollBack reopens
                // the parent to remove it; a folder that someone else created at the same moment
                // (EEXIST) is not recorded.
                m_changes.append({Change::MadeFolder, folders.mid(0, i), folders.at(i), QString()});
            } else if (errno != EEXIST) {
                ok = failErrno(walked, "cannot create the folder", errno);
            }
        } else if (S_ISLNK(st.st_mode)) {
            ok = fail(walked, QStringLiteral("refused: a symbolic link"));
        } else if (!S_ISDIR(st.st_mode)) {
            ok = fail(walked, QStringLiteral("not a folder"));
        }
        // O_NOFOLLOW refuses a link that took the name since it was looked at.
        const int next = ok
            ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
            : -1;
        // errno is saved before close can change it.
        const int error = errno;
        ::close(fd);
        // The previous descriptor is already closed, so a failure leaks none; a failed check has
        // already set the error text.
        if (next < 0) {
            if (ok)
                failErrno(walked, "cannot open the folder", error);
            return -1;
        }
        fd = next;
    }
    // The caller owns the returned descriptor and must close it.
    return fd;
}

bool ExtractionFolder::makeFolder(const QString &path)
{
    if (!openRoot())
        return false;
    const int fd = openFolders(elementsOf(path), true);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool ExtractionFolder::beginFile(const QString &path)
{
    // Any file left unfinished by an earlier beginFile is dropped first.
    abandonFile();
    const QString last = path.section(QLatin1Char('/'), -1);
    QStringList elements = elementsOf(path);
    // A path ending in "/" or "." names no file.
    if (last.isEmpty() || last == QLatin1String("."))
        return fail(elements, QStringLiteral("not a file name"));
    if (!openRoot())
        return false;
    m_fileName = elements.takeLast();
    m_fileFolders = elements;
    m_folderFd = openFolders(m_fileFolders, true);
    if (m_folderFd < 0)
        return false;

    elements.append(m_fileName);
    struct stat st;
    m_replacing = false;
    // An existing regular file will be replaced and its permission bits kept; a link or a folder
    // at the name is refused.
    if (::fstatat(m_folderFd, native(m_fileName).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) {
            abandonFile();
            return fail(elements,
                        S_ISLNK(st.st_mode) ? QStringLiteral("refused: a symbolic link")
                                            : QStringLiteral("is a folder"));
        }
        m_replacing = true;
        m_replacedMode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        const int error = errno;
        abandonFile();
        return failErrno(elements, "cannot look at the file", error);
    }

    // Until it replaces a file, the new content is readable by its owner only.
    const mode_t mode = m_replacing ? 0600 : 0666;
    // O_EXCL with a fresh random name, up to kNameAttempts times; only a name collision retries,
    // and any other error stops at once.
    for (int attempt = 0; m_fileFd < 0 && attempt < kNameAttempts; ++attempt) {
        m_tempName = randomName();
        m_fileFd = ::openat(m_folderFd, native(m_tempName).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_fileFd < 0 && errno != EEXIST)
            break;
    }
    if (m_fileFd < 0) {
        const int error = errno;
        // The last name was never created, so it is cleared first; abandonFile would otherwise
        // unlink whatever holds it.
        m_tempName.clear();
        abandonFile();
        return failErrno(elements, "cannot create the file", error);
    }
    return true;
}

bool ExtractionFolder::write(const char *data, qint64 length)
{
    if (m_fileFd < 0)
        return fail({}, QStringLiteral("no file is being written"));
    while (length > 0) {
        // A short write continues from where it stopped and EINTR retries; a zero-byte write
        // counts as an I/O error, so the loop cannot spin.
        const ssize_t written = ::write(m_fileFd, data, size_t(length));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            return failErrno(m_fileFolders + QStringList(m_fileName), "cannot write", error);
        }
        data += written;
        length -= written;
    }
    return true;
}

bool ExtractionFolder::endFile(qint64 mtime)
{
    if (m_fileFd < 0)
        return fail({}, QStringLiteral("no file is being written"));
    const QStringList elements = m_fileFolders + QStringList(m_fileName);
    bool ok = true;
    // A replacing file takes the old file's mode; a new file keeps the 0666 it was created with,
    // less the umask.
    if (m_replacing && ::fchmod(m_fileFd, m_replacedMode) != 0)
        ok = failErrno(elements, "cannot set the permissions", errno);
    if (ok && mtime >= 0) {
        // Access and modification times both become the entry's time; a failure here is ignored.
        const struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
        ::futimens(m_fileFd, times);
    }
    if (ok)
        ::fsync(m_fileFd); // as a save file does; a file system without it still works
    // close can report a delayed write error, so its result counts.
    const int closed = ::close(m_fileFd);
    m_fileFd = -1;
    if (ok && closed != 0)
        ok = failErrno(elements, "cannot write", errno);
    if (ok)
        ok = placeFile();
    // abandonFile closes the folder descriptor and removes the temporary file if placeFile did not
    // move it.
    abandonFile();
    return ok;
}

bool ExtractionFolder::placeFile()
{
    const QStringList elements = m_fileFolders + QStringList(m_fileName);
    const QByteArray finalName = native(m_fileName);
    const QByteArray tempName = native(m_tempName);
    // Looked at again right before the rename: a link that took the name meanwhile is refused.
    struct stat st;
    const bool exists = ::fstatat(m_folderFd, finalName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return failErrno(elements, "cannot look at the file", errno);
    if (exists && S_ISLNK(st.st_mode))
        return fail(elements, QStringLiteral("refused: a symbolic link"));
    if (exists && S_ISDIR(st.st_mode))
        return fail(elements, QStringLiteral("is a folder"));

    QString setAside;
    bool linked = false;
    if (exists) {
        // A hard link keeps the old content while the new file takes the name in one step;
        // where the file system has none, the old file moves aside first.
        bool moved = false;
        // A hard link under a random aside name is tried first. A name collision retries with
        // another name; any other link error, with the aside name still free, falls back to
        // renaming the old file aside.
        for (int attempt = 0; !linked && !moved && attempt < kNameAttempts; ++attempt) {
            setAside = randomName();
            const QByteArray aside = native(setAside);
            linked = ::linkat(m_folderFd, finalName.constData(), m_folderFd, aside.constData(), 0)
                == 0;
            // isFree guards the rename, which, unlike link, would replace whatever already held
            // the aside name.
            moved = !linked && errno != EEXIST && isFree(m_folderFd, setAside)
                && ::renameat(m_folderFd, finalName.constData(), m_folderFd, aside.constData())
                    == 0;
        }
        if (!linked && !moved)
            return failErrno(elements, "cannot set the old file aside", errno);
    }
    // The rename puts the new content in place in one step; with a hard link the final name is
    // never missing.
    if (::renameat(m_folderFd, tempName.constData(), m_folderFd, finalName.constData()) != 0) {
        const int error = errno;
        // On failure the aside step is undone: the hard link is dropped, or the moved file is
        // moved back.
        if (linked)
            ::unlinkat(m_folderFd, native(setAside).constData(), 0);
        else if (exists)
            ::renameat(m_folderFd, native(setAside).constData(), m_folderFd, finalName.constData());
        return failErrno(elements, "cannot put the file in place", error);
    }
    m_tempName.clear();
    // The record keeps the aside name so that commit can delete it or rollBack can move it back.
    m_changes.append(
        {exists ? Change::ReplacedFile : Change::NewFile, m_fileFolders, m_fileName, setAside});
    return true;
}

void ExtractionFolder::abandonFile()
{
    if (m_fileFd >= 0)
        ::close(m_fileFd);
    m_fileFd = -1;
    if (m_folderFd >= 0) {
        // The temporary name is still set only when the file was never placed, so a placed file is
        // never unlinked here.
        if (!m_tempName.isEmpty())
            ::unlinkat(m_folderFd, native(m_tempName).constData(), 0);
        ::close(m_folderFd);
    }
    m_folderFd = -1;
    m_tempName.clear();
}

void ExtractionFolder::commit()
{
    abandonFile();
    // Only replaced files leave something behind, their old contents under the aside name, which
    // are deleted here. Failures are only logged, since the unpack itself has succeeded.
    for (const Change &change : qAsConst(m_changes)) {
        if (change.kind != Change::ReplacedFile)
            continue;
        const int fd = openFolders(change.folders, false);
        if (fd < 0 || ::unlinkat(fd, native(change.setAside).constData(), 0) != 0)
            qCWarning(lcPlatform).noquote()
                << "cannot delete the replaced file"
                << filePath((change.folders + QStringList(change.setAside)).join('/'));
        if (fd >= 0)
            ::close(fd);
    }
    // Once these are cleared, a later rollBack (such as the destructor's) undoes nothing and keeps
    // the root folders it made.
    m_changes.clear();
    m_madeRoots.clear();
}

void ExtractionFolder::rollBack()
{
    abandonFile();
    // The reason of the failure being undone stays the one reported.
    const QString failure = m_lastError;
    // Newest first, so files go before the folders holding them and each folder is removed after
    // its contents.
    for (int i = m_changes.size() - 1; i >= 0; --i) {
        const Change &change = m_changes.at(i);
        const int fd = openFolders(change.folders, false);
        const QByteArray name = native(change.name);
        bool undone = fd >= 0;
        // A made folder that still holds other files stays, and ENOTEMPTY or EEXIST counts as
        // undone.
        if (undone && change.kind == Change::MadeFolder)
            undone = ::unlinkat(fd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOTEMPTY
                || errno == EEXIST;
        else if (undone && change.kind == Change::NewFile)
            undone = ::unlinkat(fd, name.constData(), 0) == 0;
        else if (undone)
            undone = ::renameat(fd, native(change.setAside).constData(), fd, name.constData()) == 0;
        // A failure is logged and the remaining changes are still undone.
        if (!undone)
            qCWarning(lcPlatform).noquote()
                << "cannot undo the unpacking of"
                << filePath((change.folders + QStringList(change.name)).join('/'));
        if (fd >= 0)
            ::close(fd);
    }
    m_changes.clear();
    // The root descriptor is closed before the root folders made by openRoot are removed, deepest
    // first; rmdir leaves any that are not empty.
    if (m_rootFd >= 0)
        ::close(m_rootFd);
    m_rootFd = -1;
    for (int i = m_madeRoots.size() - 1; i >= 0; --i)
        ::rmdir(native(m_madeRoots.at(i)).constData());
    m_madeRoots.clear();
    m_lastError = failure;
}

} // namespace kit
