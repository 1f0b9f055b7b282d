#pragma once

#include "uploadresult.h"

#include <QString>

#include <atomic>
#include <memory>

class OpensslCmdLine;

/**
 * What one upload run lends the file DAO while it handles a file on the
 * upload thread, and what the DAO tells back about that file.
 */
struct UploadRun
{
    /** The run's stop flag, set by the GUI thread; shared with what outlives the run. */
    std::shared_ptr<const std::atomic<bool>> stop;
    /** The upload thread's own encryption-program runner; owned by the run. */
    OpensslCmdLine *openssl = nullptr;
    /** A private (0700) folder for encrypted copies, removed when the run ends. */
    QString privateFolder;

    // The outcome of the latest file.
    int fileId = 0; ///< >= 1 once the file was announced
    UploadResult::Reason reason = UploadResult::Reason::Transfer;
    QString detail;

    bool stopped() const { return stop && stop->load(); }
    /** Records a failure of the current file; returns false for the caller's convenience. */
    bool fail(UploadResult::Reason why, const QString &text)
    {
        reason = why;
        detail = text;
        fileId = 0;
        return false;
    }
};
