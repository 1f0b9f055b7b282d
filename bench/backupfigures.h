#pragma once

#include <QString>

/**
 * A tool's three backups of one tree: a first run, one with nothing changed,
 * then one after TreeShape::change.
 */
struct BackupRuns
{
    qint64 firstMs = 0;
    qint64 noChangeMs = 0;
    qint64 changedMs = 0;
    /** What the store holds after the three. */
    qint64 storedBytes = 0;
};

/** The engine's backups of one tree and what they cost besides time. */
struct EngineFigures
{
    BackupRuns runs;
    /** The last-run result of each run ("did not run" when none came). */
    QString firstResult;
    QString noChangeResult;
    QString changedResult;
    /** The engine's process: resident before the first run, and its peak (VmHWM). */
    qint64 residentBeforeBytes = 0;
    qint64 peakResidentBytes = 0;
    /** The largest the work folder grew, archives waiting for their upload included. */
    qint64 workFolderPeakBytes = 0;
};
