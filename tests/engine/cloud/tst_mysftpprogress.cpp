/*
 * Tests MySFtpProgress, the callback object an SFTP back-end's transfers report through.
 * AbortCheck and PercentDone answer whether to stop, while UploadRate and DownloadRate emit
 * progress signals and write log rows. ClockedProgress replaces the clock with a settable now, so
 * each throttle window is crossed by moving now, stepTime and logTime by hand instead of waiting.
 * DeletingConnection stands in for the owner and records each DeleteFile the progress object asks
 * for, and rows() reads back the actif table the owner's LogTool writes. The global debug level is
 * raised to 1 for each test and restored in cleanup.
 */
#include "engine/cloud/mysftpprogress.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/tasks/taskbase.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "scriptedconnection.h"
#include "testrunner.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
/** The progress object on a clock the test sets. */
class ClockedProgress : public MySFtpProgress
{
    Q_OBJECT

public:
    // Fixed start of the test clock; tests move it with addSecs to cross throttle intervals.
    QDateTime now = QDateTime(QDate(2024, 6, 1), QTime(12, 0));

protected:
    QDateTime currentDateTime() const override { return now; }
};

/** A back-end that notes the deletions the progress object asks for. */
class DeletingConnection : public ScriptedConnection
{
    Q_OBJECT

public:
    // What DeleteFile reports back, letting a test choose between a successful and a failed
    // removal of the temporary file.
    bool deleteResult = true;
    QStringList deletions;

    // Records each call as path|removeEmptiedFolder|reportProgress|index-or-none, the bools
    // printing as 0 or 1, e.g. /data/a.bin.tmp|0|0|none.
    bool DeleteFile(const QString &path, bool removeEmptiedFolder, bool reportProgress,
                    IndexTool *index) override
    {
        deletions << QStringLiteral("%1|%2|%3|%4")
                         .arg(path)
                         .arg(removeEmptiedFolder)
                         .arg(reportProgress)
                         .arg(index ? "index" : "none");
        return deleteResult;
    }
};

// A task with an empty run, needed only as the owner task whose m_stopTime the progress object
// consults.
class StopTimeTask : public TaskBase
{
    Q_OBJECT

protected:
    void run() override { }
};
} // namespace

class MySftpProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void abortOnStop_data();
    void abortOnStop();
    void keepTransferringWithdrawsTheAbort();
    void uploadProgress();
    void unknownSizeShowsOneMebibyte();
    void uploadRowsOncePerMinute();
    void stopTimeOfTheTaskEndsReports();
    void downloadRows();

private:
    void attach(Connection &connection);
    QList<QVariantMap> rows() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    // Raw pointer, since cleanup hands it to DeleteLogTool instead of deleting it.
    LogTool *m_log = nullptr;
    // Global debug level saved in init and written back in cleanup.
    int m_debug = 0;
};

void MySftpProgressTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_log = new LogTool(m_dir->filePath("log.dat"), true, nullptr);
    m_debug = GetConfig()->debug;
    GetConfig()->debug = 1;
}

void MySftpProgressTest::cleanup()
{
    GetConfig()->debug = m_debug;
    DeleteLogTool(m_log);
    m_log = nullptr;
    m_dir.reset();
}

// Routes the owner's rows into this test's log.dat and gives it the task module docs.
void MySftpProgressTest::attach(Connection &connection)
{
    connection.logTool = m_log;
    connection.logEnabled = true;
    connection.taskModule = "docs";
}

QList<QVariantMap> MySftpProgressTest::rows() const
{
    return sqlitecli::rows(m_dir->filePath("log.dat"),
                           "select catalog, action, desc, state from actif order by id");
}

// Only a stopped owner aborts. An upload with a temporary name asks the owner to delete it:
// success clears tempName and logs dev|delete-callback with state success, failure keeps the name
// and logs error. A download instead removes the partial local target and writes no row.
void MySftpProgressTest::abortOnStop_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("tempName");
    QTest::addColumn<bool>("deleteResult");
    QTest::addColumn<bool>("abort");
    QTest::addColumn<QStringList>("deletions");
    QTest::addColumn<QString>("tempAfter");
    QTest::addColumn<QString>("rowState");
    QTest::addColumn<bool>("localRemoved");

    const QString deletion = QStringLiteral("/data/a.bin.tmp|0|0|none");
    QTest::newRow("running") << false << UI_UPLOADING << "/data/a.bin.tmp" << true << false
                             << QStringList() << "/data/a.bin.tmp"
                             << "" << false;
    QTest::newRow("upload, no temporary name")
        << true << UI_UPLOADING << "" << true << true << QStringList() << ""
        << "" << false;
    QTest::newRow("upload, deleted")
        << true << UI_UPLOADING << "/data/a.bin.tmp" << true << true << QStringList{deletion} << ""
        << "success" << false;
    QTest::newRow("upload, not deleted") << true << UI_UPLOADING << "/data/a.bin.tmp" << false
                                         << true << QStringList{deletion} << "/data/a.bin.tmp"
                                         << "error" << false;
    QTest::newRow("download") << true << UI_DOWNLOADING << "/data/a.bin.tmp" << true << true
                              << QStringList() << "/data/a.bin.tmp"
                              << "" << true;
}

