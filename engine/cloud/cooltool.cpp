#include "cooltool.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/storednames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
/** Every entry of the folder but "." and "..": hidden ones, and dangling links, included. */
QFileInfoList entriesOf(const QString &folder)
{
    // QDir::System also brings in FIFOs, sockets and similar entries; without them a folder could
    // look empty to the walk yet fail its final rmdir. Sorting by name makes the removal and
    // progress order repeatable.
    return QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

/** A folder to walk into; a link to a folder is removed like a file. */
bool isRealFolder(const QFileInfo &entry)
{
    // isDir follows a link, so a link to a folder also reports isDir; the isSymLink test keeps
    // DeleteDirFiles from recursing through it into a folder elsewhere.
    return entry.isDir() && !entry.isSymLink();
}

/** The folder's "dir.case" record. */
bool isRecord(const QFileInfo &entry)
{
    // Only a non-folder entry of that name counts, so a sub-folder that happens to share the
    // record's name is still walked and removed.
    return entry.fileName() == CASE_PROBE_FILE && !isRealFolder(entry);
}

/** Line 1 of the folder's record, split at its first ";". */
QString recordPart(const QString &root, const QString &folder, bool remote)
{
    const QString line = Util::ReadLine(Util::JoinPath(root, folder, CASE_PROBE_FILE), 1);
    const int separator = line.indexOf(QLatin1Char(';'));
    if (separator < 0)
        return line;
    // Example: the line "/a/b;C:/x/b" gives "/a/b" to the remote reader and "C:/x/b" to the local
    // one; a line with no ";" gives the whole line to both.
    return remote ? line.left(separator) : line.mid(separator + 1);
}
} // namespace

CoolTool::CoolTool() = default;

CoolTool::~CoolTool() = default;

QString CoolTool::GetConnectionInfo()
{
    return QString();
}

bool CoolTool::ConnectTo(const QString &hostName, const QString &portText, const QString &userName,
                         const QString &passwordText)
{
    Q_UNUSED(hostName)
    Q_UNUSED(portText)
    Q_UNUSED(userName)
    Q_UNUSED(passwordText)
    return true;
}

bool CoolTool::IsConnected()
{
    return true;
}

bool CoolTool::DownloadFileByHandle(const QString &remotePath, const QString &localPath)
{
    return QFile::copy(Util::JoinPath(localRoot, remotePath), localPath);
}

bool CoolTool::ResumeDownloadFileByName(const QString &remotePath, const QString &localPath)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(localPath)
    return false;
}

bool CoolTool::FileExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool CoolTool::DirExists(const QString &path)
{
    // An empty path is answered false without asking the file system.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString CoolTool::ReadTextFile(const QString &path)
{
    Q_UNUSED(path)
    return QString();
}

bool CoolTool::WriteTextFile(const QString &path, const QString &text)
{
    Q_UNUSED(path)
    Q_UNUSED(text)
    return false;
}

QString CoolTool::ReadDirCaseRemote(const QString &folder)
{
    return recordPart(localRoot, folder, true);
}

QString CoolTool::ReadDirCaseLocal(const QString &folder)
{
    return recordPart(localRoot, folder, false);
}

QString CoolTool::ReadDirCaseFile(const QString &recordPath)
{
    Q_UNUSED(recordPath)
    return QString();
}

bool CoolTool::CollectRemoteTree(const QString &folder, QMultiMap<QString, QString> &versionsByName,
                                 QMap<QString, QString> &deltaByBase,
                                 QMap<QString, QString> &stampByName, QStringList &fileKeys,
                                 QStringList &subFolders)
{
    Q_UNUSED(deltaByBase)
    if (!DirExists(folder))
        return false;
    const QStringList files = Util::ListFiles(folder, ZIP_EXT);
    subFolders = Util::ListSubDirs(folder);
    for (const QString &file : files) {
        // Checked before each archive; a stop leaves the outputs partly filled, with subFolders
        // already replaced.
        if (stopFlag.load())
            return false;
        const QString name = FileNamePart(file);
        // The key is the folder joined with the archive's plain original name, so every version of
        // one file shares a key in the multimap, and fileKeys gets that key once per archive.
        const QString key = Util::JoinPath(folder, PlainOrig(name));
        fileKeys << key;
        versionsByName.insert(key, Util::JoinPath(folder, name));
        // stampByName is a QMap, so when several versions share a key, the stamp of the last one
        // listed wins.
        stampByName.insert(key, PlainStamp(name));
    }
    return true;
}

bool CoolTool::DeleteFile(const QString &requested, bool removeEmptiedFolder, bool reportProgress,
                          IndexTool *index)
{
    QString path;
    // An empty request is refused before AdmitDeletion is consulted; AdmitDeletion also fills
    // path, and that form is what is removed and reported.
    if (requested.isEmpty() || !AdmitDeletion(requested, path))
        return false;
    // An unlink: a link goes as itself, a folder is refused.
    if (!QFile::remove(path))
        return false;
    // A local store's paths are file-system paths, and so are its index rows'.
    ReportStoredFileDeleted(path, path, reportProgress, index);
    // Reached only after a successful removal, so a failed remove never touches the parent.
    if (removeEmptiedFolder)
        removeParentIfEmptied(path);
    return true;
}

void CoolTool::removeParentIfEmptied(const QString &path)
{
    const QString parent = ParentPath(path);
    const QString taskFolder = TaskFolderOf(parent);
    // The task folder itself, and anything above it, stays.
    if (taskFolder.isEmpty() || !parent.startsWith(taskFolder + QLatin1Char('/')))
        return;
    const QFileInfoList entries = entriesOf(parent);
    // A folder holding exactly one entry that is its record has the record removed first; any
    // other content keeps the folder. rmdir succeeds only on an empty folder, so a record that
    // could not be removed also keeps it.
    if (entries.size() == 1 && isRecord(entries.constFirst()))
        QFile::remove(entries.constFirst().filePath());
    else if (!entries.isEmpty())
        return;
    QDir().rmdir(parent);
}

bool CoolTool::DeleteDirFiles(const QString &requested, int passOn, bool reportProgress,
                              IndexTool *index, QObject *requester)
{
    QString folder;
    if (!AdmitDeletion(requested, folder) || !DirExists(folder))
        return false;
    const QFileInfoList entries = entriesOf(folder);
    QStringList subFolders;
    // i counts every entry, so the progress value also advances over folders, records and failed
    // removals.
    for (int i = 0; i < entries.size(); ++i) {
        if (stopFlag.load())
            return false;
        const QFileInfo &entry = entries.at(i);
        const QString path = entry.filePath();
        if (isRealFolder(entry)) {
            subFolders << path;
        } else if (!isRecord(entry) && QFile::remove(path)) {
            if (index)
                index->DeleteEntry(path, true);
            if (reportProgress)
                emit sigUpdateProgress(qlonglong(i), OriginalName(path));
        }
    }
    // Each sub-folder is admitted again in its own call; the first one that fails ends the walk
    // and leaves this folder standing.
    for (const QString &sub : qAsConst(subFolders))
        if (!DeleteDirFiles(sub, passOn, reportProgress, index, requester))
            return false;
    // The record goes last; its result is not checked, since rmdir fails on anything left behind.
    QFile::remove(Util::JoinPath(folder, CASE_PROBE_FILE));
    return QDir().rmdir(folder);
}
