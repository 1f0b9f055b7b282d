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
 *
 * Rows may also be held back in batches, one per piece of work that is done
 * ahead of its turn (a file prepared and sent while earlier ones still wait
 * for their answers): openBatch starts a batch, and the writer receives it
 * only at releaseOldestBatch, the oldest first. Held rows are the posting
 * thread's alone: holding them takes no lock and wakes nobody, and settle
 * does not wait for them. A tool's statement asked meanwhile therefore does
 * not see the held rows.
 */
class RowQueue
{
public:
    static constexpr std::size_t GATHER_COUNT = 64;
    static constexpr std::chrono::milliseconds GATHER_TIME{20};

    RowQueue();
    /**
     * Releases the batches still held, oldest first, then ends the queue's
     * thread once every write has run. On the posting thread. A batch still
     * held here belongs to work whose turn never came (a file that never
     * landed); its rows are ones a run done in turn would have written too,
     * so they are written rather than lost.
     */
    ~RowQueue();
    RowQueue(const RowQueue &) = delete;
    RowQueue &operator=(const RowQueue &) = delete;

    /** True on the thread that made the queue, the one that posts. */
    bool isPostingThread() const;
    /**
     * While collecting, adds write to the newest held batch; otherwise runs it
     * on the queue's thread after every write handed to that thread before it,
     * ahead of the batches still held.
     */
    void post(std::function<void()> write);
    /** Posts from now on go into a new batch, held after those held already. */
    void openBatch();
    /**
     * Hands the oldest held batch (none: nothing) to the queue's thread, after
     * the writes it has already, and ends collecting: posts from now on go
     * straight to that thread, ahead of the batches still held, until the next
     * openBatch.
     */
    void releaseOldestBatch();
    /**
     * Drops the oldest held batch (none: nothing), unwritten, and ends
     * collecting as releaseOldestBatch does: the rows of work that will not
     * be done after all.
     */
    void dropOldestBatch();
    /** Posts currently go into a held batch. On the posting thread. */
    bool collecting() const { return m_collecting; }
    /** The batches held, not yet released. On the posting thread. */
    int heldBatches() const { return int(m_heldSizes.size()); }
    /**
     * Returns once every write handed to the queue's thread so far has run;
     * held batches are not waited for. Only the posting thread waits: the
     * queue's own thread runs its writes in order anyway, and any other
     * thread, waiting while it held a lock a write needs, would never wake.
     */
    void settle();

private:
    void runWrites();

    const std::thread::id m_postingThread;
    // The held batches, only ever touched by the posting thread: their writes
    // in order, and how many of them each batch has, the oldest first.
    std::deque<std::function<void()>> m_held;
    std::deque<std::size_t> m_heldSizes;
    bool m_collecting = false;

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
