#pragma once

#include "logtool.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

/**
 * The index of the objects kept in the remote backup store: one row per
 * stored version archive, delta and signature in the table "actif" of an
 * index database (INDEX_DB_PATH by default). A task loads its module's rows
 * into the remote maps of its back-end (connection) instead of walking the
 * store; the maps come out in the layout a walk gives (see storednames.h).
 *
 * Every value goes to SQLite bound: quotes and apostrophes in names are
 * stored and found as given.
 *
 * Locks: inserts take INDEX_DB_LOCK for writing while locking is on; deletes,
 * renames and the expired removal go through Execute (read lock); loads,
 * counts and selects take none. One thread uses a tool with its back-end,
 * besides the thread of a row queue it hands its inserts to (see LogTool).
 */
class IndexRebuildHost;

class IndexTool : public LogTool
{
    Q_OBJECT

public:
    /** An index database on name, or INDEX_DB_PATH when empty; no owner task. */
    explicit IndexTool(const QString &name);
    ~IndexTool() override;

    /**
     * One row (today's date and time, state NULL). Non-zero (the row id) when
     * stored, 0 on failure. With addToMaps the object also enters the
     * connection's remote maps. entryIds is not changed.
     */
    int InsertEntry(const QString &catalog, const QString &module, const QString &remotefile,
                    const QString &remotefull, const QString &filetime, const QString &filesize,
                    bool addToMaps);
    /** The same row, dated now: the moment its writing was asked for. */
    int InsertEntry(const RowMoment &now, const QString &catalog, const QString &module,
                    const QString &remotefile, const QString &remotefull, const QString &filetime,
                    const QString &filesize, bool addToMaps);
    /**
     * Registers one stored object in the connection's remote maps. The plain
     * version's key is taken from remotefull, like a load's.
     */
    void AddToRemoteMaps(const QString &remotefile, const QString &remotefull,
                         const QString &filetime, const QString &filesize);
    /**
     * entryIds := the module's rows (remotefull -> id); the rows' objects and
     * folders enter the connection's remote maps, which are not emptied
     * first. False when the select fails.
     */
    bool LoadModule(const QString &module);
    /** The loaded id of the path, 0 when absent. */
    int EntryId(const QString &path) const;
    /** EntryId of the path after RemoteMaps::MappedDeltaName. */
    int MappedEntryId(const QString &path) const;
    /** EntryId of the path after RemoteMaps::MappedName. */
    int SignatureEntryId(const QString &path) const;
    /**
     * Deletes the row of a stored object. A delta path works through the
     * version it stands for. With followMaps: a version kept as a delta drops
     * the delta's row; a base archive that deltas still need gives -1 and
     * deletes nothing; an archive also drops its signature's row. 1 deleted,
     * 0 nothing deleted or failure.
     */
    int DeleteEntry(QString path, bool followMaps);
    /** Rewrites remotefull and remotefile of the old path's row; Execute's result. */
    bool UpdateRemoteName(const QString &oldPath, const QString &newRemotefull);
    /** Rows of the module whose deletion date is on or before date. */
    int CountExpired(const QString &module, const QDate &date);
    /** remotefull of those rows, in row order. */
    QStringList SelectExpired(const QString &module, const QDate &date);
    bool DeleteExpired(const QString &module, const QDate &date);
    /** Clears the deletion date of the row (state back to NULL): its file is there again. */
    bool UnmarkDeleted(int id);
    void ClearEntryIds();
    /**
     * Rebuilds the whole table from the store: a back-end from the host (the
     * index thread) is connected, every task folder not starting with "_"
     * is walked under ACCOUNT_DIR (lower-cased, the module of its rows) until
     * the host asks to stop, and only then the rows are replaced, in one
     * transaction under INDEX_DB_LOCK (write): the old rows stay whole when
     * anything fails, and other tools read them while the walk runs. False
     * without a host or back-end, on a failed connect, walk or transaction;
     * else whether the back-end is still connected. Runs on the thread that
     * made the tool.
     */
    bool Rebuild(const QStringList &taskFolders, IndexRebuildHost *thread);

    /** remotefull -> row id, as the last LoadModule found them. */
    QMap<QString, int> entryIds;
};

/** As DeleteLogTool: under LOG_DB_LOCK, deletes the tool and frees its connection name. */
void DeleteIndexTool(IndexTool *tool);
