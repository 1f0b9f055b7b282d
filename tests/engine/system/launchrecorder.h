/*
 * A test helper that acts as both ProgramLauncher and ElevationProbe. It registers itself as both
 * for its lifetime.
 */
#pragma once

#include "platform/os/elevationprobe.h"
#include "platform/os/programlauncher.h"

#include <QStringList>

/**
 * Installed for its lifetime: records each launch as "program arg1 arg2 ..."
 * (in launch order) and then really launches it, and answers the elevation
 * question as told.
 */
class LaunchRecorder : public ProgramLauncher, public ElevationProbe
{
public:
    explicit LaunchRecorder(bool root)
        : m_root(root)
    {
        /* The destructor installs nullptr rather than whatever was installed before, so only one
           recorder should exist at a time. */
        ProgramLauncher::replace(this);
        ElevationProbe::replace(this);
    }
    ~LaunchRecorder() override
    {
        ProgramLauncher::replace(nullptr);
        ElevationProbe::replace(nullptr);
    }
    /* Copying is deleted because a copy would not be the registered instance. */
    LaunchRecorder(const LaunchRecorder &) = delete;
    LaunchRecorder &operator=(const LaunchRecorder &) = delete;

    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        launches << QStringList(QStringList{program} + arguments).join(QLatin1Char(' '));
        /* Forwards to the base implementation, so the program is really started after being
           recorded. */
        return ProgramLauncher::startDetached(program, arguments);
    }
    ProgramLookup::Outcome run(const QString &program, const QStringList &arguments,
                               int finishTimeoutMs, int *exitCode, int startTimeoutMs) override
    {
        launches << QStringList(QStringList{program} + arguments).join(QLatin1Char(' '));
        return ProgramLauncher::run(program, arguments, finishTimeoutMs, exitCode, startTimeoutMs);
    }
    bool isRoot() const override { return m_root; }

    /* Public so that tests can read the recorded launches directly. */
    QStringList launches;

private:
    bool m_root;
};
