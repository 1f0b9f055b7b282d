/*
 * Tests DebugInfo, a single shared object that stores category/subject/description events in an
 * SQLite file next to the test executable, with one table per category. Tests send events through
 * queued calls to write_info. They then read the file back with the sqlite3 command-line program
 * and check its tables, rows, journal mode and timestamp format. cleanup releases the object,
 * turns the enabled flag off and deletes the file, so each test starts with a disabled object and
 * no database.
 */
#include "engine/common/debuginfo.h"

#include "testrunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <QRegularExpression>

#include <thread>

class DebugInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void oneObjectInTheApplicationThread();
    void eventsAreAcceptedAndDropped();
    void switchedOffCreatesNothing();
    void switchedOnOneTablePerCategory();
    void eventsFromAWorkerThreadAreWritten();
    void cleanup();

private:
    // Every helper and every check in the class uses this one path beside the test executable.
    static QString databasePath()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/debug_info.db");
    }
    /** What the sqlite3 program reads in the file: one line per row. */
    static QString sqlite(const QString &statement)
    {
        QProcess process;
        process.start(QStringLiteral("sqlite3"), {databasePath(), statement});
        process.waitForFinished(10000);
        // Trimming drops the final newline, so a one-row result compares as a bare value and
        // several rows compare as lines joined by \n.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    static void send(const QString &category, const QString &subject, const QString &description)
    {
        // Queued, so write_info runs only once the object's thread processes events; tests wait
        // for it with processEvents or QTRY_COMPARE.
        QMetaObject::invokeMethod(DebugInfo::instance(), "write_info", Qt::QueuedConnection,
                                  Q_ARG(QString, category), Q_ARG(QString, subject),
                                  Q_ARG(QString, description));
    }
};

void DebugInfoTest::cleanup()
{
    DebugInfo::release();
    DebugInfo::enabled = false;
    QFile::remove(databasePath());
}

void DebugInfoTest::switchedOffCreatesNothing()
{
    QFile::remove(databasePath());
    // cleanup leaves enabled false, and in that state open() must fail.
    QVERIFY(!DebugInfo::instance()->open());
    for (int i = 0; i < 1000; ++i)
        send("SFTP", "UploadRate", QStringLiteral("bytesPerSec: %1; ").arg(i));
    QCoreApplication::processEvents();
    DebugInfo::release();
    // A thousand events sent while switched off must leave no file behind, even after release.
    QVERIFY(!QFile::exists(databasePath()));
}

void DebugInfoTest::switchedOnOneTablePerCategory()
{
    QFile::remove(databasePath());
    DebugInfo::enabled = true;
    send("SFTP", "UploadRate", "bytesPerSec: 10; byteCount: 20; fileSize: 30; file: a\"b.txt; ");
    send("SFTP", "UploadRate", "second");
    // SQLite table names ignore case, so "sftp" lands in the SFTP table; names with a quote or a
    // space are dropped.
    send("sftp", "lower case", "stored in the same table");
    send("bad\"name", "x", "dropped");
    send("a b", "x", "dropped");
    // QTRY_COMPARE spins the event loop until the queued writes arrive: two SFTP rows plus the
    // lower-case one make 3.
    QTRY_COMPARE(sqlite("SELECT count(*) FROM SFTP"), QStringLiteral("3"));
    // An event costs no sync of its own.
    QCOMPARE(sqlite("PRAGMA journal_mode"), QStringLiteral("wal"));
    DebugInfo::release(); // closes the file

    // Only one user table exists, so the dropped categories created no table of their own.
    QCOMPARE(
        sqlite("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"),
        QStringLiteral("SFTP"));
    QCOMPARE(sqlite("SELECT subject || '|' || description FROM SFTP ORDER BY id"),
             QStringLiteral("UploadRate|bytesPerSec: 10; byteCount: 20; fileSize: 30; file: "
                            "a\"b.txt; \nUploadRate|second\nlower case|stored in the same table"));
    // event_time carries milliseconds, as in yyyy-MM-dd hh:mm:ss.zzz.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                .match(sqlite("SELECT event_time FROM SFTP WHERE id = 1"))
                .hasMatch());
}

void DebugInfoTest::eventsFromAWorkerThreadAreWritten()
{
    QFile::remove(databasePath());
    DebugInfo::enabled = true;
    std::thread worker([] {
        DebugInfo *info = DebugInfo::instance();
        // Called straight from the worker: the event still goes to the object's thread.
        info->write_info("SFTP", "direct", "from the worker");
        send("SFTP", "queued", "from the worker");
    });
    worker.join();
    QTRY_COMPARE(sqlite("SELECT count(*) FROM SFTP"), QStringLiteral("2"));
    // Ordering by id shows the direct call was stored before the queued one.
    QCOMPARE(sqlite("SELECT subject FROM SFTP ORDER BY id"), QStringLiteral("direct\nqueued"));
}

void DebugInfoTest::oneObjectInTheApplicationThread()
{
    DebugInfo *fromWorker = nullptr;
    std::thread worker([&fromWorker] { fromWorker = DebugInfo::instance(); });
    worker.join();
    // The object fetched from the worker thread is the same one the main thread gets, and it lives
    // in the application thread.
    QCOMPARE(DebugInfo::instance(), fromWorker);
    QCOMPARE(fromWorker->thread(), QThread::currentThread());
    QVERIFY(!fromWorker->isEnabled());
    DebugInfo::release();
    // A second release in a row must be harmless.
    DebugInfo::release();
}

void DebugInfoTest::eventsAreAcceptedAndDropped()
{
    DebugInfo *info = DebugInfo::instance();
    // invokeMethod returns true only if write_info is invokable with three QString arguments; the
    // disabled object then drops the event.
    QVERIFY(QMetaObject::invokeMethod(info, "write_info", Qt::QueuedConnection,
                                      Q_ARG(QString, "SFTP"), Q_ARG(QString, "UploadRate"),
                                      Q_ARG(QString, "bytesPerSec: 1; ")));
    QCoreApplication::processEvents();
    DebugInfo::release();
}

PARVOX_TEST_CLASS(DebugInfoTest)
#include "tst_debuginfo.moc"
