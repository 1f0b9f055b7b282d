/*
 * Walks remote folders over the SFTP tool's kit client. readFolder opens and reads one folder,
 * with one reconnect and retry. nextEntry fetches one entry after stop and connection checks, and
 * forEachStoredFile splits entries into subfolders and stored files for a visitor. On these rest
 * ListDir (one level, into a new listing), CollectRemoteTree (one level, into the caller's maps)
 * and CreateDirListS (creates missing folders). GetRemoteMapS and UpdateIndexS walk recursively,
 * re-entering the tool's methods of the same name for each subfolder. The state they fill,
 * remoteFolders, m_abandonedUploads and indexedCount, lives in the tool, as does the stop flag
 * they check.
 */
#include "remotewalks.h"

#include "cloudrecords.h"
#include "folderrecords.h"
#include "sftptool.h"

#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/storednames.h"
#include "platform/kit/cksftpdirw.h"
#include "platform/kit/cksftpw.h"

namespace {
/** The status table's column of the current item. */
const int STATUS_ITEM_COLUMN = 13;
/** With an owner task, GetRemoteMapS reports every this many entries of a folder. */
const int MAP_PROGRESS_STEP = 5;
/** CreateDirListS reports every this many folders of its list. */
const int FOLDER_PROGRESS_STEP = 10;
/** A folder with more entries than this gets a "collect" row. */
const int COLLECT_ROW_ENTRIES = 99;
/** GetRemoteMapS takes no plain archive whose name is this long or shorter. */
const int SHORTEST_MAPPED_NAME = 20;

QString pathRow(const QString &folder)
{
    return QStringLiteral("path : ") + folder;
}

QString handleRow(const QString &folder, const QString &handle)
{
    return pathRow(folder) + QStringLiteral(", handle:") + handle;
}

/** A stored path as progress shows it: without "votrecompte/" in front. */
QString progressText(const QString &path)
{
    // For ACCOUNT_DIR + "/docs/a.zip" this gives "docs/a.zip"; the extra 1 skips the separator.
    return path.startsWith(ACCOUNT_DIR) ? path.mid(ACCOUNT_DIR.size() + 1) : path;
}

/** "yyyyMMdd" of the entry's modification time as the kit gives it (local time). */
QString listingDate(const CkSFtpFileW &entry)
{
    SYSTEMTIME time;
    // When the kit has no modification time the date is empty.
    if (!entry.get_LastModifiedTime(time))
        return QString();
    // Month and day are zero-padded to two digits, so month 7 and day 4 give "07" and "04"; the
    // year is space-padded to four.
    return QStringLiteral("%1%2%3")
        .arg(time.wYear, 4, 10, QLatin1Char(' '))
        .arg(time.wMonth, 2, 10, QLatin1Char('0'))
        .arg(time.wDay, 2, 10, QLatin1Char('0'));
}
} // namespace

RemoteWalks::RemoteWalks(SFTPTool &tool)
    : m_tool(tool)
{
}

std::unique_ptr<CkSFtpDirW> RemoteWalks::readFolder(const QString &folder, QString &handle,
                                                    const ReadRows &rows)
{
    // A null handle means the open failed; the handle is also passed back to the caller, who may
    // test it.
    handle = m_tool.sftpClient->OpenDir(folder);
    if (handle.isNull()) {
        if (rows.openRow)
            m_tool.LogDebug(QStringLiteral("opendir"), pathRow(folder), QString());
        return nullptr;
    }
    // The listing is owned here and freed when the unique_ptr goes out of scope.
    std::unique_ptr<CkSFtpDirW> listing(m_tool.sftpClient->ReadDir(handle));
    if (listing)
        return listing;
    m_tool.LogDebug(QStringLiteral("readdir"),
                    rows.handleInReadRow ? handleRow(folder, handle) : pathRow(folder), QString());
    // A failed read gets one reconnect; if the link cannot be restored, the walk gives up with a
    // null listing.
    if (!m_tool.EnsureConnected(QString(), 0, 0)) {
        m_tool.LogDebug(QStringLiteral("disconnect"), rows.disconnectText + folder, QString());
        return nullptr;
    }
    m_tool.LogTask(QStringLiteral("connect"), SFTPTool::tr("reconnection successful"), QString());
    // A reconnection is a new session: the first handle is gone with the old one.
    handle = m_tool.sftpClient->OpenDir(folder);
    if (handle.isNull()) {
        m_tool.LogDebug(QStringLiteral("opendir"), pathRow(folder), QString());
        return nullptr;
    }
    listing.reset(m_tool.sftpClient->ReadDir(handle));
    if (!listing) {
        m_tool.LogDebug(QStringLiteral("readdir"),
                        rows.handleInReadRow ? handleRow(folder, handle) : pathRow(folder),
                        QString());
        // Only the handle of the retry is closed here; on success the caller closes it through
        // closeFolder or CloseHandle.
        m_tool.sftpClient->CloseHandle(handle);
    }
    return listing;
}