void MySftpProgressTest::abortOnStop()
{
    QFETCH(bool, stopped);
    QFETCH(QString, kind);
    QFETCH(QString, tempName);
    QFETCH(bool, deleteResult);
    QFETCH(bool, abort);
    QFETCH(QStringList, deletions);
    QFETCH(QString, tempAfter);
    QFETCH(QString, rowState);
    QFETCH(bool, localRemoved);

    DeletingConnection owner;
    attach(owner);
    owner.deleteResult = deleteResult;
    owner.transferKind = kind;
    owner.tempName = tempName;
    owner.currentFile = "/data/a.bin";
    owner.localTarget = m_dir->filePath("partial.bin");
    QFile partial(owner.localTarget);
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.close();
    owner.SetStop(stopped);

    ClockedProgress progress;
    progress.owner = &owner;
    bool answer = false;
    // answer starts false, so a true afterwards can only come from AbortCheck.
    progress.AbortCheck(answer);

    QCOMPARE(answer, abort);
    QCOMPARE(owner.deletions, deletions);
    QCOMPARE(owner.tempName, tempAfter);
    // A stop records the current file as the aborted one, whatever the transfer kind.
    QCOMPARE(owner.abortedFile, stopped ? QStringLiteral("/data/a.bin") : QString());
    QCOMPARE(QFile::exists(owner.localTarget), !localRemoved);
    const QList<QVariantMap> written = rows();
    if (rowState.isEmpty()) {
        QVERIFY(written.isEmpty());
    } else {
        QCOMPARE(written,
                 (QList<QVariantMap>{{{"catalog", "dev"},
                                      {"action", "delete-callback"},
                                      {"desc", "/data/a.bin.tmp"},
                                      {"state", rowState}}}));
    }
}

void MySftpProgressTest::keepTransferringWithdrawsTheAbort()
{
    DeletingConnection owner;
    ClockedProgress progress;
    progress.owner = &owner;
    bool answer = true;
    // answer starts true and this call leaves it so.
    progress.PercentDone(40, answer);
    QVERIFY(answer);

    owner.keepTransferring = true;
    // Once keepTransferring is set, the call clears answer.
    progress.PercentDone(41, answer);
    QVERIFY(!answer);

    owner.transferKind = UI_UPLOADING;
    // A stopped upload sets answer again despite keepTransferring.
    owner.SetStop(true);
    progress.PercentDone(42, answer);
    QVERIFY(answer);
}

void MySftpProgressTest::uploadProgress()
{
    DeletingConnection owner;
    owner.fileSize = 5000;
    owner.currentFile = "/data/x.bin";
    ClockedProgress progress;
    progress.owner = &owner;
    QSignalSpy full(&progress, &AbstractProgress::sigFullUpdateProgress);
    QSignalSpy events(&progress, &MySFtpProgress::log_emitted);

    // One call emits the full update (byteCount, the owner's fileSize, the rate as unsigned long)
    // and a log event whose text lists rate, count, size and file.
    progress.UploadRate(1200, 300);
    QCOMPARE(full.size(), 1);
    QCOMPARE(full.first(),
             (QVariantList{qlonglong(1200), qlonglong(5000), QVariant::fromValue(300ul)}));
    QCOMPARE(
        events.first(),
        (QVariantList{"SFTP", "UploadRate",
                      "bytesPerSec: 300; byteCount: 1200; fileSize: 5000; file: /data/x.bin; "}));

    // Once the owner is stopped neither signal fires, so both counts stay at 1.
    owner.SetStop(true);
    progress.UploadRate(2400, 300);
    QCOMPARE(full.size(), 1);
    QCOMPARE(events.size(), 1);
}

void MySftpProgressTest::unknownSizeShowsOneMebibyte()
{
    DeletingConnection owner;
    owner.currentFile = "/data/x.bin";
    owner.statusRow = 0;
    ClockedProgress progress;
    progress.owner = &owner;
    QSignalSpy full(&progress, &AbstractProgress::sigFullUpdateProgress);
    // With fileSize 0 and statusRow 0 the first call shows size 0; one clock second later the
    // shown size becomes 1048576, one mebibyte.
    progress.UploadRate(10, 10);
    progress.now = progress.now.addSecs(1);
    progress.UploadRate(20, 10);
    QCOMPARE(full.at(0).at(1).toLongLong(), 0);
    QCOMPARE(full.at(1).at(1).toLongLong(), 1048576);

    // Without a status row the size stays as it is.
    DeletingConnection client;
    client.currentFile = "/data/y.bin";
    progress.owner = &client;
    progress.now = progress.now.addSecs(1);
    progress.UploadRate(30, 10);
    // The client's own fileSize is checked, and it is still 0.
    QCOMPARE(client.fileSize, 0);
}

