/*
 * Tests the trace log. OpenTraceFile creates a file named for the week in a folder.
 * Util::WriteTrace, WriteTraceLines and DebugTrace then append stamped or raw lines through the
 * shared TRACE_STREAM and TRACE_FILE, guarded by TRACE_LOCK. CloseTraceFile writes a closing
 * marker and clears both globals. Each test gets a fresh temporary directory in init, and cleanup
 * closes the trace, checks both globals are null and resets the debug flag, so a failing test
 * cannot leak an open trace or debug mode into the next one. Lines are expected in UTF-8 with no
 * byte-order mark, each ending in CRLF.
 */
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/tracefile.h"
#include "engine/common/util.h"

#include "testrunner.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWriteLocker>

#include <memory>
#include <vector>

class TraceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void openNamesTheWeeksFile_data();
    void openNamesTheWeeksFile();
    void linesOnDisk();
    void closeEndsWithAsterisksAndTwoEmptyLines();
    void reopeningAppends();
    void linesOfOneCallShareTheStamp();
    void closedTraceDoesNothingAndNeverBlocks();
    void unopenableTraceStaysClosed();
    void concurrentCallsNeverInterleave();
    void debugTraceFollowsTheDebugFlag();
    void deviceLines();

private:
    QString traceFile(bool application = true) const;
    QByteArray traceBytes(bool application = true) const;
    static QStringList linesOf(const QByteArray &bytes);

    // A new directory is made for each test. Resetting it in cleanup deletes it with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The trace folder sits two levels inside the temporary directory and init does not create it,
    // so opening the trace has to make the missing folders.
    QString m_folder;
};

namespace {
// Captures the message after a 19-character date and time and four spaces, so a stamped message
// starts at column 23.
const QRegularExpression stampedLine("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d {4}(.*)$");
}

void TraceTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->filePath("data/VuzezEzud");
}

void TraceTest::cleanup()
{
    CloseTraceFile();
    QVERIFY(!TRACE_STREAM && !TRACE_FILE);
    // debugTraceFollowsTheDebugFlag changes this shared setting and expects 0 at its start.
    CONFIG_INSTANCE->debug = 0;
    m_dir.reset();
}

QString TraceTest::traceFile(bool application) const
{
    return m_folder + (application ? "/soft" : "/service") + Util::WeekStamp() + ".txt";
}

