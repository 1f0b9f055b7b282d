/*
 * Walks stored versions and picks one version of each stored file to restore. The walk goes either
 * over SFTP through the back-end's kit client or through the local file system. PlainNameOf turns
 * each stored name into its plain name, and versions are gathered into VersionGroup objects keyed
 * by folder and plain name. ListRemote and ListLocal only append to the folder lists and groups
 * the caller passes in. Select runs a lister, sorts each group and picks one version per group,
 * either the latest or one within a date range. It then filters by suffix and appends the chosen
 * paths with their roots, and it owns and frees every group it collects.
 */
#include "versionlisting.h"

#include "cloudhelpers.h"
#include "cloudrecords.h"
#include "connection.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "platform/kit/ckdatetimew.h"
#include "platform/kit/cksftpdirw.h"
#include "platform/kit/cksftpfilew.h"
#include "platform/kit/cksftpw.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <memory>

namespace {
// "." + 14-digit stamp, before ".delta".
const int DELTA_STAMP_TAIL = 15;

// A null kit date gives an invalid QDateTime, so the version still gets an entry, just without a
// usable time.
QDateTime kitTime(const CkDateTimeW *dateTime)
{
    return dateTime ? DateTimeFromKit(*dateTime) : QDateTime();
}
} // namespace

VersionListing::VersionListing(Connection &connection)
    : m_connection(connection)
{
}

bool VersionListing::PlainNameOf(const QString &storedName, QString &name)
{
    // Names without the version prefix are not versions and leave name untouched.
    if (!storedName.startsWith(VERSION_PREFIX))
        return false;
    const QString rest = storedName.mid(VERSION_PREFIX_LEN);
    // The remainder is everything after the first dash past the prefix. With no dash, indexOf
    // gives -1 and the whole rest is kept. Example: rest "S-report.txt.zip" gives remainder
    // "report.txt.zip" and name "report.txt".
    const int dash = rest.indexOf(QLatin1Char('-'));
    const QString remainder = rest.mid(dash + 1);
    // For deltas, ".delta" goes first and then the 15-character stamp tail:
    // "report.txt.12345678901234.delta" gives "report.txt". qMin keeps the chop within the text
    // before ".delta", so "x.delta" yields an empty name rather than an out-of-range chop.
    if (remainder.endsWith(ZIP_EXT))
        name = remainder.left(remainder.lastIndexOf(ZIP_EXT));
    else if (remainder.endsWith(DELTA_EXT))
        name = remainder.left(remainder.lastIndexOf(DELTA_EXT))
                   .chopped(qMin(DELTA_STAMP_TAIL, remainder.lastIndexOf(DELTA_EXT)));
    else
        name = remainder;
    return true;
}

bool VersionListing::addVersion(QList<VersionGroup *> &groups, const QString &folder,
                                const QString &name, const QString &rootFolder,
                                const FileEntry &version)
{
    // This is a linear search over all groups, so a listing with many plain names costs quadratic
    // time. A match keeps the group's first rootFolder.
    for (VersionGroup *group : qAsConst(groups)) {
        if (group->folder == folder && group->name == name) {
            group->versions.append(version);
            return false;
        }
    }
    // New groups go on the heap and belong to the caller's list, and Select frees them with
    // qDeleteAll. Each group starts with one version, so versions is never empty.
    auto *group = new VersionGroup;
    group->folder = folder;
    group->name = name;
    group->rootFolder = rootFolder;
    group->versions.append(version);
    groups.append(group);
    return true;
}

