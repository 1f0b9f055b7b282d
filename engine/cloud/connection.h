#pragma once

#include "metacloud.h"
#include "storefence.h"

#include "engine/tools/lockedcopyhost.h"
#include "engine/tools/remotemaps.h"
#include "engine/tools/storewalker.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AbstractProgress;
class CkSFtpFileW;
class CkSFtpW;
class CkZipW;
struct PackedArchive;
class IndexTool;
class LogTool;
class MyZipProgress;
class QNetworkReply;
class RemoteDirListing;
struct RemoteFileEntry;
struct RestoreOptions;
struct VersionGroup;

/**
 * The remote store: the interface every remote operation goes through and,
 * as it stands, the back-end of protocol "local". SFTPTool and CoolTool
 * derive from it and override the virtual operations below; the base bodies
 * answer the failure value (false, 0, an empty text, null) or do nothing.
 *
 * The remote maps, remoteFolders and ownerTask are the RemoteMaps base: the
 * part the engine tools read and fill.
 *
 * A back-end is used by the one thread that owns it. Other threads only call
 * SetStop, Cancel and SetCancel. The members are public: the owning task or
 * thread fills the connection settings and its own members before use.
 *
 * Log rows go to logTool while logEnabled is set (Log and its forms); the
 * texts pass through the "Connection" translation context.
 *
 * The mechanisms behind the face are classes of their own that the
 * operations here forward to: UploadRecovery (analysis, pauses, redials, the
 * secure transfers), FolderRecords ("dir.case" records and the folder step of
 * PutFile), OverwriteGuard (ConfirmOverwrite, FinishOverwrite),
 * BackupServiceRequests (the three requests and their replies),
 * ZipArchives (packing and unpacking with the zip object) and LocalSources
 * (the collection of a task's local sources).
 */
class Connection : public MetaCloud, public RemoteMaps, public LockedCopyHost, public StoreWalker
{
    Q_OBJECT

signals:
    void sigUpdateUI(int nRow, QString strType, QString strTask);
    void sigUpdateSpace(QString, QString);
    /** Receivers answer in nOverrite: 1 yes, 2 yes to all, 3 no, 4 no to all, 5 cancel.
     *  Connect directly (same thread) or blocking. */
    void sigConfirm(QString strFile, int &nOverrite);
    /** Receivers answer in nSelect: 1 try strPassword, 2 skip, 3 stop. Direct or blocking. */
    void sigInputPassword(QString strFile, QString &strPassword, int &nSelect);
    void sigInitProgress(qlonglong, qlonglong);
    void sigUpdateProgress(qlonglong, QString);
    /** Queued receivers need ulong registered: Connection's constructor does it. */
    void sigFullUpdateProgress(qlonglong curr, qlonglong total, ulong bytesPerSec);
    void sigUpdateProgress(qlonglong, qlonglong);
    void restoreProgress(qlonglong, qlonglong, QString);
    void sigDownloadFile(QString strRemoteFile, QString strLocalFile, int curr, int total);
    void sigDownloadingFile(QString strRemoteFile);
    void sigDownloadInfo(QString strInfo);
    void sigUploadingFile(QString strRemoteFile);

public slots:
    // Requests to the backup service; they come with the engine's HTTP requests.
    void SendRequestCopy(QString strParam1, QString strParam2);
    void ReadXMLCopy(QNetworkReply *reply);
    void SendRequestSync();
    void ReadXMLSync(QNetworkReply *reply);
    void SendRequestQuota();
    void ReadXMLQuota(QNetworkReply *reply);

public:
    Connection();
    ~Connection() override;

