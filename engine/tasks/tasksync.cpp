// The last step of a versioned remote backup: the stored copies of files gone
// from the sources are kept for the task's retention days, then deleted or
// moved to the recycle folder; emptied folders go and the service is told.
#include "taskthread.h"

#include "localpresence.h"

#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/storednames.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

/** Every this many remote file keys: a progress row, and a keep-alive in the index mode. */
const int FINDING_EVERY = 1000;
/** Every this many removals or folders: the status row names the current one. */
const int STATUS_EVERY = 100;
const QString LISTING_DAY_FORMAT = QStringLiteral("yyyyMMdd");

/** The remote file key a stored object belongs to: its folder and the plain file name. */
QString fileKeyOfStored(const QString &storedPath)
{
    const QString name = LastPathPart(storedPath);
    QString plain;
    if (name.endsWith(DELTA_EXT))
        plain = DeltaOrig(name);
    else if (name.endsWith(SIGN_EXT))
        plain = SignedName(name);
    else
        plain = PlainOrig(name);
    return ParentByParts(storedPath) + QLatin1Char('/') + plain;
}

/** The day of the stored object itself (a version kept as a delta: the delta's); invalid
 *  when unknown. */
QDate listingDay(const Connection &store, const QString &storedPath)
{
    const QString day = store.objectDates.value(store.MappedDeltaName(storedPath)).trimmed();
    return QDate::fromString(day, LISTING_DAY_FORMAT);
}

/**
 * One run of the step: the scan of the remote file keys, the removal of
 * expired copies (during the scan from the server listing, after it from the
 * index database), the pass over the emptied folders and the summary.
 */
class DeletionSync
{
public:
    DeletionSync(TaskThread &task, Connection &store, const TaskThread::StoreSettings &settings,
                 const QDate &today, const QMap<QString, QString> &localFiles)
        : m_task(task)
        , m_store(store)
        , m_days(settings.retentionDays)
        , m_today(today)
        , m_local(task.m_rootPath, settings.databaseTask, localFiles, task.m_sources,
                  task.m_missingSourcePaths)
    {
    }

    /** False when a stop ended the scan. */
    bool Scan(const QMultiMap<QString, QString> &versionStamps,
              const QMultiMap<QString, QString> &versionPaths);
    void RemoveExpiredIndexRows();
    void RemoveEmptyFolders();
    void Summarize();

private:
    void reportProgress(int counter, int total, const QString &key);
    void removeListedCopy(const QString &key, const QString &storedPath);
    void markCopy(const QString &storedPath);
    void removeExpiredCopy(int position, const QString &storedPath);
    /** Clears the marks of rows whose file is in the local map again. */
    void unmarkReturnedFiles();
    /** The deletion or the move to the recycle folder: 1 done, 0 failed, -1 refused. */
    int removeCopy(const QString &storedPath);
    /** Counts a removal; false when it failed or was refused. */
    bool recordRemoval(int result, const QString &storedPath, qint64 size,
                       const QString &errorAction);
    /** RemoteVersionSize rewrites its argument: it gets a copy. */
    qint64 sizeOf(QString storedPath) { return m_store.RemoteVersionSize(storedPath); }

    TaskThread &m_task;
    Connection &m_store;
    const int m_days;
    const QDate m_today;
    const LocalPresence m_local;
    /** Remote folders to check for emptiness at the end. */
    QSet<QString> m_folders;
};

void DeletionSync::reportProgress(int counter, int total, const QString &key)
{
    const bool milestone = counter % FINDING_EVERY == 0;
    if (!milestone && counter != total)
        return;
    if (milestone)
        m_task.UpdateUI(TaskThread::tr("sync-test") + QLatin1Char(' ') + m_local.RelativeForm(key));
    m_task.LogTask(QStringLiteral("finding"), QStringLiteral("%1 files were tested").arg(counter),
                   QString());
    // The scan of a large index can outlast the connection's idle time-out.
    if (milestone && m_task.m_useIndex)
        m_store.KeepAlive();
}

bool DeletionSync::Scan(const QMultiMap<QString, QString> &versionStamps,
                        const QMultiMap<QString, QString> &versionPaths)
{
    m_local.LogAbsentSources(m_task);

    // Removals change the back-end's maps: the keys and stored paths are copies.
    const QStringList keys = versionStamps.uniqueKeys();
    const int total = keys.size();
    for (int i = 0; i < total; ++i) {
        if (m_task.StopReached())
            return false;
        const QString &key = keys.at(i);
        reportProgress(i + 1, total, key);
        if (!m_local.IsDeleted(key))
            continue;
        m_task.LogDev(QStringLiteral("syncing"), m_local.RelativeForm(key), QString());
        QStringList stored = versionPaths.values(key);
        std::sort(stored.begin(), stored.end());
        if (m_task.m_useIndex) {
            for (const QString &storedPath : qAsConst(stored))
                markCopy(storedPath);
        } else {
            for (int j = stored.size() - 1; j >= 0; --j)
                removeListedCopy(key, stored.at(j));
        }
    }
    return true;
}

