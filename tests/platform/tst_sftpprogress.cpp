/*
 * Drives real SFTP transfers against the test server with a Recorder installed as the client's
 * event callback object, then checks what the callbacks saw: rate calls spaced by the heartbeat,
 * rising percentages ending at 100, and stop requests. Recorder logs each callback. When its
 * atomic stop flag is set or a percentage threshold is reached, it aborts, and it may delete the
 * partial file through the same client it is reporting on. Stopper sets that flag from a second
 * thread after a delay and records when, so each test can measure how long the transfer takes to
 * end after the stop. Each test gets a fresh client and recorder from init, and cleanup destroys
 * the client before the recorder.
 */
#include "sftptestsupport.h"
#include "sshdtest.h"
#include "testrunner.h"

#include "platform/kit/cksftpprogressw.h"
#include "platform/kit/cksftpw.h"

#include "cuttingrelay.h"
#include "sshdfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Milliseconds on the monotonic clock, so the stop time taken on the Stopper thread and the end
// time taken on the test thread can be subtracted without wall-clock jumps.
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

/** Records the callbacks and acts like the engine's progress object on a stop request. */
class Recorder : public CkSFtpProgressW
{
public:
    // Counted on every call, stop or not, and ratesFollowTheHeartbeat compares this count with the
    // number of rate calls. Once stop is set, the first call tries RemoveFile on deleteOnStop
    // through the client and keeps its result and error text. deleteTried keeps later calls from
    // trying again, while each of them still sets abort.
    void AbortCheck(bool &abort) override
    {
        ++abortChecks;
        if (!stop.load())
            return;
        if (!deleteOnStop.isEmpty() && !deleteTried) {
            deleteTried = true;
            deleteResult = client->RemoveFile(deleteOnStop);
            deleteText = client->get_LastErrorText();
        }
        abort = true;
    }
    // Logs each percentage. When abortAtPercent is non-negative and reached, it deletes the local
    // target, removes the remote file if one is named, and aborts. With the default of -1 it never
    // aborts.
    void PercentDone(int percent, bool &abort) override
    {
        percents << percent;
        if (abortAtPercent >= 0 && percent >= abortAtPercent) {
            QFile::remove(localOnAbort);
            // The engine removes the partial remote file from here, on the same client.
            if (!remoteOnAbort.isEmpty())
                remoteRemoved = client->RemoveFile(remoteOnAbort);
            abort = true;
        }
    }
    // Upload and download rates share the same two lists, and no test here mixes both directions
    // in one transfer.
    void UploadRate(qint64 byteCount, quint32 bytesPerSec) override
    {
        counts << byteCount;
        rates << bytesPerSec;
    }
    void DownloadRate(qint64 byteCount, quint32 bytesPerSec) override
    {
        counts << byteCount;
        rates << bytesPerSec;
    }

    // Atomic because Stopper writes it from its own thread while the transfer polls it in
    // AbortCheck.
    std::atomic<bool> stop{false};
    // Not owned, and set in init to the client this recorder is installed on.
    CkSFtpW *client = nullptr;
    QString deleteOnStop;
    bool deleteTried = false;
    bool deleteResult = false;
    QString deleteText;
    // -1 disables the percentage abort.
    int abortAtPercent = -1;
    QString localOnAbort;
    QString remoteOnAbort;
    bool remoteRemoved = false;

    // The recording fields below are read by the tests after the transfer call has returned.
    int abortChecks = 0;
    QList<int> percents;
    QList<qint64> counts;
    QList<quint32> rates;
};

/** Sets the recorder's stop flag from another thread after a delay; notes when. */
class Stopper
{
public:
    // The thread starts in the member initializer. It sleeps afterMs, then stores the time before
    // setting stop, so stoppedAtMs is never later than the moment the transfer can see the flag.
    Stopper(Recorder &recorder, int afterMs)
        : m_thread([this, &recorder, afterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            m_stoppedAtMs = steadyMs();
            recorder.stop.store(true);
        })
    {
    }
    // Joins, so the destructor waits out the sleep if the transfer ended first. The tests scope
    // each Stopper in a block so the join happens before they read the recorder further.
    ~Stopper() { m_thread.join(); }
    qint64 stoppedAtMs() const { return m_stoppedAtMs.load(); }

private:
    std::atomic<qint64> m_stoppedAtMs{0};
    // Declared after m_stoppedAtMs, so the atomic is initialized before the thread that writes it
    // starts.
    std::thread m_thread;
};

} // namespace