bool RemoteWalks::closeFolder(const QString &folder, const QString &handle)
{
    // A failed close counts as success as long as the connection can be ensured, so only a lost
    // link fails the walk.
    if (m_tool.sftpClient->CloseHandle(handle))
        return true;
    m_tool.LogDebug(QStringLiteral("closedir"), handleRow(folder, handle), QString());
    return m_tool.EnsureConnected(QString(), 0, 0);
}

std::unique_ptr<CkSFtpFileW> RemoteWalks::nextEntry(const CkSFtpDirW &listing, int index,
                                                    bool stopChecks, bool &stopped, bool &lost)
{
    // Only callers that ask for it get the stop check here; CollectRemoteTree checks the flag
    // itself after each entry.
    if (stopChecks) {
        m_tool.CheckTaskStopTime(QString());
        if (m_tool.stopFlag.load()) {
            stopped = true;
            return nullptr;
        }
    }
    // A lost link is told apart from a stop, so callers can fail on the one and stop quietly on
    // the other.
    if (!m_tool.EnsureConnected(QString(), 0, 0)) {
        lost = true;
        return nullptr;
    }
    std::unique_ptr<CkSFtpFileW> entry(listing.GetFileObject(index));
    // A null entry is logged here, and callers skip it.
    if (!entry)
        m_tool.LogDebug(QStringLiteral("connect"), SFTPTool::tr("pointer of object is 0"),
                        QString());
    return entry;
}

void RemoteWalks::reportEntry(int index, const QString &path, const QString &statusText,
                              const QString &step)
{
    // With an owner task, progress goes to the status table and the task's UI signal; otherwise
    // the entry index and the trimmed path go to sigUpdateProgress.
    if (m_tool.ownerTask) {
        if (m_tool.statusRow >= 0)
            SetStatusCell(m_tool.statusRow, STATUS_ITEM_COLUMN, statusText);
        emit m_tool.sigUpdateUI(m_tool.statusRow, step, m_tool.taskName);
    } else {
        emit m_tool.sigUpdateProgress(qlonglong(index), progressText(path));
    }
}

RemoteDirListing *RemoteWalks::ListDir(const QString &folder)
{
    // The listing is returned even when the folder cannot be opened or read; it is then empty.
    // ListDir has no reconnect retry.
    auto *result = new RemoteDirListing(folder);
    const QString handle = m_tool.sftpClient->OpenDir(folder);
    if (handle.isNull())
        return result;
    const std::unique_ptr<CkSFtpDirW> listing(m_tool.sftpClient->ReadDir(handle));
    if (!listing) {
        m_tool.sftpClient->CloseHandle(handle);
        return result;
    }
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        // A lost link ends the loop, and the entries read so far are returned.
        if (!m_tool.EnsureConnected(QString(), 0, 0))
            break;
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        if (!entry)
            continue;
        const QString name = entry->get_Filename();
        const StoredKind kind = ClassifyStoredEntry(entry->get_FileType(), name);
        if (kind == StoredKind::Folder) {
            result->subFolders << Util::JoinPath(folder, name);
        } else if (entry->get_FileType() == QLatin1String("regular") && name != CASE_PROBE_FILE) {
            RemoteFileEntry *file = m_tool.NewFileEntry();
            file->fullPath = folder + QLatin1Char('/') + name;
            file->folderPath = folder;
            file->name = name;
            file->size = entry->get_Size64();
            result->files << file;
        }
    }
    // A failed close is only logged; the listing is still returned.
    if (!m_tool.sftpClient->CloseHandle(handle))
        m_tool.LogDebug(QStringLiteral("closehandle"), pathRow(folder), QString());
    return result;
}

