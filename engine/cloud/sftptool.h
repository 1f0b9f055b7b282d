#pragma once

#include "connection.h"

#include <QHash>
#include <QString>

#include <memory>

class ArchiveFlight;
class CkSFtpDirW;
class CkSshW;
class MySFtpProgress;
class ShellProgress;

/**
 * The back-end of protocol "sftp": a Connection whose store is an SFTP
 * server (version 3) reached over SSH-2 through the kit client.
 *
 * Host keys: ConnectTo accepts the server only when its key matches the
 * pinned SHA-256 fingerprint (SetHostKeyPin) or, without a pin, a
 * known_hosts entry (SetKnownHostsFile; by default the application's
 * known_hosts, then ~/.ssh/known_hosts). PARVOX_SFTP_HOSTKEY_SHA256 and
 * PARVOX_SFTP_KNOWN_HOSTS override both. A refused key fails the connection
 * and its "SHA256:..." fingerprint is named in GetLastErrorText.
 *
 * Settings of the engine configuration read when the object is made: the
 * host-key pin and known_hosts file (hostkeypin, knownhosts), the
 * proxy (proxy, proxyignore, proxytype "WEBPROXY", "SOCKS4" or "SOCKS5",
 * proxyserver, proxyport, proxyauth, proxyusername, proxypassword; any other
 * type means a direct connection).
 *
 * One thread uses the object; another may only call SetStop, which aborts a
 * running transfer at its next heartbeat.
 */
class SFTPTool : public Connection
{
    Q_OBJECT

public slots:
    // One command line on the server over a second SSH link of its own (host,
    // port, user and password of the connection; the host key checked as by
    // ConnectTo; never through a proxy). Channels are numbered from 1 per
    // link and serve one command each. A command's wait ends when the server
    // closes its channel, on the idle time-out nTimeout (when above 0) or,
    // within a heartbeat of 1000 ms, on the stop flag. The short forms mean
    // bUpdate 1, nTimeout 0, channel 0 (the stored channel).
    /** The new channel (stored when bUpdate is not 0), or 0 with a "session" row. */
    int OpenShell(int bUpdate, int nTimeout);
    int OpenShell(int bUpdate);
    int OpenShell();
    /**
     * Runs the command on channel (its standard output into strResult, also
     * after a failure); a dropped link is opened again first, the channel
     * number kept.
     */
    bool ExecShell(QString strCommand, QString &strResult, int channel);
    bool ExecShell(QString strCommand, QString &strResult);
    /** A new link and channel (OpenShell), then ExecShell on it. */
    bool ForceShell(QString strCommand, QString &strResult);

public:
    /** Stores the five settings, then Init(true, 15000, 60000). */
    SFTPTool(const QString &hostName, const QString &portText, const QString &userName,
             const QString &passwordText, const QString &pinCodeText);
    /** The five settings from the engine configuration, then Init(true, 15000, 60000). */
    SFTPTool();
    ~SFTPTool() override;

    /** Creates the kit clients and the progress object and applies the settings. */
    void Init(bool withProgress, int connectTimeoutMs, int idleTimeoutMs);
    /** Copies the configuration's connection host, port, login, passwd and pincode. */
    void LoadConfiguredServer();

    /** "SHA256:<base64>" of the only host key to accept; empty: known_hosts decides. */
    void SetHostKeyPin(const QString &fingerprint);
    /** The known_hosts file to check host keys against; empty: the defaults. */
    void SetKnownHostsFile(const QString &path);

    void SetLogFile(const QString &name) override;
    /** On: the kit writes its own lines (never a secret) into logFilePath. */
    void EnableKitLog(bool on) override;
    /** Above 0 only: the upload limit in KB/s. */
    void SetBandwidthLimit(int kilobytesPerSecond) override;
    /** Attaches a MySFtpProgress (heartbeat 1000 ms); null detaches. Not owned. */
    void SetProgress(AbstractProgress *progressObject) override;
    CkSFtpW *GetKitClient() override;
    QString GetConnectionInfo() override;
    /** Connect (host key checked), password login, SFTP; false at the first failing step. */
    bool ConnectTo(const QString &hostName, const QString &portText, const QString &userName,
                   const QString &passwordText) override;
    bool IsConnected() override;
    bool KeepAlive() override;
    /** A small upload's size: its bytes travel in one exchange. */
    qint64 KnownBytesMax() const override;
    void Disconnect() override;
    /** The reason (at most 255 characters) + ", disconnect code : " + the code. */
    QString GetDisconnectInfo() override;
    bool LastMethodSuccess() override;
    /**
     * The kit's last error text; after a deletion the server check refused
     * (see DeleteFile), the refusal's reason instead, until the next deletion:
     * whoever asks why looks the path up first.
     */
    QString GetLastErrorText() override;
    bool SaveLastErrorLog(const QString &path) override;
    bool UploadFileByHandle(const QString &remotePath, const QString &localPath) override;
    bool UploadFileByName(const QString &remotePath, const QString &localPath) override;
    bool ResumeUploadFileByName(const QString &remotePath, const QString &localPath) override;
    bool DownloadFileByHandle(const QString &remotePath, const QString &localPath) override;
    bool DownloadFileByName(const QString &remotePath, const QString &localPath) override;
    bool ResumeDownloadFileByName(const QString &remotePath, const QString &localPath) override;