void DeletionSync::removeListedCopy(const QString &key, const QString &storedPath)
{
    m_folders.insert(ParentPath(storedPath));
    const QDate day = listingDay(m_store, storedPath);
    if (!day.isValid()) {
        // Stored during this run: the listing had no entry for it yet.
        m_task.LogDev(QStringLiteral("sync"), storedPath + QStringLiteral(" kept (no stored date)"),
                      QString());
        return;
    }
    const QDate limit = m_days == 0 ? day.addDays(-1) : day.addDays(m_days);
    if (m_today <= limit || storedPath.endsWith(SIGN_EXT))
        return;
    const qint64 size = sizeOf(storedPath);
    if (!recordRemoval(removeCopy(storedPath), storedPath, size, QStringLiteral("sync")))
        return;
    m_task.LogTask(QStringLiteral("sync"),
                   m_local.RelativeForm(key) + QLatin1Char(' ') + TaskThread::tr("was synced"),
                   QString());
    m_task.LogDev(QStringLiteral("sync"),
                  storedPath + QLatin1Char(' ') + TaskThread::tr("was synced"), QString());
}

void DeletionSync::markCopy(const QString &storedPath)
{
    IndexTool *index = m_task.m_serverindex;
    const int id = index ? index->MappedEntryId(storedPath) : 0;
    if (id < 1)
        m_task.LogDebug(QStringLiteral("sync"),
                        storedPath + QStringLiteral(", error id=") + QString::number(id),
                        QString());
    else
        // Only an unmarked row takes the date: the retention counts from the first miss.
        m_task.IndexMarkDeleted(id, m_today);
    if (m_task.m_bloc == 0 || storedPath.endsWith(SIGN_EXT) || !index)
        return;
    const QString signature = m_store.MappedName(storedPath);
    if (!signature.isEmpty())
        m_task.IndexMarkDeleted(index->EntryId(signature), m_today);
}

void DeletionSync::unmarkReturnedFiles()
{
    IndexTool *index = m_task.m_serverindex;
    QList<QStringList> rows;
    index->QueryRows(QStringLiteral("select id, remotefull from ") + index->tableName
                         + QStringLiteral(" where (module=?) and (state is not NULL)"
                                          " and (state<>'')"),
                     {m_task.m_module}, rows);
    for (const QStringList &row : qAsConst(rows)) {
        if (row.size() < 2)
            continue;
        const QString key = fileKeyOfStored(row.at(1));
        if (m_local.IsTaskKey(key) && m_local.Exists(key))
            index->UnmarkDeleted(row.at(0).toInt());
    }
}

void DeletionSync::RemoveExpiredIndexRows()
{
    IndexTool *index = m_task.m_serverindex;
    if (!m_task.m_useIndex || !index)
        return;
    unmarkReturnedFiles();
    m_task.LogTask(QStringLiteral("sync"), TaskThread::tr("sync files of index"), QString());
    m_task.UpdateUI(TaskThread::tr("synchronization index"));
    const QDate limit = m_days == 0 ? m_today : m_today.addDays(-(m_days + 1));
    QStringList expired = index->SelectExpired(m_task.m_module, limit);
    std::sort(expired.begin(), expired.end());
    if (expired.isEmpty()) {
        m_task.LogTask(QStringLiteral("sync"),
                       TaskThread::tr("no files need sync with %1 days").arg(m_days), QString());
        return;
    }
    m_task.LogTask(
        QStringLiteral("sync"),
        TaskThread::tr("%1 files need sync with %2 days").arg(expired.size()).arg(m_days),
        QString());
    for (int i = expired.size() - 1; i >= 0; --i) {
        if (m_task.StopReached())
            return;
        removeExpiredCopy(i, expired.at(i));
    }
}

void DeletionSync::removeExpiredCopy(int position, const QString &storedPath)
{
    m_task.LogTaskIfBaseDebug(QStringLiteral("iteration"),
                              QString::number(position) + QLatin1Char('=') + storedPath, QString());
    if (position % STATUS_EVERY == 0)
        m_task.UpdateUI(TaskThread::tr("syncing") + QLatin1Char(' ') + storedPath);
    const QString key = fileKeyOfStored(storedPath);
    if (!m_local.IsDeleted(key)) {
        // Back in the sources since it was marked, or its source is absent in this run.
        if (m_local.IsTaskKey(key) && m_local.Exists(key))
            m_task.m_serverindex->UnmarkDeleted(m_task.m_serverindex->EntryId(storedPath));
        return;
    }
    m_folders.insert(ParentPath(storedPath));
    if (storedPath.endsWith(SIGN_EXT))
        return;
    const qint64 size = sizeOf(storedPath);
    if (!recordRemoval(removeCopy(storedPath), storedPath, size, QStringLiteral("sync-error")))
        return;
    ++m_task.m_indexChanges;
    m_task.LogTask(QStringLiteral("sync"),
                   m_local.RelativeForm(OriginalName(storedPath)) + QLatin1Char(' ')
                       + TaskThread::tr("was synced"),
                   QString());
}

