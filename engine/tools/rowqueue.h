#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

/**
 * Row writes run on a thread of their own, one after the other in the order
 * they were posted, so the thread that posts them goes on with its work
 * while SQLite commits.
 *
 * The writes are gathered: the queue's thread wakes for them when
 * GATHER_COUNT are waiting, GATHER_TIME after it last looked, or when the
 * posting thread settles, rather than once per row, as waking a thread costs
 * the posting one about as much as a row.
 *
 * Only the thread that made the queue posts. The log and index tools it is
 * attached to (LogTool::SetRowQueue) settle it before any statement of their
 * own asked on that thread, so each database still receives that thread's
 * rows in the order it asked for them, and its reads see them.
 */
class RowQueue
{
public:
    static constexpr std::size_t GATHER_COUNT = 64;
    static constexpr std::chrono::milliseconds GATHER_TIME{20};

    RowQueue();
    /** Settles, then ends the queue's thread. On the posting thread. */
    ~RowQueue();
    RowQueue(const RowQueue &) = delete;
    RowQueue &operator=(const RowQueue &) = delete;

    /** True on the thread that made the queue, the one that posts. */
    bool isPostingThread() const;
    /** Runs write on the queue's thread after every write posted before it. */
    void post(std::function<void()> write);
    /**
     * Returns once every write posted so far has run. Only the posting thread
     * waits: the queue's own thread runs its writes in order anyway, and any
     * other thread, waiting while it held a lock a write needs, would never
     * wake.
     */
    void settle();

private:
    void runWrites();

    const std::thread::id m_postingThread;
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::condition_variable m_settled;
    std::deque<std::function<void()>> m_writes;
    bool m_writing = false;
    bool m_ending = false;
    /** The posting thread waits in settle: the writes go now. */
    bool m_settling = false;
    std::thread m_writer;
};
