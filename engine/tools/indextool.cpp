/*
 * Keeps the index table of stored objects in step with the remote store. Rows are inserted as
 * objects are stored, loaded per module into entryIds and the back-end's remote maps, looked up,
 * renamed, dated for deletion and removed by expiry, or replaced wholesale by Rebuild from a walk
 * of the store. Lookups by path see only what the last LoadModule put in entryIds, since inserts
 * never add to it. Writes rely on LogTool's locking switch: Rebuild turns it off while it holds
 * INDEX_DB_LOCK itself, so the inserts it makes take no lock of their own.
 */
#include "indextool.h"

#include "indexrebuildhost.h"
#include "remotemaps.h"
#include "storednames.h"
#include "storewalker.h"

#include "engine/common/databaseconstants.h"
#include "engine/common/databaselocks.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include <QDateTime>

namespace {
/** "yyyyMMdd": the date part of a 14-digit stamp. */
const int DAY_LENGTH = 8;
/** remotefull is column 6 of the index table. */
const int REMOTEFULL_COLUMN = 6;

/** The rebuild writes stored sizes with this margin. */
const double REBUILD_SIZE_FACTOR = 1.5;

// The bound values are the date, then the module. state holds a "yyyy-MM-dd" date, and in that
// fixed-width form text order is day order. Rows with an empty state are left out, and a NULL
// state compares as NULL, so rows never dated are never selected.
QString expiredCondition()
{
    return QStringLiteral(" where state<=? and (state<>'') and (module=?)");
}

/** One row of a rebuild: module, remotefile, remotefull, filetime, filesize. */
using RebuildRow = QStringList;

/** The rows of one walked task folder: each archive and delta, and the signature of each. */
void collectRebuildRows(const QString &module, const RemoteMaps &maps, QList<RebuildRow> &rows)
{
    // Each walked object comes with its stamp, which becomes the row's filetime.
    for (auto it = maps.objectStamps.cbegin(); it != maps.objectStamps.cend(); ++it) {
        const QString &object = it.key();
        const QString name = LastPathPart(object);
        // A delta's remotefile is its folder plus the name DeltaOrig gives for it. Any other
        // object uses PlainOrig of its last path part alone.
        const QString remotefile = name.endsWith(DELTA_EXT)
            ? ParentByParts(object) + QLatin1Char('/') + DeltaOrig(name)
            : PlainOrig(name);
        // The stored size is the walked size times 1.5, truncated: 1000 bytes gives 1500 and 3
        // gives 4. An object without a size gives 0.
        const qint64 size = qint64(maps.objectSizes.value(object, 0) * REBUILD_SIZE_FACTOR);
        rows << RebuildRow{module, remotefile, object, it.value(), QString::number(size)};
        // An object with a signature adds a second row. Its remotefile and remotefull are both the
        // signature's path, it has the object's stamp and its size is "1".
        const auto sign = maps.versionSigns.constFind(object);
        if (sign != maps.versionSigns.cend())
            rows << RebuildRow{module, sign.value(), sign.value(), it.value(), QStringLiteral("1")};
    }
}
} // namespace

// Passing false selects the index table and INDEX_DB_LOCK. With no owner task, errors are only
// counted and traced.
IndexTool::IndexTool(const QString &name)
    : LogTool(name.isEmpty() ? INDEX_DB_PATH : name, false, nullptr)
{
}

IndexTool::~IndexTool() = default;

int IndexTool::InsertEntry(const QString &catalog, const QString &module, const QString &remotefile,
                           const QString &remotefull, const QString &filetime,
                           const QString &filesize, bool addToMaps)
{
    // The row is dated at the moment of this call.
    return InsertEntry(RowNow(), catalog, module, remotefile, remotefull, filetime, filesize,
                       addToMaps);
}

int IndexTool::InsertEntry(const RowMoment &now, const QString &catalog, const QString &module,
                           const QString &remotefile, const QString &remotefull,
                           const QString &filetime, const QString &filesize, bool addToMaps)
{
    // There are ten columns: id (NULL, so SQLite assigns it), date, time, catalog, module,
    // remotefile, remotefull (column 6), filetime, filesize and state (NULL).
    const QString statement = QStringLiteral("insert into ") + tableName
        + QStringLiteral(" values (NULL, ?, ?, ?, ?, ?, ?, ?, ?, NULL)");
    const QVariantList values{now.date,   now.time,   catalog,  module,
                              remotefile, remotefull, filetime, filesize};
    qint64 id = 0;
    int result = 0;
    {
        // statementLock is null while locking is off, and then no lock is taken here.
        const auto hold = lockDatabase(statementLock(), Access::Write);
        if (!RunPrepared(statement, values, &id)) {
            ReportError(statement + QStringLiteral(" (") + remotefull + QLatin1Char(')'));
        } else {
            // An insert that succeeds but reports no positive id still returns 1, so callers can
            // always test for non-zero.
            result = id > 0 ? int(id) : 1;
            if (addToMaps)
                AddToRemoteMaps(remotefile, remotefull, filetime, filesize);
        }
    }
    // Reports go out only after the lock has been released.
    flushReports();
    return result;
}

