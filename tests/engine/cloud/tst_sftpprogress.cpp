/*
 * Runs real uploads to the test sshd to check progress reporting, the bandwidth throttle and a
 * stop raised from another thread. DeletingTool records each path given to DeleteFile and removes
 * it over its own sftpClient, so the stop test can see which file was cleaned up. ProgressReceiver
 * sits in a QThread of its own and collects sigFullUpdateProgress values through a queued
 * connection, noting any call that runs outside that thread.
 */
#include "engine/cloud/sftptool.h"
#include "engine/common/engineconstants.h"

#include "platform/kit/cksftpw.h"

#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {
/** The back-end with the one deletion the progress object needs, done through its own link. */
class DeletingTool : public SFTPTool
{
    Q_OBJECT

public:
    using SFTPTool::SFTPTool;

    // Paths are kept in call order and read only after the upload has returned.
    QStringList deletions;

    bool DeleteFile(const QString &path, bool removeEmptiedFolder, bool reportProgress,
                    IndexTool *index) override
    {
        Q_UNUSED(removeEmptiedFolder)
        Q_UNUSED(reportProgress)
        Q_UNUSED(index)
        deletions << path;
        // The removal's result becomes DeleteFile's result; the other arguments play no part.
        return sftpClient->RemoveFile(path);
    }
};

/** Receives the progress in a thread of its own. */
class ProgressReceiver : public QObject
{
    Q_OBJECT

public:
    QList<qlonglong> counts;
    QList<qlonglong> totals;
    // These two are atomic because the test thread polls received while the receiver thread
    // writes. The lists are read only after the thread has stopped.
    std::atomic<int> received{0};
    std::atomic<bool> inOwnThread{true};

public slots:
    void onProgress(qlonglong curr, qlonglong total, ulong bytesPerSec)
    {
        Q_UNUSED(bytesPerSec)
        if (QThread::currentThread() != thread())
            inOwnThread = false;
        counts << curr;
        totals << total;
        ++received;
    }
};
} // namespace

/** The progress object on real transfers: rates, throttle and a stop from another thread. */
class SftpProgressTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void throttledUploadReportsEverySecond();
    void stopFromAnotherThreadAbortsTheUpload();
};

void SftpProgressTest::throttledUploadReportsEverySecond()
{
    const qint64 size = 3 << 20;
    const QString local = m_dir->filePath("three.bin");
    QVERIFY(sftpsession::writeFile(local, sftpsession::randomBytes(size, 8)));

    auto sftp = sftpsession::tool(*m_sshd, m_sshd->port());
    sftp->SetBandwidthLimit(1000);
    // The second call passes 0, and the test expects the limit of 1000 to stay.
    sftp->SetBandwidthLimit(0); // ignored: the limit stays
    QCOMPARE(sftp->bandwidthLimit, 1000);
    // These progress inputs are set before the upload, and the first reported total must equal
    // size.
    sftp->fileSize = size;
    sftp->currentFile = "/data/three.bin";
    sftp->transferKind = UI_UPLOADING;

    QThread receiverThread;
    ProgressReceiver receiver;
    // The receiver moves before the thread starts, and the queued connection makes onProgress run
    // in receiverThread.
    receiver.moveToThread(&receiverThread);
    receiverThread.start();
    connect(sftp.get(), &Connection::sigFullUpdateProgress, &receiver,
            &ProgressReceiver::onProgress, Qt::QueuedConnection);

    QVERIFY(sftp->Connect());
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(sftp->UploadFileByName("/data/three.bin", local),
             qPrintable(sftp->GetLastErrorText()));
    const qint64 elapsed = clock.elapsed();
    qInfo("3 MiB at 1000 KB/s took %lld ms", elapsed);
    // 3 MiB at 1000 KB/s needs about 3 s, so 2700 ms is a floor with some slack.
    QVERIFY2(elapsed >= 2700, qPrintable(QString::number(elapsed)));

    // At least two reports must arrive before the thread is told to quit.
    QTRY_VERIFY(receiver.received >= 2);
    receiverThread.quit();
    // Once wait returns, the receiver's lists can be read from this thread.
    QVERIFY(receiverThread.wait(10000));
    // About one report per second of transfer.
    QVERIFY2(receiver.counts.size() >= 2 && receiver.counts.size() <= elapsed / 1000 + 2,
             qPrintable(QString::number(receiver.counts.size())));
    QVERIFY(receiver.inOwnThread);
    // Reported counts must rise strictly from one report to the next.
    for (int i = 1; i < receiver.counts.size(); ++i)
        QVERIFY(receiver.counts.at(i) > receiver.counts.at(i - 1));
    QCOMPARE(receiver.totals.first(), size);
    QCOMPARE(QFileInfo(m_sshd->serverPath("/data/three.bin")).size(), size);
}

void SftpProgressTest::stopFromAnotherThreadAbortsTheUpload()
{
    // 64 MiB at 8000 KB/s takes about 8 s, so a stop at 1.5 s lands mid-upload.
    const qint64 size = 64 << 20;
    const QString local = m_dir->filePath("big.bin");
    QVERIFY(sftpsession::writeFile(local, sftpsession::randomBytes(size, 2)));

    auto sftp = sftpsession::tool<DeletingTool>(*m_sshd, m_sshd->port());
    sftp->SetBandwidthLimit(8000);
    QVERIFY(sftp->Connect());
    sftp->transferKind = UI_UPLOADING;
    sftp->currentFile = "/data/big.bin";
    sftp->tempName = "/data/big.bin.tmp";
    sftp->fileSize = size;

    std::atomic<qint64> stoppedAt{0};
    QElapsedTimer clock;
    clock.start();
    // The lambda captures by reference, so join must come before these locals leave scope. It
    // takes the time just before SetStop so the latency is measured from the request.
    std::thread stopper([&sftp, &stoppedAt, &clock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        stoppedAt = clock.elapsed();
        sftp->SetStop(true);
    });
    // The upload goes to tempName while currentFile holds the final name, so the abort has a temp
    // file to remove.
    const bool uploaded = sftp->UploadFileByName("/data/big.bin.tmp", local);
    const qint64 endedAt = clock.elapsed();
    stopper.join();

    QVERIFY(!uploaded);
    qInfo("stop: the upload ended %lld ms after the stop request", endedAt - stoppedAt);
    // The upload must end less than 3500 ms after the stop request.
    QVERIFY2(endedAt - stoppedAt < 1500 + 2000, qPrintable(QString::number(endedAt - stoppedAt)));
    QVERIFY2(sftp->GetLastErrorText().contains("aborted"), qPrintable(sftp->GetLastErrorText()));
    // Exactly one deletion, of the temp file. After it tempName is cleared and abortedFile holds
    // the final name.
    QCOMPARE(sftp->deletions, QStringList{"/data/big.bin.tmp"});
    QVERIFY(sftp->tempName.isEmpty());
    QCOMPARE(sftp->abortedFile, QStringLiteral("/data/big.bin"));
    QVERIFY(!QFile::exists(m_sshd->serverPath("/data/big.bin.tmp")));
}

PARVOX_TEST_CLASS(SftpProgressTest)
#include "tst_sftpprogress.moc"