/** Callbacks during transfers: pace, percentages, stop requests and the throttle. */
class SftpProgressTest : public SshdTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ratesFollowTheHeartbeat();
    void throttleBoundsTheUpload();
    void stopFromAnotherThreadEndsTheUpload();
    void abortedDownloadLeavesTheSessionUsable();
    void smallUploadCallsBackOnItsEnd();
    void stopWhileTheLinkStalls();

private:
    QString makeLocal(const QString &name, qint64 size);

    std::unique_ptr<CkSFtpW> m_sftp;
    std::unique_ptr<Recorder> m_recorder;
};

void SftpProgressTest::init()
{
    SshdTest::init();
    // The recorder gets the client pointer before put_EventCallbackObject, so it is set before the
    // client can call back.
    m_recorder.reset(new Recorder);
    m_sftp.reset(new CkSFtpW);
    m_recorder->client = m_sftp.get();
    m_sftp->put_HeartbeatMs(1000);
    m_sftp->put_EventCallbackObject(m_recorder.get());
}

void SftpProgressTest::cleanup()
{
    // The client goes first so it never outlives the callback object it points to.
    m_sftp.reset();
    m_recorder.reset();
    SshdTest::cleanup();
}

// Writes size random bytes into the temporary folder and returns the path. The size itself is also
// passed as the randomBytes seed argument.
QString SftpProgressTest::makeLocal(const QString &name, qint64 size)
{
    const QString path = m_dir->filePath(name);
    sftptest::writeFile(path, sftptest::randomBytes(size, quint32(size)));
    return path;
}

void SftpProgressTest::ratesFollowTheHeartbeat()
{
    QString error;
    QVERIFY2(sftptest::open(*m_sftp, *m_sshd, m_sshd->port(), &error), qPrintable(error));
    // 6 MiB at a 2 MiB/s throttle takes about 3 s, so with a 1000 ms heartbeat roughly three rate
    // calls are expected.
    const qint64 size = 6 << 20;
    const QString local = makeLocal(QStringLiteral("rate.bin"), size);
    m_sftp->put_BandwidthThrottleUp(2 << 20);

    QElapsedTimer clock;
    clock.start();
    QVERIFY2(m_sftp->UploadFileByName(QStringLiteral("/data/rate.bin"), local),
             qPrintable(m_sftp->get_LastErrorText()));
    const qint64 elapsed = clock.elapsed();

    // About one rate call per heartbeat, each with more bytes than the one before.
    // Never more often than the heartbeat; a loaded machine may space them out more.
    const int beats = int(elapsed / 1000);
    // Example: an elapsed time of 3100 ms gives beats = 3, which allows 2 to 4 rate calls.
    QVERIFY2(m_recorder->counts.size() >= 2 && m_recorder->counts.size() <= beats + 1,
             qPrintable(
                 QStringLiteral("%1 calls in %2 ms").arg(m_recorder->counts.size()).arg(elapsed)));
    // Each heartbeat asks AbortCheck first; a step that waits a whole heartbeat asks it alone.
    QVERIFY(m_recorder->abortChecks >= m_recorder->counts.size());
    for (int i = 1; i < m_recorder->counts.size(); ++i)
        QVERIFY(m_recorder->counts.at(i) > m_recorder->counts.at(i - 1));
    // Each rate must stay under twice the 2 MiB/s throttle.
    for (const quint32 rate : m_recorder->rates)
        QVERIFY(rate > 0 && rate < quint32(4 << 20));
    QVERIFY(!m_recorder->percents.isEmpty());
    for (int i = 1; i < m_recorder->percents.size(); ++i)
        QVERIFY(m_recorder->percents.at(i) > m_recorder->percents.at(i - 1));
    QCOMPARE(m_recorder->percents.last(), 100);
}