int DeletionSync::removeCopy(const QString &storedPath)
{
    if (m_task.m_recycle) {
        QString moved = storedPath;
        return m_store.MoveToRecycleBin(moved, false, false, false, m_task.m_serverindex);
    }
    return m_store.DeleteRemoteFile(storedPath, false, false, m_task.m_serverindex);
}

bool DeletionSync::recordRemoval(int result, const QString &storedPath, qint64 size,
                                 const QString &errorAction)
{
    if (result > 0) {
        m_task.m_syncedFiles << storedPath;
        m_task.m_syncBytes += size;
        return true;
    }
    if (result < 0)
        m_task.LogDev(QStringLiteral("sync"), storedPath + QStringLiteral(" kept (base of deltas)"),
                      QString());
    else {
        m_task.m_syncErrors << storedPath;
        m_task.LogDebug(errorAction, storedPath, TaskThread::tr("error"));
    }
    return false;
}

void DeletionSync::RemoveEmptyFolders()
{
    m_folders.insert(m_task.m_rootPath);
    m_task.LogDev(QStringLiteral("sync path"),
                  QStringLiteral("%1 paths wait to be synced").arg(m_folders.size()), QString());
    QStringList folders = m_folders.values();
    std::sort(folders.begin(), folders.end());
    int removed = 0;
    // Deeper folders sort after their parents: they go first.
    for (int i = folders.size() - 1; i >= 0; --i) {
        if (m_task.StopReached())
            break;
        const QString &folder = folders.at(i);
        if (i % STATUS_EVERY == 0)
            m_task.UpdateUI(TaskThread::tr("syncing") + QLatin1Char(' ') + folder);
        const int count = m_store.RemoveEmptyTree(folder);
        if (count < 1) {
            // Removing a copy's last companion may have taken its folder already: the
            // parents it emptied still go.
            if (folder.contains(QLatin1Char('/')) && !m_store.DirExists(folder))
                removed += m_store.RemoveEmptyParents(ParentPath(folder));
            continue;
        }
        if (count == 1)
            m_task.LogTask(QStringLiteral("sync path"),
                           folder + QLatin1Char(' ') + TaskThread::tr("was synced"), QString());
        else
            m_task.LogTask(QStringLiteral("sync path"),
                           folder + QStringLiteral(" and %1 sub path ").arg(count - 1)
                               + TaskThread::tr("were synced"),
                           QString());
        removed += count;
        if (folder.contains(QLatin1Char('/')))
            removed += m_store.RemoveEmptyParents(ParentPath(folder));
    }
    m_task.LogTask(QStringLiteral("sync path"), QStringLiteral("%1 paths were synced").arg(removed),
                   QString());
}

void DeletionSync::Summarize()
{
    m_task.m_nSyncErrors = m_task.m_syncErrors.size();
    const QString errors = m_task.m_nSyncErrors == 0
        ? QString()
        : QStringLiteral(", ") + QString::number(m_task.m_nSyncErrors) + QLatin1Char(' ')
            + TaskThread::tr("errors when sync");
    m_task.m_nSynced = m_task.m_syncedFiles.size();
    if (m_task.m_nSynced != 0 && !m_task.IsStopped()) {
        m_task.LogTask(QStringLiteral("request"), QStringLiteral("SendRequestSync..."), QString());
        m_store.SendRequestSync();
    }
    const QString total = QString::number(m_task.m_nSynced) + QLatin1Char(' ')
        + TaskThread::tr("files synced") + errors;
    Util::WriteTrace(total, true);
    m_task.LogTask(QStringLiteral("sync"), total, QString());
}

} // namespace

void TaskThread::SyncFileS(const QMap<QString, QString> &localFiles,
                           const QMultiMap<QString, QString> &versionStamps,
                           const QMultiMap<QString, QString> &versionPaths)
{
    if (StopReached() || !sftp_obj)
        return;
    const StoreSettings settings = ReadStoreSettings();
    if (settings.retentionDays < 0)
        return;
    Trace(QStringLiteral("begin"), QStringLiteral("SyncFileS"));
    LogDev(QStringLiteral("begin"), QStringLiteral("SyncFileS"), QString());
    LogTask(QStringLiteral("sync"), tr("sync files"), QString());
    UpdateUI(tr("synchronization"));

    Connection &store = *sftp_obj;
    DeletionSync sync(*this, store, settings, currentDateTime().date(), localFiles);
    LogDev(QStringLiteral("sync"), tr("sync server files"), QString());
    // Made at every run: a later run with the recycle folder on finds it there.
    store.CreateDirPath(ACCOUNT_RECYCLE_DIR, false, QString(), false);

    if (!sync.Scan(versionStamps, versionPaths))
        return;
    sync.RemoveExpiredIndexRows();
    sync.RemoveEmptyFolders();
    sync.Summarize();
    Trace(QStringLiteral("end"), QStringLiteral("SyncFileS"));
    LogDev(QStringLiteral("end"), QStringLiteral("SyncFileS"), QString());
}