void VersionListing::ListRemote(const QString &remotePath, const QString &rootFolder,
                                QStringList &selectedFiles, QStringList &selectedRootFolders,
                                QStringList &folders, QStringList &folderRoots,
                                QList<VersionGroup *> &groups)
{
    // Without a kit client nothing is listed and nothing is reported.
    CkSFtpW *kit = m_connection.GetKitClient();
    if (!kit)
        return;
    // An empty directory handle is taken to mean the path is no folder, so it is tried next as a
    // single stored file.
    const QString handle = kit->OpenDir(remotePath);
    if (handle.isEmpty()) {
        // A single stored object.
        const QString fileHandle
            = kit->OpenFile(remotePath, QStringLiteral("readOnly"), QStringLiteral("openExisting"));
        if (fileHandle.isEmpty())
            return;
        // folder is the text before the last slash, or empty for a bare name.
        const int slash = remotePath.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QString() : remotePath.left(slash);
        const QString stored = remotePath.mid(slash + 1);
        QString name;
        if (stored != CASE_PROBE_FILE && PlainNameOf(stored, name)) {
            const std::unique_ptr<CkDateTimeW> modified(
                kit->GetFileLastModifiedDt(fileHandle, false, true));
            // The folder is recorded only when this version started a new group.
            if (addVersion(groups, folder, name, rootFolder,
                           FileEntry(stored, kitTime(modified.get())))) {
                folders << folder;
                folderRoots << rootFolder;
            }
        }
        // The file handle is closed on every path after a successful open.
        kit->CloseHandle(fileHandle);
        return;
    }
    // The folder is recorded even if ReadDir fails, and a null listing counts as zero entries.
    const std::unique_ptr<CkSFtpDirW> listing(kit->ReadDir(handle));
    folders << remotePath;
    folderRoots << rootFolder;
    QStringList subFolders;
    const int count = listing ? listing->get_NumFilesAndDirs() : 0;
    // Cancel is tested before the first entry and then between entries, only while more remain.
    // Once it is set, no further entry is read and no sub-folder is walked, but the handle is
    // still closed.
    bool cancelled = count > 0 && m_connection.cancelFlag.load();
    for (int i = 0; i < count && !cancelled; ++i) {
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        const QString type = entry ? entry->get_FileType() : QString();
        const QString entryName = entry ? entry->get_Filename() : QString();
        const QString full = Util::JoinPath(remotePath, entryName);
        QString name;
        // Entries of other types, such as links, are neither listed nor walked. Dot entries are
        // skipped so the walk never re-enters the folder itself or its parent.
        if (type == QLatin1String("directory")) {
            if (entryName != QLatin1String(".") && entryName != QLatin1String("..")) {
                folders << full;
                folderRoots << rootFolder;
                subFolders << full;
            }
        } else if (type == QLatin1String("regular") && entryName != CASE_PROBE_FILE
                   && PlainNameOf(entryName, name)) {
            const std::unique_ptr<CkDateTimeW> modified(entry->GetLastModifiedDt());
            addVersion(groups, remotePath, name, rootFolder,
                       FileEntry(entryName, kitTime(modified.get())));
        }
        if (i + 1 < count && m_connection.cancelFlag.load())
            cancelled = true;
    }
    // The handle is closed before recursing, so at most one directory handle is open at a time.
    kit->CloseHandle(handle);
    if (cancelled)
        return;
    // Sub-folders go through the back-end's ListRemoteVersions, so an override of that operation
    // is what walks them.
    for (const QString &sub : qAsConst(subFolders))
        m_connection.ListRemoteVersions(sub, rootFolder, selectedFiles, selectedRootFolders,
                                        folders, folderRoots, groups);
}

