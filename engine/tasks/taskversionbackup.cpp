// The versioned remote backup: what the store holds, what the sources hold,
// the exclusions, the sizes, the choice of the files to send and the folders
// of a first save.
#include "ownfolders.h"
#include "taskthread.h"

#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/storednames.h"

#include <QDir>
#include <QFileInfo>
#include <QReadLocker>
#include <QScopeGuard>
#include <QWriteLocker>

namespace {

/** Below any stamp of digits: the start of the search for the oldest stored version. */
const QString LOWEST_STAMP_START = QStringLiteral("AAAA");

/** True when key lies strictly below folder (case counts). */
bool liesBelow(const QString &key, const QString &folder)
{
    return key.size() > folder.size() && key.startsWith(folder)
        && key.at(folder.size()) == QLatin1Char('/');
}

} // namespace

void TaskThread::VersionTaskS()
{
    Trace(QStringLiteral("begin"), QStringLiteral("VersionTaskS"));
    LogDev(QStringLiteral("begin"), QStringLiteral("VersionTaskS"), QString());
    if (m_stop.load())
        return;
    if (!IsNetworkActive()) {
        SetResult(RESULT_NOT_CONNECTED);
        const QString separator = QStringLiteral(" : ");
        LogDebug(QStringLiteral("disconnect"),
                 tr("net error") + separator
                     + (SYSTEM_QUERIES ? SYSTEM_QUERIES->GetWsaErrorText() : QString()),
                 QString());
        LogDebug(QStringLiteral("disconnect"),
                 tr("error info") + separator
                     + (sftp_obj ? sftp_obj->GetLastErrorText() : QString()),
                 QString());
        LogDebug(QStringLiteral("disconnect"), tr("no connection and quit"), QString());
        return;
    }

    ListRemoteTaskDirs();
    m_destMissing = !m_config->RemoteTaskFolders(false).contains(m_module);
    const bool analysed
        = m_analysisAhead == AnalysisAhead::Done ? TakeAnalysisAhead() : AnalyzeForVersions();
    if (!analysed)
        return;
    PublishAnalyzedFiles(true);
    // The analysis started the pool: the first archives are packed while the remote folders
    // are made; the upload goes on with the same pool, and ends it.
    const auto prefetchEnds = qScopeGuard([this] { EndPrefetch(); });
    CreateRemoteRoots();
    CreateRemotePathsS();
    if (!sftp_obj)
        return;
    RemoveStrayTemporariesS();
    UploadListS(&sftp_obj->versionStamps, &sftp_obj->versionPaths);
    SyncFileS(sftp_obj->localMap, sftp_obj->versionStamps, sftp_obj->versionPaths);
    Trace(QStringLiteral("end"), QStringLiteral("VersionTaskS"));
    LogDev(QStringLiteral("end"), QStringLiteral("VersionTaskS"), QString());
}

QString TaskThread::RemoteFileKey(const QString &localPath) const
{
    const QFileInfo info(localPath);
    return Util::JoinPath(m_rootPath, Util::LocalToRemotePath(info.path(), true), info.fileName());
}

QString TaskThread::StoreFolderOf(const QString &localPath, bool flatStore) const
{
    if (flatStore)
        return m_rootPath;
    return Util::JoinPath(m_rootPath, Util::LocalToRemotePath(QFileInfo(localPath).path(), true));
}

bool TaskThread::AnalyzeForVersions()
{
    AnalyzeRemoteS();
    if (!CollectLocalFiles())
        return false;
    m_shouldList = GetShouldListS(sftp_obj->localMap, sftp_obj->versionStamps);
    StartPrefetch(m_shouldList);
    return true;
}

// --- The analysis while the link settles ------------------------------------------------
// The pause after connecting is spent on the steps that follow it and need no link: their
// rows are kept and written at their turn, so the log reads as if they came after it.

