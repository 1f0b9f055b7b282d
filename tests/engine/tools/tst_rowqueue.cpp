#include "engine/tools/rowqueue.h"

#include "testrunner.h"

#include <QTest>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

class RowQueueTest : public QObject
{
    Q_OBJECT

private slots:
    void writesRunInPostedOrderOnTheirOwnThread();
    void onlyThePostingThreadWaits();
    void aFewWritesRunWithoutASettle();
};

void RowQueueTest::writesRunInPostedOrderOnTheirOwnThread()
{
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        RowQueue queue;
        QVERIFY(queue.isPostingThread());
        // The first write is slow: a settle that did not wait would find it missing.
        for (int i = 0; i < 50; ++i)
            queue.post([&, i] {
                if (i == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        queue.settle();
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(int(order.size()), 50);
        // The destructor runs what was posted after the last settle.
        queue.post([&] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(50);
        });
    }
    QCOMPARE(int(order.size()), 51);
    for (int i = 0; i < 51; ++i)
        QCOMPARE(order.at(size_t(i)), i);
    for (const std::thread::id &id : threads) {
        QCOMPARE(id, threads.front());
        QVERIFY(id != std::this_thread::get_id());
    }
}

void RowQueueTest::onlyThePostingThreadWaits()
{
    RowQueue queue;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<bool> nested;
    // A write that asks the queue to settle, as a tool's statement inside a
    // queued row does, goes on: it is the queue's own thread.
    queue.post([&queue, &nested] {
        queue.settle();
        nested.set_value(true);
    });
    // This write holds the queue until another thread has settled it.
    queue.post([released] { released.wait(); });
    auto nestedDone = nested.get_future();
    QVERIFY2(nestedDone.wait_for(std::chrono::seconds(30)) == std::future_status::ready,
             "a write that settles its own queue waited for itself");

    auto other = std::async(std::launch::async, [&queue] {
        queue.settle();
        return true;
    });
    QVERIFY2(other.wait_for(std::chrono::seconds(30)) == std::future_status::ready,
             "another thread waited for the queue's writes");
    release.set_value();
    queue.settle();
}

void RowQueueTest::aFewWritesRunWithoutASettle()
{
    // Fewer writes than a gathering: they must not wait for company or a settle, or the
    // log would show nothing of a run that waits on a long upload.
    RowQueue queue;
    std::promise<void> lastWritten;
    for (int i = 0; i < 3; ++i)
        queue.post([&lastWritten, i] {
            if (i == 2)
                lastWritten.set_value();
        });
    QVERIFY2(lastWritten.get_future().wait_for(std::chrono::seconds(30))
                 == std::future_status::ready,
             "posted writes waited for a settle");
}

PARVOX_TEST_CLASS(RowQueueTest)
#include "tst_rowqueue.moc"
