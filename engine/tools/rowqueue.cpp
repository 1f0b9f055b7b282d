#include "rowqueue.h"

#include <utility>

RowQueue::RowQueue()
    : m_postingThread(std::this_thread::get_id())
    , m_writer([this] { runWrites(); })
{
}

RowQueue::~RowQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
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
    bool gathered = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.push_back(std::move(write));
        gathered = m_writes.size() == GATHER_COUNT;
    }
    if (gathered)
        m_posted.notify_one();
}

void RowQueue::settle()
{
    if (!isPostingThread())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_writes.empty() && !m_writing)
        return;
    m_settling = true;
    m_posted.notify_one();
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
        while (!m_writes.empty()) {
            std::function<void()> write = std::move(m_writes.front());
            m_writes.pop_front();
            m_writing = true;
            lock.unlock();
            write();
            lock.lock();
            m_writing = false;
        }
        m_settled.notify_all();
        if (m_ending)
            return;
    }
}