    // --- Virtual operations, in this order ------------------------------------
    /** The connection's log file in the debug folder: name, else logName + ".log",
     *  else taskName + "-yyyyMMdd_hhmmss.log". Sets logFilePath. */
    virtual void SetLogFile(const QString &name);
    virtual void EnableKitLog(bool on);
    virtual void SetBandwidthLimit(int kilobytesPerSecond);
    /** The base drops its progress object; the argument is not kept. */
    virtual void SetProgress(AbstractProgress *progressObject);
    virtual void *GetAttachedObject();
    virtual CkSFtpW *GetKitClient();
    /** protocol + " " + label. */
    virtual QString GetConnectionInfo();
    virtual bool ConnectTo(const QString &hostName, const QString &portText,
                           const QString &userName, const QString &passwordText);
    virtual bool IsConnected();
    virtual bool KeepAlive();
    virtual void Disconnect();
    virtual QString GetDisconnectInfo();
    /** true */
    virtual bool LastMethodSuccess();
    virtual QString GetLastErrorText();
    virtual bool SaveLastErrorLog(const QString &path);
    /**
     * Where a failed step of an upload is handed over (action "upload", "open",
     * "close", "rename", "createdir", "opendir" or another): writes the
     * analysis rows (and, with "debug", the error report), then either gives
     * up when attempt reaches "reconnectnum" (stop flags set, quota asked,
     * false; ReportServerGone first when no link is left) or pauses
     * "reconnectsecs", reconnects and repeats the step with attempt + 1. True
     * when the repeated step succeeded.
     */
    virtual bool UploadFileS(const QString &action, const QString &message, int attempt,
                             const QString &remotePath, const QString &localPath,
                             const QString &localRootPath, bool writeCaseRecords, IndexTool *index);
    virtual bool UploadFileByHandle(const QString &remotePath, const QString &localPath);
    virtual bool UploadFileByName(const QString &remotePath, const QString &localPath);
    virtual bool ResumeUploadFileByName(const QString &remotePath, const QString &localPath);
    virtual bool DownloadFileByHandle(const QString &remotePath, const QString &localPath);
    virtual bool DownloadFileByName(const QString &remotePath, const QString &localPath);
    virtual bool ResumeDownloadFileByName(const QString &remotePath, const QString &localPath);
    virtual int GetFileAttributes(const QString &path, int ignored, bool &ok);
    virtual qint64 GetFileSize(const QString &path);
    virtual bool GetFileLastModified(const QString &path, QDateTime &dateTime, bool &ok);
    virtual bool SetFileLastModified(const QString &path, const QDateTime &dateTime,
                                     bool pathIsHandle);
    /** The entry name's first 14 characters read as "yyyyMMddhhmmss"; invalid otherwise. */
    virtual QDateTime KitDateToDateTime(const CkSFtpFileW *entry);
    /** A new listing, owned by the caller; the base's is empty. */
    virtual RemoteDirListing *ListDir(const QString &folder);
    /** A new entry with the initial values, owned by the caller. */
    virtual RemoteFileEntry *NewFileEntry();
    virtual bool FileExists(const QString &path);
    virtual bool DeleteFile(const QString &path, bool removeEmptiedFolder, bool reportProgress,
                            IndexTool *index);
    virtual bool MoveFile(const QString &oldPath, const QString &newPath, bool removeEmptiedFolder,
                          IndexTool *index);
    virtual bool RenameFile(const QString &oldPath, const QString &newPath, IndexTool *index);
    /** path may be changed in place (lower-cased on request). */
    virtual bool CreateDir(QString &path, bool lower, bool remember);
    virtual bool CreateDirPath(const QString &path, bool writeRecords, const QString &localPath,
                               bool deeper);
    virtual bool DirExists(const QString &path);
    virtual bool DeleteDirFiles(const QString &folder, int passOn, bool reportProgress,
                                IndexTool *index, QObject *requester);
    virtual bool RemoveDirIfEmpty(const QString &folder);
    virtual int Reserved50();
    virtual QStringList ListSubDirs(const QString &folder);
    virtual bool DeleteTree(const QString &folder);
    virtual QString ReadTextFile(const QString &path);
    virtual bool WriteTextFile(const QString &path, const QString &text);
    virtual int RemoveEmptyTree(const QString &folder);
    virtual int RemoveEmptyParents(const QString &folder);
    /** A handle text; null on failure. */
    virtual QString OpenDir(const QString &path);
    /** (sub-folders, files) */
    virtual QPair<QStringList, QStringList> ReadDirHandle(const QString &handle,
                                                          const QString &folder);
    virtual bool CloseHandle(const QString &handle);
    virtual int Reserved60();
    virtual bool GetRemoteMapS(const QString &folder, bool reportProgress);
    virtual bool UpdateIndexS(const QString &module, const QString &folder, IndexTool *index,
                              bool reportProgress);
    virtual bool CreateDirListS(const QStringList &localFolderList, const QString &unused,
                                bool writeCaseRecord, bool reportProgress);
    virtual bool PutFile(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                         const QString &localRootPath, bool skipFolderStep, int attempt,
                         IndexTool *index);
    virtual int Reserved65();
    virtual bool UploadForceX(const QString &remotePath, const QString &localPath, bool checkStop,
                              bool deleteLocal);
    virtual bool UploadForce(const QString &remotePath, const QString &localPath, bool deleteLocal,
                             bool retry, int attempt, bool passOn);
    virtual bool CollectRemoteTree(const QString &folder,
                                   QMultiMap<QString, QString> &versionsByName,
                                   QMap<QString, QString> &deltaByBase,
                                   QMap<QString, QString> &stampByName, QStringList &fileKeys,
                                   QStringList &subFolders);
    virtual QString ReadDirCaseRemote(const QString &folder);
    virtual QString ReadDirCaseLocal(const QString &folder);
    virtual QString ReadDirCaseFile(const QString &recordPath);
    virtual void CollectLocalFiles(QString &root, const QString &subFolder,
                                   const QString &extension);
    virtual void CollectLocalFilesWithTimes(QString &root, const QString &subFolder,
                                            const QString &extension);
    virtual void SelectVersions(const QStringList &remoteRoots, const QStringList &rootFolders,
                                QStringList &selectedFiles, QStringList &selectedRootFolders,
                                QStringList &folders, QStringList &folderRoots, bool latestOnly,
                                const QDateTime &dateFrom, const QDateTime &dateTo, bool useInclude,
                                const QStringList &includeSuffixes, bool useExclude,
                                const QStringList &excludeSuffixes);
    virtual bool UploadConfig();
    virtual int Reserved76();
    virtual bool UploadPincode();
    virtual bool UploadCpuId();
    virtual bool UploadMonthLog();
    virtual bool UploadLastLog();
    virtual bool UploadIndexFile();
    virtual bool UploadSoftLog();
    virtual bool CreateRestoreDirs(const QStringList &folders, const QStringList &rootFolders,
                                   const QStringList &unused, const QString &restoreFolder,
                                   QHash<QString, QString> &localDirCache);
    virtual bool RestoreDownload(const QStringList &chosenFiles, const QStringList &rootFolders,
                                 const QStringList &unused, const QString &restoreFolder,
                                 QHash<QString, QString> &localDirCache, QStringList &restoredList,
                                 QStringList &failedList, qint64 &restoredBytes);
    virtual void SelectVersionsRemote(const QStringList &remoteRoots,
                                      const QStringList &rootFolders, QStringList &selectedFiles,
                                      QStringList &selectedRootFolders, QStringList &folders,
                                      QStringList &folderRoots, bool latestOnly,
                                      const QDateTime &dateFrom, const QDateTime &dateTo,
                                      bool useInclude, const QStringList &includeSuffixes,
                                      bool useExclude, const QStringList &excludeSuffixes);
    virtual void ListRemoteVersionsAll(const QStringList &remoteRoots,
                                       const QStringList &rootFolders, QStringList &selectedFiles,
                                       QStringList &selectedRootFolders, QStringList &folders,
                                       QStringList &folderRoots, QList<VersionGroup *> &groups);
    virtual void ListRemoteVersions(const QString &remotePath, const QString &rootFolder,
                                    QStringList &selectedFiles, QStringList &selectedRootFolders,
                                    QStringList &folders, QStringList &folderRoots,
                                    QList<VersionGroup *> &groups);

