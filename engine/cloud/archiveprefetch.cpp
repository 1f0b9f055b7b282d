#include "archiveprefetch.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"

#include "platform/kit/ckzipw.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <sys/stat.h>

namespace {

/** How often a waiting Take and a packing worker look at the stop flags. */
constexpr std::chrono::milliseconds STOP_POLL{50};
/**
 * A job above this size always gets a worker of its own: a big archive keeps
 * the task waiting longest, and the paces measured on small ones say nothing
 * of it.
 */
constexpr qint64 SMALL_JOB_BYTES = 1024 * 1024;
/** Each measure moves a running average by this fraction of its difference. */
constexpr qint64 AVERAGE_WEIGHT = 8;

qint64 averaged(qint64 average, qint64 measured)
{
    return average < 0 ? measured : average + (measured - average) / AVERAGE_WEIGHT;
}

qint64 microsecondsSince(std::chrono::steady_clock::time_point start)
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
}

/** Moves from over to, replacing a file already there as a new archive would. */
bool replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

/** Gives the output taken its final name; a file that cannot take it is removed. */
bool moveTaken(PackedArchive &taken, const QString &finalPath)
{
    if (!replaceFile(taken.archivePath, finalPath)) {
        QFile::remove(taken.archivePath);
        return false;
    }
    taken.archivePath = finalPath;
    return true;
}

} // namespace

bool ArchivePrefetch::Archive::SourceUnchanged() const
{
    // One look at the source for both its time and its size: the task asks this of every
    // archive it takes.
    struct stat status;
    return ::stat(QFile::encodeName(packed.source).constData(), &status) == 0
        && FileTool::FileTimeOf(status.st_mtime) == stamp && qint64(status.st_size) == size;
}

/** Ends a worker's zip call once its job is abandoned, and tells how far it is. */
class ArchivePrefetch::WorkerProgress : public CkZipProgressW
{
public:
    explicit WorkerProgress(ArchivePrefetch &prefetch)
        : m_prefetch(prefetch)
    {
    }
    void startJob(int job) { m_job = job; }
    void AbortCheck(bool &abort) override { abort = abort || m_prefetch.abandoned(m_job); }
    void PercentDone(int percent, bool &abort) override
    {
        m_prefetch.notePercent(m_job, percent);
        AbortCheck(abort);
    }

private:
    ArchivePrefetch &m_prefetch;
    int m_job = -1;
};

ArchivePrefetch::ArchivePrefetch(const Settings &settings)
    : m_settings(settings)
    , m_wakes(std::size_t(std::max(1, settings.workers)))
{
    for (int i = 0; i < int(m_wakes.size()); ++i)
        m_threads.emplace_back([this, i] { work(i); });
}

ArchivePrefetch::~ArchivePrefetch()
{
    Stop();
    for (std::thread &thread : m_threads)
        thread.join();
}

void ArchivePrefetch::Queue(const QStringList &sources, const QVector<qint64> &sizes,
                            const QStringList &signatures)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    for (int i = 0; i < sources.size(); ++i) {
        Job job;
        job.source = sources.at(i);
        job.size = sizes.value(i);
        job.signature = signatures.value(i);
        if (!m_jobOfSource.contains(job.source))
            m_jobOfSource.insert(job.source, int(m_jobs.size()));
        m_jobs.push_back(std::move(job));
    }
    wakeOne();
}

std::optional<ArchivePrefetch::Archive>
ArchivePrefetch::Take(const QString &source, const std::function<void(int percent)> &whileWaiting)
{
    std::optional<Archive> taken = takeMade(source, QString(), whileWaiting);
    if (!taken
        || !moveTaken(taken->packed,
                      VersionArchivePath(m_settings.workFolder, source, taken->stamp)))
        return std::nullopt;
    return taken;
}

bool ArchivePrefetch::TakeDelta(const QString &source, const QString &signature,
                                const QString &deltaPath)
{
    if (signature.isEmpty())
        return false;
    std::optional<Archive> taken = takeMade(source, signature, {});
    return taken && moveTaken(taken->packed, deltaPath);
}

