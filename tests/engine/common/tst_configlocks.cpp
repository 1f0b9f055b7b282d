#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/taskbilan.h"

#include "configfixture.h"
#include "configguard.h"
#include "fakethread.h"
#include "testrunner.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWriteLocker>

#include <memory>
#include <vector>

namespace {
constexpr qint64 kRaceBudgetMs = 5000;
}

/**
 * Task threads register and unregister themselves while the GUI thread looks
 * them up and counts them; the configuration's locks keep the lists whole.
 * Without them the lists are reallocated under the readers' feet, which the
 * address sanitizer reports.
 */
class ConfigLocksTest : public QObject
{
    Q_OBJECT

private slots:
    void threadsComeAndGoWhileOthersLookUp();
    void tasksAddedWhileOthersLookUp();
    void tasksDeletedWhileAllAreStopped();
    void filesWrittenWhileTasksChange();
};

void ConfigLocksTest::threadsComeAndGoWhileOthersLookUp()
{
    ConfigXML config;
    const int writers = 4;
    const int perWriter = 40;
    const int rounds = 60;

    std::vector<std::unique_ptr<FakeThread>> fakes;
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < perWriter; ++i)
            fakes.push_back(std::make_unique<FakeThread>(QStringLiteral("W%1-T%2").arg(w).arg(i)));

    QAtomicInt failures(0);
    QAtomicInt writersDone(0);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back(QThread::create([&, w] {
            for (int round = 0; round < rounds; ++round) {
                for (int i = 0; i < perWriter; ++i) {
                    FakeThread *fake = fakes[size_t(w * perWriter + i)].get();
                    config.AddRunningTask(fake);
                    if (i % 3 == 0)
                        config.AddRestoreThread(fake);
                    if (i % 5 == 0)
                        config.AddDeleteThread(fake);
                }
                for (int i = 0; i < perWriter; ++i) {
                    const QString name = QStringLiteral("w%1-t%2").arg(w).arg(i);
                    FakeThread *fake = fakes[size_t(w * perWriter + i)].get();
                    if (config.FindRunningTask(name) != fake)
                        failures.ref();
                    if (!config.RemoveRunningTask(name))
                        failures.ref();
                    if (i % 3 == 0 && !config.RemoveRestoreThread(fake))
                        failures.ref();
                    if (i % 5 == 0 && !config.RemoveDeleteThread(fake))
                        failures.ref();
                }
            }
            writersDone.ref();
        }));
    }
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back(QThread::create([&] {
            while (writersDone.loadAcquire() < writers) {
                const int count = config.RunningTaskCount();
                if (count < 0 || count > writers * perWriter)
                    failures.ref();
                config.FindRunningTask(QStringLiteral("W0-T0"));
                config.FindRestoreThread(QStringLiteral("w1-t3"));
                config.FindDeleteThread(QStringLiteral("nobody"));
                config.StopAllRunningTasks();
            }
        }));
    }
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(240000));

    QCOMPARE(failures.loadAcquire(), 0);
    QCOMPARE(config.RunningTaskCount(), 0);
    QVERIFY(config.restoreThreads.isEmpty());
    QVERIFY(config.deleteThreads.isEmpty());
}

void ConfigLocksTest::tasksAddedWhileOthersLookUp()
{
    ConfigXML config;
    const int total = 200;
    const int rounds = 20;
    QAtomicInt done(0);
    QAtomicInt failures(0);

    std::vector<TaskBilan *> records;
    for (int i = 0; i < total; ++i) {
        records.push_back(new TaskBilan);
        records.back()->name = QStringLiteral("Task %1").arg(i);
    }

    // Tasks come and go the way the configuration's editing changes the list:
    // under settingsLock for writing.
    std::unique_ptr<QThread> writer(QThread::create([&] {
        for (int round = 0; round <= rounds; ++round) {
            for (TaskBilan *task : records) {
                QWriteLocker locker(&config.settingsLock);
                config.tasks.append(task);
            }
            if (round < rounds) {
                QWriteLocker locker(&config.settingsLock);
                config.tasks.clear();
            }
        }
        done.ref();
    }));
    std::unique_ptr<QThread> reader(QThread::create([&] {
        while (!done.loadAcquire()) {
            const int count = config.TaskCount();
            if (count < 0 || count > total)
                failures.ref();
            TaskBilan *first = config.FindTask(QStringLiteral("task 0"));
            if (first && first != records.front())
                failures.ref();
            config.TaskNameExists(QStringLiteral("TASK 199"));
        }
    }));
    writer->start();
    reader->start();
    QVERIFY(writer->wait(240000));
    QVERIFY(reader->wait(240000));

    QCOMPARE(failures.loadAcquire(), 0);
    QCOMPARE(config.TaskCount(), total);
    QVERIFY(config.TaskNameExists(QStringLiteral("task 199")));
}