    // --- Files and folders ------------------------------------------------------------
    // Operations marked "connected first" start with EnsureConnected and fail
    // (false, -1, "") when it fails. Entries other than "regular" files and
    // "directory" folders (links, fifos, devices) are never followed or deleted.
    /** Connected first; the folder can be opened. */
    bool DirExists(const QString &path) override;
    /** Connected first; opens for reading and is no folder. */
    bool FileExists(const QString &path) override;
    /** ok := false; 0. */
    int GetFileAttributes(const QString &path, int ignored, bool &ok) override;
    /** -1 unless FileExists; else the server's size (links not followed). */
    qint64 GetFileSize(const QString &path) override;
    /** ok and the result: the time could be read (FileExists first); dateTime gets it. */
    bool GetFileLastModified(const QString &path, QDateTime &dateTime, bool &ok) override;
    /** The local date-time as the file's modification time (a path, or a handle). */
    bool SetFileLastModified(const QString &path, const QDateTime &dateTime,
                             bool pathIsHandle) override;
    RemoteFileEntry *NewFileEntry() override;
    /** Connected first; a "rename" row on failure; with index, the row follows the name. */
    bool RenameFile(const QString &oldPath, const QString &newPath, IndexTool *index) override;
    /** RenameFile, then the index row of oldPath dropped and, on request, the emptied
     *  folder removed. */
    bool MoveFile(const QString &oldPath, const QString &newPath, bool removeEmptiedFolder,
                  IndexTool *index) override;
    /**
     * Refused (false, an error row) outside m_deletionFence; the fence's
     * normalised path is what is removed. Connected first. Under a set fence
     * the server then resolves the file's folder and the store folder, links
     * followed: a folder outside the store is refused the same way; one the
     * server cannot resolve fails as the removal would, with no row. The
     * result is the removal's. With index,
     * its row goes (a debug row "index" when it had none); with reportProgress,
     * sigUpdateProgress(0, short name); then on request the parent goes when
     * only its "dir.case" record (or nothing) is left.
     */
    bool DeleteFile(const QString &path, bool removeEmptiedFolder, bool reportProgress,
                    IndexTool *index) override;
    /** Connected first; creates each missing prefix of path (a failed one does not stop
     *  the next); the last prefix's result. */
    bool CreateDir(QString &path, bool lower, bool remember) override;
    /** Names of the folder's sub-folders. */
    QStringList ListSubDirs(const QString &folder) override;
    /** Connected first; one read of at most 1024 bytes, as UTF-8. */
    QString ReadTextFile(const QString &path) override;
    /** Connected first; writes the text as UTF-8 over the file. */
    bool WriteTextFile(const QString &path, const QString &text) override;
    QString OpenDir(const QString &path) override;
    /** (folder paths, file paths) of an open folder handle, "dir.case" left out; the handle
     *  stays open. */
    QPair<QStringList, QStringList> ReadDirHandle(const QString &handle,
                                                  const QString &folder) override;
    bool CloseHandle(const QString &handle) override;

    // --- Walks of the store (RemoteWalks) ----------------------------------------------
    /** The folder's sub-folders and its "regular" files but "dir.case" (paths, name, size). */
    RemoteDirListing *ListDir(const QString &folder) override;
    /**
     * Fills the remote maps from the tree at folder, sub-folders in listing
     * order, and m_abandonedUploads for each folder read whole. True when the
     * whole tree was walked; a stop leaves the current folder, so callers
     * test stopFlag themselves. Plain names of 20 characters or fewer are
     * left out.
     */
    bool GetRemoteMapS(const QString &folder, bool reportProgress) override;
    /** One index row per stored object of the tree into index; indexedCount counts them. */
    bool UpdateIndexS(const QString &module, const QString &folder, IndexTool *index,
                      bool reportProgress) override;
    /**
     * Creates rootPath + the remote form of each local folder that is not
     * there yet, with its "dir.case" record on request (one file per record).
     * The outcome of the last folder made; false when all existed.
     */
    bool CreateDirListS(const QStringList &localFolderList, const QString &unused,
                        bool writeCaseRecord, bool reportProgress) override;
    /** One folder of the store into the caller's containers; the result of closing it. */
    bool CollectRemoteTree(const QString &folder, QMultiMap<QString, QString> &versionsByName,
                           QMap<QString, QString> &deltaByBase, QMap<QString, QString> &stampByName,
                           QStringList &fileKeys, QStringList &subFolders) override;

