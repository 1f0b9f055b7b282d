/*
 * Implements FileTool's static helpers on POSIX calls and Qt: local modification-time text and
 * setting, stdio streams, folder walks, renames of entries marked with ",v" or ",d", librsync
 * signature, delta and patch calls, and copies of locked files into a copy folder. The tree
 * helpers share kindOf, which classifies each entry with lstat before deciding to enter, copy or
 * delete it, so a symbolic link is never descended into. The rsync calls share RsyncStreams and
 * rsyncFailed: every opened stream is closed before the outcome is judged, and partial output is
 * removed on failure.
 */
#include "filetool.h"

#include "lockedcopyhost.h"
#include "rawtool.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "platform/kit/ckfileaccessw.h"
#include "platform/rsync/rsyncfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

FileTool::FileTool()
    : QObject(nullptr)
{
}

FileTool::~FileTool() = default;

namespace {

/** "yyyyMMddhhmmss" of the moment in local time, as QDateTime gives it. */
QString localStamp(time_t seconds)
{
    // Calendar conversion goes through Util::LocalCalendarTime; when it fails the caller gets an
    // empty text, the same as for a missing file.
    std::tm local;
    if (!Util::LocalCalendarTime(seconds, &local))
        return QString();
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so tm_year 100 with tm_mon 0 prints as "2000"
    // and "01"; snprintf never writes past the 32 bytes, so an out-of-range field only truncates
    // the text.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text);
}

} // namespace

QString FileTool::GetFileTime(const QString &path)
{
    struct stat st;
    // stat follows symbolic links, so a link reports its target's time; any stat failure gives an
    // empty text.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return localStamp(st.st_mtime);
}

QString FileTool::FileTimeOf(qint64 modified)
{
    return localStamp(static_cast<time_t>(modified));
}

