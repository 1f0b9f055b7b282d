#pragma once

#include <QString>

class Connection;

/**
 * A task's local destination folder: what it already holds, read into the
 * remote maps (dated archives, or files mirrored under their own names), and
 * the copy or move of one source file into it, with the missing folders and
 * their "dir.case" records and the progress in the status table.
 *
 * A copy over an existing file sets that file aside under a hidden unique
 * name in its folder and puts it back when the copy fails; the copy takes
 * the source's modification time. A created folder below the task folder
 * records the local folder it mirrors ("<dest>/<task>/home/bob" records
 * "/home/bob"); the record is written through WriteCaseRecordFile, so
 * back-ends sharing workPath never mix them.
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
    bool CopyLocalFile(const QString &target, const QString &source, bool createFolders,
                       bool writeCaseRecord, bool move);

private:
    bool createFolders(const QString &target, bool writeCaseRecord);
    bool copyOver(const QString &target, const QString &source);
    void reportProgress(qint64 sourceSize, bool result);

    /** The back-end copying; owned by its task or thread, never here. */
    Connection &m_connection;
};