void TaskThread::ArmAnalysisAhead()
{
    // The server's listing needs the link; a stop time could stop the run inside the
    // analysis, and the rows of that stop would come too early.
    const bool versioned = m_taskType != 1 && m_taskType != 2 && m_taskType != 3;
    if (m_analyzeWhileLinkSettles && versioned && m_remote != 0 && m_useIndex
        && m_stopTime.isEmpty())
        m_analysisAhead = AnalysisAhead::Armed;
}

void TaskThread::WhileLinkSettles()
{
    if (m_analysisAhead != AnalysisAhead::Armed)
        return;
    m_analysisAhead = AnalysisAhead::Off;
    if (m_stop.load() || !sftp_obj)
        return;
    m_errorsBeforeAhead = m_errors.size();
    if (m_log)
        m_log->KeepRows();
    m_aheadAnalysed = AnalyzeForVersions();
    if (m_log)
        m_aheadRows = m_log->TakeKeptRows();
    m_analysisAhead = AnalysisAhead::Done;
}

bool TaskThread::TakeAnalysisAhead()
{
    m_analysisAhead = AnalysisAhead::Off;
    if (m_log)
        m_log->WriteKeptRows(m_aheadRows);
    m_aheadRows.clear();
    return m_aheadAnalysed;
}

void TaskThread::ForgetAnalysisAhead()
{
    const bool made = m_analysisAhead == AnalysisAhead::Done;
    m_analysisAhead = AnalysisAhead::Off;
    if (!made)
        return;
    m_aheadRows.clear();
    EndPrefetch();
    m_shouldList.clear();
    m_fileSizes.clear();
    m_analyzeFiles = 0;
    m_totalSize = 0;
    m_totalEstimate = 0;
    while (m_errors.size() > m_errorsBeforeAhead)
        m_errors.removeLast();
    ReleaseServerIndex();
    if (sftp_obj) {
        sftp_obj->ClearRemoteMaps();
        sftp_obj->localSizes.clear();
        sftp_obj->m_unrepresentableNames.clear();
        sftp_obj->fileSize = 0;
    }
}

// --- The local analysis ---------------------------------------------------------------

bool TaskThread::AnalyzeLocalFiles(bool remoteTask)
{
    if (!CollectLocalFiles())
        return false;
    PublishAnalyzedFiles(remoteTask);
    return true;
}

bool TaskThread::CollectLocalFiles()
{
    AnalyzeLocal();
    if (!sftp_obj)
        return false;
    m_fileSizes = sftp_obj->localSizes;
    m_analyzeFiles = m_fileSizes.size();
    ExcludeFilesS(sftp_obj->localMap);
    CalcFileSizesS(sftp_obj->localMap);
    return true;
}

void TaskThread::PublishAnalyzedFiles(bool remoteTask)
{
    if (TaskBilan *task = m_config->FindTask(m_taskName)) {
        QWriteLocker locker(&m_config->settingsLock);
        // The record may have gone between the look-up and the lock.
        if (m_config->tasks.contains(task)) {
            task->analyzefiles = m_analyzeFiles;
            task->analyzesize = m_totalSize;
        }
    }
    // After the write lock: the sums take the same lock for reading.
    if (!m_stop.load() && m_config->hidespace != 0) {
        if (remoteTask)
            emit sigUpdateFiles(m_config->RemoteAnalyzedFiles(), m_config->RemoteAnalyzedSize());
        else
            emit sigUpdateFiles(m_config->LocalAnalyzedFiles(), m_config->LocalAnalyzedSize());
    }
}