bool RemoteWalks::forEachStoredFile(
    const CkSFtpDirW &listing, const QString &folder, QStringList &subFolders,
    const std::function<void(int, const CkSFtpFileW &, const QString &, const QString &,
                             StoredKind)> &visit)
{
    // A stop ends the loop but still returns true with a partial result; only a lost link returns
    // false.
    for (int i = 0; i < listing.get_NumFilesAndDirs(); ++i) {
        bool stopped = false;
        bool lost = false;
        const std::unique_ptr<CkSFtpFileW> entry = nextEntry(listing, i, true, stopped, lost);
        if (stopped)
            break;
        if (lost)
            return false;
        if (!entry)
            continue;
        const QString name = entry->get_Filename();
        const QString path = folder + QLatin1Char('/') + name;
        const StoredKind kind = ClassifyStoredEntry(entry->get_FileType(), name);
        if (kind == StoredKind::Folder)
            subFolders << path;
        else if (entry->get_FileType() == QLatin1String("regular") && name != CASE_PROBE_FILE)
            visit(i, *entry, name, path, kind);
    }
    return true;
}

bool RemoteWalks::GetRemoteMapS(const QString &folder, bool reportProgress)
{
    m_tool.CheckTaskStopTime(QString());
    if (m_tool.stopFlag.load() || !m_tool.EnsureConnected(QString(), 0, 0))
        return false;
    QString handle;
    ReadRows rows;
    rows.disconnectText = SFTPTool::tr("completely disconnected after 5 times : ");
    const std::unique_ptr<CkSFtpDirW> listing = readFolder(folder, handle, rows);
    // An opened folder is recorded as known even when its reading fails.
    if (!handle.isNull())
        m_tool.remoteFolders.insert(folder);
    if (!listing)
        return false;

    QStringList subFolders;
    QStringList names;
    const bool read = forEachStoredFile(
        *listing, folder, subFolders,
        [&](int i, const CkSFtpFileW &entry, const QString &name, const QString &path,
            StoredKind kind) {
            names << name;
            // With an owner task, entries 0, 5, 10 and so on are reported; without one, every
            // entry is reported.
            if (reportProgress && (!m_tool.ownerTask || i % MAP_PROGRESS_STEP == 0))
                reportEntry(i, path, name, QStringLiteral("GetRemoteMapS"));
            // Every regular name counts toward names, but Ignored entries and Version names of 20
            // characters or fewer are not added to the map.
            if (kind == StoredKind::Ignored
                || (kind == StoredKind::Version && name.size() <= SHORTEST_MAPPED_NAME))
                return;
            m_tool.AddStoredObject(folder, name, PlainStamp(name),
                                   folder + QLatin1Char('/') + PlainOrig(name), listingDate(entry),
                                   entry.get_Size64());
        });
    // Subfolders are recorded as known before the close is checked, so they stay recorded even
    // when the walk fails afterwards.
    for (const QString &subFolder : qAsConst(subFolders))
        m_tool.remoteFolders.insert(subFolder);
    if (!read || !closeFolder(folder, handle))
        return false;
    // A stop ends the reading early: what it read of the folder is not all there is.
    if (!m_tool.stopFlag.load())
        m_tool.m_abandonedUploads.insert(folder, AbandonedUploadNames(names));

    // Depth-first recursion through the tool stops at the first failing subfolder or at a stop,
    // and both return false.
    for (const QString &subFolder : qAsConst(subFolders)) {
        m_tool.CheckTaskStopTime(QString());
        if (m_tool.stopFlag.load() || !m_tool.GetRemoteMapS(subFolder, reportProgress))
            return false;
    }
    return true;
}