void IndexTool::AddToRemoteMaps(const QString &remotefile, const QString &remotefull,
                                const QString &filetime, const QString &filesize)
{
    // The map key is rebuilt from remotefull instead, the same way LoadModule builds it.
    Q_UNUSED(remotefile)
    if (!connection)
        return;
    const QString folder = ParentByParts(remotefull);
    const QString name = LastPathPart(remotefull);
    // The temporary upload name never enters the maps.
    if (name == TMP_FILE)
        return;
    // The stamp is filetime itself. The day is its first 8 characters, so a 14-digit stamp gives
    // its yyyyMMdd part.
    connection->AddStoredObject(folder, name, filetime, folder + QLatin1Char('/') + PlainOrig(name),
                                filetime.left(DAY_LENGTH), filesize.toLongLong());
}

bool IndexTool::LoadModule(const QString &module)
{
    const QString statement = QStringLiteral("select id, remotefull, filetime, filesize from ")
        + tableName + QStringLiteral(" where module=?");
    QList<QVariantList> rows;
    if (!RunBound(statement, {module}, &rows)) {
        ReportError(statement + QStringLiteral(" (") + module + QLatin1Char(')'));
        flushReports();
        return false;
    }
    // entryIds is cleared only once the select has succeeded, so a failed load keeps the previous
    // ids.
    entryIds.clear();
    // ACCOUNT_DIR is registered as a remote folder even when the module has no rows.
    if (connection)
        connection->remoteFolders.insert(ACCOUNT_DIR);
    for (const QVariantList &row : qAsConst(rows)) {
        const int id = row.at(0).toInt();
        const QString remotefull = row.at(1).toString();
        const QString filetime = row.at(2).toString();
        const qint64 size = row.at(3).toLongLong();
        // When two rows share a remotefull, the one read last keeps its id.
        entryIds.insert(remotefull, id);
        if (!connection)
            continue;
        const QString folder = ParentByParts(remotefull);
        const QString name = LastPathPart(remotefull);
        // Unlike AddToRemoteMaps, the stamp here comes from the stored name through PlainStamp,
        // not from filetime.
        connection->AddStoredObject(folder, name, PlainStamp(name),
                                    folder + QLatin1Char('/') + PlainOrig(name),
                                    filetime.left(DAY_LENGTH), size);
        // A folder already known is taken to have its leading folders known as well, so only a new
        // folder adds its whole chain.
        if (!connection->remoteFolders.contains(folder))
            for (const QString &leading : PathChainWithLeaf(folder))
                connection->remoteFolders.insert(leading);
    }
    return true;
}

int IndexTool::EntryId(const QString &path) const
{
    // Ids are positive, so 0 always means the path was not loaded.
    return entryIds.value(path, 0);
}

int IndexTool::MappedEntryId(const QString &path) const
{
    return EntryId(connection ? connection->MappedDeltaName(path) : path);
}

int IndexTool::SignatureEntryId(const QString &path) const
{
    return EntryId(connection ? connection->MappedName(path) : QString());
}

int IndexTool::DeleteEntry(QString path, bool followMaps)
{
    // A delta path is turned into the version name it stands for before any lookup.
    if (path.endsWith(DELTA_EXT))
        path = DeltaBaseName(path);
    // Without maps, only the row of that exact path can go.
    if (!followMaps || !connection) {
        const int id = EntryId(path);
        return id > 0 && DeleteRow(id) ? 1 : 0;
    }
    // The version is stored as a delta, so the row removed is the delta's own row.
    if (connection->deltaBases.contains(path)) {
        const int id = EntryId(connection->deltaBases.value(path));
        return id > 0 && DeleteRow(id) ? 1 : 0;
    }
    // Deltas still depend on this archive, so it is left in place.
    if (connection->deltaTargets.contains(path))
        return -1;
    const int id = EntryId(path);
    if (id <= 0 || !DeleteRow(id))
        return 0;
    // The signature row is removed on a best-effort basis: whether it fails does not change the
    // result of 1.
    const QString sign = connection->versionSigns.value(path);
    if (!sign.isEmpty()) {
        const int signId = EntryId(sign);
        if (signId > 0)
            DeleteRow(signId);
    }
    return 1;
}