    // --- Life cycle ------------------------------------------------------------
    /** The member reset; run by the constructor. */
    void ResetState();
    /** ConnectTo with the stored host, port, user and password. */
    bool Connect();
    /** The same as Connect. */
    bool OpenConnection();
    /**
     * Up to count tries (0: the configured reconnectnum), each Connect then a
     * 500 ms wait; a failed try writes a task row and pauses seconds (0: the
     * configured reconnectsecs), the last one too. A negative count makes no
     * try. After the last failure a "debug" row "%1 completely disconnected";
     * when the tries were the configured ones, ReportServerGone.
     */
    bool Reconnect(const QString &text, int count, int seconds);
    /** Disconnect, then Reconnect. */
    bool ForceReconnect(const QString &text, int count, int seconds);
    /** true at once while IsConnected; else a "lost connection" row and Reconnect. */
    bool EnsureConnected(const QString &text, int count, int seconds);
    /** EnsureConnected, then CreateDirPath(REMOTE_LOG_DIR, false, "", false). */
    bool EnsureLogDir();
    /**
     * Runs the calling thread's events for ms milliseconds (0: reconnectsecs
     * seconds; negative: returns at once), sleeping at most 10 ms between
     * passes. Ends within one pass once the stop flag is set. Slots of this
     * thread's objects may run meanwhile.
     */
    void Wait(int ms);
    /** Sets the stop flag, and the owner task's. Any thread. */
    void SetStop(bool flag);
    /**
     * Tells the owner task that the server is gone (its ConnectionLost), once
     * a reconnection with the configured tries and pauses has failed: the run
     * ends then instead of retrying every remaining file. Nothing without an
     * owner task.
     */
    void ReportServerGone();
    /** cancelFlag := true under cancelMutex. Any thread. */
    void Cancel();
    void SetCancel(bool flag);
    /** The owner task's stop-time check; nothing without an owner task. */
    void CheckTaskStopTime(const QString &text);

    // --- Log rows (only with logEnabled and a logTool) --------------------------
    void Log(const QString &catalog, const QString &action, const QString &description,
             const QString &state);
    void LogModule(const QString &catalog, const QString &module, const QString &action,
                   const QString &description, const QString &state);
    void LogDev(const QString &action, const QString &description, const QString &state);
    /** Nothing while the stop flag is set. */
    void LogDebug(const QString &action, const QString &description, const QString &state);
    void LogWarning(const QString &action, const QString &description, const QString &state);
    void LogTask(const QString &action, const QString &description, const QString &state);
    /** "task" with state tr("success"), else "debug" with tr("error"), even while stopped. */
    void LogResult(const QString &action, const QString &description, bool ok);
    /** For the copies of locked files: taskModule, workPath and LogDebug. */
    QString LockedCopyTaskModule() const override;
    QString LockedCopyWorkPath() const override;
    void LockedCopyLogDebug(const QString &action, const QString &description,
                            const QString &state) override;

