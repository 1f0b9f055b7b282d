#pragma once

#include <QString>

/**
 * What the copies of locked files (FileTool::RawCopy, FileTool::VssCopy) use
 * of the back-end they work for: its task's folder name, its work folder and
 * its debug rows. The back-ends of engine/cloud implement it (Connection); the
 * copies only borrow the pointer.
 */
class LockedCopyHost
{
public:
    virtual ~LockedCopyHost() = default;

    /** The lower-cased task name. */
    virtual QString LockedCopyTaskModule() const = 0;
    /** The work folder (the configuration's "workpath"). */
    virtual QString LockedCopyWorkPath() const = 0;
    /** One "debug" row of the back-end. */
    virtual void LockedCopyLogDebug(const QString &action, const QString &description,
                                    const QString &state)
        = 0;
};
