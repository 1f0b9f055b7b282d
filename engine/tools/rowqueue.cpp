/*
 * Runs posted row writes on one writer thread in post order, while the posting thread may hold
 * batches aside until released. m_writes, m_writing, m_ending and m_settling are shared under
 * m_mutex; m_held, m_heldSizes and m_collecting are touched only by the posting thread. The writer
 * starts in the constructor and is joined in the destructor once every queued write has run.
 */
#include "rowqueue.h"

#include <cstddef>
#include <iterator>
#include <utility>

// m_writer is declared last, so it starts only after every other member is initialised.
RowQueue::RowQueue()
    : m_postingThread(std::this_thread::get_id())
    , m_writer([this] { runWrites(); })
{
}

RowQueue::~RowQueue()
{
    // Releasing before m_ending is set lets the writer still take these rows; each call pops one
    // size, so the loop ends.
    while (!m_heldSizes.empty())
        releaseOldestBatch();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    // The wait predicate sees m_ending; the writer drains m_writes before it returns.
    m_posted.notify_one();
    // The thread runs what is left before it ends.
    m_writer.join();
}

bool RowQueue::isPostingThread() const
{
    return std::this_thread::get_id() == m_postingThread;
}

void RowQueue::post(std::function<void()> write)
{
    if (m_collecting) {
        m_held.push_back(std::move(write));
        // back() exists, as m_collecting is only set by openBatch after it pushes a size.
        ++m_heldSizes.back();
        return;
    }
    bool gathered = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.push_back(std::move(write));
        // Equality, so only the post that brings the count to 64 wakes the writer; the 65th waits
        // for that run or GATHER_TIME.
        gathered = m_writes.size() == GATHER_COUNT;
    }
    if (gathered)
        m_posted.notify_one();
}

void RowQueue::openBatch()
{
    m_heldSizes.push_back(0);
    m_collecting = true;
}

void RowQueue::releaseOldestBatch()
{
    m_collecting = false;
    if (m_heldSizes.empty())
        return;
    const std::size_t size = m_heldSizes.front();
    m_heldSizes.pop_front();
    // An empty batch has no writes to move.
    if (size == 0)
        return;
    const auto batchEnd = m_held.begin() + std::ptrdiff_t(size);
    bool gathered = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t waiting = m_writes.size();
        m_writes.insert(m_writes.end(), std::make_move_iterator(m_held.begin()),
                        std::make_move_iterator(batchEnd));
        // One wake for the whole batch, as post gives for a gathering.
        gathered = waiting < GATHER_COUNT && m_writes.size() >= GATHER_COUNT;
    }
    // Erasing after unlocking is possible because only the posting thread touches m_held.
    m_held.erase(m_held.begin(), batchEnd);
    if (gathered)
        m_posted.notify_one();
}

void RowQueue::dropOldestBatch()
{
    m_collecting = false;
    if (m_heldSizes.empty())
        return;
    const auto batchEnd = m_held.begin() + std::ptrdiff_t(m_heldSizes.front());
    m_heldSizes.pop_front();
    m_held.erase(m_held.begin(), batchEnd);
}

void RowQueue::settle()
{
    // Any other thread returns at once, without waiting.
    if (!isPostingThread())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_writes.empty() && !m_writing)
        return;
    m_settling = true;
    m_posted.notify_one();
    // m_writing covers a write already popped but still running with the lock released.
    m_settled.wait(lock, [this] { return m_writes.empty() && !m_writing; });
    m_settling = false;
}

void RowQueue::runWrites()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Woken or not, the writes waiting run once GATHER_TIME has passed.
        m_posted.wait_for(lock, GATHER_TIME, [this] {
            return m_ending
                || (!m_writes.empty() && (m_writes.size() >= GATHER_COUNT || m_settling));
        });
        // The lock is dropped during each write, so posts made meanwhile join this same drain.
        while (!m_writes.empty()) {
            std::function<void()> write = std::move(m_writes.front());
            m_writes.pop_front();
            m_writing = true;
            lock.unlock();
            write();
            lock.lock();
            m_writing = false;
        }
        // Wakes settle even after a timeout that ran nothing.
        m_settled.notify_all();
        // Checked after draining, so writes queued before the destructor still run.
        if (m_ending)
            return;
    }
}
