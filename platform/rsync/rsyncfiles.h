#pragma once

#include <QString>

#include <cstdio>
#include <functional>

namespace rsync {

/**
 * librsync's whole-file calls with the store's one format: BLAKE2 strong sums
 * of 32 bytes with the original rolling sum (magic 0x72730137), 1 MiB blocks.
 * The caller opens and closes the streams; a basis must be seekable.
 *
 * Every call answers true only when librsync finished (RS_DONE); otherwise
 * lastError() holds librsync's own messages for this thread's last call. The
 * library's diagnostics go there instead of to standard error.
 */
class RsyncFiles
{
public:
    static constexpr int BlockLength = 1024 * 1024;
    static constexpr int StrongSumLength = 32;
    /**
     * Input and output stream buffers of 1 MiB. Signatures and deltas run
     * at rdiff's own pace with them and patches write in fewer calls than
     * librsync's small defaults; buffers of 16 MiB outgrow the processor's
     * caches and slow every call. The length changes no output byte.
     */
    static constexpr int BufferLength = 1024 * 1024;

    /** Sets the library's buffer lengths and its diagnostics sink, once per process. */
    static void SetBuffers();

    /** Asked between the steps of a long call; true ends the call, which then answers false. */
    using StopCheck = std::function<bool()>;

    static bool Signature(FILE *basis, FILE *signature);
    /** stopped, when given, is asked before each BufferLength bytes read of newFile. */
    static bool Delta(FILE *signature, FILE *newFile, FILE *delta, const StopCheck &stopped = {});
    static bool Patch(FILE *basis, FILE *delta, FILE *output);

    static QString lastError();
};

} // namespace rsync
