/*
 * Implements the base Connection: the state every back-end shares, default bodies for its virtual
 * transfer operations, and thin forwards to helper classes (service requests, uploads, zips,
 * restores, signatures, version listings, local sources). Each helper takes the Connection by
 * reference and works on its fields. Many virtuals return false, zero or empty here, so a back-end
 * that does not override them reports failure or nothing. The remaining bodies keep the remote
 * maps consistent when versions, deltas and signatures are deleted, group and date-filter stored
 * names for a restore, run the reconnect loop with its waits, delete local trees and route log
 * rows through the log tool. ResetState clears flags and counters but not the remote maps, which
 * ClearRemoteMaps empties.
 */
#include "connection.h"

#include "abstractprogress.h"
#include "backupservicerequests.h"
#include "cloudrecords.h"
#include "folderrecords.h"
#include "localdestination.h"
#include "localsources.h"
#include "myzipprogress.h"
#include "overwriteguard.h"
#include "recyclebin.h"
#include "restoredownloads.h"
#include "restorerun.h"
#include "servicefiles.h"
#include "storesignatures.h"
#include "uploadrecovery.h"
#include "versionlisting.h"
#include "ziparchives.h"

#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/ownertask.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"
#include "engine/tools/storednames.h"
#include "platform/kit/cksftpfilew.h"
#include "platform/kit/ckzipw.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {
// The digits of a version stamp, matching the yyyyMMddhhmmss pattern.
const int STAMP_LENGTH = 14;

/** Every entry of the folder, hidden ones and "." and ".." included, by name ignoring case. */
QFileInfoList entriesOf(const QString &folder)
{
    // Without QDir::NoDotAndDotDot the list includes "." and "..", which callers skip with
    // isDotEntry. A folder that cannot be read gives an empty list.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System,
                                      QDir::Name | QDir::IgnoreCase);
}

bool isDotEntry(const QFileInfo &info)
{
    const QString name = info.fileName();
    return name == QLatin1String(".") || name == QLatin1String("..");
}

/** A real sub-folder: not "." or "..", and not a link to a folder. */
bool isSubFolder(const QFileInfo &info)
{
    // Leaving out links to folders keeps the recursive deletes inside the tree; such a link falls
    // to QFile::remove as a plain entry.
    return info.isDir() && !info.isSymLink() && !isDotEntry(info);
}

/** sigFullUpdateProgress reaches other threads by queued connections. */
void registerQueuedTypes()
{
    // The function-local static means registration runs once, on the first Connection built.
    static const int ulongType = qRegisterMetaType<ulong>("ulong");
    Q_UNUSED(ulongType)
}

/** The longest sleep between two passes of a wait; a stop acts within one pass. */
/** The pause after every connect attempt, whatever its result. */
const int AFTER_CONNECT_MS = 500;

/** "." + 14 digits + ".delta" ends a delta name. */
const int DELTA_TAIL_LENGTH = DELTA_STAMP_LEN + 1;
/** "DATET" + 14 digits + "-" starts an archive or delta name. */
const int PLAIN_NAME_START = VERSION_STAMP_LEN + 1;
/** "yyyyMMdd": the day part of a stamp. */
const int DAY_LENGTH = 8;

/** text without its last n characters (empty when shorter). */
QString withoutLast(const QString &text, int n)
{
    // Example: withoutLast("abc.zip", 4) gives "abc"; an n larger than the text gives an empty
    // text instead of a negative count to left.
    return text.left(qMax(0, text.size() - n));
}
} // namespace

Connection::Connection()
{
    // Registered before anything can emit the queued signal.
    registerQueuedTypes();
    // The constructor sets flags and counters through ResetState instead of member initialisers,
    // so both start from the same values.
    ResetState();
    // The progress object is built before zip so that it exists when it is attached as zip's event
    // callback below.
    zipProgress = std::make_unique<MyZipProgress>(this);
    zip = std::make_unique<CkZipW>();
    zip->put_EventCallbackObject(zipProgress.get());
    // The kit's heartbeat interval in milliseconds for callbacks on the attached progress object.
    zip->put_HeartbeatMs(1000);
}

Connection::~Connection()
{
    progress.reset();
    zipProgress.reset();
    zip.reset();
}

void Connection::SendRequestCopy(QString strParam1, QString strParam2)
{
    // Each forward builds a temporary BackupServiceRequests over *this. It holds nothing but the
    // reference, so nothing carries over between calls.
    BackupServiceRequests(*this).SendCopy(strParam1, strParam2);
}

// These Read slots are the targets postForm calls back; they pass the reply to the helper for
// reading.
void Connection::ReadXMLCopy(QNetworkReply *reply)
{
    BackupServiceRequests(*this).ReadCopy(reply);
}

void Connection::SendRequestSync()
{
    BackupServiceRequests(*this).SendSync();
}

void Connection::ReadXMLSync(QNetworkReply *reply)
{
    BackupServiceRequests(*this).ReadSync(reply);
}

void Connection::SendRequestQuota()
{
    BackupServiceRequests(*this).SendQuota();
}

void Connection::ReadXMLQuota(QNetworkReply *reply)
{
    BackupServiceRequests(*this).ReadQuota(reply);
}

// Returns the object to a fresh-task state: flags, counters, owner, log tool and known passwords.
// The remote maps and the host, user and path fields other than workPath are left as they are.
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
    // Each reset puts back the full ZIP_PASSWORDS list.
    knownZipPasswords = ZIP_PASSWORDS;
    // Without a loaded config the previous workPath is kept.
    if (const ConfigXML *config = GetConfig())
        workPath = config->workpath;
}

// --- Virtual operations: the base bodies ------------------------------------------

void Connection::EnableKitLog(bool) { }

void Connection::SetBandwidthLimit(int) { }