void SftpProgressTest::throttleBoundsTheUpload()
{
    QString error;
    QVERIFY2(sftptest::open(*m_sftp, *m_sshd, m_sshd->port(), &error), qPrintable(error));
    // Callbacks are off, so the throttle alone must pace the upload.
    m_sftp->put_EventCallbackObject(nullptr);
    const qint64 size = 3 << 20;
    const QString local = makeLocal(QStringLiteral("slow.bin"), size);
    m_sftp->put_BandwidthThrottleUp(1000 * 1024);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_sftp->UploadFileByName(QStringLiteral("/data/slow.bin"), local));
    const qint64 elapsed = clock.elapsed();
    qInfo("throttle: 3 MiB at 1000 KB/s took %lld ms", elapsed);
    // 3 MiB at 1000 × 1024 bytes/s needs about 3.07 s. The 2500 ms floor leaves room for timing
    // slack while still proving the throttle acted.
    QVERIFY2(elapsed >= 2500, qPrintable(QString::number(elapsed)));
    QCOMPARE(QFileInfo(m_sshd->serverPath(QStringLiteral("/data/slow.bin"))).size(), size);
}

void SftpProgressTest::stopFromAnotherThreadEndsTheUpload()
{
    QString error;
    QVERIFY2(sftptest::open(*m_sftp, *m_sshd, m_sshd->port(), &error), qPrintable(error));
    const QString remote = QStringLiteral("/data/stopped.tmp");
    // 32 MiB at 2 MiB/s would take about 16 s, so the stop at 1200 ms lands well inside the
    // transfer.
    const QString local = makeLocal(QStringLiteral("big.bin"), 32 << 20);
    m_sftp->put_BandwidthThrottleUp(2 << 20);
    m_recorder->deleteOnStop = remote;

    qint64 latency = 0;
    {
        Stopper stopper(*m_recorder, 1200);
        QVERIFY(!m_sftp->UploadFileByName(remote, local));
        // Measured while the Stopper is still alive; its join follows at the end of the block.
        latency = steadyMs() - stopper.stoppedAtMs();
    }
    qInfo("stop: the upload ended %lld ms after the stop request (heartbeat 1000 ms)", latency);
    // Bounded, not timed: a few heartbeats at most, even on a loaded machine.
    QVERIFY2(latency < 6000, qPrintable(QString::number(latency)));
    QVERIFY2(m_sftp->get_LastErrorText().endsWith(QLatin1String("aborted")),
             qPrintable(m_sftp->get_LastErrorText()));

    // The callback used the client to delete the partial file, in the middle of the transfer.
    QVERIFY(m_recorder->deleteTried);
    QVERIFY2(m_recorder->deleteResult, qPrintable(m_recorder->deleteText));
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(remote)));

    // An abort between two steps leaves the session whole.
    QVERIFY(m_sftp->get_IsConnected());
    // The flag must be cleared, or the first AbortCheck of the next upload would abort it too. The
    // throttle is lifted to keep the follow-up quick.
    m_recorder->stop.store(false);
    m_sftp->put_BandwidthThrottleUp(0);
    const QString small = makeLocal(QStringLiteral("small.bin"), 100000);
    QVERIFY2(m_sftp->UploadFileByName(QStringLiteral("/data/after-stop.bin"), small),
             qPrintable(m_sftp->get_LastErrorText()));
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(QStringLiteral("/data/after-stop.bin"))),
             sftptest::readFile(small));
}

void SftpProgressTest::abortedDownloadLeavesTheSessionUsable()
{
    QString error;
    QVERIFY2(sftptest::open(*m_sftp, *m_sshd, m_sshd->port(), &error), qPrintable(error));
    const QByteArray content = sftptest::randomBytes(8 << 20, 8);
    QVERIFY(sftptest::writeFile(m_sshd->serverPath(QStringLiteral("/data/down.bin")), content));
    const QString target = m_dir->filePath(QStringLiteral("down.bin"));
    // Aborts at the first PercentDone of 10 or more, and the callback removes the partial local
    // file.
    m_recorder->abortAtPercent = 10;
    m_recorder->localOnAbort = target;

    QVERIFY(!m_sftp->DownloadFileByName(QStringLiteral("/data/down.bin"), target));
    QVERIFY(m_sftp->get_LastErrorText().endsWith(QLatin1String("aborted")));
    // Only the callback removes the target, so its absence shows the callback ran before the call
    // returned.
    QVERIFY(!QFileInfo::exists(target));

    // Reads still in flight when the transfer stopped do not disturb the next one.
    m_recorder->abortAtPercent = -1;
    // SendIgnore must succeed before the retry, showing the link still answers.
    QVERIFY(m_sftp->SendIgnore());
    QVERIFY2(m_sftp->DownloadFileByName(QStringLiteral("/data/down.bin"), target),
             qPrintable(m_sftp->get_LastErrorText()));
    QCOMPARE(sftptest::readFile(target), content);
}

