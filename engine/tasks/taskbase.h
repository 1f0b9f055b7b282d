#pragma once

#include "engine/common/enginethread.h"
#include "engine/common/ownertask.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QMetaType>
#include <QMultiMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class ArchivePrefetch;
class ConfigXML;
class Connection;
class IndexTool;
class LogTool;
class QNetworkReply;
class RowQueue;
class TaskBilan;

/** Result of a run. There is no value 8. */
enum ResultOfRun : int {
    RESULT_NONE = 0,
    RESULT_RUN = 1, ///< the action value of the run slot
    /** No connection at the start, or the server gone mid-run. */
    RESULT_NOT_CONNECTED = 2,
    RESULT_SUCCESS = 3,
    RESULT_WARNING = 4,
    RESULT_FATAL = 5,
    RESULT_ERROR = 6, ///< preset when a run starts
    RESULT_STOP_BY_USER = 7,
    RESULT_STOP = 9, ///< stop time, stop of all tasks
};
Q_DECLARE_METATYPE(ResultOfRun)
Q_DECLARE_METATYPE(CallFrom)

/** Columns of a task's row in STATUS_TABLE that a run writes. */
enum StatusColumn : int {
    STATUS_CODE_COLUMN = 1,
    STATUS_SUMMARY_COLUMN = 5,
    STATUS_TASK_TEXT_COLUMN = 9,
    STATUS_NEXT_EXEC_COLUMN = 10,
    STATUS_PERCENT_COLUMN = 11,
    STATUS_ACTION_COLUMN = 12,
    STATUS_TEXT_COLUMN = 13,
};

/**
 * The thread object of one backup run: everything a run knows (its task
 * record, back-end, log and index databases, paths, switches, file lists and
 * counters) and the services every step uses: log rows, trace lines, the
 * task's status row, the stop flag and stop time, the network test, the
 * preparation steps, the helpers for source files and the end of the run.
 * TaskThread supplies the run itself.
 *
 * The run owns sftp_obj, m_serverindex and m_log; ReleaseTools,
 * ReleaseLogTool or the destructor deletes them, whichever comes first. The
 * packing pool (StartPrefetch) works for the back-end held when it started:
 * it ends before that back-end is replaced or deleted (SetConnection,
 * ReleaseTools), whatever step was running.
 *
 * Threads. The steps run on the run's thread; RequestStop and the stop
 * slots come from others. m_stopMutex guards the back-end and log pointers
 * (and m_startId, which a stop's row carries) and what a stop writes
 * (m_result, m_note, m_stopByUser, the record's runstate and intel_suspend);
 * no back-end operation is called under it. The run's writes
 * to its task record take the configuration's settingsLock for writing,
 * after m_stopMutex when both are needed.
 */
class TaskBase : public EngineThread, public OwnerTask
{
    Q_OBJECT

public:
    TaskBase();
    ~TaskBase() override;

    /** Registers ResultOfRun and CallFrom for queued and string connections. */
    static void RegisterMetaTypes();

    QString TaskName() const override { return m_taskName; }
    /** Sets the run's stop flag and its back-end's. Any thread. */
    void RequestStop(CallFrom caller) override;
    /** m_stop := flag; the back-end's own flag is left alone (the back-end's face). */
    void SetStopFlag(bool flag) override;
    /** Sets the run's stop flag and its back-end's. Any thread. */
    void RaiseStopFlags();
    /**
     * The server is gone (the back-end's reconnection failed): unless a stop
     * came first, marks m_connectionLost and raises both stop flags, so every
     * step ends at its next stop test and the run ends as not connected.
     */
    void ConnectionLost() override;

    /**
     * Stops the run when its stop time has come: with m_stop clear and
     * m_stopTime ("hh:mm") set, mode 1 compares now as "hh:mm" with it, mode
     * 2 does the same on any day after m_startDate. When the time has come,
     * raises both stop flags and writes the task row "stop",
     * tr("stoptime arrive") + " " + current.
     */
    void CheckStopTime(const QString &current) override;
    /** The stop test of a step: the stop time checked, then the stop flag read. */
    bool StopReached();
    /**
     * Run-start bookkeeping of the task record (first, last and current
     * start) under the configuration's write lock, then the stop time and
     * its mode.
     */
    void MarkRunStart();

