#pragma once

#include "taskbase.h"
#include "uploadflight.h"
#include "uploadoutcome.h"

#include "engine/tools/logtool.h"

#include <vector>

struct LastLogRecord;

/**
 * Runs one backup task, once, in a thread of its own: built from a task name
 * and type, it copies the task's and the configuration's settings, registers
 * itself as a running task and runs the steps of a run in their fixed order;
 * FinishTask (connected to finished()) closes the run and deletes the object.
 *
 * StartTask, RunTask and StopTask run on the caller's thread (the engine's
 * main thread), run and its steps on the task's own thread.
 */
class TaskThread : public TaskBase
{
    Q_OBJECT

public:
    TaskThread(const QString &taskName, int taskType);
    ~TaskThread() override;

    /** Creates, configures and starts a thread for the named task; refuses an
     *  unknown or unsafe name with a row of the program's log. */
    static void StartTask(const QString &name, int trigger, const QString &desc, int taskType);
    /** StartTask with trigger 11 and task type 0. */
    static void StartTaskByName(const QString &name, const QString &desc);
    /** StopTask(RESULT_STOP, mycall) of the task's running thread; nothing when none runs. */
    static void StopTaskByName(const QString &name, CallFrom mycall);

    /** StopTask(RESULT_STOP, caller): how the configuration stops every running task. */
    void RequestStop(CallFrom caller) override;
    /**
     * A versioned backup's first connection, with the index on and no stop
     * time: the index and the sources are analysed, the files to send chosen
     * and their packing started while the link settles. The rows wait for
     * the analysis's turn in the run (TakeAnalysisAhead).
     */
    void WhileLinkSettles() override;

    /** WhileLinkSettles does the analysis ahead; off: at its turn only. */
    bool m_analyzeWhileLinkSettles = true;
    /**
     * How many small archives UploadListS keeps in flight at once, and their
     * bytes; 0 files: one file after the other.
     */
    int m_filesInFlight = UploadFlight::DEFAULT_FILES;
    qint64 m_bytesInFlight = UploadFlight::DEFAULT_BYTES;

    /** Copies the settings of the task record and the configuration. */
    void InitPolity();
    /** The run's work folder, configuration rows, system report and raw-read check. */
    void InitEnvir();
    /** The last-run summary of a run that starts: " start task", result "4". */
    void InitLastLog();
    /** The last-run summary of the finished work. */
    void UpdateLastLog();

    /** What the storing steps read of the task record, in one hold of the settings lock. */
    struct StoreSettings
    {
        bool databaseTask = false; ///< "dbsavetype": every copy directly in the task folder
        int versionsKept = 1;      ///< at least 1: fewer would remove the copy just made
        int retentionDays = -1;    ///< days a deleted file's copies stay; below 0: for ever
    };
    StoreSettings ReadStoreSettings() const;
    /** A chosen file's plain version: where it is read from and where it is stored. */
    struct PlainVersion
    {
        QString original; ///< the entry of m_shouldList, as the run's lists name it
        QString path;     ///< where it is read from: original, or a copy of a locked file
        qint64 weight = 0;
        QString stamp;     ///< its modification time, "yyyyMMddhhmmss"
        QString remoteKey; ///< the key of both remote maps
        QString archivePath;
    };
    /** A local file's key in the remote maps: the task folder, its folder lower-cased, its name. */
    QString RemoteFileKey(const QString &localPath) const;
    /** The store folder a local file is stored in: its key's folder, or with flatStore the
     *  task folder itself. */
    QString StoreFolderOf(const QString &localPath, bool flatStore) const;

    /** A name a run may use as a folder name: not empty, no "/" or "\\", not "." or "..". */
    static bool IsUsableTaskName(const QString &name);

    // --- Versioned remote backup: analysis and choice ------------------------------
    /** Fills the back-end's remote tables from the index database or the server. */
    void AnalyzeRemoteS();
    /** Takes the excluded system files, files, folders and extensions out of files. */
    void ExcludeFilesS(QMap<QString, QString> &files);
    /** The size sums of the files (keys) or paths; the back-end's total to send. */
    void CalcFileSizesS(const QMap<QString, QString> &files);
    void CalcFileSizesS(const QStringList &paths);
    /**
     * The local paths to send: new files, and files whose stamp is not stored
     * while fewer than `version` versions are, or newer than every stored one.
     */
    QStringList GetShouldListS(const QMap<QString, QString> &localFiles,
                               const QMultiMap<QString, QString> &versionStamps);
    /** The remote folders of a task's first save. */
    void CreateRemotePathsS();
    /**
     * Before the run's first copy or upload: in each folder the files of
     * m_shouldList go to, what a run of the task cut short left there and no
     * later run takes up again is removed, a "delete" row each. In a local
     * store, the staging files of copies and moves that the task's
     * StagingJournal records there, never a file for its name alone; in a
     * remote store, the upload temporaries AbandonedUploadNames names, as
     * the analysis's walk of the store saw them or, without one, as one
     * listing of the folder shows them. Each removal passes the fence of the
     * task's store folder (a refusal is an error row naming the path).
     * Nothing on a first save.
     */
    void RemoveStrayTemporariesS();