    // --- The index rebuild's walk (StoreWalker) --------------------------------------
    /** OpenConnection. */
    bool OpenStore() override;
    /** ClearRemoteMaps, then GetRemoteMapS(folder, true). */
    bool WalkStoreFolder(const QString &folder) override;
    const RemoteMaps &StoreMaps() const override;
    /** IsConnected. */
    bool StoreConnected() override;

    // --- Local source collection (LocalSources) ---------------------------------------
    /**
     * For each source folder: its walk, the times of its files and, with
     * addParents, its ancestor chain (a missing folder adds only the chain);
     * then the source files. Ends at once on a stop. excludes: folders left
     * out of the walks (not the sources themselves); null for none. unused
     * is not read.
     */
    void AnalyzeLocalSources(const QStringList &sourceFolders, const QStringList &sourceFiles,
                             const QString &unused, bool addParents, const QStringList *excludes);
    /**
     * The files (sized) and sub-folders below folder, hidden ones only with
     * withHidden; with addParents the folders also go to localFolderKeys and
     * localFolders. With intelSuspend set, files is sorted and starts at it.
     */
    void WalkLocalFolder(const QString &folder, QStringList &files, QStringList &folders,
                         bool addParents, const QStringList *excludes);
    /** A regular file, or a link to one with followLinks (2048 bytes), into files and
     *  localSizes. */
    void AddLocalFile(const QString &path, QStringList &files);
    void AddLocalFiles(const QStringList &paths, QStringList &files);
    /** localMap of each file (not of a link to anything but a regular file); its size when
     *  localSizes has none. */
    void RecordLocalTimes(const QStringList &files);
    /** The same purpose in one recursive pass, with canonical paths; no caller. */
    void ScanLocalTree(const QString &folder, QStringList &files, QStringList &folders,
                       bool addParents, const QStringList *excludes);
    /** Every visible regular file and folder below folder, absolute; no caller. */
    void ListLocalTree(const QString &folder, QStringList &files, QStringList &folders);

    // --- Zip archives -----------------------------------------------------------
    /**
     * Packs the folder's content into archivePath. A password with a key
     * length above 1 encrypts (AES; lengths other than 192/256 write 128);
     * level 0 stores. The reason of a failure is the zip object's last error.
     */
    bool ZipFolder(const QString &archivePath, const QString &folder, const QString &password,
                   int keyLength, int level);
    /** Packs source into "DATET" + stamp + "-" + name + ".zip" (workPath or beside it). */
    bool ZipFile(QString &archivePath, const QString &source, bool inWorkPath,
                 const QString &password, int keyLength, int level);
    /** Packs a service file into name + ".zip"; a password always encrypts. */
    bool ZipServiceFile(QString &archivePath, const QString &source, bool inWorkPath,
                        const QString &password, int keyLength, int level);
    /** Unpacks archivePath into targetFolder; the archive is always closed. */
    bool Unzip(const QString &targetFolder, const QString &archivePath, const QString &password);
    /** ZipFile into workPath with the stop check; a failed archive is deleted. */
    bool CompressFile(QString &archivePath, const QString &source, const QString &password,
                      int keyLength, int level);
    /**
     * CompressFile's ending for an archive another thread packed ahead
     * (ArchivePrefetch); the bytes the packer kept become knownLocalFile.
     */
    bool TakePackedArchive(QString &archivePath, const PackedArchive &packed);
    /**
     * While the task waits for the archive of source that another thread
     * packs: the progress its own CompressFile would report at percent (the
     * text, the keep-alive and the row, at most once a minute).
     */
    void ReportPackingProgress(const QString &source, int percent);
    /**
     * Unpacks with the pin code, the known passwords, then the user's answers
     * (sigInputPassword). Answers 2 and 3 delete the archive only when it is
     * a temporary copy. Refuses swapped arguments: a folder as the archive or
     * an existing file as the target.
     */
    bool UncompressFile(const QString &targetFolder, const QString &archivePath,
                        bool archiveIsTemporaryCopy = false);

