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

void Connection::EnableKitLog(bool) { }

void Connection::SetBandwidthLimit(int) { }

void Connection::SetProgress(AbstractProgress *)
{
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

bool Connection::ConnectTo(const QString &, const QString &, const QString &, const QString &)
{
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

bool Connection::SaveLastErrorLog(const QString &)
{
    return false;
}

bool Connection::UploadFileByHandle(const QString &, const QString &)
{
    return false;
}

bool Connection::UploadFileByName(const QString &, const QString &)
{
    return false;
}

bool Connection::ResumeUploadFileByName(const QString &, const QString &)
{
    return false;
}

bool Connection::DownloadFileByHandle(const QString &, const QString &)
{
    return false;
}

bool Connection::DownloadFileByName(const QString &, const QString &)
{
    return false;
}

bool Connection::ResumeDownloadFileByName(const QString &, const QString &)
{
    return false;
}

int Connection::GetFileAttributes(const QString &, int, bool &)
{
    return 0;
}

qint64 Connection::GetFileSize(const QString &)
{
    return 0;
}

bool Connection::GetFileLastModified(const QString &, QDateTime &, bool &)
{
    return false;
}

bool Connection::SetFileLastModified(const QString &, const QDateTime &, bool)
{
    return false;
}

QDateTime Connection::KitDateToDateTime(const CkSFtpFileW *entry)
{
    if (!entry)
        return QDateTime();
    return QDateTime::fromString(entry->get_Filename().left(14), QStringLiteral("yyyyMMddhhmmss"));
}

RemoteDirListing *Connection::ListDir(const QString &)
{
    return new RemoteDirListing;
}

RemoteFileEntry *Connection::NewFileEntry()
{
    return new RemoteFileEntry;
}

bool Connection::FileExists(const QString &)
{
    return false;
}

bool Connection::DeleteFile(const QString &, bool, bool, IndexTool *)
{
    return false;
}

bool Connection::MoveFile(const QString &, const QString &, bool, IndexTool *)
{
    return false;
}

bool Connection::RenameFile(const QString &, const QString &, IndexTool *)
{
    return false;
}

bool Connection::CreateDir(QString &, bool, bool)
{
    return false;
}

bool Connection::CreateDirPath(const QString &, bool, const QString &, bool)
{
    return false;
}

bool Connection::DirExists(const QString &)
{
    return false;
}

bool Connection::DeleteDirFiles(const QString &, int, bool, IndexTool *, QObject *)
{
    return false;
}

bool Connection::RemoveDirIfEmpty(const QString &)
{
    return false;
}

int Connection::Reserved50()
{
    return 0;
}

QStringList Connection::ListSubDirs(const QString &)
{
    return QStringList();
}

bool Connection::DeleteTree(const QString &)
{
    return false;
}

QString Connection::ReadTextFile(const QString &)
{
    return QString();
}

bool Connection::WriteTextFile(const QString &, const QString &)
{
    return false;
}

int Connection::RemoveEmptyTree(const QString &)
{
    return 0;
}

int Connection::RemoveEmptyParents(const QString &)
{
    return 0;
}

QString Connection::OpenDir(const QString &)
{
    return QString();
}

QPair<QStringList, QStringList> Connection::ReadDirHandle(const QString &, const QString &)
{
    return {};
}

bool Connection::CloseHandle(const QString &)
{
    return false;
}

int Connection::Reserved60()
{
    return 0;
}

bool Connection::GetRemoteMapS(const QString &, bool)
{
    return false;
}

bool Connection::UpdateIndexS(const QString &, const QString &, IndexTool *, bool)
{
    return false;
}

bool Connection::CreateDirListS(const QStringList &, const QString &, bool, bool)
{
    return false;
}

int Connection::Reserved65()
{
    return 0;
}

bool Connection::UploadForceX(const QString &, const QString &, bool, bool)
{
    return false;
}

bool Connection::UploadForce(const QString &, const QString &, bool, bool, int, bool)
{
    return false;
}

bool Connection::CollectRemoteTree(const QString &, QMultiMap<QString, QString> &,
                                   QMap<QString, QString> &, QMap<QString, QString> &,
                                   QStringList &, QStringList &)
{
    return false;
}

QString Connection::ReadDirCaseRemote(const QString &)
{
    return QString();
}

QString Connection::ReadDirCaseLocal(const QString &)
{
    return QString();
}

QString Connection::ReadDirCaseFile(const QString &)
{
    return QString();
}

void Connection::CollectLocalFiles(QString &, const QString &, const QString &) { }

void Connection::CollectLocalFilesWithTimes(QString &, const QString &, const QString &) { }

void Connection::SelectVersions(const QStringList &, const QStringList &, QStringList &,
                                QStringList &, QStringList &, QStringList &, bool,
                                const QDateTime &, const QDateTime &, bool, const QStringList &,
                                bool, const QStringList &)
{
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

bool Connection::CreateRestoreDirs(const QStringList &, const QStringList &, const QStringList &,
                                   const QString &, QHash<QString, QString> &)
{
    return false;
}

bool Connection::RestoreDownload(const QStringList &, const QStringList &, const QStringList &,
                                 const QString &, QHash<QString, QString> &, QStringList &,
                                 QStringList &, qint64 &)
{
    return false;
}

void Connection::SelectVersionsRemote(const QStringList &, const QStringList &, QStringList &,
                                      QStringList &, QStringList &, QStringList &, bool,
                                      const QDateTime &, const QDateTime &, bool,
                                      const QStringList &, bool, const QStringList &)
{
}

void Connection::ListRemoteVersionsAll(const QStringList &, const QStringList &, QStringList &,
                                       QStringList &, QStringList &, QStringList &,
                                       QList<VersionGroup *> &)
{
}

void Connection::ListRemoteVersions(const QString &, const QString &, QStringList &, QStringList &,
                                    QStringList &, QStringList &, QList<VersionGroup *> &)
{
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