void TaskThread::AnalyzeRemoteS()
{
    if (StopReached() || !sftp_obj)
        return;
    Trace(QStringLiteral("begin"), QStringLiteral("AnalyzeRemoteS"));
    LogTask(QStringLiteral("begin"),
            tr("analyze remote files") + QLatin1Char(' ')
                + (m_useIndex ? tr("with index") : tr("without index")) + QStringLiteral(" - ")
                + m_module,
            QString());
    UpdateUI(tr("analyze remote files"));
    sftp_obj->ClearRemoteMaps();
    m_storeWalked = false;
    if (m_useIndex) {
        // A tool left from an earlier step of the run is replaced, not leaked.
        ReleaseServerIndex();
        m_serverindex = new IndexTool(QString());
        m_serverindex->connection = sftp_obj;
        m_serverindex->LoadModule(m_module);
    } else if (!m_destMissing) {
        m_storeWalked = sftp_obj->GetRemoteMapS(m_rootPath, false) && !sftp_obj->stopFlag.load();
        LogDev(QStringLiteral("calc"), QStringLiteral(" remote finish"), QString());
    }
    Trace(QStringLiteral("end"), QStringLiteral("AnalyzeRemoteS"));
    LogDev(QStringLiteral("end"), QStringLiteral("AnalyzeRemoteS"), QString());
}

void TaskThread::AnalyzeLocal()
{
    if (StopReached() || !sftp_obj)
        return;
    Trace(QStringLiteral("begin"), QStringLiteral("AnalyzeLocal"));
    LogTask(QStringLiteral("begin"), tr("analyze local files"), QString());
    UpdateUI(tr("analyze local files"));
    QStringList folders;
    QStringList files;
    m_config->GetTaskSources(m_taskName, folders, files);
    QStringList excludes = m_excludeDirs;
    for (const QStringList &walkPaths : OwnFolders(EngineFolders()).BelowSources(folders)) {
        LogTask(QStringLiteral("collect"),
                tr("ignore the engine's own folder : ") + walkPaths.first(), QString());
        excludes << walkPaths;
    }
    sftp_obj->m_unrepresentableNames.clear();
    sftp_obj->AnalyzeLocalSources(folders, files, QString(), true, &excludes);
    // Files that cannot be backed up under their names: errors of the run.
    for (const QString &path : qAsConst(sftp_obj->m_unrepresentableNames))
        m_errors << Util::StampLine(path, tr("name cannot be represented"), currentDateTime());
    Trace(QStringLiteral("end"), QStringLiteral("AnalyzeLocal"));
    LogDev(QStringLiteral("end"), QStringLiteral("AnalyzeLocal"), QString());
}

QStringList TaskThread::EngineFolders() const
{
    QStringList folders{Util::DataDir()};
    {
        QReadLocker locker(&m_config->settingsLock);
        folders << m_config->workpath;
    }
    // A local task writes its store below its destination folder.
    if (m_remote == 0 && !QDir::isRelativePath(m_destPath))
        folders << Util::JoinPath(m_destPath, ACCOUNT_DIR);
    return folders;
}

void TaskThread::ExcludeFilesS(QMap<QString, QString> &files)
{
    if (StopReached())
        return;
    LogDev(QStringLiteral("calc"), tr("exclude paths and files"), QString());
    UpdateUI(tr("exclude paths and files"));
    RemoveSystemFiles(files);
    for (const QString &file : qAsConst(m_excludeFiles))
        if (!file.isEmpty())
            files.remove(file);

    if (!m_excludeDirs.isEmpty()) {
        const QStringList keys = files.keys();
        for (const QString &key : keys) {
            if (StopReached())
                return;
            for (const QString &folder : qAsConst(m_excludeDirs)) {
                if (!folder.isEmpty() && liesBelow(key, folder)) {
                    files.remove(key);
                    break;
                }
            }
        }
    }

    if (!m_extMap.isEmpty()) {
        LogTask(QStringLiteral("calc"), tr("calcul ext of files"), QString());
        const QStringList keys = files.keys();
        for (const QString &key : keys) {
            if (StopReached())
                return;
            if (key.isEmpty())
                continue;
            // Excluding: the listed extensions go. Including: only the listed ones stay.
            const bool listed = m_extMap.contains(QFileInfo(key).suffix().toLower());
            if (listed == m_exclude)
                files.remove(key);
        }
    }
}

