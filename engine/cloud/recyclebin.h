#pragma once

#include <QDateTime>
#include <QString>

class Connection;
class IndexTool;

/**
 * Moves stored versions of deleted source files into the account's recycle
 * folder, keeping their path below the account folder and adding the time of
 * the move to their names; keeps the back-end's remote maps in step. A
 * version kept as a delta moves its delta file, and the service may be asked
 * to copy the base archive the delta needs beside it.
 *
 * The back-end makes one for each call; the time of the move is read once.
 */
class RecycleBin
{
public:
    explicit RecycleBin(Connection &connection);

    /** 1 moved or deleted, 0 failed, -1 refused: deltas still need that archive. */
    int MoveToRecycleBin(QString &storedName, bool removeEmptyParent, bool withBase,
                         bool reportProgress, IndexTool *index);

    /** The recycle name of a stored object moved at stamp ("yyyyMMddhhmmss"). */
    static QString RecycleName(const QString &storedName, const QString &stamp, bool joined);

private:
    /** Creates the missing parent of dest with records like those of source's folder. */
    bool ensureParent(const QString &destParent, const QString &source, const QString &row);
    /** Moves object to dest, or deletes it when dest is taken. */
    bool moveOrDelete(const QString &object, const QString &dest, bool moveRemovesParent,
                      bool removeEmptyParent, bool reportProgress, IndexTool *index,
                      bool rowWhenTaken);
    void failureRows(const QString &action, const QString &object, const QString &dest,
                     const QString &destParent);
    int moveDelta(const QString &name, const QString &key, const QString &stamp,
                  bool removeEmptyParent, bool withBase, bool reportProgress, IndexTool *index);
    int moveArchive(const QString &name, const QString &key, const QString &stamp,
                    bool removeEmptyParent, bool reportProgress, IndexTool *index);

    Connection &m_connection;
    QDateTime m_now;
    QString m_stamp;
};
