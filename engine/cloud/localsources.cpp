/*
 * Gathers a task's local sources into the connection's maps: each source file's size goes to
 * localSizes and its stamp to localMap. Source folders and their ancestors are added through
 * addFolder to localFolderKeys and localFolders. AnalyzeLocalSources drives the work:
 * WalkLocalFolder lists each source folder depth first from raw byte names, addLocalFile sizes
 * what is taken, and RecordLocalTimes stamps the listed files afterwards, sizing any that are
 * still missing. Every entry is classified by entryKind through lstat, so a link is judged by its
 * target without being walked. ScanLocalTree and ListLocalTree are QDirIterator walks that return
 * paths without sizing or stamping them.
 */
#include "localsources.h"

#include "connection.h"

#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "platform/os/rawfilenames.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace {
/** What a link counts in localSizes, whatever it points to. */
const qint64 LINK_SIZE = 2048;

/** The key of a file in localMap and localSizes: its folder joined with its name. */
QString fileKey(const QString &path)
{
    const QFileInfo info(path);
    return Util::JoinPath(info.path(), info.fileName());
}
} // namespace

LocalSources::LocalSources(Connection &connection)
    : m_connection(connection)
{
}

LocalSources::EntryKind LocalSources::entryKind(const QString &path, qint64 *fileSize,
                                                qint64 *modified)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat entry;
    // Any lstat failure, not only a missing path, gives Missing; callers then fall back to
    // QFileInfo.
    if (::lstat(native.constData(), &entry) != 0)
        return EntryKind::Missing;
    if (S_ISLNK(entry.st_mode)) {
        // The link is followed once with stat. Only a regular-file target makes it a FileLink; a
        // dangling link, a folder or a device behind it all give OtherLink. fileSize is never set
        // for a link, so the caller's value stays.
        struct stat target;
        if (::stat(native.constData(), &target) != 0 || !S_ISREG(target.st_mode))
            return EntryKind::OtherLink;
        if (modified)
            *modified = target.st_mtime;
        return EntryKind::FileLink;
    }
    if (S_ISDIR(entry.st_mode))
        return EntryKind::Folder;
    if (!S_ISREG(entry.st_mode))
        return EntryKind::Other;
    if (fileSize)
        *fileSize = entry.st_size;
    if (modified)
        *modified = entry.st_mtime;
    return EntryKind::File;
}

bool LocalSources::stopRequested()
{
    m_connection.CheckTaskStopTime(QString());
    return m_connection.stopFlag.load();
}

void LocalSources::logIgnoredLink(const QString &path)
{
    m_connection.LogDev(QStringLiteral("collect"), Connection::tr("ignore the link file : ") + path,
                        QString());
}

void LocalSources::addFolder(const QString &folder)
{
    m_connection.localFolderKeys << Util::LocalToRemotePath(folder, true);
    m_connection.localFolders << folder;
}

void LocalSources::resumeCut(QStringList &files) const
{
    const QString &resumeName = m_connection.intelSuspend;
    if (resumeName.isEmpty())
        return;
    // For example, files "c", "a", "b" with intelSuspend "b" are sorted to "a", "b", "c" and cut
    // to "b", "c". When the name is absent or already first, only the sort happens.
    std::sort(files.begin(), files.end());
    const int first = files.indexOf(resumeName);
    if (first > 0)
        files.erase(files.begin(), files.begin() + first);
}

bool LocalSources::isExcluded(const QString &folder, const QStringList &excludes)
{
    const QString lower = folder.toLower();
    for (const QString &exclude : excludes) {
        const QString excluded = exclude.toLower();
        // Matching stops at a slash: "/data" excludes "/Data" and "/data/x", but not "/database".
        if (lower == excluded || lower.startsWith(excluded + QLatin1Char('/')))
            return true;
    }
    return false;
}

