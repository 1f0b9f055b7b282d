// "dir.case" folder records of the SFTP back-end (writer, readers, repair) and
// the removal of remote folders that hold nothing but their record.

#include "sftptool.h"

#include "engine/tools/storednames.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "platform/kit/cksftpw.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace {
// Type strings as the SFTP listing reports them. An entry of any other type is treated as neither
// a file nor a folder below.
const QString TYPE_FILE = QStringLiteral("regular");
const QString TYPE_FOLDER = QStringLiteral("directory");
/** A record is read in pieces of at most this many bytes. */
const int RECORD_READ_BYTES = 1024;

QString withoutLineEnds(QString text)
{
    // Every CR and LF is removed, wherever it stands, so a record read in text mode compares
    // without line ends.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

/** What precedes the first ";" (the whole text without one). */
QString remotePart(const QString &record)
{
    const int separator = record.indexOf(QLatin1Char(';'));
    // For example, "a/b;C:/x\n" gives "a/b".
    return withoutLineEnds(separator < 0 ? record : record.left(separator));
}

/** What follows the first ";" (the whole text without one). */
QString localPart(const QString &record)
{
    const int separator = record.indexOf(QLatin1Char(';'));
    // For example, "a/b;C:/x\n" gives "C:/x"; a record without ";" such as "a/b" gives "a/b".
    return withoutLineEnds(separator < 0 ? record : record.mid(separator + 1));
}

/** The sections of path from first on (from 0); the account folder's path layout. */
QString sectionsFrom(const QString &path, int first, int last)
{
    // section counts from 0 and takes negative indexes from the end: "w/x/y/z" with 2 and -1 gives
    // "y/z".
    return path.section(QLatin1Char('/'), first, last);
}

/**
 * The folder below the account and task folders: sections from the third on
 * after "votrecompte/", from the fourth after "/votrecompte/"; else "".
 */
QString pathBelowTask(const QString &folder)
{
    if (folder.startsWith(ACCOUNT_DIR_SLASH))
        return sectionsFrom(folder, 2, -1);
    if (folder.startsWith(SLASH_ACCOUNT_DIR_SLASH))
        return sectionsFrom(folder, 3, -1);
    return QString();
}

bool isRecordEntry(const CkSFtpFileW &entry)
{
    // Only a regular file with the record's name counts; a folder of that name does not.
    return entry.get_FileType() == TYPE_FILE && entry.get_Filename() == CASE_PROBE_FILE;
}

/** The listing holds nothing, or only a "dir.case" record. */
bool onlyRecord(const CkSFtpDirW &listing)
{
    const int count = listing.get_NumFilesAndDirs();
    if (count == 0)
        return true;
    if (count > 1)
        return false;
    const std::unique_ptr<CkSFtpFileW> entry(listing.GetFileObject(0));
    // A null entry object counts as no record, so the folder is kept.
    return entry && isRecordEntry(*entry);
}
} // namespace

QString SFTPTool::readRecord(const QString &recordPath, bool &ok)
{
    // ok stays false until the open succeeds. An empty text with ok true is an empty record, not a
    // missing one.
    ok = false;
    const QString handle = sftpClient->OpenFile(recordPath, QStringLiteral("readOnly"),
                                                QStringLiteral("openExisting,textMode"));
    if (handle.isNull())
        return QString();
    ok = true;
    QString text;
    // Eof turns true after an empty or failed read, so the loop always ends.
    while (!sftpClient->Eof(handle))
        text += sftpClient->ReadFileText(handle, RECORD_READ_BYTES, QStringLiteral("utf-8"));
    sftpClient->CloseHandle(handle);
    return text;
}

