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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.push_back(std::move(write));
    }
    m_posted.notify_one();
}

void RowQueue::settle()
{
    if (!isPostingThread())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_settled.wait(lock, [this] { return m_writes.empty() && !m_writing; });
}

void RowQueue::runWrites()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_posted.wait(lock, [this] { return !m_writes.empty() || m_ending; });
        if (m_writes.empty())
            return;
        std::function<void()> write = std::move(m_writes.front());
        m_writes.pop_front();
        m_writing = true;
        lock.unlock();
        write();
        lock.lock();
        m_writing = false;
        if (m_writes.empty())
            m_settled.notify_all();
    }
}
