#include "connection.h"

#include "abstractprogress.h"
#include "cloudrecords.h"
#include "myzipprogress.h"

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "platform/kit/cksftpfilew.h"
#include "platform/kit/ckzipw.h"

#include <QMetaType>

namespace {
/** sigFullUpdateProgress reaches other threads by queued connections. */
void registerQueuedTypes()
{
    static const int ulongType = qRegisterMetaType<ulong>("ulong");
    Q_UNUSED(ulongType)
}
} // namespace

Connection::Connection()
{
    registerQueuedTypes();
    ResetState();
    zipProgress = std::make_unique<MyZipProgress>(this);
    zip = std::make_unique<CkZipW>();
    zip->put_EventCallbackObject(zipProgress.get());
    zip->put_HeartbeatMs(1000);
}

Connection::~Connection()
{
    progress.reset();
    zipProgress.reset();
    zip.reset();
}

void Connection::ResetState()
{
    stopFlag = false;
    keepTransferring = false;
    checkAfterZip = 1;
    attachedObject = nullptr;
    progress.reset();
    ownerTask = nullptr;
    restoreThread = nullptr;
    logTool = nullptr;
    indexEnabled = false;
    logEnabled = false;
    taskFlag = false;
    keyLength = 0;
    logRef = -1;
    statusRow = -1;
    fileSize = 0;
    transferredBytes = 0;
    bandwidthLimit = 0;
    restoreIndex = 0;
    restoreTotal = 1;
    unzippedBytes = 0;
    indexedCount = 0;
    followLinks = 0;
    withHidden = 0;
    withSystem = 0;
    uploadFailures = 0;
    overwriteAnswer = 0;
    passwordAnswer = 0;
    restoreBytesTotal = 0;
    restoreBytesDone = 0;
    knownZipPasswords = ZIP_PASSWORDS;
    if (const ConfigXML *config = GetConfig())
        workPath = config->workpath;
}

// --- Virtual operations: the base bodies ------------------------------------------

void Connection::EnableKitLog(bool on)
{
    Q_UNUSED(on)
}

void Connection::SetBandwidthLimit(int kilobytesPerSecond)
{
    Q_UNUSED(kilobytesPerSecond)
}

void Connection::SetProgress(AbstractProgress *progressObject)
{
    Q_UNUSED(progressObject)
    progress.reset();
}

void *Connection::GetAttachedObject()
{
    return attachedObject;
}

CkSFtpW *Connection::GetKitClient()
{
    return nullptr;
}

QString Connection::GetConnectionInfo()
{
    return protocol + QLatin1Char(' ') + label;
}

bool Connection::ConnectTo(const QString &hostName, const QString &portText,
                           const QString &userName, const QString &passwordText)
{
    Q_UNUSED(hostName)
    Q_UNUSED(portText)
    Q_UNUSED(userName)
    Q_UNUSED(passwordText)
    return false;
}

bool Connection::IsConnected()
{
    return false;
}

bool Connection::KeepAlive()
{
    return false;
}

void Connection::Disconnect() { }

QString Connection::GetDisconnectInfo()
{
    return QString();
}

bool Connection::LastMethodSuccess()
{
    return true;
}

QString Connection::GetLastErrorText()
{
    return QString();
}

bool Connection::SaveLastErrorLog(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

bool Connection::UploadFileByHandle(const QString &remotePath, const QString &localPath)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(localPath)
    return false;
}

bool Connection::UploadFileByName(const QString &remotePath, const QString &localPath)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(localPath)
    return false;
}

bool Connection::ResumeUploadFileByName(const QString &remotePath, const QString &localPath)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(localPath)
    return false;
}

bool Connection::DownloadFileByHandle(const QString &remotePath, const QString &localPath)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(localPath)
    return false;
}

bool Connection::DownloadFileByName(const QString &remotePath, const QString &localPath)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(localPath)
    return false;
}

bool Connection::ResumeDownloadFileByName(const QString &remotePath, const QString &localPath)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(localPath)
    return false;
}

int Connection::GetFileAttributes(const QString &path, int ignored, bool &ok)
{
    Q_UNUSED(path)
    Q_UNUSED(ignored)
    Q_UNUSED(ok)
    return 0;
}

