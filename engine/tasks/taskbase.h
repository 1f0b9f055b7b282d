#pragma once

#include "engine/common/enginethread.h"
#include "engine/common/ownertask.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <atomic>

class Connection;
class LogTool;

/**
 * The thread object of one backup run, as far as the back-ends and the log
 * databases use it: the run's stop flag and stop time, its log rows and the
 * run reference (the id of the run's start row).
 *
 * The back-ends (engine/cloud) and the log tools (engine/tools) reach a task
 * only through the OwnerTask interface (engine/common/ownertask.h).
 *
 * The run itself, its steps, its status row and the release of its tools come
 * with the task engine; until then sftp_obj and m_log are borrowed: whoever
 * sets them deletes them.
 */
class TaskBase : public EngineThread, public OwnerTask
{
    Q_OBJECT

public:
    TaskBase();
    ~TaskBase() override;

    QString TaskName() const override { return m_taskName; }
    /** Sets the run's stop flag and its back-end's. Any thread. */
    void RequestStop(CallFrom caller) override;

    /**
     * Stops the run when its stop time has come: with m_stop clear and
     * m_stopTime ("hh:mm") set, mode 1 compares now as "hh:mm" with it, mode
     * 2 does the same on any day after m_startDate. When the time has come,
     * sets m_stop and the back-end's stop flag and writes the task row "stop",
     * tr("stoptime arrive") + " " + current.
     */
    void CheckStopTime(const QString &current) override;
    /** m_stop := flag; the back-end's own flag is left alone. */
    void SetStopFlag(bool flag) override;

    /** One row of catalog "debug" (see WriteLogRow). */
    void LogDebug(const QString &action, const QString &description, const QString &state) override;
    void LogTask(const QString &action, const QString &description, const QString &state);
    void LogWarning(const QString &action, const QString &description, const QString &state);
    void LogDev(const QString &action, const QString &description, const QString &state);
    /**
     * -1 unless m_useLog is set and m_log exists; otherwise LogTool::WriteLog
     * with the catalog, m_module, the texts and m_startId as reference.
     */
    int WriteLogRow(const QString &catalog, const QString &action, const QString &description,
                    const QString &state);

    /** The run reference: the id of the run's start row, -1 before it exists. */
    int RunReference() const override { return m_startId; }
    bool IsStopped() const { return m_stop.load(); }

    // --- Members the back-ends and log tools read -----------------------
    /** The run's back-end; borrowed in this form of the class. */
    Connection *sftp_obj = nullptr;
    /** The run's log database; borrowed in this form of the class. */
    LogTool *m_log = nullptr;
    QString m_taskName;
    /** The lower-cased task name: module of every row. */
    QString m_module;
    int m_startId = -1;
    /** 1: stop today when the stop time comes; 2: stop on a later day. */
    int m_stopMode = 1;
    /** The run's stop flag; set from any thread. */
    std::atomic<bool> m_stop{false};
    QDate m_startDate;
    /** "hh:mm"; empty: no stop time. */
    QString m_stopTime;
    bool m_useLog = false;

protected:
    /** The clock CheckStopTime reads. */
    virtual QDateTime currentDateTime() const;
};
