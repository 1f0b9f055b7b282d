// Local destination folders: their creation with "dir.case" records and the
// removal of local trees. Links are removed as entries, never followed.

#include "connection.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
/** Every entry of the folder, hidden ones and "." and ".." included, by name ignoring case. */
QFileInfoList entriesOf(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System,
                                      QDir::Name | QDir::IgnoreCase);
}

bool isDotEntry(const QFileInfo &info)
{
    const QString name = info.fileName();
    return name == QLatin1String(".") || name == QLatin1String("..");
}

/** A real sub-folder: not "." or "..", and not a link to a folder. */
bool isSubFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink() && !isDotEntry(info);
}
} // namespace

bool Connection::CreateDestinationDirs(const QStringList &folders, const QString &prefix,
                                       const QString &base, bool writeRecords)
{
    for (const QString &folder : folders) {
        const QString remoteForm = Util::LocalToRemotePath(folder, true);
        // The destination base is an existing local folder: only what lies below
        // it takes the store's lower-case form.
        if (!prefix.isEmpty())
            QDir().mkpath(Util::JoinPath(base, rootPath.toLower()));
        const QString target = Util::JoinPath(base, Util::JoinPath(rootPath, remoteForm).toLower());
        QDir().mkpath(target);
        if (writeRecords)
            Util::WriteTextFile(Util::JoinPath(target, CASE_PROBE_FILE),
                                Util::JoinPath(QStringLiteral("/"), rootPath, remoteForm)
                                    + QLatin1Char(';') + Util::RemoteToLocalPath(folder));
    }
    return true;
}

bool Connection::DeleteLocalFiles(const QString &folder)
{
    bool result = true;
    for (const QFileInfo &info : entriesOf(folder)) {
        if (isDotEntry(info))
            continue;
        if (isSubFolder(info)) {
            if (!DeleteLocalFiles(info.filePath()))
                result = false;
            continue;
        }
        const QString path = info.absoluteFilePath();
        if (QFile::remove(path))
            LogTask(QStringLiteral("delete"), path, QString());
        else
            result = false;
    }
    return result;
}

bool Connection::RemoveEmptyLocalDirs(const QString &folder)
{
    const QFileInfoList entries = entriesOf(folder);
    if (entries.isEmpty())
        return QDir().rmdir(folder);
    bool result = true;
    for (const QFileInfo &info : entries)
        if (isSubFolder(info) && !RemoveEmptyLocalDirs(info.filePath()))
            result = false;
    return QDir().rmdir(folder) && result;
}

bool Connection::DeleteLocalTree(const QString &folder)
{
    const bool filesGone = DeleteLocalFiles(folder);
    bool foldersGone = true;
    for (const QFileInfo &info : entriesOf(folder))
        if (isSubFolder(info) && !RemoveEmptyLocalDirs(info.filePath()))
            foldersGone = false;
    if (!QDir().rmdir(folder))
        return false;
    return filesGone && foldersGone;
}