bool SFTPTool::CreateDirPath(const QString &path, bool writeRecords, const QString &localPath,
                             bool deeper)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    // Remote folders are checked and created in lower case; the recorded local path keeps its own
    // case.
    if (DirExists(path.toLower()))
        return true;
    // Each chain lists every prefix down to the full path, and index i of the remote chain is
    // mapped to a local chain index below.
    const QStringList remoteChain = PathChainWithLeaf(path);
    const QStringList localChain = PathChainWithLeaf(localPath);
    if (remoteChain.isEmpty())
        return false;
    bool result = true;
    for (int i = 0; i < remoteChain.size(); ++i) {
        const QString folder = remoteChain.at(i).toLower();
        if (DirExists(folder)) {
            result = true;
            continue;
        }
        if (!sftpClient->CreateDir(folder)) {
            // A failed create of the account folder or its recycle folder does not end the walk.
            // Any other failure stops it with a debug row.
            if (folder == ACCOUNT_RECYCLE_DIR || folder == ACCOUNT_DIR)
                continue;
            LogDebug(QStringLiteral("createdir3"), folder, tr("error"));
            return false;
        }
        result = true;
        if (!writeRecords)
            continue;
        // The local chain has no account and task levels. With deeper false, remote level 4 maps
        // to local level 2. A place before 0 gets no record, and a place past the end uses the
        // deepest local folder.
        int place = deeper ? i - 3 : i - 2;
        if (place > localChain.size() - 1)
            place = localChain.size() - 1;
        if (place < 0)
            continue;
        const QString remoteRecord = Util::JoinPath(folder, CASE_PROBE_FILE);
        // An existing record is never overwritten here.
        if (FileExists(remoteRecord))
            continue;
        // result holds the outcome of the most recent step, and each newly created folder sets it
        // to true again.
        result = UploadCaseRecord(folder, folder + QLatin1Char(';') + localChain.at(place), false);
    }
    return result;
}

QString SFTPTool::ReadDirCaseRemote(const QString &folder)
{
    if (!EnsureConnected(QString(), 0, 0))
        return QString();
    bool ok = false;
    const QString record = readRecord(Util::JoinPath(folder, CASE_PROBE_FILE), ok);
    // A missing record gives ""; otherwise the part before ";".
    return ok ? remotePart(record) : QString();
}

QString SFTPTool::ReadDirCaseUtf8(const QString &folder)
{
    if (!EnsureConnected(QString(), 0, 0))
        return QString();
    const QString recordPath = Util::JoinPath(folder, CASE_PROBE_FILE);
    bool ok = false;
    const QString record = readRecord(recordPath, ok);
    if (ok)
        return localPart(record);
    // Without a record, the local path comes from the record's own path: sections from 1 (or 2
    // after a leading slash) up to the folder, dropping the record's file name.
    if (recordPath.startsWith(ACCOUNT_DIR_SLASH))
        return sectionsFrom(recordPath, 1, -2);
    if (recordPath.startsWith(SLASH_ACCOUNT_DIR_SLASH))
        return sectionsFrom(recordPath, 2, -2);
    return QString();
}

QString SFTPTool::ReadDirCaseFile(const QString &recordPath)
{
    if (!EnsureConnected(QString(), 0, 0))
        return QString();
    bool ok = false;
    QString local = localPart(readRecord(recordPath, ok));
    if (!ok)
        return QString();
    // Only the first colon is removed: "C:/data/x" becomes "C/data/x".
    const int colon = local.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        local.remove(colon, 1);
    return local;
}

QString SFTPTool::ReadDirCaseLocal(const QString &folder)
{
    if (!EnsureConnected(QString(), 0, 0))
        return QString();
    const QString recordPath = Util::JoinPath(folder, CASE_PROBE_FILE);
    bool ok = false;
    const QString record = readRecord(recordPath, ok);
    if (!ok)
        return pathBelowTask(folder);

    const QString remote = remotePart(record);
    const QString local = localPart(record);
    // The last levels are compared case-insensitively. For example, remote ".../photos" and local
    // "C:/Photos" match, and the local part is returned unchanged.
    const QString remoteLast = remote.section(QLatin1Char('/'), -1).toLower();
    const QString localLast = local.section(QLatin1Char('/'), -1).toLower();
    if (remoteLast == localLast)
        return local;
    // For example, "r/photos;C:/Photos/extra": the local level before last matches, so the text is
    // cut at its last "/" to "r/photos;C:/Photos" and read back through ReadDirCaseUtf8.
    if (remoteLast == local.section(QLatin1Char('/'), -2, -2).toLower()) {
        // The record names one local level too many: cut it and read it again.
        WriteTextFile(recordPath, record.left(record.lastIndexOf(QLatin1Char('/'))));
        return ReadDirCaseUtf8(folder);
    }
    // Otherwise the local part stands when the remote path ends with that path in its remote form.
    if (remote.endsWith(Util::LocalToRemotePath(local, true)))
        return local;
    // Rebuilt from the folder's own path.
    const QString below
        = folder.startsWith(ACCOUNT_DIR_SLASH) || folder.startsWith(SLASH_ACCOUNT_DIR_SLASH)
        ? pathBelowTask(folder)
        : folder;
    const QString rebuilt = Util::RemoteToLocalPath(below);
    QString target = recordPath;
    if (target.startsWith(QLatin1Char('/')))
        target.remove(0, 1);
    // The leading slash is dropped from the record path, and the record keeps its remote part with
    // the rebuilt local path after ";".
    WriteTextFile(target, remote + QLatin1Char(';') + rebuilt);
    return rebuilt;
}