void LocalSources::AnalyzeLocalSources(const QStringList &sourceFolders,
                                       const QStringList &sourceFiles, bool addParents,
                                       const QStringList *excludes)
{
    for (const QString &source : sourceFolders) {
        if (stopRequested())
            return;
        // These lists are local to each source folder and are discarded; the results stay in the
        // connection.
        QStringList files;
        QStringList folders;
        WalkLocalFolder(source, files, folders, addParents, excludes);
        RecordLocalTimes(files);
        if (!addParents)
            continue;
        // For "/home/bob" the parts are "", "home", "bob". The empty prefix is skipped, then
        // "/home" and "/home/bob" are added, so the source and each of its ancestors are listed.
        QString prefix;
        const QStringList parts = source.split(QLatin1Char('/'));
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0)
                prefix += QLatin1Char('/');
            prefix += parts.at(i);
            if (!prefix.isEmpty() && prefix != QLatin1String("/"))
                addFolder(prefix);
        }
    }
    QStringList dropped;
    // Single files go through AddLocalFiles into a list that is dropped. RecordLocalTimes then
    // sees every given path, taken or not, and classifies it again.
    AddLocalFiles(sourceFiles, dropped);
    RecordLocalTimes(sourceFiles);
}

void LocalSources::WalkLocalFolder(const QString &folder, QStringList &files, QStringList &folders,
                                   bool addParents, const QStringList *excludes)
{
    if (!QFileInfo(folder).isDir())
        return;
    // Read as bytes: Qt's own listing passes over names that are not text, without a word.
    QStringList undecodable;
    const QStringList names = RawFileNames::list(folder, undecodable);
    reportUndecodable(folder, undecodable);
    for (const QString &name : names) {
        if (stopRequested())
            return;
        // Only a leading dot counts as hidden here, and such entries are skipped unless withHidden
        // is set.
        if (name.startsWith(QLatin1Char('.')) && m_connection.withHidden == 0)
            continue;
        const QString entry = Util::JoinPath(folder, name);
        qint64 size = 0;
        // Only the size is read here; the modification time is read later by RecordLocalTimes.
        const EntryKind kind = entryKind(entry, &size);
        switch (kind) {
        case EntryKind::File:
        case EntryKind::FileLink:
        // Links of every kind go to addLocalFile, which logs the ones it does not take.
        case EntryKind::OtherLink: addLocalFile(entry, kind, size, files); break;
        case EntryKind::Folder:
            // An excluded folder is neither listed nor walked.
            if (excludes && isExcluded(entry, *excludes))
                break;
            folders << entry;
            if (addParents)
                addFolder(entry);
            WalkLocalFolder(entry, files, folders, addParents, excludes);
            break;
        // An entry that vanished between the listing and the lstat is passed over silently.
        case EntryKind::Missing: break;
        case EntryKind::Other:
            m_connection.LogTask(QStringLiteral("collect"),
                                 Connection::tr("not a regular file, not backed up : ") + entry,
                                 QString());
            break;
        }
    }
    // This runs at every level of the recursion on the whole accumulated list, so each return
    // sorts and cuts it again.
    resumeCut(files);
}

void LocalSources::reportUndecodable(const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        const QString path = Util::JoinPath(folder, name);
        // Each name is noted in m_unrepresentableNames and gets an error result row, so the run
        // reports it instead of dropping it silently.
        m_connection.m_unrepresentableNames << path;
        m_connection.LogResult(
            QStringLiteral("collect"),
            Connection::tr("name cannot be represented, not backed up : ") + path, false);
    }
}

void LocalSources::AddLocalFile(const QString &path, QStringList &files)
{
    qint64 size = 0;
    const EntryKind kind = entryKind(path, &size);
    addLocalFile(path, kind, size, files);
}

void LocalSources::addLocalFile(const QString &path, EntryKind kind, qint64 fileSize,
                                QStringList &files)
{
    qint64 size = 0;
    switch (kind) {
    case EntryKind::OtherLink: logIgnoredLink(path); return;
    case EntryKind::FileLink:
        if (m_connection.followLinks == 0) {
            logIgnoredLink(path);
            return;
        }
        size = LINK_SIZE;
        break;
    case EntryKind::File: size = fileSize; break;
    // lstat failed, so QFileInfo's size is used, which is 0 for a path it cannot read. The path is
    // still listed.
    case EntryKind::Missing: size = QFileInfo(path).size(); break;
    case EntryKind::Folder:
    case EntryKind::Other: return;
    }
    files << path;
    m_connection.localSizes.insert(path, size);
}