    // --- "dir.case" records and emptied folders ---------------------------------------
    /**
     * Connected first; true at once when the folder exists. Else each missing
     * prefix is created (lower-cased), with writeRecords its record: place i
     * pairs with local prefix i - 2 (i - 3 when deeper; the last one beyond
     * the end; none below 0). False when a folder other than the account and
     * recycle folders cannot be created; else the last creation's or record
     * upload's result.
     */
    bool CreateDirPath(const QString &path, bool writeRecords, const QString &localPath,
                       bool deeper) override;
    /** The remote part of the folder's record; "" without one. */
    QString ReadDirCaseRemote(const QString &folder) override;
    /** The local part of the folder's record, repairing a record that does not fit it. */
    QString ReadDirCaseLocal(const QString &folder) override;
    /** The local part of a record, its first ":" removed; "" when it cannot be read. */
    QString ReadDirCaseFile(const QString &recordPath) override;
    /** Connected first; removes the folder when it holds nothing or only its record. */
    bool RemoveDirIfEmpty(const QString &folder) override;
    /** The folder and then its parents while they hold nothing but records; the count. */
    int RemoveEmptyParents(const QString &folder) override;
    /** A tree of folders holding nothing but records, deepest first; the count removed. */
    int RemoveEmptyTree(const QString &folder) override;
    /** Every file of the tree (index rows too), then its folders; refused outside
     *  m_deletionFence, and, as DeleteFile's folder, when the server resolves this
     *  folder or any below it to a place not strictly below the store. */
    bool DeleteDirFiles(const QString &folder, int passOn, bool reportProgress, IndexTool *index,
                        QObject *requester) override;
    /** Every file of the tree ("delete" task rows), its folders, the folder. */
    bool DeleteTree(const QString &folder) override;
    /** Every "regular" file of the tree; false when one could not be removed. */
    bool DeleteTreeFiles(const QString &folder);
    /** The tree's folders, deepest first, then folder; false when one stayed. */
    bool RemoveTreeDirs(const QString &folder);

    // --- Upload ----------------------------------------------------------------------------
    /**
     * The upload of one file: the missing parent folders (with records on
     * request), the data into remotePath + ".tmp" (continued when attempt >
     * 0), an older remotePath removed with its companions, then the rename.
     * A failed step hands over to UploadFileS. A path with "." or ".."
     * elements is refused.
     */
    bool PutFile(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                 const QString &localRootPath, bool skipFolderStep, int attempt,
                 IndexTool *index) override;
    /** The archive goes to the kit client's flight (ArchiveFlight). */
    bool PostFlightUpload(const QString &remotePath, const QString &localPath,
                          bool writeCaseRecords, bool skipFolderStep, bool deleteLocal) override;
    bool NextFlightLanding(bool wait, FlightLanding *landing) override;
    int FilesInFlight() const override;
    void SetFlightLimits(int files, qint64 bytes) override;
    /**
     * A small file straight to its final name (open, write, close). With
     * retry, a failure reconnects (up to 5 tries, each after reconnectsecs)
     * and uploads again one level deeper; past attempt 2 the connection
     * stops. False when the file did not arrive. With deleteLocal the local
     * file goes afterwards.
     */
    bool UploadForce(const QString &remotePath, const QString &localPath, bool deleteLocal,
                     bool retry, int attempt, bool passOn) override;
    /**
     * A file straight to its final name; a failure is continued after a
     * redial, at most reconnectnum times. With checkStop the task's stop time
     * and the stop flag end it; with deleteLocal the local file goes afterwards.
     */
    bool UploadForceX(const QString &remotePath, const QString &localPath, bool checkStop,
                      bool deleteLocal) override;

    // --- Service files: each under SERVICE_UPLOAD_LOCK (write), one at a time engine-wide --
    bool UploadConfig() override;
    bool UploadPincode() override;
    bool UploadCpuId() override;
    bool UploadMonthLog() override;
    bool UploadLastLog() override;
    bool UploadIndexFile() override;
    bool UploadSoftLog() override;

