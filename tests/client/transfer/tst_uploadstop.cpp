#include "uploadtestbase.h"

#include "cuttingrelay.h"
#include "modalboxcloser.h"
#include "testrunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

namespace {

QList<QtMsgType> g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        g_warnings << type;
    g_previousHandler(type, context, text);
}

} // namespace

/** Stops of a running upload, and its teardown with the window. */
class UploadStopTest : public UploadTestBase
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stop_data();
    void stop();
    void teardown_data();
    void teardown();

private:
    /** The link through the relay, with known_hosts for its port. */
    void throughRelay();
    /**
     * Progress is reported once a put has run for a heartbeat (1 s): a round trip
     * keeps a 64 MiB put running over several of them however fast this machine uploads.
     */
    void keepPutOverHeartbeats();

    std::unique_ptr<CuttingRelay> m_relay;
};

void UploadStopTest::init()
{
    UploadTestBase::init();
    m_relay = std::make_unique<CuttingRelay>(m_sshd->port());
    QVERIFY(m_relay->start());
}

void UploadStopTest::cleanup()
{
    m_thread.reset();
    m_relay.reset();
    UploadTestBase::cleanup();
}

void UploadStopTest::throughRelay()
{
    const QString knownHosts = m_dir->filePath("known_hosts");
    QVERIFY(m_sshd->writeKnownHosts(knownHosts, {m_relay->port()}));
    SftpSettings viaRelay = settings(m_relay->port());
    viaRelay.knownHostsFile = knownHosts;
    m_dao->setSftpSettings(viaRelay);
}

void UploadStopTest::keepPutOverHeartbeats()
{
    m_relay->setDelay(50);
}

void UploadStopTest::stop_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("crypt");
    QTest::addColumn<int>("stored");        // files left on the server
    QTest::addColumn<int>("announcements"); // requests the service received
    QTest::addColumn<int>("limitMs");       // from the stop to the end of the thread

    QTest::newRow("before the connection") << "before" << false << 0 << 0 << 3000;
    QTest::newRow("first report of the first put") << "put" << false << 0 << 0 << 5000;
    QTest::newRow("stalled put") << "stall" << false << 0 << 0 << 6000;
    QTest::newRow("slow encryption") << "encryption" << true << 0 << 0 << 3000;
    QTest::newRow("delayed announcement") << "announcement" << false << 1 << 1 << 3000;
    QTest::newRow("Reconnect pause") << "pause" << false << 0 << 0 << 5000;
}

void UploadStopTest::stop()
{
    QFETCH(QString, moment);
    QFETCH(bool, crypt);
    QFETCH(int, stored);
    QFETCH(int, announcements);
    QFETCH(int, limitMs);

    const qint64 size = moment == "put" || moment == "stall" ? 64 << 20 : 1000;
    for (const char *name : {"un.bin", "deux.bin", "trois.bin"})
        addFile(name, testfiles::randomBytes(size, quint32(qHash(QByteArray(name)))));
    throughRelay();
    UpLoadThread &thread = makeThread(crypt, "K");
    QSignalSpy uploaded(&thread, &UpLoadThread::uploaded);
    QSignalSpy aborted(&thread, &UpLoadThread::aborted);
    QElapsedTimer sinceStop;
    qint64 latency = -1;
    connect(&thread, &QThread::finished, &thread, [&] { latency = sinceStop.elapsed(); });
    auto stopNow = [&] {
        if (sinceStop.isValid())
            return;
        sinceStop.start();
        thread.stopUpload();
    };

    // Timers and connections die with `poll`, at the end of this test.
    QTimer poll;
    poll.setInterval(20);
    bool stopScheduled = false;
    auto stopLater = [&](int ms) {
        if (!stopScheduled)
            QTimer::singleShot(ms, &poll, stopNow);
        stopScheduled = true;
    };
    if (moment == "before") {
        stopNow();
    } else if (moment == "put") {
        keepPutOverHeartbeats();
        m_window->onReport = [&](qlonglong, qlonglong) {
            stopNow();
        };
    } else if (moment == "stall") {
        // The link goes silent 2 MiB in, inside the first put (the log-in takes a few KiB);
        // the stop comes a second later. Set up front: progress reports come only once a
        // put has run for a heartbeat, and a fast link may finish a file before that.
        m_relay->stallAfter(2 << 20);
        connect(&poll, &QTimer::timeout, &poll, [&] {
            const auto links = m_relay->connections();
            if (!links.isEmpty() && links.first().stalled)
                stopLater(1000);
        });
    } else if (moment == "encryption") {
        writeWrapper(QString(), m_files.first()->getNomInterne());
        connect(&poll, &QTimer::timeout, &poll, [&] {
            if (!callLog().isEmpty())
                stopLater(300);
        });
    } else if (moment == "announcement") {
        m_fake.scriptReply(kAnnounce, FakeReply::json({}).inChunks(1 << 20, 3000));
        connect(&m_fake, &FakeService::requestReceived, &poll, [&] { stopNow(); });
    } else if (moment == "pause") {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        SftpSettings refused = settings(closed.serverPort());
        m_dao->setSftpSettings(refused);
        m_dao->setConnectAttempts(3, 15); // the product's values
        stopLater(1500);
    }
    poll.start();

    QVERIFY(runToEnd(thread));
    poll.stop();
    QTRY_VERIFY(latency >= 0);
    qInfo("stop (%s): the thread ended %lld ms after the stop", QTest::currentDataTag(), latency);
    QVERIFY2(latency < limitMs, qPrintable(QString::number(latency)));

    QCOMPARE(aborted.size(), 1);
    QCOMPARE(uploaded.size(), 0);
    const UploadResult result = thread.resultat();
    QVERIFY(result.announced.isEmpty());
    QCOMPARE(result.failures.size(), 3);
    for (const UploadResult::Failure &failure : result.failures)
        QVERIFY2(failure.reason == UploadResult::Reason::Stopped, qPrintable(failure.nom));
    QVERIFY(m_dao->getListeIdNewFile()->isEmpty());
    QVERIFY(!m_dao->hasBackEnd());

    // Nothing partial is left, nothing after the stop is stored or announced.
    QStringList entries = serverEntries();
    if (moment == "stall") {
        // The silent link cannot carry the removal of the partial copy: it stays, unnamed.
        QVERIFY2(entries.size() <= 1, qPrintable(entries.join(", ")));
        if (!entries.isEmpty()) {
            QVERIFY2(entries.first().endsWith("un.bin.tmp"), qPrintable(entries.first()));
            entries.clear();
        }
    }
    QCOMPARE(entries.size(), stored);
    for (const QString &entry : entries)
        QVERIFY2(entry.contains("un.bin") && !entry.endsWith(".tmp"), qPrintable(entry));
    QTest::qWait(moment == "announcement" ? 3500 : 100);
    QCOMPARE(m_fake.requestsTo(kAnnounce).size(), announcements);
    QVERIFY(m_dao->getListeIdNewFile()->isEmpty());
    const auto calls = callLog();
    QCOMPARE(calls.size(), crypt ? 1 : 0);
    if (crypt) {
        QCOMPARE(calls.first().input, m_files.first()->getNomInterne());
        QVERIFY(!QFileInfo::exists(QFileInfo(calls.first().output).path()));
    }
    if (moment == "before")
        QCOMPARE(m_relay->connectionCount(), 0);

    // Stopping again tells the window nothing new.
    thread.stopUpload();
    QCOMPARE(aborted.size(), 1);
}

