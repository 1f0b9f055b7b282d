#include "rsyncfiles.h"

#include <librsync.h>

#include <mutex>

namespace rsync {

namespace {

thread_local QString t_lastError;

void collectTrace(rs_loglevel level, const char *message)
{
    Q_UNUSED(level)
    if (!t_lastError.isEmpty())
        t_lastError += QLatin1Char('\n');
    t_lastError += QString::fromLocal8Bit(message).trimmed();
}

bool finish(rs_result result, const char *call)
{
    if (result == RS_DONE)
        return true;
    if (!t_lastError.isEmpty())
        t_lastError += QLatin1Char('\n');
    t_lastError
        += QLatin1String(call) + QLatin1String(": ") + QString::fromLatin1(rs_strerror(result));
    return false;
}

} // namespace

void RsyncFiles::SetBuffers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        rs_inbuflen = BufferLength;
        rs_outbuflen = BufferLength;
        rs_trace_set_level(RS_LOG_ERR);
        rs_trace_to(collectTrace);
    });
}

bool RsyncFiles::Signature(FILE *basis, FILE *signature)
{
    SetBuffers();
    t_lastError.clear();
    rs_stats_t stats;
    return finish(
        rs_sig_file(basis, signature, BlockLength, StrongSumLength, RS_BLAKE2_SIG_MAGIC, &stats),
        "rs_sig_file");
}

bool RsyncFiles::Delta(FILE *signature, FILE *newFile, FILE *delta)
{
    SetBuffers();
    t_lastError.clear();
    rs_signature_t *sums = nullptr;
    rs_stats_t stats;
    if (!finish(rs_loadsig_file(signature, &sums, &stats), "rs_loadsig_file")) {
        if (sums)
            rs_free_sumset(sums);
        return false;
    }
    bool ok = finish(rs_build_hash_table(sums), "rs_build_hash_table");
    if (ok)
        ok = finish(rs_delta_file(sums, newFile, delta, &stats), "rs_delta_file");
    rs_free_sumset(sums);
    return ok;
}

bool RsyncFiles::Patch(FILE *basis, FILE *delta, FILE *output)
{
    SetBuffers();
    t_lastError.clear();
    rs_stats_t stats;
    return finish(rs_patch_file(basis, delta, output, &stats), "rs_patch_file");
}

QString RsyncFiles::lastError()
{
    return t_lastError;
}

} // namespace rsync