void MySftpProgressTest::uploadRowsOncePerMinute()
{
    DeletingConnection owner;
    attach(owner);
    owner.currentFile = "/data/x.bin";
    ClockedProgress progress;
    progress.owner = &owner;
    const QDateTime start = progress.now;
    // Backdating both times lets the very first call write a row, as the comment on it notes.
    progress.stepTime = start.addSecs(-1);
    progress.logTime = start.addSecs(-61);

    progress.UploadRate(1, 3 * 1048576); // a row: the last one is 61 s old
    progress.now = start.addSecs(30);
    progress.UploadRate(2, 3 * 1048576); // none
    progress.now = start.addSecs(59);
    progress.UploadRate(3, 3 * 1048576); // none: a second upload continues the same minute
    progress.now = start.addSecs(61);
    progress.UploadRate(4, 2048); // a row
    // Rates print in steps of 1024: 3 * 1048576 B/s shows as 3.00 M/s and 2048 as 2.00 K/s. Upload
    // rows go to catalog task, action uploading.
    QCOMPARE(rows(),
             (QList<QVariantMap>{{{"catalog", "task"},
                                  {"action", "uploading"},
                                  {"desc", "uploading 3.00 M/s"},
                                  {"state", ""}},
                                 {{"catalog", "task"},
                                  {"action", "uploading"},
                                  {"desc", "uploading 2.00 K/s"},
                                  {"state", ""}}}));
}

void MySftpProgressTest::stopTimeOfTheTaskEndsReports()
{
    StopTimeTask task;
    auto *owner = new DeletingConnection; // the task owns its back-end
    task.SetConnection(owner);
    // With the clock at noon and a stop time of 00:00, the single UploadRate call marks the owner
    // stopped and emits no progress.
    task.m_stopTime = "00:00";
    owner->ownerTask = &task;
    ClockedProgress progress;
    progress.owner = owner;
    QSignalSpy full(&progress, &AbstractProgress::sigFullUpdateProgress);
    progress.UploadRate(1, 1);
    QVERIFY(owner->stopFlag);
    QVERIFY(full.isEmpty());
}

void MySftpProgressTest::downloadRows()
{
    // One process-wide "last downloaded file": the steps below run in order.
    DeletingConnection owner;
    attach(owner);
    owner.currentFile = "/data/first.bin";
    ClockedProgress progress;
    progress.owner = &owner;
    QSignalSpy files(&progress, &AbstractProgress::sigDownloadingFile);
    const QDateTime start = progress.now;

    // Calls from the second one on are each 11 s after the one before, past the 10 s gap, so from
    // there on the file decides whether a row appears.
    progress.stepTime = start.addSecs(-5);
    progress.DownloadRate(0, 5120); // within 10 s of the last step: nothing
    QVERIFY(files.isEmpty());

    progress.stepTime = start.addSecs(-11);
    progress.DownloadRate(0, 5120); // the first call starts from this file: a row
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.first().first().toString(), QStringLiteral("downloading 5.00 K/s"));

    owner.currentFile = "/data/second.bin";
    progress.now = start.addSecs(11);
    progress.DownloadRate(0, 5120); // another file: only noted
    QCOMPARE(files.size(), 1);

    // A second call for the same new file now gets a row, 2048 B/s shown as 2.00 K/s.
    progress.now = start.addSecs(22);
    progress.DownloadRate(0, 2048);
    QCOMPARE(files.size(), 2);

    // With no current file, one call is noted and the next writes nothing.
    owner.currentFile.clear();
    progress.now = start.addSecs(33);
    progress.DownloadRate(0, 2048); // noted
    progress.now = start.addSecs(44);
    progress.DownloadRate(0, 2048); // no current file: nothing
    QCOMPARE(files.size(), 2);

    // Download rows go to catalog dev, action download, one for each sigDownloadingFile.
    QCOMPARE(rows(),
             (QList<QVariantMap>{{{"catalog", "dev"},
                                  {"action", "download"},
                                  {"desc", "downloading 5.00 K/s"},
                                  {"state", ""}},
                                 {{"catalog", "dev"},
                                  {"action", "download"},
                                  {"desc", "downloading 2.00 K/s"},
                                  {"state", ""}}}));
}

PARVOX_TEST_CLASS(MySftpProgressTest)
#include "tst_mysftpprogress.moc"
