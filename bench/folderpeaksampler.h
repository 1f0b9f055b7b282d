#pragma once

#include <QString>

#include <atomic>
#include <thread>

/**
 * The largest total size of a folder's files while it is sampled: from a
 * thread of its own, every 20 ms, until stop(). Files made and removed between
 * two samples are missed, so the peak is a floor. (inotify would say when the
 * files change but not how big they are, and a walk after each event would
 * slow down the writer being measured.)
 */
class FolderPeakSampler
{
public:
    /** Starts sampling; the folder need not exist yet. */
    explicit FolderPeakSampler(const QString &folder);
    ~FolderPeakSampler();
    FolderPeakSampler(const FolderPeakSampler &) = delete;
    FolderPeakSampler &operator=(const FolderPeakSampler &) = delete;

    /** Stops sampling; the largest total seen. */
    qint64 stop();

private:
    void sampleUntilStopped();

    const QString m_folder;
    std::atomic<bool> m_stopped{false};
    std::atomic<qint64> m_peak{0};
    /** Last: it starts sampling as it is made. */
    std::thread m_thread;
};
