#pragma once

#include "engine/common/ownertask.h"
#include "engine/tools/logtool.h"

#include <QString>

#include <atomic>

/**
 * An owner task as the engine's tasks are one, without a thread: its debug
 * rows go to its own log tool with its module and run reference.
 */
class TaskStandIn : public OwnerTask
{
public:
    void SetStopFlag(bool flag) override { m_stop = flag; }
    void ConnectionLost() override
    {
        m_connectionLost = true;
        m_stop = true;
    }
    void CheckStopTime(const QString &current) override { Q_UNUSED(current) }
    int RunReference() const override { return m_startId; }
    void LogDebug(const QString &action, const QString &description, const QString &state) override
    {
        if (m_useLog && m_log)
            m_log->WriteLog(QStringLiteral("debug"), m_module, action, description, state,
                            m_startId);
    }

    QString m_module;
    int m_startId = -1;
    bool m_useLog = false;
    /** Borrowed: the test deletes it. */
    LogTool *m_log = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connectionLost{false};
};