void SftpProgressTest::smallUploadCallsBackOnItsEnd()
{
    QString error;
    QVERIFY2(sftptest::open(*m_sftp, *m_sshd, m_sshd->port(), &error), qPrintable(error));
    const QString local = makeLocal(QStringLiteral("small.bin"), 100000);
    const QString remote = QStringLiteral("/data/small.tmp");
    CkSFtpW::Probe probe;

    QCOMPARE(m_sftp->UploadSmallFileByName(remote, local, QString(), &probe),
             CkSFtpW::SmallUpload::Uploaded);
    // A small upload reports a single percentage, 100, with nothing before it.
    QCOMPARE(m_recorder->percents, QList<int>{100});

    // A stop seen at the end: the callback removes the stored bytes through the client, and
    // the upload reports the abort.
    m_recorder->abortAtPercent = 100;
    m_recorder->remoteOnAbort = remote;
    // NotWritten with the abort text, although the bytes reached the server before the callback
    // removed them.
    QCOMPARE(m_sftp->UploadSmallFileByName(remote, local, QString(), &probe),
             CkSFtpW::SmallUpload::NotWritten);
    QVERIFY(m_sftp->get_LastErrorText().endsWith(QLatin1String("aborted")));
    QVERIFY(m_recorder->remoteRemoved);
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(remote)));

    m_recorder->abortAtPercent = -1;
    // A third attempt without the abort must succeed on the same remote name.
    QCOMPARE(m_sftp->UploadSmallFileByName(remote, local, QString(), &probe),
             CkSFtpW::SmallUpload::Uploaded);
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(remote)), sftptest::readFile(local));
}

void SftpProgressTest::stopWhileTheLinkStalls()
{
    CuttingRelay relay(m_sshd->port());
    QVERIFY(relay.start());
    // An idle time-out of 30 s, far above the 5 s bound checked below, so only the stop can end
    // the upload in time. The heartbeat is halved to 500 ms.
    m_sftp->put_IdleTimeoutMs(30000);
    m_sftp->put_HeartbeatMs(500);
    QString error;
    QVERIFY2(sftptest::open(*m_sftp, *m_sshd, relay.port(), &error), qPrintable(error));
    // Stall point: the bytes the client has already sent through the relay, plus 256 KiB. The
    // session is set up, but the upload stops moving early.
    relay.stallAfter(relay.connections().first().clientToServer + 256 * 1024);
    const QString remote = QStringLiteral("/data/stalled.tmp");
    m_recorder->deleteOnStop = remote;
    const QString local = makeLocal(QStringLiteral("stalled.bin"), 8 << 20);

    qint64 latency = 0;
    {
        Stopper stopper(*m_recorder, 1500);
        QVERIFY(!m_sftp->UploadFileByName(remote, local));
        latency = steadyMs() - stopper.stoppedAtMs();
    }
    qInfo("stop on a stalled link: the upload ended %lld ms after the stop request "
          "(heartbeat 500 ms, idle time-out 30000 ms)",
          latency);
    QVERIFY2(latency < 5000, qPrintable(QString::number(latency)));
    QVERIFY(m_sftp->get_LastErrorText().endsWith(QLatin1String("aborted")));
    // A step was still waiting: the callback could not use the client, and the link is given up.
    QVERIFY(m_recorder->deleteTried);
    QVERIFY(!m_recorder->deleteResult);
    QVERIFY2(m_recorder->deleteText.contains(QStringLiteral("still waiting")),
             qPrintable(m_recorder->deleteText));
    // Unlike the abort between steps in stopFromAnotherThreadEndsTheUpload, this session is not
    // kept.
    QVERIFY(!m_sftp->get_IsConnected());
}

PARVOX_TEST_CLASS(SftpProgressTest)
#include "tst_sftpprogress.moc"
