#pragma once

#include "backupfigures.h"

#include "engineloader.h"

/**
 * The engine's side of bench_backup: the task's backups in a process of
 * its own (this program again, with a private data folder), so that its peak
 * resident memory belongs to one tree alone. The process gets the task's
 * set-up in a JSON file and writes its figures into another.
 */
class EngineProcess
{
public:
    /** True in the engine's process, whose one argument is its job file. */
    static bool isEngineProcess();
    /**
     * The engine's process: loads the job's configuration as at start-up,
     * backs up, backs up again, changes the tree (TreeShape::change) and
     * backs up a third time, then writes the figures; its exit code.
     */
    static int runJob(const QString &jobPath);
    /**
     * Runs the engine's process on setup with its job files in folder, the
     * configuration's work folder sampled meanwhile. False, with the reason
     * printed, when it failed. The stored bytes are left to the caller.
     */
    static bool measure(const enginerun::RemoteTaskSetup &setup, const QString &folder,
                        EngineFigures *figures);

private:
    EngineProcess() = delete;
};