QByteArray TraceTest::traceBytes(bool application) const
{
    QFile file(traceFile(application));
    // A missing file reads as no bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TraceTest::linesOf(const QByteArray &bytes)
{
    // Splitting on CRLF leaves one empty element after the final terminator. Only that element is
    // dropped, so the empty lines written after the close marker still count.
    QStringList lines = QString::fromUtf8(bytes).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TraceTest::openNamesTheWeeksFile_data()
{
    QTest::addColumn<bool>("application");
    QTest::addColumn<bool>("folderExists");
    // One row writes an application trace into a folder that does not exist yet. The other writes
    // a service trace into an existing folder.
    QTest::newRow("application, new folder") << true << false;
    QTest::newRow("service, open folder") << false << true;
}

void TraceTest::openNamesTheWeeksFile()
{
    QFETCH(bool, application);
    QFETCH(bool, folderExists);

    if (folderExists) {
        QVERIFY(QDir().mkpath(m_folder));
        // The existing folder starts with read and execute rights for others. The check below
        // expects no group or other rights after opening, so opening has to narrow the folder to
        // its owner.
        QVERIFY(QFile::setPermissions(m_folder,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther));
    }
    OpenTraceFile(application, m_folder);
    // The file must exist on disk right after opening, before anything is written to it.
    QVERIFY(TRACE_STREAM && TRACE_FILE);
    QCOMPARE(TRACE_FILE->fileName(), traceFile(application));
    QVERIFY(QFileInfo::exists(traceFile(application)));
    // Nothing is widened: the folder stays the owner's.
    QCOMPARE(QFileInfo(m_folder).permissions()
                 & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
}

void TraceTest::linesOnDisk()
{
    OpenTraceFile(true, m_folder);
    Util::WriteTrace(QString::fromUtf8("démarrage €"));
    Util::WriteTrace("plain", false);
    const QByteArray bytes = traceBytes();

    // The file must not start with a UTF-8 byte-order mark.
    QVERIFY(!bytes.startsWith("\xef\xbb\xbf"));
    // Two lines each end in CRLF, and there is no bare CR or LF anywhere.
    QCOMPARE(bytes.count('\n'), 2);
    QCOMPARE(bytes.count("\r\n"), 2);
    QCOMPARE(bytes.count('\r'), 2);
    const QStringList lines = linesOf(bytes);
    QCOMPARE(lines.size(), 2);
    const QRegularExpressionMatch match = stampedLine.match(lines.at(0));
    QVERIFY(match.hasMatch());
    QCOMPARE(match.captured(1), QString::fromUtf8("démarrage €"));
    // The stamp fills the first 19 characters and is followed by exactly four spaces.
    QCOMPARE(lines.at(0).left(19).size(), 19);
    QCOMPARE(lines.at(0).mid(19, 4), QStringLiteral("    "));
    // Passing false writes the text with no stamp.
    QCOMPARE(lines.at(1), QStringLiteral("plain"));
}

void TraceTest::closeEndsWithAsterisksAndTwoEmptyLines()
{
    OpenTraceFile(true, m_folder);
    Util::WriteTrace("last words");
    CloseTraceFile();
    QVERIFY(!TRACE_STREAM && !TRACE_FILE);
    CloseTraceFile(); // a second close does nothing

    const QByteArray bytes = traceBytes();
    // Closing appends a stamped row of 29 asterisks, then two empty CRLF lines.
    QVERIFY(bytes.endsWith("*****************************\r\n\r\n\r\n"));
    const QStringList lines = QString::fromUtf8(bytes).split("\r\n");
    // "last words", the asterisks, two empty lines, and the split's tail.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(stampedLine.match(lines.at(1)).captured(1), QString(29, '*'));
    QVERIFY(lines.at(2).isEmpty() && lines.at(3).isEmpty());
}

void TraceTest::reopeningAppends()
{
    OpenTraceFile(true, m_folder);
    Util::WriteTrace("first run");
    // Opening again closes the open trace first.
    OpenTraceFile(true, m_folder);
    Util::WriteTrace(QString::fromUtf8("second run é"));
    CloseTraceFile();

    const QByteArray bytes = traceBytes();
    // Appending to the existing file adds no byte-order mark in the middle either.
    QCOMPARE(bytes.count("\xef\xbb\xbf"), 0);
    const QStringList lines = linesOf(bytes);
    // Each run writes four lines: its message, the asterisk row and two empty lines. That makes 8
    // in all, with the second run's message at index 4.
    QCOMPARE(lines.size(), 8);
    QCOMPARE(stampedLine.match(lines.at(0)).captured(1), QStringLiteral("first run"));
    QCOMPARE(stampedLine.match(lines.at(1)).captured(1), QString(29, '*'));
    QCOMPARE(stampedLine.match(lines.at(4)).captured(1), QString::fromUtf8("second run é"));
}

void TraceTest::linesOfOneCallShareTheStamp()
{
    OpenTraceFile(true, m_folder);
    // The empty list writes nothing even when stamping is asked for, so only four lines reach the
    // file.
    Util::WriteTraceLines({"one", "two", "three"});
    Util::WriteTraceLines({}, true);
    Util::WriteTraceLines({"raw"}, false);
    const QStringList lines = linesOf(traceBytes());
    QCOMPARE(lines.size(), 4);
    // Comparing the first 23 characters, stamp plus spacing, shows that all lines of one call
    // carry the same second.
    QCOMPARE(lines.at(0).left(23), lines.at(1).left(23));
    QCOMPARE(lines.at(1).left(23), lines.at(2).left(23));
    QCOMPARE(stampedLine.match(lines.at(2)).captured(1), QStringLiteral("three"));
    QCOMPARE(lines.at(3), QStringLiteral("raw"));
}

void TraceTest::closedTraceDoesNothingAndNeverBlocks()
{
    // cleanup closed any earlier trace, so none is open here.
    QVERIFY(!TRACE_STREAM);
    // Even with the lock taken elsewhere, writes to a closed trace return.
    QWriteLocker locker(&TRACE_LOCK);
    std::unique_ptr<QThread> writer(QThread::create([] {
        Util::WriteTrace("lost");
        Util::WriteTraceLines({"lost", "too"});
        Util::DebugTrace("lost");
    }));
    writer->start();
    // The 30-second limit turns a deadlock into a test failure instead of a hang.
    QVERIFY(writer->wait(30000));
    locker.unlock();
    QVERIFY(!QFileInfo::exists(m_folder));
}

void TraceTest::unopenableTraceStaysClosed()
{
    // The data folder's place is taken by a file.
    QVERIFY(QDir().mkpath(m_dir->filePath("data")));
    // An empty file in the folder's place means neither the folder nor the trace file can be
    // created.
    QFile blocker(m_folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The counter is static because qInstallMessageHandler needs a plain function, so the lambda
    // cannot capture anything.
    static int warnings;
    warnings = 0;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &) {
              // Counts every message above info level. The test expects none, meaning the failed
              // open stays quiet.
              warnings += type != QtDebugMsg && type != QtInfoMsg;
          });
    OpenTraceFile(true, m_folder);
    Util::WriteTrace("lost");
    Util::WriteTraceLines({"lost"});
    CloseTraceFile();
    qInstallMessageHandler(previous);

    QVERIFY(!TRACE_STREAM && !TRACE_FILE);
    QCOMPARE(warnings, 0);
    // The file in the folder's place must still be empty.
    QCOMPARE(QFileInfo(m_folder).size(), qint64(0));
}

void TraceTest::concurrentCallsNeverInterleave()
{
    OpenTraceFile(true, m_folder);
    // 8 threads, each making 150 calls, each call writing 5 lines plus 1 single line, give 7200
    // lines.
    const int threadCount = 8;
    const int calls = 150;
    const int linesPerCall = 5;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(QThread::create([t] {
            for (int c = 0; c < calls; ++c) {
                QStringList lines;
                for (int l = 0; l < linesPerCall; ++l)
                    lines << QStringLiteral("t%1 c%2 l%3").arg(t).arg(c).arg(l);
                Util::WriteTraceLines(lines);
                Util::WriteTrace(QStringLiteral("t%1 single %2").arg(t).arg(c));
            }
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(120000));

    const QStringList lines = linesOf(traceBytes());
    QCOMPARE(lines.size(), threadCount * calls * (linesPerCall + 1));
    QVector<int> nextCall(threadCount, 0);
    // Single lines are skipped one at a time. Each multi-line call is checked as a block of 5
    // consecutive lines from one thread, and each thread's calls must appear in increasing order.
    for (int i = 0; i < lines.size();) {
        const QString text = stampedLine.match(lines.at(i)).captured(1);
        if (text.contains(" single ")) {
            ++i;
            continue;
        }
        // A call's lines come together, in order, with one stamp.
        const QStringList parts = text.split(' ');
        QCOMPARE(parts.size(), 3);
        // mid(1) drops the leading "t", so "t3" gives thread 3.
        const int t = parts.at(0).mid(1).toInt();
        QCOMPARE(parts.at(1), QStringLiteral("c%1").arg(nextCall[t]));
        for (int l = 0; l < linesPerCall; ++l) {
            QCOMPARE(stampedLine.match(lines.at(i + l)).captured(1),
                     QStringLiteral("t%1 c%2 l%3").arg(t).arg(nextCall[t]).arg(l));
            // The first 19 characters, the date and time, must match the first line of the block.
            QCOMPARE(lines.at(i + l).left(19), lines.at(i).left(19));
        }
        ++nextCall[t];
        i += linesPerCall;
    }
    // Every one of each thread's 150 calls must have been found.
    for (int t = 0; t < threadCount; ++t)
        QCOMPARE(nextCall[t], calls);
}

void TraceTest::debugTraceFollowsTheDebugFlag()
{
    OpenTraceFile(true, m_folder);
    // cleanup from the previous test has left debug at 0.
    QCOMPARE(CONFIG_INSTANCE->debug, 0);
    Util::DebugTrace("hidden");
    CONFIG_INSTANCE->debug = 1;
    Util::DebugTrace("shown");
    Util::DebugTrace("shown raw", false);
    CONFIG_INSTANCE->debug = 0;
    Util::DebugTrace("hidden again");

    const QStringList lines = linesOf(traceBytes());
    // Only the two calls made while debug was 1 reach the file.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(stampedLine.match(lines.at(0)).captured(1), QStringLiteral("shown"));
    QCOMPARE(lines.at(1), QStringLiteral("shown raw"));
}

void TraceTest::deviceLines()
{
    // WriteDeviceLine writes to any QIODevice. A QBuffer lets the test read the bytes back.
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    Util::WriteDeviceLine(&buffer, QString::fromUtf8("sans fin é"), false);
    // Without a stamp no line ending is added either, and the text is written as UTF-8.
    QCOMPARE(buffer.data(), QByteArray("sans fin \xc3\xa9"));

    // Clearing the data and rewinding makes the next write start at offset zero.
    buffer.buffer().clear();
    buffer.seek(0);
    Util::WriteDeviceLine(&buffer, "with stamp", true);
    const QByteArray bytes = buffer.data();
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(bytes.count('\n'), 1);
    // chopped(2) removes the CRLF before the stamp is matched.
    QCOMPARE(stampedLine.match(QString::fromUtf8(bytes.chopped(2))).captured(1),
             QStringLiteral("with stamp"));

    // A null device is expected to be ignored.
    Util::WriteDeviceLine(nullptr, "nothing", true);
}

PARVOX_TEST_CLASS(TraceTest)
#include "tst_trace.moc"
