// Before a run stores into a folder of its store: the temporaries a run of the
// task cut short (a kill) left there, and that nothing takes up again, go.
#include "taskthread.h"

#include "engine/cloud/cloudrecords.h"
#include "engine/cloud/connection.h"
#include "engine/cloud/stagingjournal.h"
#include "engine/cloud/storefence.h"
#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/storednames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QSet>

#include <memory>
#include <utility>

namespace {

/**
 * The removals of one run, folder by folder, all within the task's own store
 * folder ("votrecompte/<task>"), whose fence they pass as every deletion does.
 */
class StraySweep
{
public:
    StraySweep(TaskThread &task, Connection &store, bool storeWalked);
    ~StraySweep();
    StraySweep(const StraySweep &) = delete;
    StraySweep &operator=(const StraySweep &) = delete;

    /** folder: a store folder as the remote maps name it (below the destination root for a
     *  local store). */
    void Sweep(const QString &folder);

private:
    bool isLocal() const { return m_task.m_remote == 0; }
    /** The staging files the journal records in folder, and only those. */
    void sweepLocal(const QString &folder);
    void sweepRemote(const QString &folder);
    QStringList remoteStrays(const QString &folder);
    void logRemoval(const QString &path, bool removed);

    TaskThread &m_task;
    Connection &m_store;
    const bool m_storeWalked;
    StagingJournal m_journal;
    /** A local store's recorded staging files, by their folder. */
    QMultiHash<QString, QString> m_recorded;
    StoreFence m_fence;
    /** The back-end's own fence, put back when the sweep ends. */
    StoreFence m_storeFence;
};

StraySweep::StraySweep(TaskThread &task, Connection &store, bool storeWalked)
    : m_task(task)
    , m_store(store)
    , m_storeWalked(storeWalked)
    , m_journal(task.m_workPath)
{
    const QString storeFolder = Util::JoinPath(ACCOUNT_DIR, task.m_module);
    if (isLocal()) {
        m_fence = StoreFence::FileSystem(Util::JoinPath(task.m_destPath, storeFolder));
        QStringList skipped;
        for (const QString &path : m_journal.Recorded(&skipped))
            m_recorded.insert(QFileInfo(path).path(), path);
        for (const QString &entry : qAsConst(skipped))
            m_task.LogDebug(QStringLiteral("delete"),
                            TaskThread::tr("skipped") + QLatin1Char(' ') + entry,
                            TaskThread::tr("error"));
    } else {
        // The back-end's deletions check this fence, the server's links included.
        m_fence = StoreFence::Remote(storeFolder);
        m_storeFence = std::exchange(m_store.m_deletionFence, m_fence);
    }
}

StraySweep::~StraySweep()
{
    if (!isLocal())
        m_store.m_deletionFence = m_storeFence;
}

void StraySweep::Sweep(const QString &folder)
{
    if (isLocal())
        sweepLocal(folder);
    else
        sweepRemote(folder);
}

void StraySweep::sweepLocal(const QString &folder)
{
    const QString absolute = QDir::cleanPath(Util::JoinPath(m_task.m_destPath, folder));
    for (const QString &path : m_recorded.values(absolute)) {
        const StagingJournal::Staged state = StagingJournal::StateOf(path);
        // Gone: nothing of the engine's is there any more.
        if (state == StagingJournal::Staged::Gone) {
            m_journal.Forget(path);
            continue;
        }
        // No longer the plain file the copy made, or out of sight just now: it stays, and
        // its record waits.
        if (state != StagingJournal::Staged::PlainFile) {
            m_task.LogDebug(QStringLiteral("delete"),
                            TaskThread::tr("kept") + QLatin1Char(' ') + path
                                + (state == StagingJournal::Staged::OtherEntry
                                       ? QStringLiteral(": not a regular file")
                                       : QStringLiteral(": cannot be looked at")),
                            TaskThread::tr("error"));
            continue;
        }
        QString why;
        const QString admitted = m_fence.Admit(path, &why);
        if (admitted.isNull()) {
            m_task.LogDebug(QStringLiteral("delete"),
                            TaskThread::tr("refused") + QLatin1Char(' ') + path
                                + QStringLiteral(": ") + why,
                            TaskThread::tr("error"));
            continue;
        }
        const bool removed = QFile::remove(admitted);
        if (removed)
            m_journal.Forget(path);
        logRemoval(path, removed);
    }
}

void StraySweep::sweepRemote(const QString &folder)
{
    for (const QString &name : remoteStrays(folder)) {
        const QString path = Util::JoinPath(folder, name);
        logRemoval(path, m_store.DeleteFile(path, false, false, nullptr));
    }
}

QStringList StraySweep::remoteStrays(const QString &folder)
{
    const auto walked = m_store.m_abandonedUploads.constFind(folder);
    if (walked != m_store.m_abandonedUploads.cend())
        return *walked;
    if (m_storeWalked)
        return QStringList();
    const std::unique_ptr<RemoteDirListing> listing(m_store.ListDir(folder));
    QStringList names;
    for (const RemoteFileEntry *file : qAsConst(listing->files))
        names << file->name;
    return AbandonedUploadNames(names);
}

void StraySweep::logRemoval(const QString &path, bool removed)
{
    if (removed)
        m_task.LogTask(QStringLiteral("delete"), path, TaskThread::tr("success"));
    else
        m_task.LogDebug(QStringLiteral("delete"), path, TaskThread::tr("error"));
}

} // namespace

void TaskThread::RemoveStrayTemporariesS()
{
    // A first save finds nothing of the task there; a run without changes stores nowhere.
    if (m_destMissing || m_shouldList.isEmpty() || StopReached() || !sftp_obj)
        return;
    const bool flatStore = ReadStoreSettings().databaseTask;
    StraySweep sweep(*this, *sftp_obj, m_storeWalked);
    QSet<QString> swept;
    for (const QString &original : qAsConst(m_shouldList)) {
        const QString folder = StoreFolderOf(original, flatStore);
        if (swept.contains(folder))
            continue;
        if (StopReached())
            return;
        swept.insert(folder);
        sweep.Sweep(folder);
    }
}