    // --- Stored names and the remote maps ------------------------------------------
    // A delta is stored as "DATET" + the stamp of the version it stands for + "-"
    // + name + "." + the stamp of its base archive + ".delta". DeltaBaseName
    // (and the maps' "Base", deltaBases) name the version the delta stands for;
    // DeltaVersionName, DeltaVersionPath (and "Target", deltaTargets) name the
    // base archive the delta needs.
    /** delta without its last 21 characters, + ".zip": the version the delta stands for. */
    static QString DeltaBaseName(const QString &delta);
    /** "DATET" + the delta's second stamp + "-" + name + ".zip": its base archive. */
    static QString DeltaVersionName(const QString &deltaName);
    /** DeltaVersionName of a delta's full path, in the same folder. */
    static QString DeltaVersionPath(const QString &deltaPath);
    // MappedName and MappedDeltaName are RemoteMaps' own.
    /** versionPaths of the plain path, newest insert first, without versions a delta
     *  stands for. */
    QStringList LiveVersionsOf(const QString &plainPath) const;
    /** The greatest of LiveVersionsOf in text order, or "". */
    QString LatestVersionOf(const QString &plainPath) const;
    /** StoredZipPath of the plain path with its greatest stamp in versionStamps. */
    QString LatestStoredPathOf(const QString &plainPath) const;
    /** path := MappedDeltaName(path); 0 when FileExists(path) fails, else its objectSizes
     *  value (0 when none). */
    qint64 RemoteVersionSize(QString &path);
    /** (sub-folders, files) of one store folder; two empty lists when it is missing. */
    QPair<QStringList, QStringList> ListRemoteFolder(const QString &folder);
    QStringList ListRemoteSubFolders(const QString &folder);
    QStringList ListRemoteFiles(const QString &folder);
    /**
     * Removes from versions (plain path -> stored paths) the versions whose
     * day (the first 8 digits of the stamp) lies outside the options' first
     * and last day, both inclusive; an invalid date is no bound. A plain path
     * left without versions leaves entryKeys. Only when the selection mode is
     * above 1 or a list flag is set; ends with the stop flag.
     */
    void FilterVersionsByDate(QMultiMap<QString, QString> &versions, QStringList &entryKeys,
                              const RestoreOptions &options);
    /** Groups stored paths by plain path: archives into versions, deltas into deltas
     *  (keyed by the version they stand for) and versions. Signatures and "tmp.tmp" skipped. */
    void GroupStoredVersions(const QStringList &storedPaths, QMultiMap<QString, QString> &versions,
                             QMap<QString, QString> &deltas, QStringList &entryKeys);
    /** restoreBytesTotal := the sum of GetFileSize of the paths. */
    void RemoteListSize(const QStringList &paths);
    /** restoreBytesTotal := the sum of the local files' sizes (0 for a missing one). */
    void LocalListSize(const QStringList &paths);

    // --- Signatures and deltas (the librsync work, timed) ------------------------------
    /** FileTool::CreateSign; a "task" row past 18 minutes; the link checked when asked or
     *  after 15 s. True when the signature was written. */
    bool CreateSign(const QString &file, const QString &signature, bool checkAlways);
    /** As CreateSign; madeAhead, when given, may put a delta made elsewhere in its place. */
    bool CreateDelta(const QString &signature, const QString &file, const QString &delta,
                     bool checkAlways, const std::function<bool()> &madeAhead = {});
    /** FileTool::MergeDelta with its result; with check, the link is checked after 15 s. */
    bool MergeDelta(const QString &basis, const QString &delta, const QString &output, bool unused,
                    bool removeBasis, bool removeDelta, bool check);
    /** A plain name holding "/" is refused ("" and a "sign-args" row). */
    QString FindLocalSign(const QString &folder, const QString &plainName);
    QString LocalSignPath(const QString &file, const QString &task);
    bool HasLocalSign(const QString &file, const QString &task);
    bool PruneLocalSigns(const QString &folder, const QString &plainName);
    QString NewestRemoteSign(const QString &plainPath) const;
    /** The clock of the timed work and of the recycle names; tests replace it. */
    QDateTime (*m_clock)() = &QDateTime::currentDateTime;

    // --- Upload of one file --------------------------------------------------------
    /**
     * PutFile(remote, local, ..., attempt 0) when the local file exists (else a
     * "test" row and false). With deleteLocal the local file is removed
     * afterwards whatever the result. unused is not read.
     */
    bool UploadAndDelete(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                         const QString &localRootPath, bool skipFolderStep, bool deleteLocal,
                         int unused, IndexTool *index);

    // --- Small archives in flight (a back-end without a flight takes none) -------------
    /** How an archive put in flight ended (NextFlightLanding). */
    struct FlightLanding
    {
        QString storedPath;
        QString localPath;
        /**
         * Stored under storedPath, and completed as UploadAndDelete would have
         * completed it. Otherwise nothing was written about it: the caller
         * uploads it the usual way (UploadAndDelete), whose rows are then the
         * file's rows.
         */
        bool stored = false;
    };
    /**
     * Puts an archive in flight when UploadAndDelete with these arguments
     * would send it in one exchange and, on success, write nothing more than
     * the bytes count and the local file's removal: its bytes known
     * (TakePackedArchive), the folder step skipped or its parent already
     * made or seen in this run, and the final name cleared without a request.
     * It is then sent without waiting for the archives before it. False: not
     * taken and nothing done; the caller lands the flight first and takes the
     * usual road.
     */
    virtual bool PostFlightUpload(const QString &remotePath, const QString &localPath,
                                  bool writeCaseRecords, bool skipFolderStep, bool deleteLocal);
    /** The oldest archive in flight once it has landed (waiting for it with wait); false
     *  when none is in flight or, without wait, it has not landed yet. */
    virtual bool NextFlightLanding(bool wait, FlightLanding *landing);
    /** Archives put in flight and not yet taken by NextFlightLanding. */
    virtual int FilesInFlight() const;
    /** At most files archives and bytes bytes in flight at once. */
    virtual void SetFlightLimits(int files, qint64 bytes);
    /**
     * The end of an upload of localPath: the file goes now with deleteLocal
     * unless the back-end removed it already, and a "remove" row says when it
     * could not.
     */
    void EndSentFileRemoval(const QString &localPath, bool deleteLocal);

