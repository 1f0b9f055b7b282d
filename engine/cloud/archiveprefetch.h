#pragma once

#include "ziparchives.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/**
 * Packs the version archives of a run's files ahead of their upload, on a
 * few threads of its own, while the task thread uploads the ones before.
 * The task thread takes each archive in its turn (Take) and writes every row
 * itself, so a run's rows keep their texts and order whatever the number of
 * workers.
 *
 * Only regular files are packed ahead. A file the prefetch could not pack as
 * it stands (gone, no time, a link, changed while packed, a zip error) is
 * handed over as nothing: the caller packs it itself, with the rows it has
 * always written for such a file.
 *
 * Bounded: at most maxAhead archives are being packed or waiting, and their
 * sources hold at most maxBytes together (one file alone always fits), so
 * the work folder never holds much more than that. An archive is packed
 * under a temporary name of its own in the work folder and takes its version
 * name when it is taken, as two files of one name in different folders may
 * be packed at once.
 *
 * Stop, a stop the task asked for, or the destruction end the packing at the
 * zip library's next step and remove every archive nobody took.
 */
class ArchivePrefetch
{
public:
    struct Settings
    {
        QString workFolder;
        QString password;
        /** AES key bits; the archive is encrypted when above 1 with a password. */
        int keyLength = 0;
        int level = 6;
        int workers = 1;
        int maxAhead = 16;
        qint64 maxBytes = 256LL * 1024 * 1024;
        /** The task's own stop: polled by the workers and by Take's wait. */
        std::function<bool()> stopRequested;
    };

    /** One archive packed ahead, with the source's time and size as they were packed. */
    struct Archive
    {
        /** archivePath: the version name in the work folder the archive now has. */
        PackedArchive packed;
        QString stamp;
        qint64 size = 0;

        /** Whether the source still has the time and size it was packed with. */
        bool SourceUnchanged() const;
    };

    explicit ArchivePrefetch(const Settings &settings);
    ~ArchivePrefetch();
    ArchivePrefetch(const ArchivePrefetch &) = delete;
    ArchivePrefetch &operator=(const ArchivePrefetch &) = delete;

    /** The files to pack, in the order the upload takes them, with their sizes. */
    void Queue(const QStringList &sources, const QVector<qint64> &sizes);
    /**
     * Waits for the archive of source and hands it over under its version
     * name (the caller owns the file from then on), provided the source still
     * has the time and size it was packed with. Files queued before it and
     * not taken are given up, their archives removed. Nothing when source was
     * not queued, could not be packed ahead, changed since, or on a stop.
     *
     * whileWaiting, when given, is called on the caller's thread about every
     * 50 ms the archive keeps it waiting, with the percentage of it packed so
     * far, and with 100 once an archive it waited for is packed.
     */
    std::optional<Archive> Take(const QString &source,
                                const std::function<void(int percent)> &whileWaiting = {});
    /**
     * Where the archive of source lies while it waits to be taken; empty when
     * it is not packed yet. The file stays the pool's: read it, nothing more.
     */
    QString PackedPath(const QString &source) const;
    /** Ends the packing; every archive not taken is removed. Any thread. */
    void Stop();

private:
    enum class State { Waiting, Packing, Packed, Unpacked, Taken, GivenUp };
    struct Job
    {
        QString source;
        qint64 size = 0;
        State state = State::Waiting;
        /** How much of the source its worker has packed, in percent. */
        int percent = 0;
        Archive archive;
    };
    class WorkerProgress;

    void work(int worker);
    /** Wakes the worker that went idle last, if any; under m_mutex. */
    void wakeOne();
    /**
     * How many workers the upload needs packing at once: enough that an
     * archive is packed about as fast as the task takes them, one more for
     * the spread, every worker until both paces are known; under m_mutex.
     */
    int wantedWorkers() const;
    /** The next job a worker may start now, or -1; under m_mutex. */
    int nextStartable() const;
    /** Jobs of the window being packed or already packed; under m_mutex. */
    int aheadCount() const;
    /** Packs job's source under a temporary name; nothing when it cannot be packed as it stands. */
    std::optional<Archive> pack(CkZipW &zip, const QString &source, int index) const;
    /** Gives up the jobs from m_firstOpen up to end (excluded), waking the idle workers; under
     * m_mutex. */
    void giveUpBefore(int end);
    bool stopping() const;
    /** A worker's zip call has packed percent of job's source. */
    void notePercent(int job, int percent);

    const Settings m_settings;
    // Standard threads and primitives, so that a thread sanitizer sees the pool's locking.
    mutable std::mutex m_mutex;
    /** How an idle worker is woken: a job may start, or a stop. */
    struct Wake
    {
        std::condition_variable signal;
        bool woken = false;
    };
    /** One per worker, by the worker's number; made with the pool, never moved. */
    std::vector<Wake> m_wakes;
    /**
     * The idle workers, the one that went idle last on top. It is the one
     * woken, so that a run needing only a few workers at once keeps them on
     * the same few threads, and the others sleep. A worker that starts a job
     * wakes the next only while fewer than wantedWorkers() are busy, or for a
     * job above 1 MiB: a burst of small archives on every core would take the
     * cores the upload and the server need.
     */
    std::vector<int> m_idle;
    /** A job ended: packed, not packable, or a stop. */
    std::condition_variable m_packed;
    std::vector<Job> m_jobs;
    QHash<QString, int> m_jobOfSource;
    /** Jobs before this one are taken or given up. */
    int m_firstOpen = 0;
    /**
     * Running averages, in microseconds, of the task's own time from one Take
     * to the next (its waits for the pool left out) and of a job's packing;
     * -1 until measured. Under m_mutex.
     */
    qint64 m_takeGapUs = -1;
    qint64 m_packUs = -1;
    /** When the task's last Take returned; the task thread's alone. */
    std::chrono::steady_clock::time_point m_lastTakeEnd;
    std::atomic<bool> m_stopped{false};
    std::vector<std::thread> m_threads;
};