bool FileTool::SetFileTime(const QString &path, const QDateTime &dateTime)
{
    const qint64 seconds = dateTime.isValid() ? dateTime.toSecsSinceEpoch() : -1;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // Only regular files, after following links, get a time; folders, devices and missing paths
    // answer false.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    struct timespec times[2];
    // UTIME_OMIT leaves the access time as it is; times[1] sets the modification time in whole
    // seconds with no fraction.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    // Flag 0 makes utimensat follow a link, matching the stat check above.
    return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

namespace {

// A link is classified by what it points to; a link whose target cannot be read, and any fifo,
// socket or device, is Other.
enum class Kind { Missing, File, Folder, FileLink, FolderLink, Other };

Kind kindOf(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat own;
    // lstat looks at the entry itself, so a link is recognised before stat resolves its target.
    if (::lstat(native.constData(), &own) != 0)
        return Kind::Missing;
    if (S_ISLNK(own.st_mode)) {
        struct stat target;
        if (::stat(native.constData(), &target) != 0)
            return Kind::Other;
        if (S_ISDIR(target.st_mode))
            return Kind::FolderLink;
        return S_ISREG(target.st_mode) ? Kind::FileLink : Kind::Other;
    }
    if (S_ISDIR(own.st_mode))
        return Kind::Folder;
    return S_ISREG(own.st_mode) ? Kind::File : Kind::Other;
}

// Hidden and system entries (fifos, sockets, devices) are listed too; "." and ".." are left out so
// recursion cannot loop on them.
const QDir::Filters ALL_ENTRIES
    = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

bool endsWithMark(const QString &path)
{
    // Only these two-character suffixes count; CleanVersionMarks chops exactly two characters off
    // them.
    return path.endsWith(QLatin1String(",v")) || path.endsWith(QLatin1String(",d"));
}

/** Every entry below root, links not entered, system entries left out. */
QStringList walk(const QString &root)
{
    QStringList paths;
    // Without QDir::System, fifos, sockets and devices are not listed; without FollowSymlinks the
    // iterator does not descend into linked folders.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    return paths;
}

} // namespace

FILE *FileTool::OpenFile(const QString &path, const QString &mode)
{
    // The path goes through QFile::encodeName, Qt's local 8-bit file-name form; the mode is passed
    // as Latin-1 text such as "rb".
    return std::fopen(QFile::encodeName(path).constData(), mode.toLatin1().constData());
}

FILE *FileTool::OpenFileNarrow(const QString &path, const QString &mode)
{
    return OpenFile(path, mode);
}

int FileTool::CloseFile(FILE *stream)
{
    // A null stream gives EOF instead of reaching fclose, so callers may close the result of a
    // failed open.
    return stream ? std::fclose(stream) : EOF;
}

bool FileTool::HideFile(const QString &path)
{
    Util::WriteTrace(QStringLiteral("HideFile: no hidden attribute on this system: ") + path);
    return false;
}

bool FileTool::ProbeLink(const QString &path)
{
    // Answers false for any path.
    Q_UNUSED(path)
    return false;
}

void FileTool::RemoveEmptyFolder(const QString &folder)
{
    const QDir dir(folder);
    // Returns while the folder holds more than one file, counting hidden and system files but not
    // subfolders; otherwise the probe file is removed and rmpath deletes the folder and each empty
    // parent, stopping at the first that is not empty.
    if (dir.exists() && dir.entryList(QDir::Files | QDir::Hidden | QDir::System).size() > 1)
        return;
    QFile::remove(dir.filePath(CASE_PROBE_FILE));
    QDir().rmpath(folder);
}

void FileTool::RemoveEmptyFolder(const QString &folder, const QString &stopBelow)
{
    if (stopBelow.isEmpty())
        return;
    // The trailing slash keeps the limit itself and same-prefix siblings out: with stopBelow
    // "/a/b", neither "/a/b" nor "/a/bc/x" starts with "/a/b/", so the loop stops before touching
    // them.
    const QString limit = QDir::cleanPath(stopBelow) + QLatin1Char('/');
    QString current = QDir::cleanPath(folder);
    while (current.startsWith(limit)) {
        const QDir dir(current);
        const QStringList entries = dir.entryList(ALL_ENTRIES);
        // Any entry other than the lone probe file means the folder is in use, and the climb stops
        // there.
        if (!entries.isEmpty() && entries != QStringList{CASE_PROBE_FILE})
            return;
        // The probe file must be gone first, since rmdir removes only empty folders.
        if (!entries.isEmpty() && !QFile::remove(dir.filePath(CASE_PROBE_FILE)))
            return;
        if (!QDir().rmdir(current))
            return;
        // Moves up one level: "/a/b/c/d" becomes "/a/b/c", which is tried next while it stays
        // below the limit.
        current = QFileInfo(current).path();
    }
}

bool FileTool::CopyTree(const QString &source, const QString &destination)
{
    // Links to files are copied as their content; links to folders and special entries are skipped
    // but count as success, so one fifo does not fail a whole copy.
    switch (kindOf(source)) {
    case Kind::File:
    case Kind::FileLink: return QFile::copy(source, destination);
    case Kind::Folder: break;
    case Kind::FolderLink:
    case Kind::Other: return true;
    case Kind::Missing: return false;
    }
    // mkpath also succeeds on an existing folder, so copying into one merges into it.
    if (!QDir().mkpath(destination))
        return false;
    // The case-insensitive name order fixes the copy order; the first failing entry ends the call,
    // leaving what was copied so far. QFile::copy does not overwrite, so an existing destination
    // file fails.
    const QStringList names = QDir(source).entryList(ALL_ENTRIES, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        if (!CopyTree(source + QLatin1Char('/') + name, destination + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

bool FileTool::RemoveTree(const QString &folder, bool removeSelf, const QString &keptName)
{
    const Kind kind = kindOf(folder);
    // A missing folder counts as already removed; a file or link at the path is refused, so the
    // call never deletes through a link.
    if (kind == Kind::Missing)
        return true;
    if (kind != Kind::Folder)
        return false;
    const QDir dir(folder);
    const QStringList names = dir.entryList(ALL_ENTRIES, QDir::DirsFirst | QDir::Name);
    for (const QString &name : names) {
        // Only direct entries are compared with keptName; the nested calls pass no name, so a
        // deeper entry with that name is deleted.
        if (!keptName.isEmpty() && name == keptName)
            continue;
        const QString path = dir.absoluteFilePath(name);
        // A link to a folder is not Folder here, so QFile::remove deletes the link itself, not its
        // target's content.
        const bool ok = kindOf(path) == Kind::Folder ? RemoveTree(path, true) : QFile::remove(path);
        if (!ok)
            return false;
    }
    // rmdir works only on an empty folder, so a kept entry makes removeSelf answer false.
    return removeSelf ? QDir().rmdir(folder) : true;
}

void FileTool::ListTree(const QString &root, QStringList &folders, QStringList &files)
{
    // Each folder is added before its content, so folders lists parents before children.
    folders.append(root);
    const QDir dir(root);
    // Hidden entries are not listed here, and links to folders are not followed; only files and
    // links to files go into files.
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        const QString path = dir.absoluteFilePath(name);
        switch (kindOf(path)) {
        case Kind::Folder: ListTree(path, folders, files); break;
        case Kind::File:
        case Kind::FileLink: files.append(path); break;
        default: break;
        }
    }
}

bool FileTool::CopyFolderInto(const QString &source, const QString &destination)
{
    QString from = source;
    if (from.endsWith(QLatin1Char('/')))
        from.chop(1);
    const int slash = from.lastIndexOf(QLatin1Char('/'));
    // The part before the last slash is dropped from every path, keeping the source's own name:
    // source "/x/y/src/" gives parentLength 4, so with destination "/d" the root becomes "/d/src"
    // and "/x/y/src/a/f" goes to "/d/src/a/f". Child paths come from absoluteFilePath, so the
    // offset matches when source is absolute and clean.
    const int parentLength = slash < 0 ? from.size() : slash;
    QStringList folders;
    QStringList files;
    ListTree(from, folders, files);
    bool ok = true;
    // Every folder and file is attempted even after a failure; ok only records whether all of them
    // succeeded.
    for (const QString &folder : qAsConst(folders))
        ok = QDir().mkpath(destination + folder.mid(parentLength)) && ok;
    for (const QString &file : qAsConst(files))
        ok = QFile::copy(file, destination + file.mid(parentLength)) && ok;
    return ok;
}

bool FileTool::DeleteTreeKit(const QString &folder, bool removeSelf)
{
    CkFileAccessW access;
    // The folder itself is removed only after TreeDelete succeeded, and a failing rmdir does not
    // change the answer.
    const bool ok = access.TreeDelete(folder);
    if (ok && removeSelf)
        QDir().rmdir(folder);
    return ok;
}

void FileTool::CleanVersionMarks(const QString &root)
{
    if (root.isEmpty() || kindOf(root) != Kind::Folder)
        return;
    // The whole list is taken before anything is renamed, so the renames cannot disturb the walk.
    const QStringList paths = walk(root);
    QStringList markedFolders;
    for (const QString &path : paths) {
        if (kindOf(path) == Kind::Folder) {
            // Marked folders are only collected here; renaming them now would change the paths of
            // entries still to be handled below them.
            if (endsWithMark(path))
                markedFolders.append(path);
        } else if (QFileInfo(path).fileName().startsWith(QLatin1String("DATET20"))) {
            QFile::remove(path);
        } else if (endsWithMark(path) && !QFileInfo::exists(path.chopped(2))) {
            QFile::rename(path, path.chopped(2));
        }
    }
    // Deepest first, so the paths still hold when their parents move.
    for (int i = markedFolders.size() - 1; i >= 0; --i) {
        const QString &path = markedFolders.at(i);
        // A folder whose unmarked name is already taken keeps its mark.
        if (!QFileInfo::exists(path.chopped(2)))
            QDir().rename(path, path.chopped(2));
    }
}

void FileTool::ReadVersionFiles(const QString &root)
{
    if (root.isEmpty() || kindOf(root) != Kind::Folder)
        return;
    // Each regular file ending in ",v" is read line by line to its end and the content dropped;
    // files that cannot be opened are passed over silently.
    for (const QString &path : walk(root)) {
        if (!path.endsWith(QLatin1String(",v")) || kindOf(path) != Kind::File)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!file.atEnd())
            file.readLine();
    }
}

namespace {

/** The streams of one librsync call, closed in reverse order of opening. */
class RsyncStreams
{
public:
    // Streams still open when a call returns early are closed here, latest first.
    ~RsyncStreams()
    {
        for (auto it = m_streams.rbegin(); it != m_streams.rend(); ++it)
            FileTool::CloseFile(*it);
    }
    FILE *open(const QString &path, const char *mode)
    {
        FILE *stream = FileTool::OpenFile(path, QLatin1String(mode));
        // The failing path is kept so the caller's trace line can name it.
        if (stream)
            m_streams.append(stream);
        else
            m_failed = path;
        return stream;
    }
    /** Closes everything; false when a written stream could not be flushed. */
    bool close()
    {
        bool ok = true;
        // Every stream is closed even after one fails; fclose reports a failed flush of buffered
        // output, which is why callers judge success only after this.
        for (auto it = m_streams.rbegin(); it != m_streams.rend(); ++it)
            ok = FileTool::CloseFile(*it) == 0 && ok;
        // Clearing keeps the destructor from closing the same streams again.
        m_streams.clear();
        return ok;
    }
    QString failed() const { return m_failed; }

private:
    QVector<FILE *> m_streams;
    QString m_failed;
};

bool rsyncFailed(const QString &call, const QString &output, const QString &reason)
{
    // Partial output is removed before tracing; callers pass an empty output when nothing was
    // opened for writing.
    QFile::remove(output);
    Util::WriteTrace(call + QStringLiteral(" failed: ") + reason);
    return false;
}

} // namespace

void FileTool::SetRsyncBuffers()
{
    rsync::RsyncFiles::SetBuffers();
}

bool FileTool::CreateSign(const QString &basis, const QString &signature)
{
    const QString call = QStringLiteral("CreateSign ") + basis;
    RsyncStreams streams;
    FILE *in = streams.open(basis, "rb");
    if (!in)
        return rsyncFailed(call, QString(), QStringLiteral("cannot open ") + basis);
    FILE *out = streams.open(signature, "wb");
    if (!out)
        return rsyncFailed(call, QString(), QStringLiteral("cannot open ") + signature);
    const bool ok = rsync::RsyncFiles::Signature(in, out);
    // Closing comes first so a flush failure also counts; either failure removes the signature.
    if (!streams.close() || !ok)
        return rsyncFailed(call, signature, rsync::RsyncFiles::lastError());
    return true;
}

bool FileTool::CreateDelta(const QString &signature, const QString &newFile, const QString &delta,
                           const std::function<bool()> &stopped)
{
    const QString call = QStringLiteral("CreateDelta ") + newFile;
    RsyncStreams streams;
    FILE *sig = streams.open(signature, "rb");
    // Each open runs only after the previous one succeeded, so failed() names the first file that
    // could not be opened and no delta file is created.
    FILE *in = sig ? streams.open(newFile, "rb") : nullptr;
    FILE *out = in ? streams.open(delta, "wb") : nullptr;
    if (!out)
        return rsyncFailed(call, QString(), QStringLiteral("cannot open ") + streams.failed());
    const bool ok = rsync::RsyncFiles::Delta(sig, in, out, stopped);
    const bool closed = streams.close();
    // A stop is told apart from a fault by asking stopped again after librsync returns; the
    // partial delta is removed without a trace line.
    if (!ok && stopped && stopped()) {
        QFile::remove(delta);
        return false;
    }
    if (!closed || !ok)
        return rsyncFailed(call, delta, rsync::RsyncFiles::lastError());
    // Carried as a date-time: a local time text is ambiguous in the autumn hour.
    if (!SetFileTime(delta, QFileInfo(newFile).lastModified()))
        Util::WriteTrace(QStringLiteral("reset delta time fail"));
    return true;
}

bool FileTool::MergeDelta(const QString &basis, const QString &delta, const QString &output,
                          bool unused, bool removeBasis, bool removeDelta)
{
    Q_UNUSED(unused)
    const QString call = QStringLiteral("MergeDelta ") + basis;
    RsyncStreams streams;
    FILE *in = streams.open(basis, "rb");
    FILE *patch = in ? streams.open(delta, "rb") : nullptr;
    FILE *out = patch ? streams.open(output, "wb") : nullptr;
    if (!out)
        return rsyncFailed(call, QString(), QStringLiteral("cannot open ") + streams.failed());
    const bool ok = rsync::RsyncFiles::Patch(in, patch, out);
    // A failed patch removes the output and leaves basis and delta untouched.
    if (!streams.close() || !ok)
        return rsyncFailed(call, output, rsync::RsyncFiles::lastError());

    // The delta's time is read before the delta may be removed below.
    const QDateTime deltaTime = QFileInfo(delta).lastModified();
    if (removeBasis && QFileInfo::exists(basis))
        QFile::remove(basis);
    if (removeDelta && QFileInfo::exists(delta))
        QFile::remove(delta);
    if (!QFileInfo::exists(output))
        return false;
    if (!SetFileTime(output, deltaTime))
        Util::WriteTrace(QStringLiteral("reset merge time fail"));
    // QFile::rename does not replace an existing file, so the output takes the basis name only
    // when the basis was removed above.
    return QFile::rename(output, basis);
}

namespace {
QString lockedCopyFolder(const LockedCopyHost *backEnd, const QString &source,
                         const QString &folder, bool keepTree)
{
    if (folder.isEmpty())
        return Util::JoinPath(backEnd->LockedCopyWorkPath(), backEnd->LockedCopyTaskModule());
    if (!keepTree)
        return folder;
    // With keepTree, the source's absolute folder, in the form Util::LocalToRemotePath gives, is
    // appended below folder.
    return Util::JoinPath(folder, Util::LocalToRemotePath(QFileInfo(source).absolutePath(), true));
}
} // namespace

bool FileTool::RawCopy(LockedCopyHost *backEnd, const QString &source, QString &copyPath,
                       const QString &folder, bool keepTree)
{
    const QFileInfo info(source);
    if (!backEnd || !info.exists())
        return false;
    const QString copyFolder = lockedCopyFolder(backEnd, source, folder, keepTree);
    // mkpath's result is not checked; a missing folder shows up as a failed copy.
    QDir().mkpath(copyFolder);
    copyPath = Util::JoinPath(copyFolder, info.fileName());
    // Only a regular file is removed beforehand; a folder at copyPath stays.
    if (QFileInfo(copyPath).isFile())
        QFile::remove(copyPath);
    const bool copied = RawTool::CopyLockedFile(source, copyPath);
    // copyPath is cleaned and handed back even when the copy failed, so the caller still learns
    // where it was aimed.
    copyPath = Util::CleanLocalPath(copyPath);
    if (!copied)
        return false;
    // An unchanged source then gives an unchanged copy, which the backup need not store again.
    SetFileTime(copyPath, info.lastModified());
    // Success needs a regular file at copyPath afterwards; failing to set the time alone does not
    // change the answer.
    return QFileInfo(copyPath).isFile();
}

bool FileTool::VssCopy(LockedCopyHost *backEnd, const QString &source, QString &copyPath,
                       const QString &folder, bool keepTree)
{
    // Only the debug row is written; copyPath keeps what the caller passed.
    Q_UNUSED(copyPath)
    Q_UNUSED(folder)
    Q_UNUSED(keepTree)
    if (backEnd)
        backEnd->LockedCopyLogDebug(QStringLiteral("vss"),
                                    source + QStringLiteral(" : not available on this system"),
                                    QString());
    return false;
}