void VersionListing::ListLocal(const QString &path, const QString &rootFolder, QStringList &folders,
                               QStringList &folderRoots, QList<VersionGroup *> &groups)
{
    const QFileInfo info(path);
    // A link given as the path itself is ignored too, not only links found inside folders.
    if (info.isSymLink())
        return;
    if (info.isDir()) {
        folders << path;
        folderRoots << rootFolder;
        // Links are neither listed nor walked: a folder link loop would never end.
        const QFileInfoList entries = QDir(path).entryInfoList(
            {QStringLiteral("*")},
            QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::DirsFirst);
        for (const QFileInfo &entry : entries) {
            // Sub-folders are recorded and walked depth first as they come, and DirsFirst puts
            // them before this folder's files.
            if (entry.isDir()) {
                folders << entry.absoluteFilePath();
                folderRoots << rootFolder;
                ListLocal(entry.absoluteFilePath(), rootFolder, folders, folderRoots, groups);
                continue;
            }
            QString name;
            if (entry.fileName() != CASE_PROBE_FILE && PlainNameOf(entry.fileName(), name))
                addVersion(groups, path, name, rootFolder,
                           FileEntry(entry.fileName(), entry.lastModified()));
        }
        return;
    }
    // A missing path, or anything that is neither folder nor regular file, yields nothing.
    if (!info.isFile())
        return;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : path.left(slash);
    const QString stored = path.mid(slash + 1);
    QString name;
    if (stored == CASE_PROBE_FILE || !PlainNameOf(stored, name))
        return;
    addVersion(groups, folder, name, rootFolder, FileEntry(stored, info.lastModified()));
    folders << folder;
    folderRoots << rootFolder;
}

bool VersionListing::keptBySuffix(const QString &name, bool useInclude,
                                  const QStringList &includeSuffixes, bool useExclude,
                                  const QStringList &excludeSuffixes)
{
    // useInclude takes precedence: when it is set, the exclude list is ignored and an empty
    // include list keeps nothing. Example: "a.doc" with include [".txt"] fails, while with only
    // exclude [".tmp"] it passes.
    const auto endsWithOne = [&name](const QStringList &suffixes) {
        for (const QString &suffix : suffixes)
            if (name.endsWith(suffix))
                return true;
        return false;
    };
    if (useInclude)
        return endsWithOne(includeSuffixes);
    if (useExclude)
        return !endsWithOne(excludeSuffixes);
    return true;
}

void VersionListing::Select(const Lister &lister, bool cancelBeforeSort,
                            const QStringList &remoteRoots, const QStringList &rootFolders,
                            QStringList &selectedFiles, QStringList &selectedRootFolders,
                            QStringList &folders, QStringList &folderRoots, bool latestOnly,
                            const QDateTime &dateFrom, const QDateTime &dateTo, bool useInclude,
                            const QStringList &includeSuffixes, bool useExclude,
                            const QStringList &excludeSuffixes)
{
    // An early cancel skips the listing. Past this point, the scope guard frees the groups on
    // every return.
    if (m_connection.cancelFlag.load())
        return;
    QList<VersionGroup *> groups;
    const auto freeGroups = qScopeGuard([&groups] { qDeleteAll(groups); });
    // The lister receives copies of the root lists, not the caller's own.
    lister(QStringList(remoteRoots), QStringList(rootFolders), folders, folderRoots, groups);
    if (cancelBeforeSort && m_connection.cancelFlag.load())
        return;
    for (VersionGroup *group : qAsConst(groups))
        SortFileEntries(group->versions);
    if (m_connection.cancelFlag.load())
        return;
    for (const VersionGroup *group : qAsConst(groups)) {
        const FileEntry *chosen = nullptr;
        // With latestOnly, the last entry after SortFileEntries is taken. Otherwise the range is
        // inclusive at both ends and the last matching entry in sorted order wins: entries t1, t2,
        // t3 with range [t2, t3] pick t3. With no match, the group is skipped.
        if (latestOnly) {
            chosen = &group->versions.constLast();
        } else {
            for (const FileEntry &version : group->versions)
                if (!(version.time < dateFrom) && !(dateTo < version.time))
                    chosen = &version;
        }
        if (!chosen)
            continue;
        // The suffix test uses the plain name, so a stored ".zip" or ".delta" ending never counts.
        if (!keptBySuffix(group->name, useInclude, includeSuffixes, useExclude, excludeSuffixes))
            continue;
        // The output joins the group's folder with the chosen version's stored name.
        selectedFiles.append(Util::JoinPath(group->folder, chosen->name));
        selectedRootFolders.append(group->rootFolder);
    }
}