bool RemoteWalks::CollectRemoteTree(const QString &folder,
                                    QMultiMap<QString, QString> &versionsByName,
                                    QMap<QString, QString> &deltaByBase,
                                    QMap<QString, QString> &stampByName, QStringList &fileKeys,
                                    QStringList &subFolders)
{
    QString handle;
    ReadRows rows;
    // A failed first open writes no row here.
    rows.openRow = false;
    rows.disconnectText = SFTPTool::tr("completely disconnected after 5 times : ");
    const std::unique_ptr<CkSFtpDirW> listing = readFolder(folder, handle, rows);
    if (!listing)
        return false;
    const int count = listing->get_NumFilesAndDirs();
    // A folder of 150 entries gets a "collect" row; one of 99 does not.
    if (count > COLLECT_ROW_ENTRIES)
        m_tool.LogTask(QStringLiteral("collect"),
                       folder + SFTPTool::tr(" has %1 files/subfolder").arg(count), QString());
    // A stop already set skips every entry of a non-empty folder and marks it incomplete; an empty
    // folder still counts as complete.
    bool complete = !(count > 0 && m_tool.stopFlag.load());
    for (int i = 0; complete && i < count; ++i) {
        bool stopped = false;
        bool lost = false;
        const std::unique_ptr<CkSFtpFileW> entry = nextEntry(*listing, i, false, stopped, lost);
        if (lost) {
            complete = false;
            break;
        }
        if (entry) {
            const QString name = entry->get_Filename();
            const QString path = folder + QLatin1Char('/') + name;
            switch (ClassifyStoredEntry(entry->get_FileType(), name)) {
            case StoredKind::Folder: subFolders << path; break;
            // Versions are keyed by folder plus original name; the multi-map keeps every version
            // of a key, while stampByName keeps the last stamp inserted for it.
            case StoredKind::Version: {
                const QString key = folder + QLatin1Char('/') + PlainOrig(name);
                versionsByName.insert(key, path);
                stampByName.insert(key, PlainStamp(name));
                fileKeys << key;
                break;
            }
            // A delta files its base archive under the original name's key and maps that base to
            // the delta path. It adds no file key.
            case StoredKind::Delta: {
                const QString base = DeltaBasePath(folder, name);
                versionsByName.insert(folder + QLatin1Char('/') + DeltaOrig(name), base);
                deltaByBase.insert(base, path);
                stampByName.insert(folder + QLatin1Char('/') + PlainOrig(name), DeltaStamp1(name));
                break;
            }
            case StoredKind::Signature:
            case StoredKind::Ignored: break;
            }
        }
        // The stop is checked after an entry, so the entry in hand is still recorded.
        if (m_tool.stopFlag.load())
            complete = false;
    }
    // The handle is closed even after an incomplete walk, and a failed close also makes the result
    // false.
    const bool closed = m_tool.sftpClient->CloseHandle(handle);
    return complete && closed;
}

