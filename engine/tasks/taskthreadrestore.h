#pragma once

#include "engine/cloud/cloudrecords.h"
#include "engine/common/enginethread.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

class ConfigXML;
class Connection;
class LogTool;
class QNetworkReply;
struct TaskBilan;

/** The values of a restore of chosen versions, kept as given (the back-end gets m_options). */
struct VersionSelection
{
    bool byDate = false;
    QDateTime from;
    QDateTime to;
    bool useInclude = false;
    QStringList includeSuffixes;
    bool useExclude = false;
    QStringList excludeSuffixes;
};

/**
 * What a restore ended with, taken by its run as it returns (sigRunEnded):
 * a copy that outlives the thread object.
 */
struct RestoreRunOutcome
{
    /** A stop was reached: by hand, by the stop time or by the configuration. */
    bool stopped = false;
    /** When the work ended; invalid when a stop came before the restore driver. */
    QDateTime endTime;
    qint64 restoredCount = 0;
    qint64 restoredSize = 0;
    /** The restored-file lines as the report shows them (CappedRestoredText). */
    QString restoredText;
    QStringList failedFiles;
    /** Local files left as they were: their overwrite was declined. */
    QStringList keptFiles;
    /** The restore's start row in the log, which its other rows refer to; -1 when none. */
    int startId = -1;
};
Q_DECLARE_METATYPE(RestoreRunOutcome)

/**
 * Brings a selection of a task's stored files and folders back to the local
 * disk: on its own thread it builds a back-end for the task's protocol, hands
 * it the selection, and lets it report straight to the progress dialog
 * (held as a QObject and reached by signature). Afterwards it keeps the
 * outcome for the restore report.
 *
 * Life: created without parent on the GUI thread, RunTask registers it in
 * the configuration's restore-thread list and starts it; finished() deletes
 * it later and unregisters it (EndOfTask; the destructor too, should the
 * deletion come first). A thread whose name is empty is refused by RunTask
 * and deleted later. The deletion may run while the thread still emits
 * finished(): a caller takes the outcome from sigRunEnded, never from a slot
 * of finished().
 *
 * Threads: m_mutex is held while run creates or deletes the back-end and by
 * StopRestore and CheckStopTime while they touch it, so a stop arriving as
 * the run ends never reaches a deleted back-end. The flags are atomics.
 */
class TaskThreadRestore : public EngineThread
{
    Q_OBJECT

signals:
    void sigRestoreFinished();
    void sigDownloadingFile(QString);
    /** The last act of run, on every path, on the restore thread. */
    void sigRunEnded(const RestoreRunOutcome &outcome);

public slots:
    /** Registers and starts the thread; an empty name: deleteLater, nothing else. GUI thread. */
    void RunTask();
    /** The restore report mail (sent on the restore thread while run is active). */
    void SendMail();
    void ReplySendMail(QNetworkReply *reply);
    /** Removes this thread from the configuration's restore-thread list. GUI thread. */
    void EndOfTask();

public:
    TaskThreadRestore(const QString &taskName, const QList<QString> &selection,
                      const QString &restoreDir, const RestoreOptions &options, QObject *dialog);
    TaskThreadRestore(const QString &taskName, const QList<QString> &selection,
                      const QString &restoreDir, bool byDate, const QDateTime &from,
                      const QDateTime &to, bool useInclude, const QStringList &includeSuffixes,
                      bool useExclude, const QStringList &excludeSuffixes, QObject *dialog);
    ~TaskThreadRestore() override;

    /** new + RunTask; the thread deletes itself when it ends. The thread, for a caller's
     *  connections (it may already run). */
    static TaskThreadRestore *StartRestore(const QString &taskName, const QList<QString> &selection,
                                           const QString &restoreDir, const RestoreOptions &options,
                                           QObject *dialog);
    static TaskThreadRestore *
    StartVersionRestore(const QString &taskName, const QList<QString> &selection,
                        const QString &restoreDir, bool byDate, const QDateTime &from,
                        const QDateTime &to, bool useInclude, const QStringList &includeSuffixes,
                        bool useExclude, const QStringList &excludeSuffixes, QObject *dialog);

    QString TaskName() const override { return m_taskName; }
    /** StopRestore. */
    void RequestStop(CallFrom caller) override;

    /** Stops the restore: both flags, the back-end's stop and cancel flags. Any thread. */
    void StopRestore();
    /** The stop-time rule (m_stopTime, m_stopMode); a reached stop sets the flags only. */
    void CheckStopTime(const QString &detail);
    /** One row through the application log tool with m_startId as ref; -1 when none. */
    int LogRow(const QString &catalog, const QString &action, const QString &desc,
               const QString &state);

    /** The restored-file lines as the report shows them: each + "\r\n", capped at 10000. */
    static QString CappedRestoredText(const QList<QString> &lines);

    ConfigXML *m_config = nullptr;
    TaskBilan *m_task = nullptr;
    QString m_taskName;
    QString m_module;
    QString m_restoreDir;
    Connection *m_connection = nullptr;
    QString m_protocol;
    QString m_host;
    QString m_port;
    QString m_user;
    QString m_password;
    QString m_pincode;
    LogTool *m_log = nullptr;
    int m_baseDebug = 0;
    int m_startId = -1;
    QDate m_startDate;
    QDateTime m_startTime;
    QDateTime m_endTime;
    std::atomic<bool> m_stopped{false};
    QString m_stopTime;
    int m_stopMode = 0;
    bool m_useLog = false;
    bool m_useIndex = false;
    QString m_restoredText;
    qint64 m_restoredCount = 0;
    QList<QString> m_restoredFiles;
    qint64 m_restoredSize = 0;
    QList<QString> m_failedFiles;
    /** Local files left as they were: their overwrite was declined. */
    QList<QString> m_keptFiles;
    QList<QString> m_selection;
    RestoreOptions m_options;
    VersionSelection m_versionSelection;
    QObject *m_dialog = nullptr;
    std::atomic<bool> m_stop{false};
    QMutex m_mutex;
    /**
     * The answer given to the back-end for every existing local file the
     * restore would replace (Connection::ConfirmOverwrite): 1 or 2 replace
     * it (set aside until the new copy is in place), 3 or 4 keep it, 5 stops.
     * Set by the creator before RunTask; by default the user's files stay.
     */
    int m_overwriteAnswer = 4;
    /**
     * Mail the restore's report once its work has ended (not after a stop
     * before the work). Off by default; set by the creator before RunTask.
     */
    bool m_mailReport = false;

protected:
    void run() override;
    /** Now, for the stop-time rule; a seam for tests. */
    virtual QDateTime currentDateTime() const;

private:
    void InitDefaults();
    void LoadSettings();
    /** m_log and the start row, whose id every later row of the restore refers to. */
    void OpenLog();
    void ConnectSignals();
    /** Builds the back-end under m_mutex; false (with the failed lines) when none can be. */
    bool CreateBackEnd();
    /** The work of run: the back-end, the restore, the outcome kept, the report mail. */
    void Restore();
    void RestoreSelection();
    void CollectOutcome();
    /** What sigRunEnded carries: the members the work has left. */
    RestoreRunOutcome RunOutcome() const;
};
