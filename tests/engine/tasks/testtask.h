#pragma once

#include "engine/tasks/taskbase.h"
#include "engine/tasks/taskthread.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <type_traits>

/**
 * A task whose seams the test sets: its clock, the pause after a command, the
 * pause between connection tries, the in-use and drive-kind probes. Its run
 * calls body when set; else a task thread runs its own sequence.
 */
template<class Base> class Seamed : public Base
{
public:
    using Base::Base;
    using Base::m_log;
    using Base::m_module;
    using Base::m_startId;
    using Base::m_taskName;
    using Base::m_useLog;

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
    /** Called once the task's own work while the link settles is done. */
    std::function<void()> afterLinkSettles;

    /** A log database in folder, rows on, module and start id set. */
    void openLog(const QString &file, const QString &module = QStringLiteral("docs"),
                 int startId = 1)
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
        else if constexpr (!std::is_same_v<Base, TaskBase>)
            Base::run();
    }
    QDateTime currentDateTime() const override
    {
        return now.isValid() ? now : Base::currentDateTime();
    }
    void PauseAfterCommand() override
    {
        if (commandPauseMs < 0)
            Base::PauseAfterCommand();
        else
            this->WaitUnlessStopped(unsigned(commandPauseMs));
    }
    int ConnectPauseSeconds() const override { return connectPauseSeconds; }
    void WhileLinkSettles() override
    {
        Base::WhileLinkSettles();
        if (afterLinkSettles)
            afterLinkSettles();
    }
    bool IsFileInUse(const QString &path) const override
    {
        return realProbes ? Base::IsFileInUse(path) : filesInUse.contains(path);
    }
    bool GetDriveKind(const QString &path) const override
    {
        return realProbes ? Base::GetDriveKind(path) : nonFixedPaths.contains(path);
    }
};

/** A task base with seams; its run is body. */
using TestTask = Seamed<TaskBase>;
/** A task thread with seams, built from a task of the global configuration. */
using TestTaskThread = Seamed<TaskThread>;

/** The rows of the log file as maps of the named columns, in id order. */
inline QList<QVariantMap> logRows(const QString &file,
                                  const QString &columns
                                  = QStringLiteral("catalog, action, desc, state"))
{
    return sqlitecli::rows(file, QStringLiteral("select %1 from actif order by id").arg(columns));
}

/** The rows of the log file as "catalog|action|desc|state", in id order. */
inline QStringList logRowTexts(const QString &file)
{
    QStringList texts;
    for (const QVariantMap &row : logRows(file))
        texts << QStringList{row.value("catalog").toString(), row.value("action").toString(),
                             row.value("desc").toString(), row.value("state").toString()}
                     .join('|');
    return texts;
}
