/*
 * Wraps librsync's signature, delta and patch calls so that each one answers only true or false.
 * Each call first makes sure SetBuffers has run, then clears this thread's error text, and passes
 * the library's result through finish. SetBuffers routes the library's diagnostics, once per
 * process, to collectTrace. collectTrace appends them to the same thread-local text that lastError
 * returns. Delta does not use librsync's whole-file call: it drives its job through DrivenStreams,
 * so the caller's stop check is asked before each read of the new file. A stop is then reported as
 * its own error, not as the I/O error the driver returns for it.
 */
#include "rsyncfiles.h"

#include <librsync.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace rsync {

namespace {

// Kept per thread, so diagnostics from calls running on other threads never mix into this thread's
// lastError; each public call empties it before it starts.
thread_local QString t_lastError;

// Joins successive trace lines with a newline and drops their surrounding whitespace; the level is
// ignored because only error-level tracing is switched on.
void collectTrace(rs_loglevel level, const char *message)
{
    Q_UNUSED(level)
    if (!t_lastError.isEmpty())
        t_lastError += QLatin1Char('\n');
    t_lastError += QString::fromLocal8Bit(message).trimmed();
}

// Answers true only on RS_DONE. Any other result appends "call: library text" after whatever trace
// lines were already collected for the call.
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

/**
 * The two streams of a job driven by hand, as librsync's whole-file calls
 * drive theirs (buffers of BufferLength bytes, the same reads and writes),
 * with a look at the caller's stop before each read of the input.
 */
class DrivenStreams
{
public:
    DrivenStreams(FILE *input, FILE *output, const RsyncFiles::StopCheck &stopped)
        : m_input(input)
        , m_output(output)
        , m_stopped(stopped)
        , m_inBuffer(std::size_t(RsyncFiles::BufferLength))
        , m_outBuffer(std::size_t(RsyncFiles::BufferLength))
    {
    }

    rs_result run(rs_job_t *job)
    {
        rs_buffers_t buffers;
        return rs_job_drive(job, &buffers, &DrivenStreams::fill, this, &DrivenStreams::drain, this);
    }
    bool stopped() const { return m_stoppedSeen; }

private:
    static rs_result fill(rs_job_t *, rs_buffers_t *buffers, void *opaque)
    {
        auto *self = static_cast<DrivenStreams *>(opaque);
        // Once the end of input is seen it stays set. Checking feof before reading ends the job
        // without another fread when the last read happened to fill the buffer exactly.
        if (buffers->eof_in || (buffers->eof_in = std::feof(self->m_input)))
            return RS_DONE;
        // Input the job has not consumed yet stays where it is; refilling now would overwrite
        // bytes it still has to read.
        if (buffers->avail_in > 0)
            return RS_DONE;
        // The stop is recorded so that Delta can tell it apart from a real read failure. Both end
        // the drive with RS_IO_ERROR.
        if (self->m_stopped && self->m_stopped()) {
            self->m_stoppedSeen = true;
            return RS_IO_ERROR;
        }
        const std::size_t read
            = std::fread(self->m_inBuffer.data(), 1, self->m_inBuffer.size(), self->m_input);
        // Zero bytes read without end of file means a read error; the text for errno goes into the
        // trace.
        if (read == 0) {
            if (std::feof(self->m_input)) {
                buffers->eof_in = 1;
                return RS_DONE;
            }
            collectTrace(RS_LOG_ERR, std::strerror(errno));
            return RS_IO_ERROR;
        }
        buffers->next_in = self->m_inBuffer.data();
        buffers->avail_in = read;
        return RS_DONE;
    }

    static rs_result drain(rs_job_t *, rs_buffers_t *buffers, void *opaque)
    {
        auto *self = static_cast<DrivenStreams *>(opaque);
        char *start = self->m_outBuffer.data();
        // The first call only hands the job the empty output buffer at its full length.
        if (!buffers->next_out) {
            buffers->next_out = start;
            buffers->avail_out = self->m_outBuffer.size();
            return RS_DONE;
        }
        // The bytes the job has produced are those between the buffer start and next_out. For
        // example, after 300 bytes next_out is start+300: those 300 bytes are written and the
        // whole buffer is handed back.
        const std::size_t present = std::size_t(buffers->next_out - start);
        if (present > 0) {
            if (std::fwrite(start, 1, present, self->m_output) != present) {
                collectTrace(RS_LOG_ERR, std::strerror(errno));
                return RS_IO_ERROR;
            }
            buffers->next_out = start;
            buffers->avail_out = self->m_outBuffer.size();
        }
        return RS_DONE;
    }

    FILE *m_input;
    FILE *m_output;
    // Held by reference, so the StopCheck must outlive this object, as Delta's parameter does for
    // its call.
    const RsyncFiles::StopCheck &m_stopped;
    std::vector<char> m_inBuffer;
    std::vector<char> m_outBuffer;
    bool m_stoppedSeen = false;
};

} // namespace

void RsyncFiles::SetBuffers()
{
    // call_once keeps the global buffer lengths and trace sink from being set twice, or from
    // several threads at once.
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

bool RsyncFiles::Delta(FILE *signature, FILE *newFile, FILE *delta, const StopCheck &stopped)
{
    SetBuffers();
    t_lastError.clear();
    rs_signature_t *sums = nullptr;
    rs_stats_t stats;
    // sums can already be allocated when loading fails partway, so it is freed on this path as
    // well.
    if (!finish(rs_loadsig_file(signature, &sums, &stats), "rs_loadsig_file")) {
        if (sums)
            rs_free_sumset(sums);
        return false;
    }
    // The hash table must exist before rs_delta_begin can look up blocks of the new file in the
    // signature.
    bool ok = finish(rs_build_hash_table(sums), "rs_build_hash_table");
    if (ok) {
        rs_job_t *job = rs_delta_begin(sums);
        DrivenStreams streams(newFile, delta, stopped);
        const rs_result result = streams.run(job);
        // The job is freed on every path before the result is judged; sums is freed only after the
        // job that searched it.
        rs_job_free(job);
        // The stop is tested before the result, because the driver reports a stop as RS_IO_ERROR
        // and finish would describe it as an I/O failure.
        if (streams.stopped()) {
            t_lastError = QStringLiteral("rs_delta: stopped");
            ok = false;
        } else {
            ok = finish(result, "rs_delta");
        }
    }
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
