#include "engine/common/debuginfo.h"

#include "testrunner.h"

#include <QTest>
#include <QThread>

#include <thread>

class DebugInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void oneObjectInTheApplicationThread();
    void eventsAreAcceptedAndDropped();
};

void DebugInfoTest::oneObjectInTheApplicationThread()
{
    DebugInfo *fromWorker = nullptr;
    std::thread worker([&fromWorker] { fromWorker = DebugInfo::instance(); });
    worker.join();
    QCOMPARE(DebugInfo::instance(), fromWorker);
    QCOMPARE(fromWorker->thread(), QThread::currentThread());
    QVERIFY(!fromWorker->isEnabled());
    DebugInfo::release();
    DebugInfo::release();
}

void DebugInfoTest::eventsAreAcceptedAndDropped()
{
    DebugInfo *info = DebugInfo::instance();
    QVERIFY(QMetaObject::invokeMethod(info, "write_info", Qt::QueuedConnection,
                                      Q_ARG(QString, "SFTP"), Q_ARG(QString, "UploadRate"),
                                      Q_ARG(QString, "bytesPerSec: 1; ")));
    QCoreApplication::processEvents();
    DebugInfo::release();
}

PARVOX_TEST_CLASS(DebugInfoTest)
#include "tst_debuginfo.moc"
