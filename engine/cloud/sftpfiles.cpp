// The SFTP back-end's file and folder operations: existence, sizes and times,
// rename, move and delete, folder creation, listings and small text files.

#include "sftptool.h"

#include "cloudhelpers.h"
#include "cloudrecords.h"
#include "engine/tools/storednames.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "platform/kit/cksftpw.h"

#include <memory>

namespace {
// These access and creation words are handed to the kit's OpenFile, and the two type words are
// compared with get_FileType to tell regular files from folders; entries of any other type match
// neither.
const QString READ_ONLY = QStringLiteral("readOnly");
const QString WRITE_ONLY = QStringLiteral("writeOnly");
const QString OPEN_EXISTING = QStringLiteral("openExisting");
const QString CREATE_TRUNCATE = QStringLiteral("createTruncate");
const QString TYPE_FILE = QStringLiteral("regular");
const QString TYPE_FOLDER = QStringLiteral("directory");
const QString UTF8 = QStringLiteral("utf-8");
/** ReadTextFile reads this much once. */
const int TEXT_READ_BYTES = 1024;
} // namespace

// A folder exists when OpenDir yields a non-null handle. The handle is closed at once and the
// close result does not matter, and a failed EnsureConnected also reads as "no folder".
bool SFTPTool::DirExists(const QString &path)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    const QString handle = sftpClient->OpenDir(path);
    if (handle.isNull())
        return false;
    sftpClient->CloseHandle(handle);
    return true;
}

// A path counts as a file only when it opens read-only, its handle closes, and it does not also
// open as a folder, so one check costs two open and close rounds.
bool SFTPTool::FileExists(const QString &path)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    const QString handle = sftpClient->OpenFile(path, READ_ONLY, OPEN_EXISTING);
    if (handle.isNull() || !sftpClient->CloseHandle(handle))
        return false;
    return !DirExists(path);
}

int SFTPTool::GetFileAttributes(const QString &path, int ignored, bool &ok)
{
    Q_UNUSED(path)
    Q_UNUSED(ignored)
    ok = false;
    return 0;
}

// Returns -1 both for a missing path and for a folder, because FileExists rejects both. Otherwise
// it returns the kit's 64-bit size, asked for by name.
qint64 SFTPTool::GetFileSize(const QString &path)
{
    if (!FileExists(path))
        return -1;
    return sftpClient->GetFileSize64(path, false, false);
}

// The return value and ok always agree. dateTime is written only on success, so a missing file or
// a null date object from the kit leaves the caller's value as it was.
bool SFTPTool::GetFileLastModified(const QString &path, QDateTime &dateTime, bool &ok)
{
    ok = false;
    if (!FileExists(path))
        return false;
    // The kit hands over a new object; the unique_ptr deletes it on every return path.
    std::unique_ptr<CkDateTimeW> modified(sftpClient->GetFileLastModifiedDt(path, false, false));
    if (!modified)
        return false;
    dateTime = DateTimeFromKit(*modified);
    ok = true;
    return true;
}

// The QDateTime goes through the system-time form into a kit date, and pathIsHandle is passed
// through so path may also be an open handle string.
bool SFTPTool::SetFileLastModified(const QString &path, const QDateTime &dateTime,
                                   bool pathIsHandle)
{
    CkDateTimeW kitTime;
    kitTime.SetFromSystemTime(DateTimeToSystemTime(dateTime), true);
    return sftpClient->SetLastModifiedDt(path, pathIsHandle, kitTime);
}

// The caller owns the returned entry and must delete it.
RemoteFileEntry *SFTPTool::NewFileEntry()
{
    return new RemoteFileEntry;
}

// The index row is renamed only after the server rename succeeded, so a failed rename leaves the
// index untouched and logs the kit's error text.
bool SFTPTool::RenameFile(const QString &oldPath, const QString &newPath, IndexTool *index)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    if (!sftpClient->RenameFile(oldPath, newPath)) {
        LogDebug(QStringLiteral("rename"), GetLastErrorText(), tr("error"));
        return false;
    }
    if (index)
        index->UpdateRemoteName(oldPath, newPath);
    return true;
}

// Renames without the index so that the old row can be deleted instead of renamed. The folder that
// held oldPath may then be removed if it is left empty.
bool SFTPTool::MoveFile(const QString &oldPath, const QString &newPath, bool removeEmptiedFolder,
                        IndexTool *index)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    if (!RenameFile(oldPath, newPath, nullptr))
        return false;
    if (index)
        index->DeleteEntry(oldPath, true);
    if (removeEmptiedFolder)
        removeParentIfEmptied(oldPath);
    return true;
}

bool SFTPTool::DeleteFile(const QString &path, bool removeEmptiedFolder, bool reportProgress,
                          IndexTool *index)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    if (!sftpClient->RemoveFile(path))
        return false;
    if (index) {
        // The file is gone whatever the index held: a missing row is only noted.
        QString indexed = path;
        // Index keys carry no leading slash: "/a/b.txt" is looked up as "a/b.txt".
        if (indexed.startsWith(QLatin1Char('/')))
            indexed.remove(0, 1);
        if (index->DeleteEntry(indexed, true) != 1)
            LogDebug(QStringLiteral("index"),
                     tr("no index row deleted for") + QLatin1Char(' ') + path, QString());
    }
    // Reports progress as 0 together with the stored base name of the deleted file.
    if (reportProgress)
        emit sigUpdateProgress(qlonglong(0), StoredBaseName(path));
    if (removeEmptiedFolder)
        removeParentIfEmptied(path);
    return true;
}

