#pragma once

#include "stagingjournal.h"

#include <QString>

class Connection;
enum class StagingPurpose;

/**
 * A task's local destination folder: what it already holds, read into the
 * remote maps (dated archives, or files mirrored under their own names), and
 * the copy or move of one source file into it, with the missing folders and
 * their "dir.case" records and the progress in the status table.
 *
 * A copy first arrives whole under a hidden unique name beside its target
 * and then replaces it in one rename, so a copy that fails leaves an
 * existing target as it was; the copy takes the source's modification
 * time. A move brings the source under such a name the same way. Each
 * hidden name is recorded in the task's work folder while it exists
 * (StagingJournal): what a run cut short leaves is known as the engine's.
 *
 * A created folder below rootPath records, as CreateDestinationDirs does,
 * "/" + rootPath + "/" + its folder part + ";" + the local folder it mirrors,
 * taken from the source's local path with its case ("<dest>/<root>/home/bob"
 * records "/<root>/home/bob;/home/Bob"); folders at or above rootPath, and
 * folders whose local path does not match, get none. The record is written
 * through WriteCaseRecordFile, so back-ends sharing workPath never mix them.
 *
 * The back-end makes one for each call and forwards to it.
 */
class LocalDestination
{
public:
    explicit LocalDestination(Connection &connection);

    /** withTimes: every file but "dir.case", keyed by its own name and stamped with its
     *  modification time; else the dated archives. */
    void Collect(QString &root, const QString &subFolder, const QString &extension, bool withTimes);
    bool CopyToLocalTarget(QString &target, const QString &source, bool createFolders,
                           bool writeCaseRecord, const QString &localPath, bool move);
    /** localPath: the local file the source stands for; it names the folders' records. */
    bool CopyLocalFile(const QString &target, const QString &source, bool createFolders,
                       bool writeCaseRecord, const QString &localPath, bool move);

private:
    bool createFolders(const QString &target, bool writeCaseRecord, const QString &localPath);
    /** The part of folder below destPath/rootPath (rootPath matched in any case), or "". */
    QString folderPartBelowRoot(const QString &folder) const;
    /** "/" + the leading folders of localPath's folder that match folderPart, or "". */
    static QString matchingLocalFolder(const QString &folderPart, const QString &localPath);
    /** Once per folder and back-end: whether the folder's record is missing or empty. */
    bool needsRecord(const QString &folder);
    /** The folder's record, replaced in one rename (Util::ReplaceTextFile). */
    void writeFolderRecord(const QString &folder, const QString &localPath);
    /** A new empty hidden file beside target, named for purpose (StagingNameTemplate) and
     *  recorded; "" when none can be made. A run cut short leaves it: the next run into
     *  the folder removes it. */
    QString reserveHiddenName(const QString &target, StagingPurpose purpose);
    /** staged has gone: removed, or renamed over target (a stored file's name from now on). */
    void forgetStaged(const QString &staged, const QString &target = QString());
    /** A whole copy staged beside target, then renamed over it; target untouched on failure. */
    bool copyOver(const QString &target, const QString &source);
    /** The same for a move: a rename where it can, else a whole copy and the source removed. */
    bool moveOver(const QString &target, const QString &source);
    /**
     * Copies source into staged with every write checked, the source's
     * modification time, and the bytes synced to disk: true only when all of
     * the source arrived.
     */
    bool copyWhole(const QString &staged, const QString &source);
    /** rename(2): replaces an existing file in one step. */
    static bool renameOver(const QString &from, const QString &to);
    /** Renames staged over target; its record follows on success. */
    bool placeStaged(const QString &staged, const QString &target);
    void reportProgress(qint64 sourceSize, bool result);

    /** The back-end copying; owned by its task or thread, never here. */
    Connection &m_connection;
    StagingJournal m_staging;
};