    /**
     * Removes a stored object with its ".sign" companion and keeps the remote
     * maps in step. A delta name works on the version it stands for. 1 done,
     * 0 failed or not connected, -1 refused: deltas still need that archive.
     */
    int DeleteRemoteFile(const QString &storedName, bool removeEmptyParent, bool reportProgress,
                         IndexTool *index);
    /**
     * Moves a stored version into the recycle folder ("votrecompte/_delete/..."
     * + "_" + the time of the move + its suffix), or deletes it when that name
     * is taken; a delta name is replaced by the version it stands for. With
     * withBase the service is asked to copy a delta's base archive there too.
     * 1 done, 0 failed or not connected, -1 refused: deltas still need that archive.
     */
    int MoveToRecycleBin(QString &storedName, bool removeEmptyParent, bool withBase,
                         bool reportProgress, IndexTool *index);
    /**
     * False for a remote path holding a "." or ".." element or an empty
     * element other than the leading one of an absolute path.
     */
    static bool IsSafeRemotePath(const QString &path);

    // --- Local destination folders -------------------------------------------------
    /** Creates base/rootPath/<folder in remote form> for each folder, with its "dir.case"
     *  record on request; true. */
    bool CreateDestinationDirs(const QStringList &folders, const QString &prefix,
                               const QString &base, bool writeRecords);
    /** Removes every file below folder (links as files, never followed), a "delete" task
     *  row each; true when all went. Folders stay. */
    bool DeleteLocalFiles(const QString &folder);
    /** DeleteLocalFiles, then the folders below, then folder itself. */
    bool DeleteLocalTree(const QString &folder);
    /** Removes folder and every folder below it that holds no file. */
    bool RemoveEmptyLocalDirs(const QString &folder);

    // --- Transfers that outlast a broken link -------------------------------------------
    // Each tries once, then runs at most reconnectnum cycles of a pause of
    // reconnectsecs, a redial and a resumed attempt; the stop flag ends them.
    /** Uploads into the folder's "tmp.tmp", then renames it to remotePath. */
    bool SecureUploadFileS(const QString &remotePath, const QString &localPath);
    /** Downloads remotePath to localPath, making the local folder; localTarget names it
     *  while it runs (and stays set when it failed). */
    bool SecureDownloadFileS(const QString &remotePath, const QString &localPath);
    /** Creates the folder (lower-cased) unless it exists. */
    bool SecureCreateDirS(const QString &folder);
    /**
     * SecureDownloadFileS; with unzip, the archive is then unpacked beside
     * itself (UncompressFile, as a temporary copy) and deleted whatever the
     * result. A run past 18 minutes reconnects afterwards.
     */
    bool DownloadAndUnzip(const QString &remotePath, const QString &localPath, bool unzip);

    // --- Overwrites of local files by a restore ----------------------------------
    /**
     * Asks (sigConfirm) whether the existing local file at path may be
     * replaced; answers 2 and 4 apply to every later file. A yes sets the file
     * aside in its folder under a hidden unique name ("." + name +
     * ".overwrite-XXXXXX") and returns true; the caller must then call
     * FinishOverwrite. False: skip this file (5 also stops the run).
     */
    bool ConfirmOverwrite(const QString &path);
    /**
     * Ends an overwrite: restored true drops the set-aside copy; false puts it
     * back over whatever the failed restore left. True when that worked (and
     * when nothing was set aside for path).
     */
    bool FinishOverwrite(const QString &path, bool restored);
    /** Set-aside copies by the path they stand for. */
    QHash<QString, QString> overwriteAside;