void TaskThread::CalcFileSizesS(const QMap<QString, QString> &files)
{
    CalcFileSizesS(files.keys());
}

void TaskThread::CalcFileSizesS(const QStringList &paths)
{
    if (StopReached())
        return;
    LogDev(QStringLiteral("calc"), tr("calcul file sizes"), QString());
    UpdateUI(tr("calcul file sizes"));
    SumFileSizes(paths);
    if (sftp_obj)
        sftp_obj->fileSize = m_totalEstimate;
    LogDev(QStringLiteral("bytes"), Util::SizeToText(m_totalEstimate), QString());
}

QStringList TaskThread::GetShouldListS(const QMap<QString, QString> &localFiles,
                                       const QMultiMap<QString, QString> &versionStamps)
{
    QStringList chosen;
    if (StopReached())
        return chosen;
    Trace(QStringLiteral("begin"), QStringLiteral("GetShouldListS"));
    LogTask(QStringLiteral("begin"), tr("calcul upload files"), QString());
    UpdateUI(tr("calcul upload files"));

    const int kept = ReadStoreSettings().versionsKept;

    const QStringList paths = localFiles.keys();
    for (const QString &path : paths) {
        if (StopReached())
            return chosen;
        const QString stamp = localFiles.value(path);
        const QStringList stored = versionStamps.values(RemoteFileKey(path));
        if (stored.isEmpty()) {
            chosen << path;
            continue;
        }
        // A local signature keeps a second version as the base of the next delta.
        int wanted = kept;
        if (wanted == 1 && sftp_obj && sftp_obj->HasLocalSign(path, m_taskName))
            wanted = 2;
        if (stored.size() < wanted) {
            if (!stored.contains(stamp))
                chosen << path;
            continue;
        }
        QString lowest = LOWEST_STAMP_START;
        QString highest;
        for (const QString &version : stored) {
            if (version < lowest)
                lowest = version;
            if (version > highest)
                highest = version;
        }
        if (stamp > highest)
            chosen << path;
        else if (stamp < lowest)
            LogDebug(QStringLiteral("should"),
                     path + QStringLiteral(", time=") + stamp + QStringLiteral(", ")
                         + tr("this file copied from extern?") + QStringLiteral("min=") + lowest
                         + QStringLiteral(", max=") + highest,
                     QString());
    }
    Trace(QStringLiteral("end"), QStringLiteral("GetShouldListS"));
    LogDev(QStringLiteral("end"), QStringLiteral("GetShouldListS"), QString());
    return chosen;
}

void TaskThread::CreateRemotePathsS()
{
    if (StopReached())
        return;
    UpdateUI(tr("create remote paths"));
    if (m_sources.isEmpty() || !m_destMissing || !sftp_obj)
        return;
    LogTask(QStringLiteral("create"), tr("create remote paths"), QString());
    const bool writeCaseRecords = m_writeDirCase != 0;
    QStringList &folders = sftp_obj->localFolders;
    folders.removeDuplicates();
    folders.sort(Qt::CaseInsensitive);
    sftp_obj->CreateDirListS(folders, m_module, writeCaseRecords, true);

    // A single-file source brings no folder of its own into the walk: its folder chain is
    // made here. The chain keeps the local case, which the folder records carry; the
    // store's folder names are lower-cased by the creation itself.
    QStringList chains;
    for (const QString &source : qAsConst(m_sources)) {
        if (StopReached())
            return;
        const QFileInfo info(source);
        if (!info.isDir() && info.isFile())
            PathChain(info.path(), chains, true, false, true);
    }
    chains.removeDuplicates();
    if (chains.isEmpty())
        return;
    chains.sort(Qt::CaseInsensitive);
    sftp_obj->CreateDirListS(chains, m_module, writeCaseRecords, true);
}
