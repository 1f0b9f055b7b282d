#pragma once

#include "ziparchives.h"

#include <QByteArray>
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
 * few threads of its own, while the task thread uploads the ones before; a
 * big file with a local signature gets its delta against that signature
 * instead, as it likely travels as one. The task thread takes each archive
 * or delta in its turn (Take, TakeDelta) and writes every row itself, so a
 * run's rows keep their texts and order whatever the number of workers.
 *
 * Only regular files are worked on ahead. A file the prefetch could not pack
 * or diff as it stands (gone, no time, a link, changed while read, a zip or
 * librsync error) is handed over as nothing: the caller does the work itself,
 * with the rows it has always written for such a file.
 *
 * Bounded: at most maxAhead jobs are running or waiting to be taken, and
 * they hold at most maxBytes of the work folder together (one job alone
 * always runs). A running job counts its source's size, what it may come to
 * write; a finished one what it wrote. A job's output has a temporary name
 * of its own in the work folder and takes its final name when it is taken,
 * as two files of one name in different folders may be worked on at once.
 *
 * Stop, a stop the task asked for, or the destruction end the work at the
 * zip or librsync call's next step and remove every output nobody took; a
 * job given up ends the same way.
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
        /**
         * An archive of up to this many bytes is also read back by its worker
         * and handed over with it (PackedArchive::bytes), so that its upload need
         * not read it; 0: none is.
         */
        qint64 keptBytesMax = 0;
        /** The task's own stop: polled by the workers and by Take's wait. */
        std::function<bool()> stopRequested;
    };

    /**
     * One archive packed ahead, with the source's time and size as they were
     * read. A delta made ahead is kept the same way, its file at
     * packed.archivePath.
     */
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

    /**
     * The files to work on, in the order the upload takes them, with their
     * sizes: an archive of each, or its delta against the local signature at
     * the same place of signatures when there is one.
     */
    void Queue(const QStringList &sources, const QVector<qint64> &sizes,
               const QStringList &signatures = {});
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
     * Waits for the delta of source against signature and moves it to
     * deltaPath (the caller's from then on), as Take does an archive. False,
     * with nothing at deltaPath, when no such delta was queued, it could not
     * be made, source changed since, or on a stop.
     */
    bool TakeDelta(const QString &source, const QString &signature, const QString &deltaPath);
    /**
     * Where the archive of source lies while it waits to be taken; empty when
     * it is not packed yet, or source gets a delta. The file stays the pool's:
     * read it, nothing more. bytes, when given, receives the archive's bytes
     * when the pool kept them.
     */
    QString PackedPath(const QString &source, QByteArray *bytes = nullptr) const;
    /** As PackedPath, for the archive or the delta of source, whichever it gets. */
    QString MadePath(const QString &source) const;
    /** Ends the packing; every archive not taken is removed. Any thread. */
    void Stop();

private:
    enum class State { Waiting, Packing, Packed, Unpacked, Taken, GivenUp };
    struct Job
    {
        QString source;
        qint64 size = 0;
        /** The signature a delta is made against; empty for an archive. */
        QString signature;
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
    /**
     * The archive or delta of the job under a temporary name; nothing when it
     * cannot be made as the source stands, or once the job is given up.
     */
    std::optional<Archive> make(CkZipW &zip, const Job &job, int index) const;
    /**
     * Waits for the job of source, if queued with that signature, and hands
     * its output over under its temporary name, as Take describes; under no
     * lock.
     */
    std::optional<Archive> takeMade(const QString &source, const QString &signature,
                                    const std::function<void(int percent)> &whileWaiting);
    /** The bytes of an archive of size bytes when it is small enough to keep, else null. */
    QByteArray keptBytes(const QString &archive, qint64 size) const;
    /** Where the job's output lies while it waits to be taken, or ""; under m_mutex. */
    QString madePath(int job) const;
    /** Whether a running job's work is no longer wanted: a stop, or the job given up. */
    bool abandoned(int job) const;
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
    /**
     * Jobs before this one are taken or given up. Written under m_mutex; a
     * worker reads it without, to learn that its running job was given up
     * (a running job is never taken).
     */
    std::atomic<int> m_firstOpen{0};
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