    // --- Log rows and trace ---------------------------------------------------
    /**
     * -1 unless m_useLog is set and m_log exists; else LogTool::WriteLog with
     * m_startId as ref. While the run's rows are queued (StartRowQueue), a row
     * asked on the run's thread is handed to the queue, dated now, and 1 is
     * answered: its id is not known yet.
     */
    int WriteLogRow(const QString &catalog, const QString &action, const QString &description,
                    const QString &state);
    void LogTask(const QString &action, const QString &description, const QString &state);
    void LogDebug(const QString &action, const QString &description, const QString &state) override;
    void LogWarning(const QString &action, const QString &description, const QString &state);
    void LogDev(const QString &action, const QString &description, const QString &state);
    /** LogTask only while the configuration's basedebug is not 0. */
    void LogTaskIfBaseDebug(const QString &action, const QString &description,
                            const QString &state);
    /** tag + "=" + name, stamped, while the configuration's debug switch is on. */
    void Trace(const QString &tag, const QString &name) const;

    /** The run reference: the id of the run's start row, -1 before it exists. */
    int RunReference() const override { return m_startId; }
    bool IsStopped() const { return m_stop.load(); }

    // --- Status row --------------------------------------------------------------
    /**
     * Writes the non-empty texts into row m_row of STATUS_TABLE (status 13,
     * action 12, percent 11, code 1, statusText 9, nextExec 10, summary 5) in
     * one hold of STATUS_TABLE_MUTEX, then emits sigUpdateUI(m_row, "thread",
     * m_taskName). Nothing without a row or without a table.
     */
    void UpdateUI(const QString &status, const QString &action = QString(),
                  const QString &percent = QString(), const QString &code = QString(),
                  const QString &statusText = QString(), const QString &nextExec = QString(),
                  const QString &summary = QString());

    // --- Network -------------------------------------------------------------
    /** The back-end's IsConnected; a missing back-end counts as not connected. */
    bool IsNetworkActive();
    /** IsNetworkActive, else one EnsureConnected; a failure stops the run. */
    bool CheckConnection();

    // --- Run lists and tools -------------------------------------------------
    void LogMemoryUse();
    void CountRunLists();
    void ReleaseRunLists();
    /**
     * Ends the row queue and the packing pool, then deletes the back-end and
     * the index database; a second call does nothing.
     */
    void ReleaseTools();
    /** Deletes the index database's tool, when there is one. */
    void ReleaseServerIndex();
    /** Deletes the log database; a second call does nothing. */
    void ReleaseLogTool();
    /**
     * Replaces the back-end (deleting the one held) under m_stopMutex; the
     * packing pool, which works for the one held, ends first.
     */
    void SetConnection(Connection *connection);

    // --- Preparation steps ---------------------------------------------------------
    void InitLog();
    void RunTaskCommand(const QString &command);
    void WaitUnlessStopped(unsigned milliseconds);
    Connection *CreateTaskConnection(bool relayUi);
    void ConfigureConnection(Connection *connection);
    bool ConnectIfRemote();
    bool ConnectRemote();
    bool CreateRemoteRoots();
    /**
     * Checks, and creates, the destination folder of a local task. False when
     * stopped, or when the folder cannot be used: the run then has the
     * error line that names the folder and the reason.
     */
    bool CheckLocalDestination();
    void CollectSourcesS();
    static QStringList RemoveContaining(const QStringList &list, const QString &text);
    void RunIndexUpdate();
    void ListRemoteTaskDirs();
    void CheckMail();