    // --- Destination-folder backup ----------------------------------------------------
    /** Lists the destination folder into the back-end's version and name maps. */
    void AnalyzeDestS();
    /** The local paths to copy into the destination folder. */
    QStringList GetShouldListDestS(const QMap<QString, QString> &localFiles,
                                   const QMultiMap<QString, QString> &versionStamps);
    /** The destination folders of a first save. */
    void CreateDestPathsS();
    /** Copies (or archives) every file of m_shouldList into the destination folder. */
    void CopyListS(QMultiMap<QString, QString> *versionStamps,
                   QMultiMap<QString, QString> *versionPaths);
    /** Removes the copies of deleted files once their retention has run out. */
    void SyncDestS(const QMap<QString, QString> &localFiles,
                   const QMultiMap<QString, QString> &versionStamps,
                   const QMultiMap<QString, QString> &versionPaths);

    // --- Upload of the chosen files ------------------------------------------------
    /** Stores a new version of every file of m_shouldList; records it in both maps. */
    void UploadListS(QMultiMap<QString, QString> *versionStamps,
                     QMultiMap<QString, QString> *versionPaths);
    /**
     * A big file of a task in block mode: true when it counts as stored;
     * message is in and out. Stored as a librsync delta against the version
     * its local signature describes while the delta stays small, else as a
     * full version with a new signature, kept locally and on the server.
     */
    bool UploadBigFile(QMultiMap<QString, QString> *versionStamps,
                       QMultiMap<QString, QString> *versionPaths, const QString &original,
                       const QString &path, bool copied, const QString &copyTime, qint64 weight,
                       const QString &name, const QString &stamp, const QString &folderPart,
                       const QString &remoteFolder, const QString &remoteKey,
                       const QString &archivePath, QString &message);
    /**
     * Propagates local deletions to the store: the stored copies of files gone
     * from the sources (the keys of versionStamps, whose copies versionPaths
     * lists) are deleted or moved to the recycle folder once the task's
     * syncdays have passed, counted from the copy's day on the server or, with
     * the index, from the day the file was first missed. Files under a source
     * absent in this run are left alone. Then the emptied folders go and the
     * service is told.
     */
    void SyncFileS(const QMap<QString, QString> &localFiles,
                   const QMultiMap<QString, QString> &versionStamps,
                   const QMultiMap<QString, QString> &versionPaths);

public slots:
    /**
     * Mails the run's report through the mail relay and returns when the
     * relay has answered (or the post has failed or timed out); on the run's
     * own thread, after its work.
     */
    void SendMail() override;
    /** Logs whether the relay took the report: the task row "mail". */
    void ReadMail(QNetworkReply *reply) override;
    /** Registers and starts the thread; a task that is running already is refused. */
    void RunTask(ResultOfRun Action = RESULT_RUN);
    /** Raises the stop flags, then records the stop by Action (7 or 9). */
    void StopTask(ResultOfRun Action = RESULT_STOP, CallFrom mycall = FROM_CALLER);

protected:
    void run() override;
    /** The versioned remote backup of a type-0 remote task. */
    virtual void VersionTaskS();
    /** The backup into a destination folder of a type-0 local task. */
    virtual void DestTaskS();
    /** The work of a type-1 task: none here. */
    virtual void CustomTaskS();
    /** Walks the task's sources into the back-end's local tables. */
    virtual void AnalyzeLocal();
    /** True when the file can be opened for reading now. */
    virtual bool IsFileReadable(const QString &path) const;

private:
    /** The type step of the run; connected tells whether a remote back-end is reachable. */
    void RunTypeStep(bool connected);
    /** After a stop or a local-folder backup: a fresh back-end of the configured protocol. */
    void RenewConnection();
    void EmptyWorkFolder();
    void LogRawReading();
    /** A summary record with this run's name, start time and versions. */
    LastLogRecord NewSummary() const;
    /** The summary's state text and result code of the finished work. */
    void SetSummaryState(LastLogRecord &record);
    /** Stores the summary in the configuration and writes "lastlog.xml". */
    void StoreSummary(const LastLogRecord &record);
    /** Points the back-end's folder creation and copies at this run's destination. */
    void BindDestination();
    /**
     * Copies path (or its archive) to target below the destination root;
     * false with message set when it could not.
     */
    bool StoreDestinationCopy(const QString &path, const QString &target, qint64 size,
                              QString &message);
    /** Why the copy of path failed, as the run's error lines name it. */
    QString CopyFailureText(const QString &path, qint64 size) const;
    /** The run's result, under the stop mutex. */
    void SetResult(ResultOfRun result);
    /**
     * The local analysis of a backup: the sources walked, sizes kept, exclusions
     * applied, sizes summed, the record's counts written and, with hidespace,
     * the remote or local tasks' sums announced. False without a back-end.
     */
    bool AnalyzeLocalFiles(bool remoteTask);
    /** The local analysis of AnalyzeLocalFiles without its announcements. */
    bool CollectLocalFiles();
    /** The record's counts and, with hidespace, the analysed tasks' sums announced. */
    void PublishAnalyzedFiles(bool remoteTask);
    /**
     * The versioned backup's analysis: the index's or the server's objects,
     * the local files, the files to send (m_shouldList), whose packing
     * starts. False without a back-end.
     */
    bool AnalyzeForVersions();
    /** Arms WhileLinkSettles for this run's first connection, when the run may use it. */
    void ArmAnalysisAhead();
    /** The analysis made while the link settled: its rows written now, its result. */
    bool TakeAnalysisAhead();
    /** Undoes an analysis made while the link settled that the run does not reach. */
    void ForgetAnalysisAhead();
    /**
     * The folders the engine writes: its data folder, its work folder and,
     * for a local task, the store below the destination folder.
     */
    QStringList EngineFolders() const;
    /**
     * Compresses version.path and stores the archive at version.archivePath;
     * on success records the version (index row, both maps). False with
     * message set.
     */
    bool PlainUpload(QMultiMap<QString, QString> *versionStamps,
                     QMultiMap<QString, QString> *versionPaths, const PlainVersion &version,
                     QString &message);
    /** The storing half of PlainUpload, of an archive packed already. */
    bool StorePlainArchive(QMultiMap<QString, QString> *versionStamps,
                           QMultiMap<QString, QString> *versionPaths, const PlainVersion &version,
                           const QString &archive, QString &message);
    /**
     * PlainUpload through the flight: the archive is put in flight when the
     * back-end takes it, else stored at once once the flight has landed.
     * ended runs once the file's upload is over, then or later. A file not
     * stored once the run has stopped is left untried, as one file after the
     * other the run would have ended before it: its archive is removed and
     * the rows held for it are dropped.
     */
    void FlyPlainUpload(UploadFlight &flight, QMultiMap<QString, QString> *versionStamps,
                        QMultiMap<QString, QString> *versionPaths, const PlainVersion &version,
                        const UploadEnd &ended);
    /**
     * The outcome of FlyPlainUpload's archive once the flight is done with it
     * (flown: stored in flight, and recorded now); one not flown is left
     * untried after a stop (its archive removed), else stored now.
     */
    UploadOutcome EndFlownArchive(QMultiMap<QString, QString> *versionStamps,
                                  QMultiMap<QString, QString> *versionPaths,
                                  const PlainVersion &version, const QString &archive, bool flown);
    /** Stores the archive of a whole version at archivePath (the local archive removed as the
     *  task says). */
    bool StoreVersionArchive(const QString &archivePath, const QString &archive,
                             const QString &original);
    /**
     * Records a stored version: the index row of storedPath (the archive, or
     * the delta standing for it) and archivePath with its stamp in both maps.
     */
    void RecordVersion(QMultiMap<QString, QString> *versionStamps,
                       QMultiMap<QString, QString> *versionPaths, const QString &remoteKey,
                       const QString &storedPath, const QString &archivePath, const QString &stamp,
                       qint64 size);

    /** The report's status word: the first of the mail's status rules that holds. */
    QString MailStatusWord();

    /** The big-file upload of one file (taskbigfiles.cpp). */
    friend class BigFileUpload;
    /** The end of each file's turn in UploadListS (taskupload.cpp). */
    friend class UploadTurnEnds;

    /** The analysis walked the whole store: a folder its walk did not read was not there. */
    bool m_storeWalked = false;

    /** Where the analysis made while the link settles stands. */
    enum class AnalysisAhead { Off, Armed, Done };
    AnalysisAhead m_analysisAhead = AnalysisAhead::Off;
    /** What AnalyzeForVersions gave then. */
    bool m_aheadAnalysed = false;
    /** Its rows, kept for its turn. */
    std::vector<LogTool::KeptRow> m_aheadRows;
    /** The run's error lines before it: those it added go when it is undone. */
    int m_errorsBeforeAhead = 0;
};