    // --- Restore (RestoreRun, VersionListing, RestoreDownloads) ----------------------
    /**
     * Connects sigDownloadFile, sigDownloadInfo and restoreProgress to the
     * dialog's StartDownloadFile, DownloadInfo and RestoreProgress slots (by
     * signature: the dialog's class lives above this library). Calling it
     * twice connects twice.
     */
    void ConnectRestoreDialog(QObject *dialog);
    /** The stored files a restore of paths will touch: indexed rows under each folder, one
     *  per existing file; 0 with the index off. */
    int CountRemoteObjects(const QStringList &paths, const RestoreOptions &options);
    /** Restores the selected folders and files; the number restored by this call. */
    int RestoreFiles(const QStringList &selection, const RestoreOptions &options,
                     bool emitProgress);
    int RestoreFolder(const QString &folder, const RestoreOptions &options, bool emitProgress);
    int RestoreFileList(const QStringList &files, const RestoreOptions &options, bool emitProgress);
    /** root: in and out; an empty root is taken from the first sorted key's folder record. */
    int RestoreEntries(const QMultiMap<QString, QString> &versions,
                       const QMap<QString, QString> &deltas, const QStringList &keys, QString &root,
                       bool emitProgress);
    bool RestoreDelta(const QString &delta, const QString &destination, bool unzip);
    /** The file-system listing of stored versions (links neither listed nor followed). */
    void ListLocalVersions(const QString &path, const QString &rootFolder,
                           QStringList &selectedFiles, QStringList &selectedRootFolders,
                           QStringList &folders, QStringList &folderRoots,
                           QList<VersionGroup *> &groups);
    void ListLocalVersionsAll(const QStringList &remoteRoots, const QStringList &rootFolders,
                              QStringList &selectedFiles, QStringList &selectedRootFolders,
                              QStringList &folders, QStringList &folderRoots,
                              QList<VersionGroup *> &groups);
    /** CreateRestoreDirs through the file system. */
    bool CreateRestoreDirsLocal(const QString &unused, const QStringList &folders,
                                const QStringList &rootFolders, const QStringList &notRead,
                                const QString &restoreFolder,
                                QHash<QString, QString> &localDirCache);
    /** RestoreDownload of a store that is a local folder: archives read in place. */
    bool RestoreDownloadLocal(const QString &storeFolder, const QStringList &chosenFiles,
                              const QStringList &rootFolders, const QStringList &notRead,
                              const QString &restoreFolder, QHash<QString, QString> &localDirCache);

    // --- Local destination (LocalDestination) -----------------------------------------
    /** destPath joined before target (the caller sees it); a move removes the source once
     *  it arrived. */
    bool CopyToLocalTarget(QString &target, const QString &source, bool createFolders,
                           bool writeCaseRecord, const QString &localPath, bool move,
                           bool passedOn);
    bool CopyLocalFile(const QString &target, const QString &source, bool createFolders,
                       bool writeCaseRecord, const QString &localPath, bool move, bool notRead);

    // --- Other members ------------------------------------------------------------
    /** true when destPath is empty; else CreateDir(destPath, true, true). */
    bool CreateDestPath();
    /** true when rootPath is empty; else CreateDir(rootPath, true, true). */
    bool CreateRootPath();
    /** An empty path becomes "/". */
    static void EnsureRootPath(QString &path);
    /**
     * Empties versionPaths, versionStamps, remoteFolders, objectStamps,
     * objectDates, objectSizes, signFiles, versionSigns, deltaFiles,
     * deltaTargets, deltaBases, localMap, localFolderKeys, localFolders and
     * m_abandonedUploads. Counters and localSizes keep their contents.
     */
    void ClearRemoteMaps();
    QString GetSpareText() const { return spareText; }
    /**
     * Where DeleteFile and DeleteDirFiles may act. Set by the owner of a
     * deletion asked for from outside (the delete thread: its task's store);
     * left open, every path goes through as given.
     */
    StoreFence m_deletionFence;
    /** Store folders whose "dir.case" record this back-end has written or found sound. */
    QSet<QString> m_recordsChecked;
    /**
     * What the walk of the store (GetRemoteMapS) saw of the uploads runs cut
     * short left: for each folder it read whole, the temporaries no upload
     * takes up again (AbandonedUploadNames), most often none.
     */
    QHash<QString, QStringList> m_abandonedUploads;
    /** Source entries the walk could not reach because their names are not text
     *  (escaped); the task counts them as errors. */
    QStringList m_unrepresentableNames;
    void SetExtraPointer(void *pointer) { extraPointer = pointer; }