    // --- Source files ---------------------------------------------------------
    void PrepareSourceFile(QString &path, QString &copyTime, bool &copied, bool &ok, bool &skip,
                           QString &error);
    static bool IsVirtualDiskImage(const QString &path);
    /** archive is in and out: the back-end names the archive it writes. */
    bool CompressForUpload(QString &archive, const QString &source, int level);
    /**
     * Starts packing the version archives of paths (in the upload's order;
     * a big file with a local signature gets its delta against it instead,
     * as it likely travels as one) on m_packWorkers threads ahead of the upload;
     * EndPrefetch, a start for other paths, or the end of the back-end removes
     * what was not taken. A pool already packing the same paths goes on. The
     * pool stops packing once the run or its back-end is asked to stop.
     */
    void StartPrefetch(const QStringList &paths);
    void EndPrefetch();
    /** CompressForUpload of a version archive, taken from the prefetch when it packed source. */
    bool PackForUpload(QString &archive, const QString &source);
    /**
     * The back-end's CreateDelta (the link checked after it), taken from the
     * prefetch when it made that delta of source.
     */
    bool CreateDeltaOf(const QString &signature, const QString &source, const QString &delta);
    /**
     * The archive the pool has packed ahead for source, still the pool's;
     * empty if none. bytes, when given, receives its bytes when the pool
     * kept them.
     */
    QString PackedAheadPath(const QString &source, QByteArray *bytes = nullptr) const;
    /** As PackedAheadPath, for the archive or the delta of source. */
    QString MadeAheadPath(const QString &source) const;
    void MarkBigFile(const QString &path, qint64 size, bool &bigFile) const;
    static void RemoveSystemFiles(QMap<QString, QString> &files);
    void SumFileSizes(const QMap<QString, QString> &files);
    void SumFileSizes(const QStringList &paths);
    /**
     * One index row for a stored object, counted in m_indexChanges once it is
     * written. While the run's rows are queued it is handed to the queue, dated
     * now, and true is answered.
     */
    bool IndexInsert(const QString &remoteFile, const QString &remoteFull, const QString &fileTime,
                     qint64 size);
    /**
     * From here until EndRowQueue, the log rows and index rows the run asks
     * for on its own thread are written by a RowQueue, in their order, while
     * the run goes on; every other statement of m_log and m_serverindex waits
     * for them first.
     */
    void StartRowQueue();
    /**
     * Waits for the queued rows, batches still held included (written after
     * the others, oldest first: rows of work that never reached its turn, yet
     * rows a run done in turn writes too), then writes rows directly again.
     */
    void EndRowQueue();
    /** Hands write to the row queue when rows are queued and this is the run's thread. */
    bool QueueRow(std::function<void()> write);
    bool IndexDelete(const QString &remotePath, bool count);
    bool IndexMarkDeleted(int id, const QDate &date);
    static QHash<QString, QString> LowerFolderHash(const QMultiMap<QString, QString> &map);
    static QMap<QString, QString> LowerFolderMap(const QMultiMap<QString, QString> &map);

    // --- Completion -------------------------------------------------------------
    void UpdateTaskInfo();
    bool ErrorsTolerated() const;
    bool SyncErrorsTolerated() const;
    void UpdateFinishUI();