qint64 Connection::GetFileSize(const QString &path)
{
    Q_UNUSED(path)
    return 0;
}

bool Connection::GetFileLastModified(const QString &path, QDateTime &dateTime, bool &ok)
{
    Q_UNUSED(path)
    Q_UNUSED(dateTime)
    Q_UNUSED(ok)
    return false;
}

bool Connection::SetFileLastModified(const QString &path, const QDateTime &dateTime,
                                     bool pathIsHandle)
{
    Q_UNUSED(path)
    Q_UNUSED(dateTime)
    Q_UNUSED(pathIsHandle)
    return false;
}

QDateTime Connection::KitDateToDateTime(const CkSFtpFileW *entry)
{
    if (!entry)
        return QDateTime();
    return QDateTime::fromString(entry->get_Filename().left(14), QStringLiteral("yyyyMMddhhmmss"));
}

RemoteDirListing *Connection::ListDir(const QString &folder)
{
    Q_UNUSED(folder)
    return new RemoteDirListing;
}

RemoteFileEntry *Connection::NewFileEntry()
{
    return new RemoteFileEntry;
}

bool Connection::FileExists(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

bool Connection::DeleteFile(const QString &path, bool removeEmptiedFolder, bool reportProgress,
                            IndexTool *index)
{
    Q_UNUSED(path)
    Q_UNUSED(removeEmptiedFolder)
    Q_UNUSED(reportProgress)
    Q_UNUSED(index)
    return false;
}

bool Connection::MoveFile(const QString &oldPath, const QString &newPath, bool removeEmptiedFolder,
                          IndexTool *index)
{
    Q_UNUSED(oldPath)
    Q_UNUSED(newPath)
    Q_UNUSED(removeEmptiedFolder)
    Q_UNUSED(index)
    return false;
}

bool Connection::RenameFile(const QString &oldPath, const QString &newPath, IndexTool *index)
{
    Q_UNUSED(oldPath)
    Q_UNUSED(newPath)
    Q_UNUSED(index)
    return false;
}

bool Connection::CreateDir(QString &path, bool lower, bool remember)
{
    Q_UNUSED(path)
    Q_UNUSED(lower)
    Q_UNUSED(remember)
    return false;
}

bool Connection::CreateDirPath(const QString &path, bool writeRecords, const QString &localPath,
                               bool deeper)
{
    Q_UNUSED(path)
    Q_UNUSED(writeRecords)
    Q_UNUSED(localPath)
    Q_UNUSED(deeper)
    return false;
}

bool Connection::DirExists(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

bool Connection::DeleteDirFiles(const QString &folder, int passOn, bool reportProgress,
                                IndexTool *index, QObject *requester)
{
    Q_UNUSED(folder)
    Q_UNUSED(passOn)
    Q_UNUSED(reportProgress)
    Q_UNUSED(index)
    Q_UNUSED(requester)
    return false;
}

bool Connection::RemoveDirIfEmpty(const QString &folder)
{
    Q_UNUSED(folder)
    return false;
}

int Connection::Reserved50()
{
    return 0;
}

QStringList Connection::ListSubDirs(const QString &folder)
{
    Q_UNUSED(folder)
    return QStringList();
}

bool Connection::DeleteTree(const QString &folder)
{
    Q_UNUSED(folder)
    return false;
}

QString Connection::ReadTextFile(const QString &path)
{
    Q_UNUSED(path)
    return QString();
}

bool Connection::WriteTextFile(const QString &path, const QString &text)
{
    Q_UNUSED(path)
    Q_UNUSED(text)
    return false;
}

int Connection::RemoveEmptyTree(const QString &folder)
{
    Q_UNUSED(folder)
    return 0;
}

int Connection::RemoveEmptyParents(const QString &folder)
{
    Q_UNUSED(folder)
    return 0;
}

QString Connection::OpenDir(const QString &path)
{
    Q_UNUSED(path)
    return QString();
}

QPair<QStringList, QStringList> Connection::ReadDirHandle(const QString &handle,
                                                          const QString &folder)
{
    Q_UNUSED(handle)
    Q_UNUSED(folder)
    return {};
}

bool Connection::CloseHandle(const QString &handle)
{
    Q_UNUSED(handle)
    return false;
}

int Connection::Reserved60()
{
    return 0;
}

bool Connection::GetRemoteMapS(const QString &folder, bool reportProgress)
{
    Q_UNUSED(folder)
    Q_UNUSED(reportProgress)
    return false;
}

bool Connection::UpdateIndexS(const QString &module, const QString &folder, IndexTool *index,
                              bool reportProgress)
{
    Q_UNUSED(module)
    Q_UNUSED(folder)
    Q_UNUSED(index)
    Q_UNUSED(reportProgress)
    return false;
}

bool Connection::CreateDirListS(const QStringList &localFolderList, const QString &unused,
                                bool writeCaseRecord, bool reportProgress)
{
    Q_UNUSED(localFolderList)
    Q_UNUSED(unused)
    Q_UNUSED(writeCaseRecord)
    Q_UNUSED(reportProgress)
    return false;
}

int Connection::Reserved65()
{
    return 0;
}

bool Connection::UploadForceX(const QString &remotePath, const QString &localPath, bool checkStop,
                              bool deleteLocal)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(localPath)
    Q_UNUSED(checkStop)
    Q_UNUSED(deleteLocal)
    return false;
}

bool Connection::UploadForce(const QString &remotePath, const QString &localPath, bool deleteLocal,
                             bool retry, int attempt, bool passOn)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(localPath)
    Q_UNUSED(deleteLocal)
    Q_UNUSED(retry)
    Q_UNUSED(attempt)
    Q_UNUSED(passOn)
    return false;
}