bool IndexTool::UpdateRemoteName(const QString &oldPath, const QString &newRemotefull)
{
    // When the old path was never loaded the id is 0. The update then matches no row, yet Execute
    // still reports success.
    const int id = MappedEntryId(oldPath);
    // remotefile holds the folder and the plain name of the stored object.
    const QString newRemotefile = OriginalName(newRemotefull);
    return Execute(QStringLiteral("update ") + tableName
                       + QStringLiteral(" set remotefull = ? , remotefile = ? where (id=?)"),
                   {newRemotefull, newRemotefile, id}, false);
}

int IndexTool::CountExpired(const QString &module, const QDate &date)
{
    QList<QVariantList> rows;
    // A failed select and an empty result both count as 0.
    if (!RunBound(QStringLiteral("select count(*) from ") + tableName + expiredCondition(),
                  {date.toString(QStringLiteral("yyyy-MM-dd")), module}, &rows)
        || rows.isEmpty())
        return 0;
    return rows.constFirst().value(0).toInt();
}

QStringList IndexTool::SelectExpired(const QString &module, const QDate &date)
{
    QList<QVariantList> rows;
    QStringList paths;
    // The trim drops any trailing space, since the condition brings its own leading one.
    if (!RunBound(SQL_SELECT_ALL.trimmed() + expiredCondition(),
                  {date.toString(QStringLiteral("yyyy-MM-dd")), module}, &rows))
        return paths;
    for (const QVariantList &row : qAsConst(rows))
        paths << row.value(REMOTEFULL_COLUMN).toString();
    return paths;
}

bool IndexTool::DeleteExpired(const QString &module, const QDate &date)
{
    return Execute(QStringLiteral("delete from ") + tableName + expiredCondition(),
                   {date.toString(QStringLiteral("yyyy-MM-dd")), module}, false);
}

bool IndexTool::UnmarkDeleted(int id)
{
    return Execute(QStringLiteral("update ") + tableName
                       + QStringLiteral(" set state = NULL where (id=?)"),
                   {id}, false);
}

void IndexTool::ClearEntryIds()
{
    entryIds.clear();
}

// Folders are walked one after another on this thread, each walk's rows are collected in memory,
// and then the table is swapped in one transaction.
bool IndexTool::Rebuild(const QStringList &taskFolders, IndexRebuildHost *thread)
{
    // The walk runs over the network first; the table changes only afterwards,
    // in one short transaction, so a failure keeps the old rows.
    std::unique_ptr<StoreWalker> store = thread ? thread->CreateStoreWalker() : nullptr;
    // The store is opened once, before the first folder is walked.
    if (!store || !store->OpenStore())
        return false;
    QList<RebuildRow> rows;
    for (const QString &taskFolder : taskFolders) {
        const QString module = taskFolder.toLower();
        // Task folders whose names start with "_" are skipped entirely.
        if (module.startsWith(QLatin1Char('_')))
            continue;
        // A stop leaves the loop but not the method: the table is still replaced, with the rows of
        // the folders walked so far.
        if (thread->RebuildStopRequested())
            break;
        // A failed walk returns at once, and the table is left untouched.
        if (!store->WalkStoreFolder(Util::JoinPath(ACCOUNT_DIR, module)))
            return false;
        collectRebuildRows(module, store->StoreMaps(), rows);
    }
    // The connection state is read before the back-end is destroyed, and it still decides the
    // result.
    const bool connected = store->StoreConnected();
    // The back-end is freed before the index lock is taken.
    store.reset();

    bool written = false;
    {
        // The lock is taken directly, whether or not locking is on, because it must cover the
        // whole transaction.
        const auto hold = lockDatabase(&INDEX_DB_LOCK, Access::Write);
        // InsertEntry would take the lock this transaction holds.
        const bool wasLocking = locking.load();
        SetLocking(false);
        // The DELETE runs inside the transaction, so a rollback brings the old rows back.
        written = database.transaction()
            && RunBound(QStringLiteral("DELETE FROM ") + tableName, QVariantList());
        if (!written)
            ReportError(QStringLiteral("DELETE FROM ") + tableName);
        // The loop stops at the first insert that fails.
        for (int i = 0; written && i < rows.size(); ++i) {
            const RebuildRow &row = rows.at(i);
            // The catalog is "index", and addToMaps is false because the walker's maps were freed
            // with it.
            written = InsertEntry(QStringLiteral("index"), row.at(0), row.at(1), row.at(2),
                                  row.at(3), row.at(4), false)
                != 0;
        }
        if (written)
            written = database.commit();
        if (!written)
            database.rollback();
        SetLocking(wasLocking);
    }
    // VACUUM runs after the lock has been released, and its result does not change what Rebuild
    // returns.
    Execute(QStringLiteral("VACUUM;"), false);
    flushReports();
    return written && connected;
}

void DeleteIndexTool(IndexTool *tool)
{
    // The lock is held across the deletion and the release of the connection name.
    DeleteLogTool(tool);
}