std::optional<ArchivePrefetch::Archive>
ArchivePrefetch::takeMade(const QString &source, const QString &signature,
                          const std::function<void(int percent)> &whileWaiting)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    if (m_lastTakeEnd != std::chrono::steady_clock::time_point())
        m_takeGapUs = averaged(m_takeGapUs, microsecondsSince(m_lastTakeEnd));
    const auto taking = qScopeGuard([this] { m_lastTakeEnd = std::chrono::steady_clock::now(); });
    const auto found = m_jobOfSource.constFind(source);
    if (found == m_jobOfSource.cend() || *found < m_firstOpen)
        return std::nullopt;
    const int index = *found;
    giveUpBefore(index);
    // A job of another kind (an archive where a delta is wanted, a delta against another
    // signature) is of no use any more: it is given up without a wait.
    const bool wanted = m_jobs[index].signature == signature;
    const auto unfinished = [this, index] {
        return m_jobs[index].state == State::Waiting || m_jobs[index].state == State::Packing;
    };
    bool waited = false;
    while (wanted && unfinished() && !stopping()) {
        m_packed.wait_for(locker, STOP_POLL);
        if (whileWaiting && unfinished()) {
            waited = true;
            const int percent = m_jobs[index].percent;
            locker.unlock();
            whileWaiting(percent);
            locker.lock();
        }
    }
    const bool packedMeanwhile = waited && m_jobs[index].state == State::Packed;

    // From here the output is the caller's: a stop no longer removes it.
    Job &job = m_jobs[index];
    std::optional<Archive> taken;
    if (wanted && job.state == State::Packed)
        taken = job.archive;
    else if (job.state == State::Packed)
        QFile::remove(job.archive.packed.archivePath);
    // A job still running is given up: its worker removes its output. The bytes kept go
    // with the archive: a run's jobs stay listed to its end.
    job.archive.packed.bytes = QByteArray();
    job.state = taken ? State::Taken : State::GivenUp;
    m_firstOpen = index + 1;
    // The window moved. Once half of it is free, one idle worker is woken, and it wakes the
    // next while jobs are startable: a wake per archive costs the task thread more than
    // taking the archive itself.
    if (aheadCount() * 2 <= m_settings.maxAhead && nextStartable() >= 0)
        wakeOne();
    locker.unlock();

    if (packedMeanwhile)
        whileWaiting(100);
    if (!taken)
        return std::nullopt;
    if (stopping() || !taken->SourceUnchanged()) {
        QFile::remove(taken->packed.archivePath);
        return std::nullopt;
    }
    return taken;
}

QString ArchivePrefetch::PackedPath(const QString &source, QByteArray *bytes) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    const auto found = m_jobOfSource.constFind(source);
    if (found == m_jobOfSource.cend() || !m_jobs[*found].signature.isEmpty())
        return QString();
    const QString path = madePath(*found);
    if (bytes && !path.isEmpty())
        *bytes = m_jobs[*found].archive.packed.bytes;
    return path;
}

QString ArchivePrefetch::MadePath(const QString &source) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    const auto found = m_jobOfSource.constFind(source);
    return found == m_jobOfSource.cend() ? QString() : madePath(*found);
}

QString ArchivePrefetch::madePath(int job) const
{
    if (job < m_firstOpen || m_jobs[job].state != State::Packed)
        return QString();
    return m_jobs[job].archive.packed.archivePath;
}

void ArchivePrefetch::Stop()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    m_stopped = true;
    giveUpBefore(int(m_jobs.size()));
    for (Wake &wake : m_wakes)
        wake.signal.notify_one();
    m_packed.notify_all();
}

bool ArchivePrefetch::stopping() const
{
    return m_stopped.load() || (m_settings.stopRequested && m_settings.stopRequested());
}

bool ArchivePrefetch::abandoned(int job) const
{
    return stopping() || (job >= 0 && job < m_firstOpen.load());
}

void ArchivePrefetch::notePercent(int job, int percent)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_jobs[std::size_t(job)].percent = percent;
}

void ArchivePrefetch::giveUpBefore(int end)
{
    if (end > m_firstOpen)
        wakeOne();
    for (int i = m_firstOpen; i < end; ++i) {
        Job &job = m_jobs[i];
        if (job.state == State::Packed)
            QFile::remove(job.archive.packed.archivePath);
        job.archive.packed.bytes = QByteArray();
        if (job.state != State::Taken)
            job.state = State::GivenUp;
    }
    m_firstOpen = std::max(m_firstOpen.load(), end);
}

int ArchivePrefetch::aheadCount() const
{
    const int end = std::min(int(m_jobs.size()), m_firstOpen + m_settings.maxAhead);
    int ahead = 0;
    for (int i = m_firstOpen; i < end; ++i)
        if (m_jobs[i].state == State::Packing || m_jobs[i].state == State::Packed)
            ++ahead;
    return ahead;
}