// The parent is everything before the last slash: "/a/b/c.txt" gives "/a/b", and a name without
// any slash returns at once. Failures of the removals below are ignored.
void SFTPTool::removeParentIfEmptied(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return;
    const QString parent = path.left(slash);
    bool closed = false;
    const std::unique_ptr<CkSFtpDirW> listing = listFolder(parent, closed);
    if (!listing)
        return;
    const int count = listing->get_NumFilesAndDirs();
    // An empty folder is removed. A folder whose single entry is the case-probe record file loses
    // that record first and then the folder. Any other content keeps it.
    if (count == 0) {
        sftpClient->RemoveDir(parent);
    } else if (count == 1) {
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(0));
        if (entry && entry->get_FileType() == TYPE_FILE
            && entry->get_Filename() == CASE_PROBE_FILE) {
            sftpClient->RemoveFile(Util::JoinPath(parent, CASE_PROBE_FILE));
            sftpClient->RemoveDir(parent);
        }
    }
}

// closed tells whether the handle closed, and it stays false when OpenDir failed. The listing is
// returned even when the close failed, and it is null when the folder did not open or ReadDir gave
// nothing.
std::unique_ptr<CkSFtpDirW> SFTPTool::listFolder(const QString &folder, bool &closed)
{
    closed = false;
    const QString handle = sftpClient->OpenDir(folder);
    if (handle.isNull())
        return nullptr;
    std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    closed = sftpClient->CloseHandle(handle);
    return listing;
}

// Walks every prefix that PathChainWithLeaf yields, creating the ones that are missing. A failure
// does not stop the walk, and the result is that of the last prefix only, false for an empty
// chain. When lower is set, the caller's path is rewritten to lower case.
bool SFTPTool::CreateDir(QString &path, bool lower, bool remember)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    if (lower)
        path = path.toLower();
    bool result = false;
    for (const QString &prefix : PathChainWithLeaf(path)) {
        result = DirExists(prefix) || sftpClient->CreateDir(prefix);
        // Only prefixes that exist or were just created go into remoteFolders.
        if (result && remember)
            remoteFolders.insert(prefix);
    }
    return result;
}

// Returns bare folder names, not joined paths. No connection check is made, and an empty list
// comes back when the folder cannot be opened or read.
QStringList SFTPTool::ListSubDirs(const QString &folder)
{
    QStringList names;
    const QString handle = sftpClient->OpenDir(folder);
    const QString description = QStringLiteral("path : ") + folder + QStringLiteral(", handle:");
    if (handle.isNull()) {
        LogDebug(QStringLiteral("opendir-sub"), description, QString());
        return names;
    }
    const std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    if (!listing) {
        LogDebug(QStringLiteral("readdir"), description + handle, QString());
        sftpClient->CloseHandle(handle);
        return names;
    }
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        if (entry && entry->get_FileType() == TYPE_FOLDER)
            names << entry->get_Filename();
    }
    if (!sftpClient->CloseHandle(handle))
        LogDebug(QStringLiteral("closedir"), description, QString());
    return names;
}

// One read of at most TEXT_READ_BYTES, decoded as UTF-8. A null string stands for a failed
// connection or open.
QString SFTPTool::ReadTextFile(const QString &path)
{
    if (!EnsureConnected(QString(), 0, 0))
        return QString();
    const QString handle
        = sftpClient->OpenFile(path, READ_ONLY, OPEN_EXISTING + QStringLiteral(",textMode"));
    if (handle.isNull())
        return QString();
    const QString text = sftpClient->ReadFileText(handle, TEXT_READ_BYTES, UTF8);
    sftpClient->CloseHandle(handle);
    return text;
}

bool SFTPTool::WriteTextFile(const QString &path, const QString &text)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    const QString handle = sftpClient->OpenFile(path, WRITE_ONLY, CREATE_TRUNCATE);
    // Both the kit's success flag and the handle are checked before writing.
    if (!sftpClient->get_LastMethodSuccess() || handle.isNull()) {
        LogDebug(QStringLiteral("correct"), QStringLiteral("dir.case : ") + GetLastErrorText(),
                 tr("error"));
        return false;
    }
    // The handle is closed after a failed write too, and on success the close decides the result.
    if (!sftpClient->WriteFileText(handle, UTF8, text)) {
        sftpClient->CloseHandle(handle);
        return false;
    }
    return sftpClient->CloseHandle(handle);
}

// The returned handle stays open; the caller pairs it with CloseHandle.
QString SFTPTool::OpenDir(const QString &path)
{
    return sftpClient->OpenDir(path);
}

// Gives folder paths in first and file paths in second, each joined onto folder. The case-probe
// record and entries of other types are left out. The handle is not closed here.
QPair<QStringList, QStringList> SFTPTool::ReadDirHandle(const QString &handle,
                                                        const QString &folder)
{
    if (handle.isNull())
        return {};
    const std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    if (!listing)
        return {};
    QPair<QStringList, QStringList> lists;
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        // A lost connection partway through the entries discards everything gathered so far.
        if (!EnsureConnected(QString(), 0, 0))
            return {};
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        if (!entry)
            continue;
        const QString name = entry->get_Filename();
        const QString type = entry->get_FileType();
        if (type == TYPE_FOLDER)
            lists.first << Util::JoinPath(folder, name);
        else if (type == TYPE_FILE && name != CASE_PROBE_FILE)
            lists.second << Util::JoinPath(folder, name);
    }
    return lists;
}

// A null handle is refused without reaching the kit.
bool SFTPTool::CloseHandle(const QString &handle)
{
    if (handle.isNull())
        return false;
    return sftpClient->CloseHandle(handle);
}
