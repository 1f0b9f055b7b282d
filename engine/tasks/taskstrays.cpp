// Before a run stores into a folder of its store: the temporaries a run of the
// task cut short (a kill) left there, and that nothing takes up again, go.
#include "taskthread.h"

#include "engine/cloud/cloudrecords.h"
#include "engine/cloud/connection.h"
#include "engine/common/util.h"
#include "engine/tools/storednames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <memory>
#include <optional>

namespace {

/** What a listing of a local store folder keeps for StagedTargetName to judge. */
const QStringList STAGING_FILTERS{QStringLiteral(".*.copy-*"), QStringLiteral(".*.move-*")};

/** The removals of one run, folder by folder. */
class StraySweep
{
public:
    StraySweep(TaskThread &task, Connection &store, bool flatStore, bool storeWalked)
        : m_task(task)
        , m_store(store)
        , m_flatStore(flatStore)
        , m_storeWalked(storeWalked)
    {
    }

    /** folder: a store folder as the remote maps name it (below the destination root for a
     *  local store). */
    void Sweep(const QString &folder);

private:
    QStringList localStrays(const QString &folder);
    QStringList remoteStrays(const QString &folder);
    /** Whether the stored path is the plain copy of a source file of this run. */
    bool isSourceCopy(const QString &storedPath);
    void logRemoval(const QString &path, bool removed);

    TaskThread &m_task;
    Connection &m_store;
    const bool m_flatStore;
    const bool m_storeWalked;
    /** The stored paths of the source files named as staging files are, once needed. */
    std::optional<QSet<QString>> m_stagingLikeSources;
};

void StraySweep::Sweep(const QString &folder)
{
    if (m_task.m_remote == 0) {
        const QString absolute = Util::JoinPath(m_task.m_destPath, folder);
        for (const QString &name : localStrays(folder)) {
            const QString path = Util::JoinPath(absolute, name);
            logRemoval(path, QFile::remove(path));
        }
        return;
    }
    for (const QString &name : remoteStrays(folder)) {
        const QString path = Util::JoinPath(folder, name);
        logRemoval(path, m_store.DeleteFile(path, false, false, nullptr));
    }
}

QStringList StraySweep::localStrays(const QString &folder)
{
    const QDir listed(Util::JoinPath(m_task.m_destPath, folder));
    QStringList strays;
    for (const QString &name :
         listed.entryList(STAGING_FILTERS, QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QString target = StagedTargetName(name);
        if (target.isEmpty())
            continue;
        // An archive store stages archives only; a plain copy keeps its source's name, which
        // may itself look like a staging name.
        const bool staged = m_task.m_compress != 0 ? IsVersionArchiveName(target)
                                                   : !isSourceCopy(Util::JoinPath(folder, name));
        if (staged)
            strays << name;
    }
    return strays;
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

bool StraySweep::isSourceCopy(const QString &storedPath)
{
    if (!m_stagingLikeSources) {
        m_stagingLikeSources.emplace();
        for (auto it = m_store.localMap.cbegin(); it != m_store.localMap.cend(); ++it) {
            const QString name = QFileInfo(it.key()).fileName();
            if (!StagedTargetName(name).isEmpty())
                m_stagingLikeSources->insert(
                    Util::JoinPath(m_task.StoreFolderOf(it.key(), m_flatStore), name));
        }
    }
    return m_stagingLikeSources->contains(storedPath);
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
    StraySweep sweep(*this, *sftp_obj, flatStore, m_storeWalked);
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
