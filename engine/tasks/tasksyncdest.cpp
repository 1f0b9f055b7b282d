// The propagation of deletions into a destination folder: the stored copies of
// files gone from the sources are kept for the task's retention days, then
// removed with the folders they leave empty.
#include "taskthread.h"

#include "localpresence.h"

#include "engine/common/util.h"
#include "engine/tools/filetool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

/**
 * The day a stored copy was put in place: the later of its modification and
 * status-change times, so that a plain copy keeping its source's old
 * modification time still counts from its copy. Invalid when unreadable.
 */
QDate copyDay(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return QDate();
    const QDateTime modified = info.lastModified();
    const QDateTime changed = info.metadataChangeTime();
    if (!changed.isValid())
        return modified.date();
    if (!modified.isValid())
        return changed.date();
    return std::max(modified, changed).date();
}

/** One pass over the stored copies of the destination folder. */
class DestinationSync
{
public:
    DestinationSync(TaskThread &task, const TaskThread::StoreSettings &settings, const QDate &today,
                    const QMap<QString, QString> &localFiles)
        : m_task(task)
        , m_days(settings.retentionDays)
        , m_today(today)
        , m_local(task.m_rootPath, settings.databaseTask, localFiles, task.m_sources,
                  task.m_missingSourcePaths)
    {
    }

    /** False when a stop ended the pass. */
    bool Run(const QMultiMap<QString, QString> &versionStamps,
             const QMultiMap<QString, QString> &versionPaths);
    void Summarize();

private:
    void removeDueCopy(const QString &storedPath);

    TaskThread &m_task;
    const int m_days;
    const QDate m_today;
    const LocalPresence m_local;
};

bool DestinationSync::Run(const QMultiMap<QString, QString> &versionStamps,
                          const QMultiMap<QString, QString> &versionPaths)
{
    m_local.LogAbsentSources(m_task);
    const QStringList keys = versionStamps.uniqueKeys();
    for (const QString &key : keys) {
        if (m_task.StopReached())
            return false;
        if (!m_local.IsDeleted(key))
            continue;
        QStringList stored = versionPaths.values(key);
        std::sort(stored.begin(), stored.end());
        // Archive names carry their stamp: the newest sorts last and goes first.
        for (int i = stored.size() - 1; i >= 0; --i) {
            if (i < stored.size() - 1 && m_task.StopReached())
                return false;
            removeDueCopy(stored.at(i));
        }
    }
    return true;
}

void DestinationSync::removeDueCopy(const QString &storedPath)
{
    const QString file = Util::JoinPath(m_task.m_destPath, storedPath);
    const QDate day = copyDay(file);
    if (!day.isValid()) {
        m_task.LogDebug(QStringLiteral("sync"), storedPath + QStringLiteral(" date unknown"),
                        QString());
        return;
    }
    if (m_today <= day.addDays(m_days))
        return;
    if (!QFile::remove(file)) {
        m_task.m_syncErrors << storedPath;
        m_task.LogDebug(QStringLiteral("sync-error"), storedPath, TaskThread::tr("error"));
        return;
    }
    m_task.m_syncedFiles << storedPath;
    m_task.LogTask(QStringLiteral("sync"), file + QLatin1Char(' ') + TaskThread::tr("was synced"),
                   QString());
    FileTool::RemoveEmptyFolder(QFileInfo(file).path(), m_task.m_destFull);
}

void DestinationSync::Summarize()
{
    m_task.m_nSynced = m_task.m_syncedFiles.size();
    m_task.m_nSyncErrors = m_task.m_syncErrors.size();
    // The run's destination folder goes only when nothing at all is left in it.
    if (m_task.m_nSynced != 0 && !m_task.m_destFull.isEmpty())
        QDir().rmdir(m_task.m_destFull);
    QString total
        = QString::number(m_task.m_nSynced) + QLatin1Char(' ') + TaskThread::tr("files sync");
    if (m_task.m_nSyncErrors != 0)
        total += QStringLiteral(", ") + QString::number(m_task.m_nSyncErrors) + QLatin1Char(' ')
            + TaskThread::tr("errors when sync");
    m_task.LogTask(QStringLiteral("sync"), total, QString());
}

} // namespace

void TaskThread::SyncDestS(const QMap<QString, QString> &localFiles,
                           const QMultiMap<QString, QString> &versionStamps,
                           const QMultiMap<QString, QString> &versionPaths)
{
    if (StopReached())
        return;
    const StoreSettings settings = ReadStoreSettings();
    if (settings.retentionDays < 0)
        return;
    UpdateUI(tr("synchronization"));
    DestinationSync sync(*this, settings, currentDateTime().date(), localFiles);
    if (sync.Run(versionStamps, versionPaths))
        sync.Summarize();
}