    // --- Members, in declaration order ---------------------------------------------
    QString logName;
    /** Owned; no operation stores one. */
    std::unique_ptr<AbstractProgress> progress;
    /** Stays null. */
    void *attachedObject = nullptr;
    QString host;
    QString port;
    QString user;
    /** Never logged or traced. */
    QString password;
    /** Never logged or traced. */
    QString pinCode;
    int keyLength = 0;
    /** Set from any thread (SetStop); read between steps. */
    std::atomic<bool> stopFlag{false};
    bool keepTransferring = false;
    int uploadFailures = 0;
    int checkAfterZip = 1;
    QString taskName;
    QString taskModule;
    QString transferKind;
    int logRef = -1;
    bool indexEnabled = false;
    bool logEnabled = false;
    bool taskFlag = false;
    QString destPath;
    QString rootPath;
    QString workPath;
    QString spareText;
    QString restoreTarget;
    QString localRoot;
    QString logFilePath;
    QString previousFile;
    QString currentFile;
    QString tempName;
    /**
     * An upload likely to come after the current one, told by the task
     * before it. The SFTP back-end starts the small ones with the current
     * upload's rename; PutFile clears them.
     */
    struct NextUpload
    {
        QString storedPath;
        qint64 sourceSize = -1;
        /** Its archive, when already packed ahead (empty otherwise). */
        QString packedArchive;
        /** The archive's bytes, when the packing kept them (null otherwise). */
        QByteArray packedBytes;
    };
    /** How many next uploads the task tells. */
    static constexpr int NEXT_UPLOADS_TOLD = 2;
    /**
     * A local file's bytes as whoever made it holds them: the next PutFile,
     * when it is of that path, sends them instead of reading the file again.
     * TakePackedArchive sets them; PutFile and CompressFile forget them.
     */
    struct KnownLocalFile
    {
        QString path;
        QByteArray bytes;
    };
    KnownLocalFile knownLocalFile;
    /** Up to how many bytes a file's known bytes serve its upload; 0: never. */
    virtual qint64 KnownBytesMax() const;
    /** The next uploads, in their order. */
    QVector<NextUpload> nextUploads;
    /**
     * The local file UploadAndDelete removes once it is uploaded. A back-end
     * may remove it earlier, once the server has acknowledged all its bytes
     * (RemoveSentFile), since what comes after (the rename and its recovery)
     * needs only the server's copy.
     */
    struct SentFileRemoval
    {
        QString path;
        /** Whether the removal worked, once it was tried. */
        std::optional<bool> removed;
    };
    SentFileRemoval sentFileRemoval;
    /** Removes sentFileRemoval's file, once; nothing when none is waiting. */
    void RemoveSentFile();
    QString intelSuspend;
    QString abortedFile;
    QString lastUploadText;
    int followLinks = 0;
    int withHidden = 0;
    int withSystem = 0;
    qint64 fileSize = 0;
    qint64 transferredBytes = 0;
    int bandwidthLimit = 0;
    // ownerTask, remoteFolders and the remote maps are members of the RemoteMaps base.
    /** The restore thread that owns the back-end; not owned. */
    void *restoreThread = nullptr;
    QStringList restoredLines;
    QStringList failedLines;
    /** Local files a restore left as they were, the overwrite declined. */
    QStringList m_keptFiles;
    qint64 unzippedBytes = 0;
    QString localTarget;
    int restoreIndex = 0;
    int restoreTotal = 1;
    int indexedCount = 0;
    int overwriteAnswer = 0;
    int passwordAnswer = 0;
    QStringList knownZipPasswords;
    QMap<QString, QString> localMap;
    QStringList localFolderKeys;
    QStringList localFolders;
    QHash<QString, qint64> localSizes;
    /** Owned. */
    std::unique_ptr<CkZipW> zip;
    /** Owned; its owner is this object. */
    std::unique_ptr<MyZipProgress> zipProgress;
    QString currentZipSource;
    QString currentUnzipArchive;
    /** The log database rows go to; not owned. */
    LogTool *logTool = nullptr;
    void *extraPointer = nullptr;
    int statusRow = -1;
    /** Written under cancelMutex; read without it. */
    std::atomic<bool> cancelFlag{false};
    QMutex cancelMutex;
    /** The restore dialog; not owned. */
    QObject *restoreReceiver = nullptr;
    qint64 restoreBytesTotal = 0;
    qint64 restoreBytesDone = 0;

protected:
    /** The configured reconnection count ("reconnectnum"; 5 without a configuration). */
    static int ReconnectCount();
    /** The configured pause in seconds ("reconnectsecs"; 30 without a configuration). */
    static int ReconnectSeconds();
    /** ForceReconnect with one try named action (a failed try pauses 30 s). */
    bool Redial(const QString &action);

    /**
     * The checks every put begins with: the task's stop time, the stop flag,
     * a safe remote path (a refused one gets a debug row "upload-path") and a
     * live connection. False when the put must not go on.
     */
    bool BeginPut(const QString &remotePath);
    /**
     * What follows the removal of one stored file by DeleteFile: the index
     * row of indexedPath dropped when an index is given (a missing row is only
     * noted: the file is gone all the same), then sigUpdateProgress(0, the
     * short name of path) when asked.
     */
    void ReportStoredFileDeleted(const QString &path, const QString &indexedPath,
                                 bool reportProgress, IndexTool *index);
    /**
     * The first step of DeleteFile and DeleteDirFiles: admitted := the path
     * to remove (m_deletionFence's normalised form) and true; false, with a
     * "delete" error row naming the path and why, when the fence refuses it.
     */
    bool AdmitDeletion(const QString &path, QString &admitted);
    /** The "delete" error row of a refused deletion: "refused <path>: <why>". */
    void RefuseDeletion(const QString &path, const QString &why);

private:
    // The upload recovery and the restore downloads read the reconnection settings above.
    friend class UploadRecovery;
    friend class RestoreDownloads;
};
