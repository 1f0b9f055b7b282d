#include "taskbase.h"

#include "engine/cloud/connection.h"
#include "engine/tools/logtool.h"

#include <QDateTime>

TaskBase::TaskBase()
    : EngineThread(nullptr)
{
}

TaskBase::~TaskBase() = default;

void TaskBase::RequestStop(CallFrom caller)
{
    Q_UNUSED(caller)
    m_stop = true;
    if (sftp_obj)
        sftp_obj->stopFlag = true;
}

void TaskBase::SetStopFlag(bool flag)
{
    m_stop = flag;
}

QDateTime TaskBase::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

void TaskBase::CheckStopTime(const QString &current)
{
    if (m_stop.load() || m_stopTime.isEmpty())
        return;
    const QDateTime now = currentDateTime();
    const QString clock = now.time().toString(QStringLiteral("hh:mm"));
    bool arrived = false;
    if (m_stopMode == 1)
        arrived = !(clock < m_stopTime);
    else if (m_stopMode == 2)
        arrived = now.date() != m_startDate && !(clock < m_stopTime);
    if (!arrived)
        return;
    m_stop = true;
    if (sftp_obj)
        sftp_obj->stopFlag = true;
    LogTask(QStringLiteral("stop"), tr("stoptime arrive") + QLatin1Char(' ') + current, QString());
}

int TaskBase::WriteLogRow(const QString &catalog, const QString &action, const QString &description,
                          const QString &state)
{
    if (!m_useLog || !m_log)
        return -1;
    return m_log->WriteLog(catalog, m_module, action, description, state, m_startId);
}

void TaskBase::LogDebug(const QString &action, const QString &description, const QString &state)
{
    WriteLogRow(QStringLiteral("debug"), action, description, state);
}

void TaskBase::LogTask(const QString &action, const QString &description, const QString &state)
{
    WriteLogRow(QStringLiteral("task"), action, description, state);
}

void TaskBase::LogWarning(const QString &action, const QString &description, const QString &state)
{
    WriteLogRow(QStringLiteral("warning"), action, description, state);
}

void TaskBase::LogDev(const QString &action, const QString &description, const QString &state)
{
    WriteLogRow(QStringLiteral("dev"), action, description, state);
}