    // --- Restore of versions chosen by date (VersionListing, RestoreDownloads) ---------
    bool CreateRestoreDirs(const QStringList &folders, const QStringList &rootFolders,
                           const QStringList &unused, const QString &restoreFolder,
                           QHash<QString, QString> &localDirCache) override;
    bool RestoreDownload(const QStringList &chosenFiles, const QStringList &rootFolders,
                         const QStringList &unused, const QString &restoreFolder,
                         QHash<QString, QString> &localDirCache, QStringList &restoredList,
                         QStringList &failedList, qint64 &restoredBytes) override;
    void SelectVersionsRemote(const QStringList &remoteRoots, const QStringList &rootFolders,
                              QStringList &selectedFiles, QStringList &selectedRootFolders,
                              QStringList &folders, QStringList &folderRoots, bool latestOnly,
                              const QDateTime &dateFrom, const QDateTime &dateTo, bool useInclude,
                              const QStringList &includeSuffixes, bool useExclude,
                              const QStringList &excludeSuffixes) override;
    /** Tests cancelFlag before each pair. */
    void ListRemoteVersionsAll(const QStringList &remoteRoots, const QStringList &rootFolders,
                               QStringList &selectedFiles, QStringList &selectedRootFolders,
                               QStringList &folders, QStringList &folderRoots,
                               QList<VersionGroup *> &groups) override;
    void ListRemoteVersions(const QString &remotePath, const QString &rootFolder,
                            QStringList &selectedFiles, QStringList &selectedRootFolders,
                            QStringList &folders, QStringList &folderRoots,
                            QList<VersionGroup *> &groups) override;

    /** Plain rename of a file or folder; fails when newPath exists. */
    virtual bool RenameFileOrDir(const QString &oldPath, const QString &newPath);
    /** The local part of the folder's record; without one, derived from its path. */
    virtual QString ReadDirCaseUtf8(const QString &folder);

    // --- Members, in order ---------------------------------------------------------
    std::unique_ptr<CkSFtpW> sftpClient;
    /** The SSH command session. */
    std::unique_ptr<CkSshW> shellClient;
    int shellChannel = 0;
    std::unique_ptr<MySFtpProgress> sftpProgress;
    /** The command session's callback object; reset after shellClient. */
    std::unique_ptr<ShellProgress> m_shellProgress;

private:
    /**
     * Removes every "regular" file of the tree; the folder's direct sub-folders
     * go to subFolders when given. listed: the folder itself could be listed.
     * False when a file stayed or a folder could not be listed.
     */
    bool deleteFilesBelow(const QString &folder, QStringList *subFolders, bool &listed);
    /**
     * The checks a deletion starts with: AdmitDeletion, a live connection
     * and, under a set fence, the server's view (DeleteFile). admitted gets
     * the path to remove; a refusal's reason stays in m_deletionRefusal.
     */
    bool admitDeletion(const QString &requested, QString &admitted, bool isFolder);
    /** The store folder as the server resolves it, asked once per form; null when it
     *  cannot. */
    QString resolvedStore(const QString &storeFolder);
    /** After a removal: the parent goes when it holds nothing or only its "dir.case". */
    void removeParentIfEmptied(const QString &path);
    /** Lists a folder: its entries, or null when it cannot be opened or read. Closes the
     *  handle; closed reports whether that worked. */
    std::unique_ptr<CkSFtpDirW> listFolder(const QString &folder, bool &closed);

    /**
     * Starts the small uploads told to come next (up to what the client expects
     * at once), in their order, after storedPath; stops at the first it cannot.
     */
    void expectNextUploads(const QVector<NextUpload> &nextUploads, const QString &storedPath);
    /** RenameFile, with whileAwaited handed to the client's rename (CkSFtpW::RenameFile). */
    bool renameFile(const QString &oldPath, const QString &newPath, IndexTool *index,
                    const std::function<void()> &whileAwaited);
    /** Runs upload with SERVICE_UPLOAD_LOCK held for writing. */
    template<class Upload> bool underServiceLock(Upload upload);

    /** The configuration's hostkeypin and knownhosts, which the setters replace. */
    void loadHostKeySettings();

    /** The archives in flight on sftpClient; made with it. */
    std::unique_ptr<ArchiveFlight> m_flight;
    QString m_hostKeyPin;
    QString m_knownHostsFile;
    /** While PutFile clears the way for its rename: the final name the server just said is
     *  not there, so DeleteFile need not ask to remove it. */
    QString m_missingName;
    /** Store folders (as the fence names them) as the server resolved them. */
    QHash<QString, QString> m_resolvedStores;
    /** Why the server check refused the current deletion; empty otherwise. */
    QString m_deletionRefusal;
};