int ArchivePrefetch::nextStartable() const
{
    qint64 heldBytes = 0;
    const int end = std::min(int(m_jobs.size()), m_firstOpen + m_settings.maxAhead);
    for (int i = m_firstOpen; i < end; ++i) {
        const Job &job = m_jobs[i];
        if (job.state != State::Waiting && job.state != State::Packing
            && job.state != State::Packed)
            continue;
        if (job.state == State::Waiting)
            return heldBytes == 0 || heldBytes + job.size <= m_settings.maxBytes ? i : -1;
        heldBytes += job.state == State::Packed ? job.archive.packed.writtenBytes : job.size;
    }
    return -1;
}

int ArchivePrefetch::wantedWorkers() const
{
    const int workers = int(m_wakes.size());
    if (m_takeGapUs <= 0 || m_packUs < 0)
        return workers;
    return int(std::clamp<qint64>(m_packUs / m_takeGapUs + 2, 1, workers));
}

void ArchivePrefetch::wakeOne()
{
    if (m_idle.empty())
        return;
    Wake &wake = m_wakes[std::size_t(m_idle.back())];
    m_idle.pop_back();
    wake.woken = true;
    wake.signal.notify_one();
}

void ArchivePrefetch::work(int worker)
{
    CkZipW zip;
    WorkerProgress progress(*this);
    zip.put_EventCallbackObject(&progress);
    zip.put_HeartbeatMs(int(STOP_POLL.count()));

    std::unique_lock<std::mutex> locker(m_mutex);
    while (!m_stopped.load()) {
        const int index = nextStartable();
        if (index < 0) {
            Wake &wake = m_wakes[std::size_t(worker)];
            m_idle.push_back(worker);
            wake.signal.wait(locker, [&] { return wake.woken || m_stopped.load(); });
            wake.woken = false;
            continue;
        }
        m_jobs[index].state = State::Packing;
        const int next = nextStartable();
        const int busy = int(m_wakes.size() - m_idle.size());
        if (next >= 0 && (busy < wantedWorkers() || m_jobs[next].size > SMALL_JOB_BYTES))
            wakeOne();
        const Job queued = m_jobs[index];
        progress.startJob(index);
        locker.unlock();
        const auto packing = std::chrono::steady_clock::now();
        std::optional<Archive> archive = make(zip, queued, index);
        const qint64 packedUs = microsecondsSince(packing);
        locker.lock();
        m_packUs = averaged(m_packUs, packedUs);

        Job &job = m_jobs[index];
        if (job.state != State::Packing || m_stopped.load()) {
            if (archive)
                QFile::remove(archive->packed.archivePath);
            if (job.state == State::Packing)
                job.state = State::GivenUp;
        } else if (archive) {
            job.archive = *archive;
            job.state = State::Packed;
        } else {
            job.state = State::Unpacked;
        }
        m_packed.notify_all();
    }
}

QByteArray ArchivePrefetch::keptBytes(const QString &archive, qint64 size) const
{
    QFile file(archive);
    if (size > m_settings.keptBytesMax || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    // Read short or grown: the upload reads the file itself.
    return bytes.size() == size ? bytes : QByteArray();
}

std::optional<ArchivePrefetch::Archive> ArchivePrefetch::make(CkZipW &zip, const Job &job,
                                                              int index) const
{
    const QFileInfo info(job.source);
    if (!info.isFile() || info.isSymLink())
        return std::nullopt;
    Archive made;
    made.stamp = FileTool::GetFileTime(job.source);
    made.size = info.size();
    if (made.stamp.isEmpty())
        return std::nullopt;
    const QString temporary = Util::JoinPath(m_settings.workFolder,
                                             QStringLiteral(".prefetch-%1-%2-%3")
                                                     .arg(QCoreApplication::applicationPid())
                                                     .arg(quintptr(this), 0, 16)
                                                     .arg(index)
                                                 + TMP_SUFFIX);
    bool ok = false;
    if (job.signature.isEmpty()) {
        made.packed = PackOneFile(zip, temporary, job.source,
                                  EncryptsVersionArchive(m_settings.password, m_settings.keyLength),
                                  m_settings.password, m_settings.keyLength, m_settings.level);
        ok = made.packed.ok();
    } else {
        made.packed.source = job.source;
        made.packed.archivePath = temporary;
        ok = FileTool::CreateDelta(job.signature, job.source, temporary,
                                   [this, index] { return abandoned(index); });
    }
    // A file that changed while it was read is worked on again by the task, as it is now.
    if (!ok || !made.SourceUnchanged()) {
        QFile::remove(temporary);
        return std::nullopt;
    }
    made.packed.writtenBytes = QFileInfo(temporary).size();
    if (job.signature.isEmpty())
        made.packed.bytes = keptBytes(temporary, made.packed.writtenBytes);
    return made;
}
