#pragma once

#include <QString>
#include <QStringList>

class Connection;

/**
 * The collection of a task's local sources into a back-end's members: the
 * size (localSizes) and stamp (localMap) of every source file, and the source
 * folders with all their ancestors in remote (localFolderKeys) and local
 * (localFolders) form. The lists are never de-duplicated.
 *
 * Entries are told apart without following links: a link to a regular file
 * counts 2048 bytes and is taken only with followLinks; a link to a folder,
 * a dangling link and a link to anything else are never listed, sized,
 * walked or stamped (a "collect" row names them). Fifos, sockets and devices
 * are passed over and never opened, each with a "collect" row. An entry whose
 * name is not valid text cannot be reached by name: an error row names it
 * (its other bytes escaped) and it goes to the back-end's
 * m_unrepresentableNames.
 *
 * The back-end makes one for each call and forwards to it; it keeps nothing
 * between calls.
 */
class LocalSources
{
public:
    explicit LocalSources(Connection &connection);

    void AnalyzeLocalSources(const QStringList &sourceFolders, const QStringList &sourceFiles,
                             bool addParents, const QStringList *excludes);
    void WalkLocalFolder(const QString &folder, QStringList &files, QStringList &folders,
                         bool addParents, const QStringList *excludes);
    void AddLocalFile(const QString &path, QStringList &files);
    void AddLocalFiles(const QStringList &paths, QStringList &files);
    void RecordLocalTimes(const QStringList &files);
    void ScanLocalTree(const QString &folder, QStringList &files, QStringList &folders,
                       bool addParents, const QStringList *excludes);
    void ListLocalTree(const QString &folder, QStringList &files, QStringList &folders);

private:
    /** What an entry is, read without following a link (and a link's target). */
    enum class EntryKind { Missing, File, Folder, Other, FileLink, OtherLink };
    /**
     * What lies at path. The same look also gives a file's size and a file's
     * or a file link's modification time (seconds since the epoch; the
     * target's for a link), when asked.
     */
    static EntryKind entryKind(const QString &path, qint64 *fileSize = nullptr,
                               qint64 *modified = nullptr);
    /** AddLocalFile for an entry already classified; fileSize: what entryKind gave. */
    void addLocalFile(const QString &path, EntryKind kind, qint64 fileSize, QStringList &files);

    /** The task's stop time checked; true when the run must stop. */
    bool stopRequested();
    /** The "collect" row of a link that is not taken. */
    void logIgnoredLink(const QString &path);
    /** The entries of folder whose names are not text (escaped): an error row each, and
     *  noted. */
    void reportUndecodable(const QString &folder, const QStringList &names);
    /** Appends the folder in remote and in local form to the back-end's folder lists. */
    void addFolder(const QString &folder);
    /** Sorts files and drops those before intelSuspend, when it is set and among them. */
    void resumeCut(QStringList &files) const;
    /** folder equals an exclusion, or lies below one (lower-cased, at a "/"). */
    static bool isExcluded(const QString &folder, const QStringList &excludes);

    /** The back-end collected for; its owner made this object for one call. */
    Connection &m_connection;
};