bool SFTPTool::RemoveDirIfEmpty(const QString &folder)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    const QString handle = sftpClient->OpenDir(folder);
    if (handle.isNull())
        return false;
    const std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    bool removable = false;
    // An empty folder needs no file removed; one holding just its record has the record deleted
    // first.
    if (listing && listing->get_NumFilesAndDirs() == 0) {
        removable = true;
    } else if (listing && onlyRecord(*listing)) {
        removable = sftpClient->RemoveFile(Util::JoinPath(folder, CASE_PROBE_FILE));
    }
    const bool closed = sftpClient->CloseHandle(handle);
    // All three must hold, so a failed close leaves the folder in place even when it was emptied.
    return closed && removable && sftpClient->RemoveDir(folder);
}

int SFTPTool::RemoveEmptyParents(const QString &folder)
{
    if (!EnsureConnected(QString(), 0, 0))
        return 0;
    bool closed = false;
    const std::unique_ptr<CkSFtpDirW> listing = listFolder(folder, closed);
    // One level is removed per call while each folder holds only its record. The walk stops at the
    // first folder that holds more or cannot be listed or removed. It returns the number removed:
    // for a/b/c where c and b qualify and a does not, it returns 2.
    if (!listing || !closed || !onlyRecord(*listing) || !RemoveDirIfEmpty(folder))
        return 0;
    const QString parent = ParentPath(folder);
    return parent.isEmpty() ? 1 : RemoveEmptyParents(parent) + 1;
}

int SFTPTool::RemoveEmptyTree(const QString &folder)
{
    if (!EnsureConnected(QString(), 0, 0))
        return 0;
    const QString handle = sftpClient->OpenDir(folder);
    if (handle.isNull())
        return 0;
    const std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    bool candidate = false;
    QStringList subFolders;
    if (listing) {
        const int count = listing->get_NumFilesAndDirs();
        candidate = true;
        // With more than one entry, each step checks the connection and the stop flag, and a stop
        // keeps the folder.
        for (int i = 0; i < count && candidate; ++i) {
            if (count > 1) {
                if (!EnsureConnected(QString(), 0, 0)) {
                    sftpClient->CloseHandle(handle);
                    return 0;
                }
                if (stopFlag.load()) {
                    candidate = false;
                    break;
                }
            }
            const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
            if (!entry)
                continue;
            // A folder qualifies when it holds only subfolders and at most its record. An entry of
            // another type blocks it only when it is the sole entry.
            if (entry->get_FileType() == TYPE_FOLDER)
                subFolders << Util::JoinPath(folder, entry->get_Filename());
            else if (entry->get_FileType() == TYPE_FILE && !isRecordEntry(*entry))
                candidate = false;
            else if (count == 1 && !isRecordEntry(*entry))
                candidate = false;
        }
    }
    if (!sftpClient->CloseHandle(handle) || !candidate)
        return 0;
    // Sorted, then walked from the end, so subfolders go in reverse name order. The first
    // subfolder that removes nothing ends the walk, and this folder is kept.
    std::sort(subFolders.begin(), subFolders.end());
    int removed = 0;
    for (int i = subFolders.size() - 1; i >= 0; --i) {
        const int count = RemoveEmptyTree(subFolders.at(i));
        if (count == 0)
            return removed;
        removed += count;
        if (stopFlag.load())
            return removed;
    }
    // Reached only when every subfolder removed something; this folder goes only if its record is
    // all that remains.
    if (RemoveDirIfEmpty(folder))
        ++removed;
    return removed;
}