void Connection::SetProgress(AbstractProgress *)
{
    // The argument is ignored here; only the held progress object is released.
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
    // Example: protocol "sftp" and label "main" give "sftp main".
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

bool Connection::UploadFileS(const QString &action, const QString &message, int attempt,
                             const QString &remotePath, const QString &localPath,
                             const QString &localRootPath, bool writeCaseRecords, IndexTool *index)
{
    // The upload with its retries is done by UploadRecovery, so every back-end that does not
    // override this shares the same behaviour.
    return UploadRecovery(*this).UploadFileS(action, message, attempt, remotePath, localPath,
                                             localRootPath, writeCaseRecords, index);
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
    // Reads the first 14 characters of the entry's file name as a stamp, not the entry's own
    // attributes. The result is invalid for a null entry or a name that does not start with such a
    // stamp.
    return QDateTime::fromString(entry->get_Filename().left(14), QStringLiteral("yyyyMMddhhmmss"));
}

RemoteDirListing *Connection::ListDir(const QString &)
{
    // Never null: the base returns an empty listing. The caller owns it, and deleting it deletes
    // its file entries.
    return new RemoteDirListing;
}

RemoteFileEntry *Connection::NewFileEntry()
{
    // The caller owns the entry; once it is placed in a RemoteDirListing's files, the listing
    // deletes it.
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

bool Connection::PutFile(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                         const QString &localRootPath, bool skipFolderStep, int attempt,
                         IndexTool *index)
{
    // The base body runs the shared preamble and the parent-folder step but moves no bytes, and it
    // returns false on every path.
    Q_UNUSED(localPath)
    Q_UNUSED(index)
    if (!BeginPut(remotePath))
        return false;
    // A caller that has already made the folders sets skipFolderStep to avoid these checks.
    if (!skipFolderStep) {
        FolderRecords::FolderProbe probe;
        probe.exists = [this](const QString &folder) {
            // Existence is answered from the cached remoteFolders that the remote walk fills, not
            // by asking the server.
            return remoteFolders.contains(folder);
        };
        probe.openDir = [this](const QString &folder) {
            return OpenDir(folder);
        };
        // No back-end of this kind hands out folder handles it can close here.
        probe.closeDir = [this](const QString &) {
            return Reserved60() != 0;
        };
        probe.createDir = [this](const QString &folder) {
            return CreateDirPath(folder, false, QString(), false);
        };
        if (!FolderRecords(*this).CreateParentFolders(remotePath, localRootPath, writeCaseRecords,
                                                      attempt, probe))
            return false;
    }
    // tempName is cleared on every path that got past BeginPut and the folder step.
    tempName.clear();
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

void Connection::CollectLocalFiles(QString &root, const QString &subFolder,
                                   const QString &extension)
{
    // Both collectors share LocalDestination::Collect and differ only in its last argument.
    LocalDestination(*this).Collect(root, subFolder, extension, false);
}

void Connection::CollectLocalFilesWithTimes(QString &root, const QString &subFolder,
                                            const QString &extension)
{
    LocalDestination(*this).Collect(root, subFolder, extension, true);
}

void Connection::SelectVersions(const QStringList &remoteRoots, const QStringList &rootFolders,
                                QStringList &selectedFiles, QStringList &selectedRootFolders,
                                QStringList &folders, QStringList &folderRoots, bool latestOnly,
                                const QDateTime &dateFrom, const QDateTime &dateTo, bool useInclude,
                                const QStringList &includeSuffixes, bool useExclude,
                                const QStringList &excludeSuffixes)
{
    // The lambda passes the captured selectedFiles and selectedRootFolders, not lists of its own,
    // so listing writes straight into the lists Select was given.
    const auto lister
        = [&](const QStringList &roots, const QStringList &rootsFolders, QStringList &listedFolders,
              QStringList &listedRoots, QList<VersionGroup *> &groups) {
              ListLocalVersionsAll(roots, rootsFolders, selectedFiles, selectedRootFolders,
                                   listedFolders, listedRoots, groups);
          };
    VersionListing(*this).Select(lister, true, remoteRoots, rootFolders, selectedFiles,
                                 selectedRootFolders, folders, folderRoots, latestOnly, dateFrom,
                                 dateTo, useInclude, includeSuffixes, useExclude, excludeSuffixes);
}

bool Connection::UploadConfig()
{
    return ServiceFiles(*this).UploadConfig();
}

int Connection::Reserved76()
{
    return 0;
}

bool Connection::UploadPincode()
{
    return ServiceFiles(*this).UploadPincode();
}

bool Connection::UploadCpuId()
{
    return ServiceFiles(*this).UploadCpuId();
}

bool Connection::UploadMonthLog()
{
    return ServiceFiles(*this).UploadMonthLog();
}

bool Connection::UploadLastLog()
{
    return ServiceFiles(*this).UploadLastLog();
}

bool Connection::UploadIndexFile()
{
    return ServiceFiles(*this).UploadIndexFile();
}

bool Connection::UploadSoftLog()
{
    return ServiceFiles(*this).UploadSoftLog();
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

// --- Restore --------------------------------------------------------------------------

void Connection::ConnectRestoreDialog(QObject *dialog)
{
    restoreReceiver = dialog;
    // With string-based SIGNAL and SLOT, signatures are matched only at run time. Calling this
    // twice with the same dialog connects each signal twice.
    connect(this, SIGNAL(sigDownloadFile(QString, QString, int, int)), dialog,
            SLOT(StartDownloadFile(QString, QString, int, int)));
    connect(this, SIGNAL(sigDownloadInfo(QString)), dialog, SLOT(DownloadInfo(QString)));
    connect(this, SIGNAL(restoreProgress(qlonglong, qlonglong, QString)), dialog,
            SLOT(RestoreProgress(qlonglong, qlonglong, QString)));
}

int Connection::CountRemoteObjects(const QStringList &paths, const RestoreOptions &options)
{
    // The count ignores the options; only the paths matter.
    Q_UNUSED(options)
    return RestoreRun(*this).CountRemoteObjects(paths);
}

int Connection::RestoreFiles(const QStringList &selection, const RestoreOptions &options,
                             bool emitProgress)
{
    return RestoreRun(*this).RestoreFiles(selection, options, emitProgress);
}

int Connection::RestoreFolder(const QString &folder, const RestoreOptions &options,
                              bool emitProgress)
{
    return RestoreRun(*this).RestoreFolder(folder, options, emitProgress);
}

int Connection::RestoreFileList(const QStringList &files, const RestoreOptions &options,
                                bool emitProgress)
{
    return RestoreRun(*this).RestoreFileList(files, options, emitProgress);
}

int Connection::RestoreEntries(const QMultiMap<QString, QString> &versions,
                               const QMap<QString, QString> &deltas, const QStringList &keys,
                               QString &root, bool emitProgress)
{
    return RestoreRun(*this).RestoreEntries(versions, deltas, keys, root, emitProgress);
}

bool Connection::RestoreDelta(const QString &delta, const QString &destination, bool unzip)
{
    return RestoreRun(*this).RestoreDelta(delta, destination, unzip);
}

void Connection::ListLocalVersions(const QString &path, const QString &rootFolder, QStringList &,
                                   QStringList &, QStringList &folders, QStringList &folderRoots,
                                   QList<VersionGroup *> &groups)
{
    VersionListing(*this).ListLocal(path, rootFolder, folders, folderRoots, groups);
}

void Connection::ListLocalVersionsAll(const QStringList &remoteRoots,
                                      const QStringList &rootFolders, QStringList &selectedFiles,
                                      QStringList &selectedRootFolders, QStringList &folders,
                                      QStringList &folderRoots, QList<VersionGroup *> &groups)
{
    // value(i) gives an empty root folder when rootFolders is shorter than remoteRoots. All roots
    // add to the same output lists.
    for (int i = 0; i < remoteRoots.size(); ++i)
        ListLocalVersions(remoteRoots.at(i), rootFolders.value(i), selectedFiles,
                          selectedRootFolders, folders, folderRoots, groups);
}

bool Connection::CreateRestoreDirsLocal(const QString &, const QStringList &folders,
                                        const QStringList &rootFolders, const QStringList &,
                                        const QString &restoreFolder,
                                        QHash<QString, QString> &localDirCache)
{
    return RestoreDownloads(*this, true)
        .CreateRestoreDirs(folders, rootFolders, restoreFolder, localDirCache);
}

bool Connection::RestoreDownloadLocal(const QString &, const QStringList &chosenFiles,
                                      const QStringList &rootFolders, const QStringList &,
                                      const QString &restoreFolder,
                                      QHash<QString, QString> &localDirCache)
{
    // The local form keeps no lines and no byte counter: its outcomes are its log rows.
    QStringList restored;
    QStringList failed;
    qint64 bytes = 0;
    return RestoreDownloads(*this, true)
        .RestoreDownload(chosenFiles, rootFolders, restoreFolder, localDirCache, restored, failed,
                         bytes);
}

bool Connection::CopyToLocalTarget(QString &target, const QString &source, bool createFolders,
                                   bool writeCaseRecord, const QString &localPath, bool move, bool)
{
    return LocalDestination(*this).CopyToLocalTarget(target, source, createFolders, writeCaseRecord,
                                                     localPath, move);
}

bool Connection::CopyLocalFile(const QString &target, const QString &source, bool createFolders,
                               bool writeCaseRecord, const QString &localPath, bool move, bool)
{
    return LocalDestination(*this).CopyLocalFile(target, source, createFolders, writeCaseRecord,
                                                 localPath, move);
}

// --- Other members --------------------------------------------------------------------

bool Connection::ZipFolder(const QString &archivePath, const QString &folder,
                           const QString &password, int keyLength, int level)
{
    return ZipArchives(*this).ZipFolder(archivePath, folder, password, keyLength, level);
}

bool Connection::ZipFile(QString &archivePath, const QString &source, bool inWorkPath,
                         const QString &password, int keyLength, int level)
{
    return ZipArchives(*this).ZipFile(archivePath, source, inWorkPath, password, keyLength, level);
}

bool Connection::ZipServiceFile(QString &archivePath, const QString &source, bool inWorkPath,
                                const QString &password, int keyLength, int level)
{
    return ZipArchives(*this).ZipServiceFile(archivePath, source, inWorkPath, password, keyLength,
                                             level);
}

bool Connection::Unzip(const QString &targetFolder, const QString &archivePath,
                       const QString &password)
{
    return ZipArchives(*this).Unzip(targetFolder, archivePath, password);
}

bool Connection::CompressFile(QString &archivePath, const QString &source, const QString &password,
                              int keyLength, int level)
{
    // A new archive may take the name of the one whose bytes were known.
    knownLocalFile = {};
    return ZipArchives(*this).CompressFile(archivePath, source, password, keyLength, level);
}

bool Connection::TakePackedArchive(QString &archivePath, const PackedArchive &packed)
{
    // Known bytes are kept only when the archive was taken and the packer supplied bytes.
    // Otherwise knownLocalFile is cleared, so a stale entry cannot match a later archive of the
    // same name.
    const bool taken = ZipArchives(*this).TakePackedArchive(archivePath, packed);
    // Its packer's copy of the bytes serves its upload: the file need not be read again.
    knownLocalFile = taken && !packed.bytes.isNull() ? KnownLocalFile{archivePath, packed.bytes}
                                                     : KnownLocalFile{};
    return taken;
}

void Connection::ReportPackingProgress(const QString &source, int percent)
{
    // Set before PercentDone, so anything the progress handler reads sees the current source.
    currentZipSource = source;
    // A throwaway: an abort the handler requests is not acted on here.
    bool abort = false;
    zipProgress->PercentDone(percent, abort);
}

bool Connection::UncompressFile(const QString &targetFolder, const QString &archivePath,
                                bool archiveIsTemporaryCopy)
{
    return ZipArchives(*this).UncompressFile(targetFolder, archivePath, archiveIsTemporaryCopy);
}

bool Connection::UploadAndDelete(const QString &remotePath, const QString &localPath,
                                 bool writeCaseRecords, const QString &localRootPath,
                                 bool skipFolderStep, bool deleteLocal, int unused,
                                 IndexTool *index)
{
    Q_UNUSED(unused)
    if (!QFileInfo::exists(localPath)) {
        LogDebug(QStringLiteral("test"),
                 localPath + QLatin1Char(' ') + tr("not exist") + QStringLiteral(" - UD"),
                 QString());
        return false;
    }
    // Recorded before the put so the back-end can remove the file mid-put through RemoveSentFile.
    // removed starts as nullopt, meaning not yet tried. With deleteLocal false the path is empty
    // and nothing is removed.
    sentFileRemoval = {deleteLocal ? localPath : QString(), std::nullopt};
    const bool uploaded = PutFile(QString(remotePath), QString(localPath), writeCaseRecords,
                                  QString(localRootPath), skipFolderStep, 0, index);
    // Runs after the put whatever its result.
    EndSentFileRemoval(localPath, deleteLocal);
    return uploaded;
}

void Connection::EndSentFileRemoval(const QString &localPath, bool deleteLocal)
{
    // The back-end may have removed it while the server renamed it; if not, it goes now.
    RemoveSentFile();
    // std::exchange leaves sentFileRemoval empty, so a later RemoveSentFile does nothing until the
    // next upload sets a path.
    const SentFileRemoval removal = std::exchange(sentFileRemoval, {});
    // value_or(false) counts a removal that was never tried as not removed, so it is logged too.
    if (deleteLocal && !removal.removed.value_or(false))
        LogDebug(QStringLiteral("remove"), localPath + QLatin1Char(' ') + tr("cannot be deleted"),
                 QString());
}

bool Connection::PostFlightUpload(const QString &, const QString &, bool, bool, bool)
{
    return false;
}

bool Connection::NextFlightLanding(bool, FlightLanding *)
{
    return false;
}

int Connection::FilesInFlight() const
{
    return 0;
}

void Connection::SetFlightLimits(int, qint64) { }

qint64 Connection::KnownBytesMax() const
{
    return 0;
}

void Connection::RemoveSentFile()
{
    // Skips when no removal was asked or one was already tried. A failed try stores false, which
    // still counts as tried, so it is not retried.
    if (sentFileRemoval.path.isEmpty() || sentFileRemoval.removed)
        return;
    sentFileRemoval.removed = QFile::remove(sentFileRemoval.path);
}

// Returns 1 when the version (or the delta holding it) was deleted, and 0 when not connected or
// the delete failed. It returns -1, leaving the object in place, when the name is listed in
// deltaTargets.
int Connection::DeleteRemoteFile(const QString &storedName, bool removeEmptyParent,
                                 bool reportProgress, IndexTool *index)
{
    if (!EnsureConnected(QString(), 0, 0))
        return 0;
    QString name = storedName;
    // A delta name is turned into its base version name first, so the map lookups below all work
    // on the version's name.
    if (name.endsWith(DELTA_EXT))
        name = DeltaBaseName(name);
    const QString folder = ParentByParts(name);
    const QString fileName = LastPathPart(name);
    // folder + "/" + base name is the key under which versionPaths, versionStamps, deltaFiles and
    // signFiles entries are removed below.
    const QString key = folder + QLatin1Char('/') + StoredBaseName(fileName);
    // left keeps the prefix and stamp, and right keeps the 14 stamp digits stored in
    // versionStamps.
    const QString stamp = fileName.left(VERSION_STAMP_LEN).right(STAMP_LENGTH);

    int result = 0;
    // A version listed in deltaBases is removed by deleting its mapped delta file, not an object
    // under the version's own name.
    if (deltaBases.contains(name)) {
        // A version kept as a delta: the delta file goes.
        const QString delta = deltaBases.value(name);
        if (!DeleteFile(delta, false, reportProgress, index)) {
            LogDebug(QStringLiteral("delete"),
                     tr("cannot delete delta file") + QLatin1Char(' ') + delta, QString());
        } else {
            result = 1;
            // Maps are cleaned only after the server delete succeeds, so a failed delete leaves
            // them describing what still exists.
            deltaTargets.remove(DeltaTargetPath(ParentPath(delta), FileNamePart(delta)), delta);
            deltaBases.remove(name);
            deltaFiles.remove(key, delta);
            versionPaths.remove(key, name);
            versionStamps.remove(key, stamp);
            // Stamps, dates and sizes are kept per object, so entries under both the version name
            // and the delta file go.
            for (const QString &gone : {name, delta}) {
                objectStamps.remove(gone);
                objectDates.remove(gone);
                objectSizes.remove(gone);
            }
        }
    } else if (deltaTargets.contains(name)) {
        result = -1;
    } else if (DeleteFile(name, removeEmptyParent, reportProgress, index)) {
        result = 1;
        versionPaths.remove(key, name);
        versionStamps.remove(key, stamp);
        objectStamps.remove(name);
        objectDates.remove(name);
        objectSizes.remove(name);
        // The version's signature file goes with it. If that delete fails, the sign's map entries
        // stay and the result is still 1 for the version.
        const QString sign = versionSigns.value(name);
        if (!sign.isEmpty()) {
            if (!DeleteFile(sign, removeEmptyParent, reportProgress, index)) {
                LogDebug(QStringLiteral("delete"),
                         tr("cannot delete sign file") + QLatin1Char(' ') + sign, QString());
            } else {
                signFiles.remove(key, sign);
                versionSigns.remove(name);
            }
        }
    }
    // Tried whatever the outcome, even when nothing was deleted or the result is -1.
    if (removeEmptyParent)
        RemoveDirIfEmpty(ParentPath(name));
    return result;
}

// Examples: "/a/b" passes, because an empty first part is allowed when more parts follow. "a//b",
// "a/", "/" and "" are refused for their empty parts, and any "." or ".." part is refused.
bool Connection::IsSafeRemotePath(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        if (part.isEmpty() && !(i == 0 && parts.size() > 1))
            return false;
    }
    return true;
}

bool Connection::CreateDestinationDirs(const QStringList &folders, const QString &prefix,
                                       const QString &base, bool writeRecords)
{
    for (const QString &folder : folders) {
        const QString remoteForm = Util::LocalToRemotePath(folder, true);
        // The destination base is an existing local folder: only what lies below
        // it takes the store's lower-case form.
        if (!prefix.isEmpty())
            QDir().mkpath(Util::JoinPath(base, rootPath.toLower()));
        // Only the rootPath and store-form part is lower-cased; base keeps its own case.
        const QString target = Util::JoinPath(base, Util::JoinPath(rootPath, remoteForm).toLower());
        // mkpath's result is not checked, so the function returns true even when a folder could
        // not be made.
        QDir().mkpath(target);
        // The probe record is written in each target folder, replacing any record already there.
        if (writeRecords)
            Util::ReplaceTextFile(Util::JoinPath(target, CASE_PROBE_FILE),
                                  FolderRecords::DestinationRecordText(
                                      rootPath, remoteForm, Util::RemoteToLocalPath(folder)));
    }
    return true;
}

// Removes files only and leaves the folder tree. It goes on after a failed removal and returns
// false if any removal failed.
bool Connection::DeleteLocalFiles(const QString &folder)
{
    bool result = true;
    for (const QFileInfo &info : entriesOf(folder)) {
        if (isDotEntry(info))
            continue;
        if (isSubFolder(info)) {
            if (!DeleteLocalFiles(info.filePath()))
                result = false;
            continue;
        }
        const QString path = info.absoluteFilePath();
        // Each removed file gets a task row; failures get no row here.
        if (QFile::remove(path))
            LogTask(QStringLiteral("delete"), path, QString());
        else
            result = false;
    }
    return result;
}

bool Connection::DeleteLocalTree(const QString &folder)
{
    // Files go first, so the sub-folder pass below finds folders that are empty unless a file
    // could not be removed.
    const bool filesGone = DeleteLocalFiles(folder);
    bool foldersGone = true;
    for (const QFileInfo &info : entriesOf(folder))
        if (isSubFolder(info) && !RemoveEmptyLocalDirs(info.filePath()))
            foldersGone = false;
    // rmdir fails while anything remains, for example a file that could not be deleted, and then
    // the result is false whatever the earlier passes reported.
    if (!QDir().rmdir(folder))
        return false;
    return filesGone && foldersGone;
}

bool Connection::RemoveEmptyLocalDirs(const QString &folder)
{
    const QFileInfoList entries = entriesOf(folder);
    // Because "." and ".." are listed, entries is empty only when the folder cannot be read or
    // does not exist; rmdir is then tried directly.
    if (entries.isEmpty())
        return QDir().rmdir(folder);
    bool result = true;
    for (const QFileInfo &info : entries)
        if (isSubFolder(info) && !RemoveEmptyLocalDirs(info.filePath()))
            result = false;
    // rmdir runs even after a child failed; it then fails too, because that child is still there.
    return QDir().rmdir(folder) && result;
}

bool Connection::SecureUploadFileS(const QString &remotePath, const QString &localPath)
{
    return UploadRecovery(*this).SecureUploadFileS(remotePath, localPath);
}

bool Connection::SecureDownloadFileS(const QString &remotePath, const QString &localPath)
{
    return UploadRecovery(*this).SecureDownloadFileS(remotePath, localPath);
}

bool Connection::SecureCreateDirS(const QString &folder)
{
    return UploadRecovery(*this).SecureCreateDirS(folder);
}

bool Connection::DownloadAndUnzip(const QString &remotePath, const QString &localPath, bool unzip)
{
    return UploadRecovery(*this).DownloadAndUnzip(remotePath, localPath, unzip);
}

bool Connection::ConfirmOverwrite(const QString &path)
{
    return OverwriteGuard(*this).Confirm(path);
}

bool Connection::FinishOverwrite(const QString &path, bool restored)
{
    return OverwriteGuard(*this).Finish(path, restored);
}

bool Connection::CreateDestPath()
{
    // An empty path means there is nothing to create and counts as success. CreateDir takes the
    // path by non-const reference and may change it.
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
    // An empty path is taken as the store root "/".
    if (path.isEmpty())
        path = QStringLiteral("/");
}

void Connection::ClearRemoteMaps()
{
    // Empties every remote and local map the walks fill, along with the abandoned-upload list, so
    // a new walk starts from nothing.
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
    m_abandonedUploads.clear();
}

bool Connection::Redial(const QString &action)
{
    return UploadRecovery(*this).Redial(action);
}

bool Connection::BeginPut(const QString &remotePath)
{
    CheckTaskStopTime(QString());
    if (stopFlag.load())
        return false;
    // A refused path is logged and never reaches the connection check.
    if (!IsSafeRemotePath(remotePath)) {
        LogDebug(QStringLiteral("upload-path"),
                 tr("refused remote path") + QLatin1Char(' ') + remotePath, QString());
        return false;
    }
    return EnsureConnected(QString(), 0, 0);
}

void Connection::ReportStoredFileDeleted(const QString &path, const QString &indexedPath,
                                         bool reportProgress, IndexTool *index)
{
    // Expects exactly one index row deleted for indexedPath; zero or several are logged. Progress
    // shows the original name derived from path instead.
    if (index && index->DeleteEntry(indexedPath, true) != 1)
        LogDebug(QStringLiteral("index"), tr("no index row deleted for") + QLatin1Char(' ') + path,
                 QString());
    if (reportProgress)
        emit sigUpdateProgress(qlonglong(0), OriginalName(path));
}

bool Connection::AdmitDeletion(const QString &path, QString &admitted)
{
    // With no fence set, every path is admitted unchanged.
    if (!m_deletionFence.IsSet()) {
        admitted = path;
        return true;
    }
    QString why;
    admitted = m_deletionFence.Admit(path, &why);
    // isNull, not isEmpty, is the test: the fence refuses by returning a null text, and fills why
    // with the reason.
    if (!admitted.isNull())
        return true;
    RefuseDeletion(path, why);
    return false;
}

void Connection::RefuseDeletion(const QString &path, const QString &why)
{
    LogResult(QStringLiteral("delete"),
              tr("refused") + QLatin1Char(' ') + path + QStringLiteral(": ") + why, false);
}

// --- Connecting, waiting, stopping and the log rows ---------------------

int Connection::ReconnectCount()
{
    const ConfigXML *config = GetConfig();
    // Without a loaded config the defaults are 5 tries and 30 seconds.
    return config ? config->reconnectnum : 5;
}

int Connection::ReconnectSeconds()
{
    const ConfigXML *config = GetConfig();
    return config ? config->reconnectsecs : 30;
}

bool Connection::Connect()
{
    return ConnectTo(host, port, user, password);
}

bool Connection::OpenConnection()
{
    return Connect();
}

bool Connection::Reconnect(const QString &text, int count, int seconds)
{
    // A count of 0 means the configured count, and only then does a final failure report the
    // server gone.
    const bool configuredTries = count == 0;
    if (configuredTries)
        count = ReconnectCount();
    if (seconds == 0)
        seconds = ReconnectSeconds();
    for (int attempt = 1; attempt <= count; ++attempt) {
        const bool connected = Connect();
        QElapsedTimer settling;
        settling.start();
        // WhileLinkSettles runs inside the pause window, so its time is taken from the 500 ms
        // pause.
        if (connected && ownerTask)
            ownerTask->WhileLinkSettles();
        // Wait(0) would be the configured pause: a pause already spent waits no more.
        const qint64 pauseLeft = AFTER_CONNECT_MS - settling.elapsed();
        // Example: settling that took 200 ms leaves a 300 ms wait; 600 ms leaves none.
        if (pauseLeft > 0)
            Wait(int(pauseLeft));
        if (connected) {
            LogTask(QStringLiteral("connect"), tr("connect success"), QString());
            return true;
        }
        LogTask(QStringLiteral("connect"),
                tr("%1 wait for %2 seconds and try again").arg(text, QString::number(seconds)),
                QString());
        // The wait also follows the last failed attempt, before the final disconnect row.
        Wait(seconds * 1000);
    }
    LogDebug(QStringLiteral("disconnect"), tr("%1 completely disconnected").arg(text), QString());
    // A caller's own short count is a probe; the configured one is the verdict.
    if (configuredTries)
        ReportServerGone();
    return false;
}

bool Connection::ForceReconnect(const QString &text, int count, int seconds)
{
    Disconnect();
    return Reconnect(text, count, seconds);
}

bool Connection::EnsureConnected(const QString &text, int count, int seconds)
{
    // Already connected: returns at once, with no log row.
    if (IsConnected())
        return true;
    QString message = tr("lost connection");
    if (!text.isEmpty())
        message += QStringLiteral(", ") + text;
    LogTask(QStringLiteral("connect"), message, QString());
    return Reconnect(text, count, seconds);
}

bool Connection::EnsureLogDir()
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    // The server log folder is ensured on every call; nothing here remembers that it exists.
    return CreateDirPath(REMOTE_LOG_DIR, false, QString(), false);
}

void Connection::Wait(int ms)
{
    // A negative value means no wait. Zero means the reconnect delay, for example 30 seconds gives
    // 30000 ms.
    if (ms < 0)
        return;
    if (ms == 0)
        ms = ReconnectSeconds() * 1000;
    Util::WaitUnless(ms, stopFlag);
}

void Connection::SetStop(bool flag)
{
    // The owner task is given the same flag value, so both stop together.
    stopFlag = flag;
    if (ownerTask)
        ownerTask->SetStopFlag(flag);
}

void Connection::ReportServerGone()
{
    if (ownerTask)
        ownerTask->ConnectionLost();
}

void Connection::Cancel()
{
    SetCancel(true);
}

void Connection::SetCancel(bool flag)
{
    // cancelFlag is guarded by cancelMutex, while stopFlag is read and written as an atomic.
    QMutexLocker locker(&cancelMutex);
    cancelFlag = flag;
}

void Connection::CheckTaskStopTime(const QString &text)
{
    if (ownerTask)
        ownerTask->CheckStopTime(text);
}

void Connection::SetLogFile(const QString &name)
{
    const QString debugDir = Util::DebugDir();
    // A missing debug folder is created as a private folder before the path is built.
    if (!QDir(debugDir).exists())
        Util::EnsurePrivateDir(debugDir);
    QString fileName = name;
    // The name is, in order of choice: the given name, logName + ".log", or
    // taskName-yyyyMMdd_hhmmss.log from the current local time.
    if (fileName.isEmpty()) {
        if (!logName.isEmpty()) {
            fileName = logName + QStringLiteral(".log");
        } else {
            const QDateTime now = QDateTime::currentDateTime();
            fileName = taskName + QLatin1Char('-') + now.toString(QStringLiteral("yyyyMMdd"))
                + QLatin1Char('_') + now.toString(QStringLiteral("hhmmss"))
                + QStringLiteral(".log");
        }
    }
    logFilePath = Util::JoinPath(debugDir, fileName);
}

// --- Log rows ----------------------------------------------------------------------------

void Connection::Log(const QString &catalog, const QString &action, const QString &description,
                     const QString &state)
{
    LogModule(catalog, taskModule, action, description, state);
}

void Connection::LogModule(const QString &catalog, const QString &module, const QString &action,
                           const QString &description, const QString &state)
{
    // Rows are dropped silently while logging is disabled or no log tool is set.
    if (!logEnabled || !logTool)
        return;
    logTool->WriteLog(catalog, module, action, description, state, logRef);
}

void Connection::LogDev(const QString &action, const QString &description, const QString &state)
{
    Log(QStringLiteral("dev"), action, description, state);
}

void Connection::LogDebug(const QString &action, const QString &description, const QString &state)
{
    // Debug rows are suppressed once the stop flag is set; other catalogs still write.
    if (stopFlag.load())
        return;
    Log(QStringLiteral("debug"), action, description, state);
}

void Connection::LogWarning(const QString &action, const QString &description, const QString &state)
{
    Log(QStringLiteral("warning"), action, description, state);
}

void Connection::LogTask(const QString &action, const QString &description, const QString &state)
{
    Log(QStringLiteral("task"), action, description, state);
}

QString Connection::LockedCopyTaskModule() const
{
    // The base takes no lock and returns a copy of the field.
    return taskModule;
}

QString Connection::LockedCopyWorkPath() const
{
    return workPath;
}

void Connection::LockedCopyLogDebug(const QString &action, const QString &description,
                                    const QString &state)
{
    LogDebug(action, description, state);
}

void Connection::LogResult(const QString &action, const QString &description, bool ok)
{
    // ok chooses both catalog and state: "task" with "success", or "debug" with "error".
    Log(ok ? QStringLiteral("task") : QStringLiteral("debug"), action, description,
        ok ? tr("success") : tr("error"));
}

// --- Stored names and the remote maps: deltas, signatures, versions, their
// sizes, listings of one store folder, and the restore's grouping and
// filtering of stored versions. ----------------------------------------------

QString Connection::DeltaBaseName(const QString &delta)
{
    // The :: prefix calls the free function of the same name, not this member.
    return ::DeltaBaseName(delta);
}

QString Connection::DeltaVersionName(const QString &deltaName)
{
    const QString stamp = DeltaStamp2(deltaName);
    // Strips the "." + stamp + ".delta" tail and the "DATET" + stamp + "-" head, leaving the plain
    // name. The result is rebuilt with the stamp DeltaStamp2 returns.
    const QString plain = withoutLast(deltaName, DELTA_TAIL_LENGTH).mid(PLAIN_NAME_START);
    return VERSION_PREFIX + stamp + VERSION_SEP + plain + ZIP_EXT;
}

QString Connection::DeltaVersionPath(const QString &deltaPath)
{
    const QString parent = ParentByParts(deltaPath);
    // Without a "/" the whole path is the name; with one, the name starts just after the parent
    // and its separator.
    const QString name
        = deltaPath.contains(QLatin1Char('/')) ? deltaPath.mid(parent.size() + 1) : deltaPath;
    return Util::JoinPath(parent, DeltaVersionName(name));
}

QStringList Connection::LiveVersionsOf(const QString &plainPath) const
{
    QStringList live;
    const QStringList stored = versionPaths.values(plainPath);
    for (const QString &path : stored)
        if (!deltaBases.contains(path))
            live << path;
    return live;
}

QString Connection::LatestVersionOf(const QString &plainPath) const
{
    QString latest;
    for (const QString &path : LiveVersionsOf(plainPath))
        if (latest < path)
            latest = path;
    return latest;
}

QString Connection::LatestStoredPathOf(const QString &plainPath) const
{
    QString latest;
    const QStringList stamps = versionStamps.values(plainPath);
    for (const QString &stamp : stamps)
        if (latest < stamp)
            latest = stamp;
    return StoredZipPath(plainPath, latest);
}

qint64 Connection::RemoteVersionSize(QString &path)
{
    // path is in and out: the caller gets the mapped delta name back.
    path = MappedDeltaName(path);
    if (!FileExists(path))
        return 0;
    // The size comes from the map, so it is 0 when no size was recorded even if the file exists.
    return objectSizes.value(path, 0);
}

QPair<QStringList, QStringList> Connection::ListRemoteFolder(const QString &folder)
{
    if (!DirExists(folder)) {
        LogDebug(QStringLiteral("opendir"), QStringLiteral("path : ") + folder, QString());
        return {};
    }
    const QString handle = OpenDir(folder);
    const QPair<QStringList, QStringList> lists = ReadDirHandle(handle, folder);
    // A failed close is only logged; the lists are returned anyway. first holds sub-folders and
    // second files.
    if (!CloseHandle(handle))
        LogDebug(QStringLiteral("closedir"), QStringLiteral("path : ") + folder, QString());
    return lists;
}

QStringList Connection::ListRemoteSubFolders(const QString &folder)
{
    return ListRemoteFolder(folder).first;
}

QStringList Connection::ListRemoteFiles(const QString &folder)
{
    return ListRemoteFolder(folder).second;
}

void Connection::FilterVersionsByDate(QMultiMap<QString, QString> &versions, QStringList &entryKeys,
                                      const RestoreOptions &options)
{
    // The filter runs when selectionMode is above 1 or include or exclude is on, but it only
    // applies the date bounds.
    if (options.selectionMode <= 1 && !options.useInclude && !options.useExclude)
        return;
    const QString dayFormat = QStringLiteral("yyyyMMdd");
    // An invalid date gives an empty bound, which switches off that side of the range.
    const QString from
        = options.firstDate.isValid() ? options.firstDate.toString(dayFormat) : QString();
    const QString to
        = options.lastDate.isValid() ? options.lastDate.toString(dayFormat) : QString();
    // Iterates a copy, because entryKeys shrinks inside the loop.
    const QStringList keys = entryKeys;
    for (const QString &plainPath : keys) {
        if (stopFlag.load())
            return;
        QStringList stored = versions.values(plainPath);
        std::sort(stored.begin(), stored.end());
        for (const QString &storedPath : qAsConst(stored)) {
            if (stopFlag.load())
                return;
            // The day is the first 8 digits of the stamp. The bounds are yyyyMMdd texts of the
            // same width, so text comparison orders them by date.
            const QString day = FileNamePart(storedPath)
                                    .left(VERSION_STAMP_LEN)
                                    .right(STAMP_LENGTH)
                                    .left(DAY_LENGTH);
            const bool beforeRange = !from.isEmpty() && day < from;
            const bool afterRange = !to.isEmpty() && to < day;
            if (!beforeRange && !afterRange)
                continue;
            versions.remove(plainPath, storedPath);
            // A key leaves entryKeys once its last version is gone. removeAll also drops repeats,
            // since GroupStoredVersions can add one key several times.
            if (!versions.contains(plainPath))
                entryKeys.removeAll(plainPath);
        }
    }
}

void Connection::GroupStoredVersions(const QStringList &storedPaths,
                                     QMultiMap<QString, QString> &versions,
                                     QMap<QString, QString> &deltas, QStringList &entryKeys)
{
    // Each stored path goes under the key folder + "/" + plain name. A delta is listed as the zip
    // version named by its first stamp, with the delta file in deltas. Sign files and TMP_FILE are
    // skipped, and entryKeys may hold repeats.
    for (const QString &stored : storedPaths) {
        const QString folder = ParentPath(stored);
        const QString name = LastPathPart(stored);
        if (name.endsWith(DELTA_EXT)) {
            // The delta's first stamp: the version it stands for.
            const QString stamp = name.mid(VERSION_PREFIX_LEN, STAMP_LENGTH);
            const QString plain = withoutLast(name, DELTA_TAIL_LENGTH).mid(PLAIN_NAME_START);
            const QString version = folder + QLatin1Char('/') + VERSION_PREFIX + stamp + VERSION_SEP
                + plain + ZIP_EXT;
            deltas.insert(version, stored);
            const QString key = folder + QLatin1Char('/') + plain;
            versions.insert(key, version);
            entryKeys << key;
        } else if (!name.endsWith(SIGN_EXT) && name != TMP_FILE) {
            const QString key
                = folder + QLatin1Char('/') + withoutLast(name, ZIP_EXT_LEN).mid(PLAIN_NAME_START);
            entryKeys << key;
            versions.insert(key, stored);
        }
    }
}

void Connection::RemoteListSize(const QStringList &paths)
{
    // The total is reset before summing; GetFileSize returns 0 in the base, so the base total
    // stays 0.
    restoreBytesTotal = 0;
    for (const QString &path : paths)
        restoreBytesTotal += GetFileSize(path);
}

void Connection::LocalListSize(const QStringList &paths)
{
    restoreBytesTotal = 0;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // Missing files add nothing to the total.
        if (info.exists())
            restoreBytesTotal += info.size();
    }
}

bool Connection::CreateSign(const QString &file, const QString &signature, bool checkAlways)
{
    return StoreSignatures(*this).CreateSign(file, signature, checkAlways);
}

bool Connection::CreateDelta(const QString &signature, const QString &file, const QString &delta,
                             bool checkAlways, const std::function<bool()> &madeAhead)
{
    return StoreSignatures(*this).CreateDelta(signature, file, delta, checkAlways, madeAhead);
}

bool Connection::MergeDelta(const QString &basis, const QString &delta, const QString &output,
                            bool unused, bool removeBasis, bool removeDelta, bool check)
{
    return StoreSignatures(*this).MergeDelta(basis, delta, output, unused, removeBasis, removeDelta,
                                             check);
}

QString Connection::FindLocalSign(const QString &folder, const QString &plainName)
{
    return StoreSignatures(*this).FindLocalSign(folder, plainName);
}

QString Connection::LocalSignPath(const QString &file, const QString &task)
{
    return StoreSignatures(*this).LocalSignPath(file, task);
}

bool Connection::HasLocalSign(const QString &file, const QString &task)
{
    return StoreSignatures(*this).HasLocalSign(file, task);
}

bool Connection::PruneLocalSigns(const QString &folder, const QString &plainName)
{
    return StoreSignatures(*this).PruneLocalSigns(folder, plainName);
}

QString Connection::NewestRemoteSign(const QString &plainPath) const
{
    return StoreSignatures::NewestRemoteSign(signFiles, plainPath);
}

int Connection::MoveToRecycleBin(QString &storedName, bool removeEmptyParent, bool withBase,
                                 bool reportProgress, IndexTool *index)
{
    return RecycleBin(*this).MoveToRecycleBin(storedName, removeEmptyParent, withBase,
                                              reportProgress, index);
}

// --- The index rebuild's walk and the local source collection -------------------

bool Connection::OpenStore()
{
    return OpenConnection();
}

bool Connection::WalkStoreFolder(const QString &folder)
{
    // Maps are cleared before each walk, so results from a previous folder do not mix in.
    ClearRemoteMaps();
    return GetRemoteMapS(folder, true);
}

const RemoteMaps &Connection::StoreMaps() const
{
    // Connection is itself the RemoteMaps, so the caller gets a live view, not a copy.
    return *this;
}

bool Connection::StoreConnected()
{
    return IsConnected();
}

void Connection::AnalyzeLocalSources(const QStringList &sourceFolders,
                                     const QStringList &sourceFiles, const QString &unused,
                                     bool addParents, const QStringList *excludes)
{
    // The third argument is ignored.
    Q_UNUSED(unused)
    LocalSources(*this).AnalyzeLocalSources(sourceFolders, sourceFiles, addParents, excludes);
}

void Connection::WalkLocalFolder(const QString &folder, QStringList &files, QStringList &folders,
                                 bool addParents, const QStringList *excludes)
{
    LocalSources(*this).WalkLocalFolder(folder, files, folders, addParents, excludes);
}

void Connection::AddLocalFile(const QString &path, QStringList &files)
{
    LocalSources(*this).AddLocalFile(path, files);
}

void Connection::AddLocalFiles(const QStringList &paths, QStringList &files)
{
    LocalSources(*this).AddLocalFiles(paths, files);
}

void Connection::RecordLocalTimes(const QStringList &files)
{
    LocalSources(*this).RecordLocalTimes(files);
}

void Connection::ScanLocalTree(const QString &folder, QStringList &files, QStringList &folders,
                               bool addParents, const QStringList *excludes)
{
    LocalSources(*this).ScanLocalTree(folder, files, folders, addParents, excludes);
}

void Connection::ListLocalTree(const QString &folder, QStringList &files, QStringList &folders)
{
    LocalSources(*this).ListLocalTree(folder, files, folders);
}
