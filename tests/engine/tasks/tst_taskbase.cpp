#include "engine/cloud/connection.h"
#include "engine/tasks/taskbase.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "testrunner.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
/** A task whose clock the test sets. */
class ClockedTask : public TaskBase
{
    Q_OBJECT

public:
    QDateTime now;

protected:
    void run() override { }
    QDateTime currentDateTime() const override { return now; }
};
} // namespace

class TaskBaseTest : public QObject
{
    Q_OBJECT

private slots:
    void stopTime_data();
    void stopTime();
    void rowsNeedLogAndTool();
    void requestStopReachesTheBackEnd();
    void ownerFaceSetsOnlyTheTasksFlag();
};

void TaskBaseTest::stopTime_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("stopTime");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("alreadyStopped");
    QTest::addColumn<bool>("stops");

    const QDate start(2024, 3, 4);
    const QDateTime sameDay(start, QTime(22, 30));
    const QDateTime nextDay(start.addDays(1), QTime(22, 30));
    QTest::newRow("mode 1, time come") << 1 << "22:30" << sameDay << false << true;
    QTest::newRow("mode 1, later") << 1 << "22:00" << sameDay << false << true;
    QTest::newRow("mode 1, not yet") << 1 << "22:31" << sameDay << false << false;
    QTest::newRow("no stop time") << 1 << "" << sameDay << false << false;
    QTest::newRow("mode 2, same day") << 2 << "08:00" << sameDay << false << false;
    QTest::newRow("mode 2, next day") << 2 << "08:00" << nextDay << false << true;
    QTest::newRow("mode 2, next day early") << 2 << "23:00" << nextDay << false << false;
    QTest::newRow("other mode") << 3 << "00:00" << nextDay << false << false;
    QTest::newRow("already stopped") << 1 << "00:00" << sameDay << true << false;
}

void TaskBaseTest::stopTime()
{
    QFETCH(int, mode);
    QFETCH(QString, stopTime);
    QFETCH(QDateTime, now);
    QFETCH(bool, alreadyStopped);
    QFETCH(bool, stops);

    QTemporaryDir dir;
    ClockedTask task;
    Connection backEnd;
    task.sftp_obj = &backEnd;
    task.m_log = new LogTool(dir.filePath("log.dat"), true, nullptr);
    task.m_useLog = true;
    task.m_module = "docs";
    task.m_startId = 3;
    task.m_startDate = QDate(2024, 3, 4);
    task.m_stopMode = mode;
    task.m_stopTime = stopTime;
    task.m_stop = alreadyStopped;
    task.now = now;

    task.CheckStopTime("compress");
    DeleteLogTool(task.m_log);

    QCOMPARE(task.IsStopped(), stops || alreadyStopped);
    QCOMPARE(backEnd.stopFlag.load(), stops);
    const QList<QVariantMap> rows
        = sqlitecli::rows(dir.filePath("log.dat"), "select catalog, action, desc, ref from actif");
    if (stops)
        QCOMPARE(rows,
                 (QList<QVariantMap>{{{"catalog", "task"},
                                      {"action", "stop"},
                                      {"desc", "stoptime arrive compress"},
                                      {"ref", 3}}}));
    else
        QVERIFY(rows.isEmpty());
}

void TaskBaseTest::rowsNeedLogAndTool()
{
    QTemporaryDir dir;
    ClockedTask task;
    task.m_module = "docs";
    QCOMPARE(task.WriteLogRow("task", "a", "d", ""), -1);
    task.m_log = new LogTool(dir.filePath("log.dat"), true, nullptr);
    QCOMPARE(task.WriteLogRow("task", "a", "d", ""), -1);
    task.m_useLog = true;
    QVERIFY(task.WriteLogRow("task", "a", "d", "") > 0);
    task.LogDebug("sql", "x", "");
    task.LogWarning("w", "x", "");
    DeleteLogTool(task.m_log);
    task.m_log = nullptr;
    const QList<QVariantMap> rows
        = sqlitecli::rows(dir.filePath("log.dat"), "select catalog, module from actif order by id");
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1), (QVariantMap{{"catalog", "debug"}, {"module", "docs"}}));
    QCOMPARE(rows.at(2).value("catalog").toString(), QStringLiteral("warning"));
}

void TaskBaseTest::requestStopReachesTheBackEnd()
{
    ClockedTask task;
    task.RequestStop(FROM_CALLER);
    QVERIFY(task.IsStopped());

    ClockedTask other;
    Connection backEnd;
    other.sftp_obj = &backEnd;
    other.RequestStop(FROM_CONFIG);
    QVERIFY(backEnd.stopFlag);
    QCOMPARE(other.TaskName(), QString());
}

void TaskBaseTest::ownerFaceSetsOnlyTheTasksFlag()
{
    // What a back-end or a log tool sees of its task.
    ClockedTask task;
    Connection backEnd;
    task.sftp_obj = &backEnd;
    task.m_startId = 7;
    OwnerTask &owner = task;
    owner.SetStopFlag(true);
    QVERIFY(task.IsStopped());
    QVERIFY(!backEnd.stopFlag);
    owner.SetStopFlag(false);
    QVERIFY(!task.IsStopped());
    QCOMPARE(owner.RunReference(), 7);
}

PARVOX_TEST_CLASS(TaskBaseTest)
#include "tst_taskbase.moc"