void ConfigLocksTest::tasksDeletedWhileAllAreStopped()
{
    // The run state of a task is read while its record may be replaced: a
    // record freed right after the lookup is read after its deletion unless
    // the read happens under the lock.
    ConfigXML config;
    const int rounds = 200000;
    const QString name = QStringLiteral("Task");
    FakeThread fake(name);
    config.AddRunningTask(&fake);
    config.tasks.append(new TaskBilan);
    config.tasks.first()->name = name;
    config.tasks.first()->runstate = 1;

    QAtomicInt done(0);
    std::unique_ptr<QThread> writer(QThread::create([&] {
        while (!done.loadAcquire()) {
            // The record is made outside the lock, and the reader gets a turn
            // after each swap: a writer that holds or retakes the lock at once
            // starves the lookups of a loaded machine.
            auto next = std::make_unique<TaskBilan>();
            next->name = name;
            next->runstate = 1;
            // Spin rather than wait, so the lock is taken the moment a lookup lets it go.
            while (!done.loadAcquire() && !config.settingsLock.tryLockForWrite()) { }
            if (done.loadAcquire())
                break;
            delete config.tasks.takeFirst();
            config.tasks.append(next.release());
            config.settingsLock.unlock();
            QThread::yieldCurrentThread();
        }
    }));
    writer->start();
    // The race needs many rounds to show, but a loaded machine must not turn
    // them into minutes: stop early once the time budget is spent.
    QElapsedTimer clock;
    clock.start();
    int round = 0;
    for (; round < rounds && !clock.hasExpired(kRaceBudgetMs); ++round)
        config.StopAllRunningTasks();
    done.ref();
    QVERIFY(writer->wait(240000));
    QVERIFY(round > 0);
    QCOMPARE(fake.stops(), round);
}

void ConfigLocksTest::filesWrittenWhileTasksChange()
{
    // The task engine saves the configuration and the summary from its task
    // threads while the user edits tasks and the window reads the sums.
    const ConfigGuard guard;
    configfixture::minimalSettings(*GetConfig());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ConfigXML config;
    configfixture::fillLists(config);
    const QString configFile = dir.filePath("korbu.cfg");
    const QString summaryFile = dir.filePath("lastlog.xml");
    const QString readSummary = dir.filePath("read.xml");
    {
        ConfigXML source;
        source.tasks << configfixture::task("Docs & <stuff>");
        source.lastLogs << new LastLogRecord;
        source.lastLogs.first()->nom = "Docs & <stuff>";
        QVERIFY(source.SaveLastLog(readSummary));
    }

    QAtomicInt done(0);
    QAtomicInt failures(0);
    const auto until = [&done](const std::function<void(int)> &step) {
        return QThread::create([&done, step] {
            // A thread that retakes the write lock at once would starve
            // the other writers, which the lock wakes but cannot reach it.
            for (int round = 0; !done.loadAcquire(); ++round) {
                step(round);
                QThread::usleep(100);
            }
        });
    };
    std::vector<std::unique_ptr<QThread>> threads;
    threads.emplace_back(until([&](int) {
        if (!config.SaveConfig(configFile, false) || !config.SaveLastLog(summaryFile))
            failures.ref();
    }));
    threads.emplace_back(until([&](int round) {
        TaskBilan source;
        source.name = QStringLiteral("T%1").arg(round % 20);
        source.savemode = round % 2 ? SAVETYPE_LOCAL : SAVETYPE_REMOTE;
        QString name;
        config.CreateTask(source, true, name, QString(), -1, QString());
        LastLogRecord record;
        record.nom = name;
        record.time = QString::number(round);
        config.ResetLastLog(record);
        if (round % 3 == 0) {
            config.DeleteTask(config.TaskNames().value(5));
            config.RemoveLastLog(name);
        }
    }));
    threads.emplace_back(until([&](int round) {
        if (round % 10 == 0 && !config.LoadLastLog(readSummary))
            failures.ref();
        if (round % 10 == 5)
            config.RemoveLastLog("Docs & <stuff>");
    }));
    threads.emplace_back(until([&](int) {
        config.FindTask(QStringLiteral("t3"));
        if (config.RemoteAnalyzedFiles() < 0 || config.LocalAnalyzedSize() < 0)
            failures.ref();
        config.GetTaskStatusText(QStringLiteral("T1"));
        config.MakeUniqueTaskName(QStringLiteral("T1"));
        QStringList dirs;
        QStringList files;
        config.GetTaskSources(QStringLiteral("Docs & <stuff>"), dirs, files);
    }));
    for (auto &thread : threads)
        thread->start();
    QTest::qWait(int(kRaceBudgetMs / 2));
    done.ref();
    for (auto &thread : threads)
        QVERIFY(thread->wait(240000));

    QCOMPARE(failures.loadAcquire(), 0);
    QVERIFY(config.TaskCount() > 5);
    for (const QString &file : {configFile, summaryFile})
        QCOMPARE(configfixture::xmllintComplaint(file), QString());
}

PARVOX_TEST_CLASS(ConfigLocksTest)
#include "tst_configlocks.moc"