    // --- Members, in declaration order ---------------------------------------------
    Connection *sftp_obj = nullptr; ///< owned; changed under m_stopMutex
    /** Written by the row queue's thread too; read once the queue has settled. */
    std::atomic<int> m_indexChanges{0};
    IndexTool *m_serverindex = nullptr; ///< owned
    int m_baseDebug = 0;
    LogTool *m_log = nullptr; ///< owned; changed under m_stopMutex
    QStringList m_sources;
    bool m_exclude = false;
    QStringList m_extList;
    /** extlist entry lower-cased without its first two characters -> the entry lower-cased. */
    QMap<QString, QString> m_extMap;
    QStringList m_excludeFiles;
    QStringList m_excludeDirs;
    /** Row of the task in STATUS_TABLE; -1: none. */
    int m_row = -1;
    ConfigXML *m_config;
    TaskBilan *m_task = nullptr;
    QString m_taskName;
    /** The lower-cased task name: module of every row, name of the task's folders. */
    QString m_module;
    QString m_destFull;
    QString m_destPath;
    QString m_rootPath;
    QString m_workPath;
    QString m_localTarget;
    /** 2 index update, 3 "Create IM", 1 a custom step, else a file backup. */
    int m_taskType = 0;
    QString m_protocol;
    QString m_host;
    QString m_port;
    QString m_user;
    QString m_password;
    QString m_pincode;
    QString m_beneficiary;
    QString m_uiWord;
    int m_remote = 1;
    bool m_intelMode = false;
    bool m_destMissing = false;
    QString m_runId;
    QString m_runModeText;
    /** 0 a manual start, else an automatic trigger. */
    int m_runMode = 0;
    /** Id of the run's start row, the ref of every later row; -1: none. */
    int m_startId = -1;
    QString m_startNote;
    /** 1: stop today when the stop time comes; 2: stop on a later day. */
    int m_stopMode = 1;
    /** The run's stop flag; set from any thread, only ever from false to true by a run. */
    std::atomic<bool> m_stop{false};
    bool m_stoppedInWork = false;
    bool m_stopByUser = false; ///< under m_stopMutex
    /** The server went away during the run (ConnectionLost); its stop flag says why. */
    std::atomic<bool> m_connectionLost{false};
    QDate m_startDate;
    /** "hh:mm"; empty: no stop time. */
    QString m_stopTime;
    QString m_elapsedText;
    ResultOfRun m_result = RESULT_NONE; ///< under m_stopMutex
    QString m_note;                     ///< under m_stopMutex
    bool m_rawRead = false;
    int m_bloc = 1;
    int m_bits = 256;
    int m_compress = 1;
    int m_writeDirCase = 1;
    int m_removeAfterUpload = 1;
    double m_deltaRatio = 0.5;
    bool m_recycle = false;
    bool m_useIndex = false;
    bool m_useLog = false;
    bool m_mail = false;
    int m_analyzeFiles = 0;
    int m_nUploadedSigns = 0;
    int m_nChosen = 0;
    int m_nDone = 0;
    int m_nNotFound = 0;
    int m_nMissingSources = 0;
    int m_nVanished = 0;
    int m_nErrors = 0;
    QStringList m_uploadedSigns;
    QStringList m_shouldList;
    QStringList m_notFound;
    QStringList m_doneFiles;
    QStringList m_missingSources;
    QStringList m_vanished;
    QStringList m_errors;
    int m_nSynced = 0;
    int m_nSyncErrors = 0;
    QStringList m_syncedFiles;
    QStringList m_syncErrors;
    QHash<QString, qint64> m_fileSizes;
    qint64 m_totalSize = 0;
    qint64 m_totalEstimate = 0;
    qint64 m_doneBytes = 0;
    qint64 m_todoBytes = 0;
    qint64 m_syncBytes = 0;
    /**
     * The plain paths of the sources that were missing or ignored links when
     * the run collected them: nothing under them counts as deleted.
     */
    QStringList m_missingSourcePaths;
    /** From this size on a file is big (MarkBigFile). */
    qint64 m_bigFileThreshold;
    /** Threads packing archives ahead of the upload (the cores by default); 0: none. */
    int m_packWorkers;
    /** Guards sftp_obj and what a stop writes (see the class note). */
    mutable QMutex m_stopMutex;

signals:
    void sigUpdateUI(int nRow, QString strType, QString strTask);
    void sigUpdateFiles(int nFiles, qlonglong nSize);

public slots:
    void FinishTask();
    void InsertThreadSignal(int nLine, QString strFunc, QString strValue);
    /** Empty here; TaskThread sends the report mail. */
    virtual void SendMail();
    /** Empty here; TaskThread reads the mail service's answer. */
    virtual void ReadMail(QNetworkReply *reply);

protected:
    /** The run's row queue while rows are queued (StartRowQueue); null otherwise. */
    RowQueue *RowQueueOfRun() const { return m_rowQueue.get(); }

    // Seams a test replaces; the defaults are the production ones.
    /** The clock of the stop time, the record's stamps, CheckMail and the copy names. */
    virtual QDateTime currentDateTime() const;
    /** The pause after a task command: 30 s, then 1 s, each ended by a stop. */
    virtual void PauseAfterCommand();
    /** Seconds between ConnectRemote's tries: 15. */
    virtual int ConnectPauseSeconds() const;
    /** True when the file cannot be read safely now (another holder locks it). */
    virtual bool IsFileInUse(const QString &path) const;
    /** True when the path does not lie on a fixed local disk. */
    virtual bool GetDriveKind(const QString &path) const;

private:
    std::unique_ptr<ArchivePrefetch> m_prefetch;
    /** The paths m_prefetch was started for. */
    QStringList m_prefetchPaths;
    /**
     * The pool's stop test, asked on its threads: the run's stop flag, or the
     * flag of the back-end held now, read under m_stopMutex.
     */
    bool packingStopped() const;
    std::unique_ptr<RowQueue> m_rowQueue;
    /** Sets (or, null, clears) the queue m_log and m_serverindex wait for. */
    void attachRowQueue(RowQueue *queue);

    /** The run result and lastexecstate of the result table. */
    void DecideResult();
    /** The error line of a destination folder that cannot be used. */
    void RefuseDestination(const QString &reason);
};