void LocalSources::AddLocalFiles(const QStringList &paths, QStringList &files)
{
    for (const QString &path : paths) {
        if (stopRequested())
            return;
        AddLocalFile(path, files);
    }
}

void LocalSources::RecordLocalTimes(const QStringList &files)
{
    for (const QString &file : files) {
        if (stopRequested())
            return;
        const QString key = fileKey(file);
        // sized means addLocalFile already sized this file, and then its size is left as it is.
        // The stamp below is written in either case.
        const bool sized = m_connection.localSizes.contains(key);
        qint64 size = 0;
        qint64 modified = 0;
        switch (entryKind(file, &size, &modified)) {
        case EntryKind::OtherLink:
            if (!sized)
                logIgnoredLink(key);
            break;
        case EntryKind::FileLink:
            // A link's stamp is its target's time and is recorded even without followLinks; its
            // size is recorded only with followLinks.
            m_connection.localMap.insert(key, FileTool::FileTimeOf(modified));
            if (!sized) {
                if (m_connection.followLinks == 0)
                    logIgnoredLink(key);
                else
                    m_connection.localSizes.insert(key, LINK_SIZE);
            }
            break;
        case EntryKind::File:
            m_connection.localMap.insert(key, FileTool::FileTimeOf(modified));
            if (!sized)
                m_connection.localSizes.insert(key, size);
            break;
        case EntryKind::Missing:
            // lstat failed, so the stamp comes from FileTool::GetFileTime on the path instead.
            m_connection.localMap.insert(key, FileTool::GetFileTime(file));
            if (!sized)
                m_connection.localSizes.insert(key, QFileInfo(file).size());
            break;
        case EntryKind::Folder:
        case EntryKind::Other: break;
        }
    }
}

void LocalSources::ScanLocalTree(const QString &folder, QStringList &files, QStringList &folders,
                                 bool addParents, const QStringList *excludes)
{
    // Unlike WalkLocalFolder, this lists through Qt and keeps canonical paths, so a link appears
    // under its target's path. Files are only listed here, not sized or stamped.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(QLatin1Char('.')) && m_connection.withHidden == 0)
            continue;
        const EntryKind kind = entryKind(path);
        const QString canonical = it.fileInfo().canonicalFilePath();
        if (kind == EntryKind::File || kind == EntryKind::FileLink) {
            files << canonical;
        } else if (kind == EntryKind::Folder) {
            const QString lower = canonical.toLower();
            bool excluded = false;
            // A folder is excluded when its lower-cased canonical path begins with an exclusion as
            // given; there is no slash boundary.
            for (const QString &exclude : excludes ? *excludes : QStringList())
                excluded = excluded || lower.left(exclude.size()) == exclude;
            if (excluded)
                continue;
            folders << canonical;
            if (addParents)
                addFolder(canonical);
        }
    }
    resumeCut(files);
    // The folder's own ancestors, in remote form, are inserted at the index of their depth, or
    // appended when the list is shorter. With addParents they are also added to the back-end.
    const QStringList parts = Util::LocalToRemotePath(folder, false).split(QLatin1Char('/'));
    QString prefix;
    for (int j = 0; j < parts.size(); ++j) {
        if (j > 0)
            prefix += QLatin1Char('/');
        prefix += parts.at(j);
        if (prefix.isEmpty() || prefix == QLatin1String("/"))
            continue;
        if (j <= folders.size())
            folders.insert(j, prefix);
        else
            folders << prefix;
        if (addParents)
            addFolder(prefix);
    }
}

void LocalSources::ListLocalTree(const QString &folder, QStringList &files, QStringList &folders)
{
    if (!QFileInfo(folder).isDir())
        return;
    // Without QDir::Hidden, hidden entries are not listed. There is no stop check and no exclusion
    // here, and paths are absolute rather than canonical.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        switch (entryKind(path)) {
        case EntryKind::File:
        case EntryKind::FileLink: files << it.fileInfo().absoluteFilePath(); break;
        case EntryKind::Folder: folders << it.fileInfo().absoluteFilePath(); break;
        default: break;
        }
    }
}