bool RemoteWalks::UpdateIndexS(const QString &module, const QString &folder, IndexTool *index,
                               bool reportProgress)
{
    if (!m_tool.EnsureConnected(QString(), 0, 0))
        return false;
    QString handle;
    ReadRows rows;
    // Read-failure rows name only the folder.
    rows.handleInReadRow = false;
    rows.disconnectText = SFTPTool::tr("completely disconnected") + QLatin1Char(' ');
    const std::unique_ptr<CkSFtpDirW> listing = readFolder(folder, handle, rows);
    if (!listing)
        return false;

    QStringList subFolders;
    const bool read = forEachStoredFile(
        *listing, folder, subFolders,
        [&](int i, const CkSFtpFileW &entry, const QString &name, const QString &path,
            StoredKind kind) {
            QString remotefile;
            QString filetime;
            // Ignored entries leave remotefile empty: no index row, and the progress text is
            // empty.
            if (kind == StoredKind::Delta) {
                remotefile = folder + QLatin1Char('/') + DeltaOrig(name);
                filetime = DeltaStamp1(name);
            } else if (kind == StoredKind::Signature) {
                remotefile = path;
                filetime = SignStamp(name);
            } else if (kind == StoredKind::Version) {
                remotefile = folder + QLatin1Char('/') + PlainOrig(name);
                filetime = PlainStamp(name);
            }
            QString relative;
            if (!remotefile.isEmpty()) {
                // Without an index nothing is inserted, and the entry is logged as a failed
                // insert; a non-zero InsertEntry counts as inserted.
                const bool inserted = index
                    && index->InsertEntry(QStringLiteral("index"), module, remotefile, path,
                                          filetime, QString::number(entry.get_Size64()), false)
                        != 0;
                if (inserted)
                    ++m_tool.indexedCount;
                m_tool.LogResult(QStringLiteral("insert"), path, inserted);
                // With rootPath "/r" and remotefile "/r/a/b" the relative text is "a/b".
                relative = remotefile.mid(m_tool.rootPath.size() + 1);
            }
            if (reportProgress)
                reportEntry(i, path, relative, QStringLiteral("UpdateIndexS"));
        });
    if (!read)
        return false;
    if (!closeFolder(folder, handle))
        return false;

    // The stop flag is read before each subfolder, and the first failure ends the walk with false.
    for (int i = 0; i < subFolders.size(); ++i) {
        if (m_tool.stopFlag.load())
            return false;
        if (!m_tool.UpdateIndexS(module, subFolders.at(i), index, reportProgress))
            return false;
    }
    return true;
}

bool RemoteWalks::CreateDirListS(const QStringList &localFolderList, bool writeCaseRecord,
                                 bool reportProgress)
{
    // The result is the outcome of the last folder actually created, and false when every folder
    // was skipped or already existed.
    bool result = false;
    for (int i = 0; i < localFolderList.size(); ++i) {
        m_tool.CheckTaskStopTime(QString());
        if (m_tool.stopFlag.load() || !m_tool.EnsureConnected(QString(), 0, 0))
            return false;
        const QString &local = localFolderList.at(i);
        // Empty entries and the root are skipped.
        if (local.isEmpty() || local == QLatin1String("/"))
            continue;
        const QString form = Util::LocalToRemotePath(local, true);
        const QString remote = Util::JoinPath(m_tool.rootPath, form);
        // Existing folders are only recorded; they get no case record and leave result unchanged.
        if (m_tool.DirExists(remote)) {
            m_tool.remoteFolders.insert(remote);
            continue;
        }
        // Progress shows entries 0, 10, 20 and so on of the list, counting skipped entries too.
        if (reportProgress && m_tool.ownerTask && i % FOLDER_PROGRESS_STEP == 0) {
            if (m_tool.statusRow >= 0)
                SetStatusCell(m_tool.statusRow, STATUS_ITEM_COLUMN, form);
            emit m_tool.sigUpdateUI(m_tool.statusRow, QStringLiteral("CreateDirListS"),
                                    m_tool.taskName);
        }
        bool outcome = m_tool.sftpClient->CreateDir(remote);
        // When CreateDir fails and the folder is still missing, the tool's upload path is tried
        // with a "createdir" step. outcome keeps the CreateDir result.
        if (!outcome && !m_tool.DirExists(remote))
            m_tool.UploadFileS(QStringLiteral("createdir"), SFTPTool::tr("create folder ") + remote,
                               0, remote, QString(), QString(), false, nullptr);
        // The folder is recorded as known even when creating it failed.
        m_tool.remoteFolders.insert(remote);
        // The first entry gets no case record when its remote path is a single character. The
        // record joins the remote path and the local form with ";". When a record is written, its
        // upload result becomes the folder's outcome.
        if (writeCaseRecord && !(i == 0 && remote.size() == 1)) {
            const QString line = Util::JoinPath(QStringLiteral("/"), m_tool.rootPath, form)
                + QLatin1Char(';') + Util::RemoteToLocalPath(local);
            outcome = FolderRecords(m_tool).UploadCaseRecord(remote, line, true);
        }
        result = outcome;
    }
    return result;
}
