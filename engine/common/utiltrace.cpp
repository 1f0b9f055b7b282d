// The trace writers and the opening and closing of the trace file.

#include "util.h"

#include "engineconstants.h"

#include "configxml.h"
#include "systemglobal.h"
#include "tracefile.h"

#include <QFile>
#include <QIODevice>
#include <QTextCodec>
#include <QTextStream>
#include <QWriteLocker>

#include <atomic>
#include <memory>

QReadWriteLock TRACE_LOCK(QReadWriteLock::NonRecursive);

namespace {

// Lets a writer pass by without touching TRACE_LOCK while no trace is open.
// TRACE_STREAM itself is only read and written under the lock.
std::atomic<bool> traceOpen{false};

const QString stampGap = QStringLiteral("    ");
const QString lineEnd = QStringLiteral("\r\n");

// With TRACE_LOCK held for writing.
void writeLineLocked(const QString &line)
{
    *TRACE_STREAM << line << lineEnd;
}

// With TRACE_LOCK held for writing.
void closeLocked()
{
    if (!TRACE_STREAM)
        return;
    writeLineLocked(Util::NowText() + stampGap + QStringLiteral("*****************************"));
    writeLineLocked(TEXT_CRLF);
    TRACE_STREAM->flush();
    traceOpen.store(false);
    delete TRACE_STREAM;
    TRACE_STREAM = nullptr;
    TRACE_FILE->close();
    delete TRACE_FILE;
    TRACE_FILE = nullptr;
}

} // namespace

void Util::WriteTrace(const QString &text, bool stamped)
{
    if (!traceOpen.load())
        return;
    const QString line = stamped ? NowText() + stampGap + text : text;
    QWriteLocker locker(&TRACE_LOCK);
    if (!TRACE_STREAM)
        return;
    writeLineLocked(line);
    TRACE_STREAM->flush();
}

void Util::DebugTrace(const QString &text, bool stamped)
{
    if (CONFIG_INSTANCE && CONFIG_INSTANCE->debug != 0)
        WriteTrace(text, stamped);
}

void Util::WriteTraceLines(const QStringList &lines, bool stamped)
{
    if (!traceOpen.load())
        return;
    const QString stamp = NowText() + stampGap;
    QWriteLocker locker(&TRACE_LOCK);
    if (!TRACE_STREAM)
        return;
    for (const QString &line : lines)
        writeLineLocked(stamped ? stamp + line : line);
    TRACE_STREAM->flush();
}

void Util::WriteDeviceLine(QIODevice *device, const QString &text, bool stamped)
{
    if (!device)
        return;
    const QString line = stamped ? NowText() + stampGap + text + lineEnd : text;
    device->write(StringToUtf8(line));
}

bool OpenTraceFile(bool application)
{
    return OpenTraceFile(application, Util::DataDir());
}

bool OpenTraceFile(bool application, const QString &folder)
{
    const QString name = (application ? QStringLiteral("soft") : QStringLiteral("service"))
        + Util::WeekStamp() + QStringLiteral(".txt");
    const bool folderReady = Util::EnsurePrivateDir(folder);

    QWriteLocker locker(&TRACE_LOCK);
    closeLocked();
    auto file = std::make_unique<QFile>(Util::JoinPath(folder, name));
    // Binary mode: the writers put "\r\n" themselves. A trace that cannot be
    // opened stays closed, so its lines are dropped without a word.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return folderReady;
    TRACE_FILE = file.release();
    TRACE_STREAM = new QTextStream(TRACE_FILE);
    TRACE_STREAM->setCodec(QTextCodec::codecForName("UTF-8"));
    TRACE_STREAM->setGenerateByteOrderMark(false);
    traceOpen.store(true);
    return folderReady;
}

void CloseTraceFile()
{
    QWriteLocker locker(&TRACE_LOCK);
    closeLocked();
}
