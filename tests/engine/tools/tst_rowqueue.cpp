#include "engine/tools/rowqueue.h"

#include "testrunner.h"

#include <QStringList>
#include <QTest>

#include <functional>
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
    void batchesWaitForTheirRelease_data();
    void batchesWaitForTheirRelease();
};

namespace {

/** The numbers of the writes that ran, in their order, and whether any ran on the posting thread.
 */
class WriteRecord
{
public:
    std::function<void()> write(int number)
    {
        return [this, number] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_numbers << QString::number(number);
            m_onPostingThread = m_onPostingThread || std::this_thread::get_id() == m_postingThread;
        };
    }
    QString numbers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_numbers.join(QLatin1Char(' '));
    }
    bool ranOnPostingThread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_onPostingThread;
    }

private:
    const std::thread::id m_postingThread = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    QStringList m_numbers;
    bool m_onPostingThread = false;
};

/** "1 2 ... count", for the rows' texts. */
QString numbersUpTo(int first, int count)
{
    QStringList numbers;
    for (int i = first; i < first + count; ++i)
        numbers << QString::number(i);
    return numbers.join(QLatin1Char(' '));
}

} // namespace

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

void RowQueueTest::batchesWaitForTheirRelease_data()
{
    // steps: a number posts a write of that number, "o" opens a batch, "r" releases the
    // oldest, "d" drops the oldest, "s" settles and compares the writes run so far with the next of
    // settled.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("settled");
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("collecting");
    QTest::addColumn<QString>("ended");

    QTest::newRow("no batch") << "1 2 s 3" << QStringList{"1 2"} << 0 << false << "1 2 3";
    QTest::newRow("held until released")
        << "1 o 2 3 s r s 4 s" << QStringList{"1", "1 2 3", "1 2 3 4"} << 0 << false << "1 2 3 4";
    QTest::newRow("posts after a release go ahead of the later batches")
        << "o 1 o 2 r 3 s r 4 s" << QStringList{"1 3", "1 3 2 4"} << 0 << false << "1 3 2 4";
    QTest::newRow("batches go oldest first")
        << "o 1 2 o 3 o 4 r s r s r s" << QStringList{"1 2", "1 2 3", "1 2 3 4"} << 0 << false
        << "1 2 3 4";
    QTest::newRow("end releases what is held, in order")
        << "1 o 2 o 3 r 4 o 5 6 s" << QStringList{"1 2 4"} << 2 << true << "1 2 4 3 5 6";
    QTest::newRow("end while no longer collecting")
        << "o 1 o 2 r 3" << QStringList{} << 1 << false << "1 3 2";
    QTest::newRow("empty batch and a release with none held")
        << "r 1 o r 2 o s" << QStringList{"1 2"} << 1 << true << "1 2";
    QTest::newRow("a dropped batch is never written, the others keep their order")
        << "1 o 2 o 3 o 4 r d 5 s r" << QStringList{"1 2 5"} << 0 << false << "1 2 5 4";
    QTest::newRow("a batch beyond a gathering")
        << QStringLiteral("o %1 s r s 201").arg(numbersUpTo(1, 200))
        << QStringList{QString(), numbersUpTo(1, 200)} << 0 << false << numbersUpTo(1, 201);
}

void RowQueueTest::batchesWaitForTheirRelease()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, settled);
    QFETCH(int, held);
    QFETCH(bool, collecting);
    QFETCH(QString, ended);

    WriteRecord record;
    {
        RowQueue queue;
        int settles = 0;
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("o")) {
                queue.openBatch();
                QVERIFY(queue.collecting());
            } else if (step == QLatin1String("r")) {
                queue.releaseOldestBatch();
                QVERIFY(!queue.collecting());
            } else if (step == QLatin1String("d")) {
                queue.dropOldestBatch();
                QVERIFY(!queue.collecting());
            } else if (step == QLatin1String("s")) {
                queue.settle();
                QVERIFY(settles < settled.size());
                QCOMPARE(record.numbers(), settled.at(settles++));
            } else {
                queue.post(record.write(step.toInt()));
            }
        }
        QCOMPARE(settles, settled.size());
        QCOMPARE(queue.heldBatches(), held);
        QCOMPARE(queue.collecting(), collecting);
    }
    QCOMPARE(record.numbers(), ended);
    QVERIFY(!record.ranOnPostingThread());
}

PARVOX_TEST_CLASS(RowQueueTest)
#include "tst_rowqueue.moc"