bool Connection::CollectRemoteTree(const QString &folder,
                                   QMultiMap<QString, QString> &versionsByName,
                                   QMap<QString, QString> &deltaByBase,
                                   QMap<QString, QString> &stampByName, QStringList &fileKeys,
                                   QStringList &subFolders)
{
    Q_UNUSED(folder)
    Q_UNUSED(versionsByName)
    Q_UNUSED(deltaByBase)
    Q_UNUSED(stampByName)
    Q_UNUSED(fileKeys)
    Q_UNUSED(subFolders)
    return false;
}

QString Connection::ReadDirCaseRemote(const QString &folder)
{
    Q_UNUSED(folder)
    return QString();
}

QString Connection::ReadDirCaseLocal(const QString &folder)
{
    Q_UNUSED(folder)
    return QString();
}

QString Connection::ReadDirCaseFile(const QString &recordPath)
{
    Q_UNUSED(recordPath)
    return QString();
}

void Connection::CollectLocalFiles(QString &root, const QString &subFolder,
                                   const QString &extension)
{
    Q_UNUSED(root)
    Q_UNUSED(subFolder)
    Q_UNUSED(extension)
}

void Connection::CollectLocalFilesWithTimes(QString &root, const QString &subFolder,
                                            const QString &extension)
{
    Q_UNUSED(root)
    Q_UNUSED(subFolder)
    Q_UNUSED(extension)
}

void Connection::SelectVersions(const QStringList &remoteRoots, const QStringList &rootFolders,
                                QStringList &selectedFiles, QStringList &selectedRootFolders,
                                QStringList &folders, QStringList &folderRoots, bool latestOnly,
                                const QDateTime &dateFrom, const QDateTime &dateTo, bool useInclude,
                                const QStringList &includeSuffixes, bool useExclude,
                                const QStringList &excludeSuffixes)
{
    Q_UNUSED(remoteRoots)
    Q_UNUSED(rootFolders)
    Q_UNUSED(selectedFiles)
    Q_UNUSED(selectedRootFolders)
    Q_UNUSED(folders)
    Q_UNUSED(folderRoots)
    Q_UNUSED(latestOnly)
    Q_UNUSED(dateFrom)
    Q_UNUSED(dateTo)
    Q_UNUSED(useInclude)
    Q_UNUSED(includeSuffixes)
    Q_UNUSED(useExclude)
    Q_UNUSED(excludeSuffixes)
}

bool Connection::UploadConfig()
{
    return false;
}

int Connection::Reserved76()
{
    return 0;
}

bool Connection::UploadPincode()
{
    return false;
}

bool Connection::UploadCpuId()
{
    return false;
}

bool Connection::UploadMonthLog()
{
    return false;
}

bool Connection::UploadLastLog()
{
    return false;
}

bool Connection::UploadIndexFile()
{
    return false;
}