bool SFTPTool::DeleteDirFiles(const QString &folder, int passOn, bool reportProgress,
                              IndexTool *index, QObject *requester)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    const QString handle = sftpClient->OpenDir(folder);
    if (handle.isNull())
        return false;
    const std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    if (!listing) {
        sftpClient->CloseHandle(handle);
        return false;
    }
    // An empty folder is removed while its handle is still open, and the handle is closed
    // afterwards.
    if (listing->get_NumFilesAndDirs() == 0) {
        const bool removed = sftpClient->RemoveDir(folder);
        sftpClient->CloseHandle(handle);
        return removed;
    }
    QStringList subFolders;
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        // Events run between entries so a stop request can set stopFlag. A stop skips the
        // remaining entries, but subfolders already listed are still descended.
        QCoreApplication::processEvents();
        if (stopFlag.load())
            break;
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        if (!entry)
            continue;
        const QString path = Util::JoinPath(folder, entry->get_Filename());
        if (entry->get_FileType() == TYPE_FOLDER) {
            subFolders << path;
        } else if (entry->get_FileType() == TYPE_FILE && !isRecordEntry(*entry)
                   && sftpClient->RemoveFile(path)) {
            // The index entry is removed, without a leading slash, only once the remote file is
            // gone. Progress reports the entry's position in the listing and its original name.
            if (index)
                index->DeleteEntry(path.startsWith(QLatin1Char('/')) ? path.mid(1) : path, true);
            if (reportProgress)
                emit sigUpdateProgress(qlonglong(i), OriginalName(path));
        }
    }
    if (!sftpClient->CloseHandle(handle))
        return false;
    for (const QString &sub : qAsConst(subFolders))
        if (!DeleteDirFiles(sub, passOn, reportProgress, index, requester))
            return false;
    // The record goes last, after all files and subfolders, so a failing subfolder returns early
    // and leaves this folder's record in place.
    const QString record = Util::JoinPath(folder, CASE_PROBE_FILE);
    if (FileExists(record))
        sftpClient->RemoveFile(record);
    return sftpClient->RemoveDir(folder);
}

bool SFTPTool::DeleteTree(const QString &folder)
{
    QStringList subFolders;
    bool listed = false;
    // deleteFilesBelow removes the files of the whole tree and collects only the direct
    // subfolders. Those are then removed bottom-up by RemoveTreeDirs.
    bool result = deleteFilesBelow(folder, &subFolders, listed);
    if (!listed)
        return false;
    for (const QString &sub : qAsConst(subFolders))
        if (!RemoveTreeDirs(sub))
            result = false;
    // A failed removal of the top folder returns false even when everything below succeeded; a
    // failed listing returned earlier, before anything was removed.
    if (!sftpClient->RemoveDir(folder))
        return false;
    return result;
}

bool SFTPTool::DeleteTreeFiles(const QString &folder)
{
    bool listed = false;
    return deleteFilesBelow(folder, nullptr, listed);
}

bool SFTPTool::deleteFilesBelow(const QString &folder, QStringList *subFolders, bool &listed)
{
    bool closed = false;
    const std::unique_ptr<CkSFtpDirW> listing = listFolder(folder, closed);
    listed = listing != nullptr;
    if (!listing)
        return false;
    bool result = true;
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        if (!entry)
            continue;
        const QString path = Util::JoinPath(folder, entry->get_Filename());
        // Every regular file is deleted and logged, the record included. A failed delete marks the
        // result, but the walk goes on.
        if (entry->get_FileType() == TYPE_FILE) {
            if (sftpClient->RemoveFile(path))
                LogTask(QStringLiteral("delete"), path, QString());
            else
                result = false;
        } else if (entry->get_FileType() == TYPE_FOLDER) {
            if (subFolders)
                *subFolders << path;
            if (!DeleteTreeFiles(path))
                result = false;
        }
    }
    return result;
}

bool SFTPTool::RemoveTreeDirs(const QString &folder)
{
    bool closed = false;
    const std::unique_ptr<CkSFtpDirW> listing = listFolder(folder, closed);
    bool result = listing != nullptr;
    if (listing) {
        for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
            const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
            if (entry && entry->get_FileType() == TYPE_FOLDER
                && !RemoveTreeDirs(Util::JoinPath(folder, entry->get_Filename())))
                result = false;
        }
    }
    // Subfolders come first, then this folder. RemoveDir is tried even when the listing failed or
    // a subfolder was not removed.
    return sftpClient->RemoveDir(folder) && result;
}
