#pragma once

#include <QString>

/** How one received file's download ended, for the download flow to list. */
struct StreamOutcome
{
    enum class Kind {
        Success,         ///< the target holds the file (decrypted when it was encrypted)
        ChecksumWarning, ///< as Success, but its SHA-1 differs from the service's checksum
        Refused,         ///< the service answered with an error status; its box was shown
        Failed,          ///< nothing kept; `message` says why
    };

    Kind kind = Kind::Failed;
    QString message;

    bool fileKept() const { return kind == Kind::Success || kind == Kind::ChecksumWarning; }
};
