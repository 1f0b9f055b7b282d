#pragma once

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

/** One stored version of a file, as the restore's version choice lists it. */
struct FileEntry
{
    FileEntry() = default;
    FileEntry(const QString &name, const QDateTime &time)
        : name(name)
        , time(time)
    {
    }

    QString name;
    QDateTime time;
    qint64 value64 = 0;
    int value32 = 0;
    QFileInfo info;
};

/** One file of a remote listing. ListDir fills the folder flag, paths, name and size. */
struct RemoteFileEntry
{
    bool isFolder = false;
    QString fullPath;
    QString folderPath;
    QString name;
    QDateTime time;
    qint64 size = 0;
    bool flag = false;
    QFileInfo info;
    int value32 = 0;
    QDateTime time2;
    QDateTime time3;
    /** Never set. */
    qint64 value64a = 0;
    /** Never set. */
    qint64 value64b = 0;
    QStringList texts;
};

/** One remote folder: its path, its sub-folders' full paths and its files (owned). */
class RemoteDirListing
{
public:
    RemoteDirListing() = default;
    explicit RemoteDirListing(const QString &path)
        : path(path)
    {
    }
    ~RemoteDirListing() { qDeleteAll(files); }

    RemoteDirListing(const RemoteDirListing &) = delete;
    RemoteDirListing &operator=(const RemoteDirListing &) = delete;

    QString path;
    QStringList subFolders;
    /** Owned: deleted with the listing. */
    QList<RemoteFileEntry *> files;
};

/** A row of the version sort (lessThanByNameThenDate). */
struct VersionRow
{
    QString folder;
    QString name;
    QDateTime time;
};

/**
 * One stored file and every stored version a listing found of it, identified
 * by (folder, name). versions: the stored object's own name and its
 * modification time as a local date-time.
 */
struct VersionGroup
{
    QString folder;
    QString name;
    /** The store folder the caller paired with the listed path. */
    QString rootFolder;
    QList<FileEntry> versions;
};

/** The options of one restore, copied by value at each level of the run. */
struct RestoreOptions
{
    bool firstFlag = true;
    int number = 0;
    /** The version filter by date acts above 1 (or with a list flag set). */
    int selectionMode = 0;
    /** First and last day of the range; invalid: no bound on that side. */
    QDate firstDate;
    QDate lastDate;
    bool useInclude = false;
    /** File-name endings. */
    QStringList includeSuffixes;
    bool useExclude = false;
    QStringList excludeSuffixes;
};