void UploadStopTest::teardown_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("during a put") << "put";
    QTest::newRow("inside the announcement's wait") << "announcement";
    QTest::newRow("with the error box open") << "box";
}

void UploadStopTest::teardown()
{
    QFETCH(QString, moment);

    addFile("un.bin", testfiles::randomBytes(moment == "put" ? 64 << 20 : 1000, 5));
    addFile("deux.bin", "2");
    throughRelay();
    g_warnings.clear();
    g_previousHandler = qInstallMessageHandler(recordWarnings);

    UpLoadThread &thread = makeThread(true, "K");
    QPointer<DaoFichierV2> dao(m_dao.get());
    QElapsedTimer clock;
    qint64 waited = -1;
    bool boxOnGuiThread = false;
    // The window goes away: stop and wait, then the DAO goes (later, when inside its wait).
    auto windowCloses = [&] {
        if (clock.isValid())
            return;
        clock.start();
        m_thread->arreterEtAttendre();
        waited = clock.elapsed();
        QVERIFY(m_thread->isFinished());
        m_thread.reset();
        m_dao.release()->deleteLater();
    };

    QTimer poll;
    if (moment == "put") {
        keepPutOverHeartbeats();
        m_window->onReport = [&](qlonglong, qlonglong) {
            windowCloses();
        };
    } else if (moment == "announcement") {
        m_fake.scriptReply(kAnnounce, FakeReply::json({}).inChunks(1 << 20, 2000));
        connect(&m_fake, &FakeService::requestReceived, &poll, windowCloses);
    } else {
        m_fake.scriptReply(kAnnounce, FakeReply::json({}));
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &poll, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box)
                return;
            boxOnGuiThread = box->thread() == qApp->thread();
            windowCloses();
            box->close();
        });
        poll.start();
    }

    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(!dao, 30000);
    qInstallMessageHandler(g_previousHandler);
    qInfo("teardown (%s): stop-and-wait took %lld ms", QTest::currentDataTag(), waited);
    QVERIFY(waited >= 0 && waited < 5000);
    QCOMPARE(g_warnings.size(), 0);
    if (moment == "box")
        QVERIFY(boxOnGuiThread);
    // The delayed reply comes to nobody.
    QTest::qWait(moment == "announcement" ? 2500 : 100);
    for (const QString &entry : serverEntries())
        QVERIFY2(!entry.endsWith(".tmp"), qPrintable(entry));
}

PARVOX_TEST_CLASS(UploadStopTest)
#include "tst_uploadstop.moc"
