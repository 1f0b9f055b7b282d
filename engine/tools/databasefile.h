#pragma once

#include <QString>
#include <QStringList>

/**
 * The files of one SQLite database on disk. In write-ahead-log mode the
 * database file alone is not the database: committed rows may still wait in
 * path + "-wal" (indexed by "-shm") until a checkpoint, and a rollback-mode
 * file that was cut short mid-transaction needs its "-journal". Whoever
 * copies, moves or deletes an engine database goes through this class, which
 * takes those companions along; a log left beside another database file
 * would be applied to it and corrupt it.
 *
 * Moving and deleting are file operations: the caller closes the engine's
 * connections to the file first and holds the database's lock, as it did
 * for the file alone. Copying may run beside them.
 */
class DatabaseFile
{
public:
    explicit DatabaseFile(const QString &path);

    /** path + "-wal", "-shm" and "-journal". */
    QStringList Companions() const;
    /** Whether the file begins as every SQLite database does. */
    bool HoldsDatabase() const;
    /**
     * A copy at target of every row committed so far, made by SQLite itself
     * from one read transaction (VACUUM INTO): a single file without a log,
     * whatever writers and readers do meanwhile. A file that holds no
     * database is copied byte for byte (nothing of it can wait in a log).
     * What was at target, companions included, is replaced. False when the
     * file is missing or the copy fails; no partial copy is left.
     */
    bool CopyTo(const QString &target) const;
    /**
     * The file and its logs renamed to target, whose own files go first;
     * "-shm" is dropped (SQLite rebuilds it from the log). When the file
     * itself cannot move, its log moves back and nothing changed but target.
     */
    bool MoveTo(const QString &target) const;
    /** Deletes the file and its companions; true when none of them is left. */
    bool Remove() const;

private:
    bool vacuumInto(const QString &target) const;

    QString m_path;
};