bool Connection::UploadSoftLog()
{
    return false;
}

bool Connection::CreateRestoreDirs(const QStringList &folders, const QStringList &rootFolders,
                                   const QStringList &unused, const QString &restoreFolder,
                                   QHash<QString, QString> &localDirCache)
{
    Q_UNUSED(folders)
    Q_UNUSED(rootFolders)
    Q_UNUSED(unused)
    Q_UNUSED(restoreFolder)
    Q_UNUSED(localDirCache)
    return false;
}

bool Connection::RestoreDownload(const QStringList &chosenFiles, const QStringList &rootFolders,
                                 const QStringList &unused, const QString &restoreFolder,
                                 QHash<QString, QString> &localDirCache, QStringList &restoredList,
                                 QStringList &failedList, qint64 &restoredBytes)
{
    Q_UNUSED(chosenFiles)
    Q_UNUSED(rootFolders)
    Q_UNUSED(unused)
    Q_UNUSED(restoreFolder)
    Q_UNUSED(localDirCache)
    Q_UNUSED(restoredList)
    Q_UNUSED(failedList)
    Q_UNUSED(restoredBytes)
    return false;
}

void Connection::SelectVersionsRemote(const QStringList &remoteRoots,
                                      const QStringList &rootFolders, QStringList &selectedFiles,
                                      QStringList &selectedRootFolders, QStringList &folders,
                                      QStringList &folderRoots, bool latestOnly,
                                      const QDateTime &dateFrom, const QDateTime &dateTo,
                                      bool useInclude, const QStringList &includeSuffixes,
                                      bool useExclude, const QStringList &excludeSuffixes)
{
    Q_UNUSED(remoteRoots)
    Q_UNUSED(rootFolders)
    Q_UNUSED(selectedFiles)
    Q_UNUSED(selectedRootFolders)
    Q_UNUSED(folders)
    Q_UNUSED(folderRoots)
    Q_UNUSED(latestOnly)
    Q_UNUSED(dateFrom)
    Q_UNUSED(dateTo)
    Q_UNUSED(useInclude)
    Q_UNUSED(includeSuffixes)
    Q_UNUSED(useExclude)
    Q_UNUSED(excludeSuffixes)
}

void Connection::ListRemoteVersionsAll(const QStringList &remoteRoots,
                                       const QStringList &rootFolders, QStringList &selectedFiles,
                                       QStringList &selectedRootFolders, QStringList &folders,
                                       QStringList &folderRoots, QList<VersionGroup *> &groups)
{
    Q_UNUSED(remoteRoots)
    Q_UNUSED(rootFolders)
    Q_UNUSED(selectedFiles)
    Q_UNUSED(selectedRootFolders)
    Q_UNUSED(folders)
    Q_UNUSED(folderRoots)
    Q_UNUSED(groups)
}

void Connection::ListRemoteVersions(const QString &remotePath, const QString &rootFolder,
                                    QStringList &selectedFiles, QStringList &selectedRootFolders,
                                    QStringList &folders, QStringList &folderRoots,
                                    QList<VersionGroup *> &groups)
{
    Q_UNUSED(remotePath)
    Q_UNUSED(rootFolder)
    Q_UNUSED(selectedFiles)
    Q_UNUSED(selectedRootFolders)
    Q_UNUSED(folders)
    Q_UNUSED(folderRoots)
    Q_UNUSED(groups)
}

// --- Other members --------------------------------------------------------------------

bool Connection::CreateDestPath()
{
    if (destPath.isEmpty())
        return true;
    return CreateDir(destPath, true, true);
}

bool Connection::CreateRootPath()
{
    if (rootPath.isEmpty())
        return true;
    return CreateDir(rootPath, true, true);
}

void Connection::EnsureRootPath(QString &path)
{
    if (path.isEmpty())
        path = QStringLiteral("/");
}

void Connection::ClearRemoteMaps()
{
    versionPaths.clear();
    versionStamps.clear();
    remoteFolders.clear();
    objectStamps.clear();
    objectDates.clear();
    objectSizes.clear();
    signFiles.clear();
    versionSigns.clear();
    deltaFiles.clear();
    deltaTargets.clear();
    deltaBases.clear();
    localMap.clear();
    localFolderKeys.clear();
    localFolders.clear();
}
