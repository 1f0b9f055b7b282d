#pragma once

#include "engine/tasks/taskbase.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>

/**
 * A task whose seams the test sets: its clock, the pause after a command, the
 * pause between connection tries, the in-use and drive-kind probes. Its run
 * calls body, when set.
 */
class TestTask : public TaskBase
{
public:
    /** The clock; an invalid value reads the real one. */
    QDateTime now;
    /** The pause after a command; negative: the production pause. */
    int commandPauseMs = 0;
    int connectPauseSeconds = -1;
    /** Paths the in-use probe answers true for; with realProbes the platform decides. */
    QSet<QString> filesInUse;
    /** Paths the drive-kind probe calls non-fixed. */
    QSet<QString> nonFixedPaths;
    bool realProbes = false;
    std::function<void()> body;

    /** A log database in folder, rows on, module and start id set. */
    void openLog(const QString &file, const QString &module = QStringLiteral("docs"), int startId = 1)
    {
        m_log = new LogTool(file, true, this);
        m_useLog = true;
        m_module = module;
        m_taskName = module;
        m_startId = startId;
    }

protected:
    void run() override
    {
        if (body)
            body();
    }
    QDateTime currentDateTime() const override
    {
        return now.isValid() ? now : TaskBase::currentDateTime();
    }
    void PauseAfterCommand() override
    {
        if (commandPauseMs < 0)
            TaskBase::PauseAfterCommand();
        else
            WaitUnlessStopped(unsigned(commandPauseMs));
    }
    int ConnectPauseSeconds() const override { return connectPauseSeconds; }
    bool IsFileInUse(const QString &path) const override
    {
        return realProbes ? TaskBase::IsFileInUse(path) : filesInUse.contains(path);
    }
    bool GetDriveKind(const QString &path) const override
    {
        return realProbes ? TaskBase::GetDriveKind(path) : nonFixedPaths.contains(path);
    }
};

/** The rows of the log file as maps of the named columns, in id order. */
inline QList<QVariantMap> logRows(const QString &file,
                                  const QString &columns = QStringLiteral("catalog, action, desc, state"))
{
    return sqlitecli::rows(file, QStringLiteral("select %1 from actif order by id").arg(columns));
}
