// Connecting, waiting, stopping and the log rows of a back-end.

#include "connection.h"

#include "engine/common/configxml.h"
#include "engine/common/ownertask.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/logtool.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

namespace {
/** The longest sleep between two passes of a wait; a stop acts within one pass. */
const int WAIT_SLICE_MS = 10;
/** The pause after every connect attempt, whatever its result. */
const int AFTER_CONNECT_MS = 500;
} // namespace

int Connection::ReconnectCount()
{
    const ConfigXML *config = GetConfig();
    // Five attempts when no configuration is loaded.
    return config ? config->reconnectnum : 5;
}

int Connection::ReconnectSeconds()
{
    const ConfigXML *config = GetConfig();
    // Thirty seconds when no configuration is loaded.
    return config ? config->reconnectsecs : 30;
}

bool Connection::Connect()
{
    // Connects with the settings stored on this object; ConnectTo does the work.
    return ConnectTo(host, port, user, password);
}

bool Connection::OpenConnection()
{
    return Connect();
}

bool Connection::Reconnect(const QString &text, int count, int seconds)
{
    // A zero count or zero seconds means the configured value. A negative count makes no attempt
    // and returns false at once.
    if (count == 0)
        count = ReconnectCount();
    if (seconds == 0)
        seconds = ReconnectSeconds();
    for (int attempt = 1; attempt <= count; ++attempt) {
        const bool connected = Connect();
        // The pause follows every attempt, successful or not, and like every Wait it ends early
        // once the stop flag is set.
        Wait(AFTER_CONNECT_MS);
        if (connected) {
            LogTask(QStringLiteral("connect"), tr("connect success"), QString());
            return true;
        }
        LogTask(QStringLiteral("connect"),
                tr("%1 wait for %2 seconds and try again").arg(text, QString::number(seconds)),
                QString());
        // With count 3 and seconds 30, three failures cost about 3 × (0.5 + 30) = 91.5 s of
        // waiting before the final debug row. After a stop, Wait returns at once, so the remaining
        // attempts run back to back.
        Wait(seconds * 1000);
    }
    LogDebug(QStringLiteral("disconnect"), tr("%1 completely disconnected").arg(text), QString());
    return false;
}

bool Connection::ForceReconnect(const QString &text, int count, int seconds)
{
    // Dropping the link first means a connect is tried even when the old link would still report
    // itself connected.
    Disconnect();
    return Reconnect(text, count, seconds);
}

bool Connection::EnsureConnected(const QString &text, int count, int seconds)
{
    // A live link returns true without logging or reconnecting.
    if (IsConnected())
        return true;
    QString message = tr("lost connection");
    if (!text.isEmpty())
        message += QStringLiteral(", ") + text;
    LogTask(QStringLiteral("connect"), message, QString());
    return Reconnect(text, count, seconds);
}

bool Connection::EnsureLogDir()
{
    // Zero count and seconds select the configured retry settings.
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    return CreateDirPath(REMOTE_LOG_DIR, false, QString(), false);
}

void Connection::Wait(int ms)
{
    if (ms < 0)
        return;
    // Zero does not mean no wait: it waits the configured reconnect seconds.
    if (ms == 0)
        ms = ReconnectSeconds() * 1000;
    QElapsedTimer timer;
    timer.start();
    // Each pass processes events, then sleeps at most WAIT_SLICE_MS. For ms = 25 the sleeps are
    // about 10, 10 and 5 ms. The stop flag is checked again after event processing, so a stop set
    // by an event handler ends the wait without another sleep.
    while (!stopFlag.load()) {
        const qint64 left = ms - timer.elapsed();
        if (left <= 0)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (stopFlag.load())
            break;
        const qint64 remaining = ms - timer.elapsed();
        if (remaining > 0)
            QThread::msleep(ulong(qMin<qint64>(remaining, WAIT_SLICE_MS)));
    }
}

void Connection::SetStop(bool flag)
{
    // The owning task, when there is one, receives the same flag.
    stopFlag = flag;
    if (ownerTask)
        ownerTask->SetStopFlag(flag);
}

void Connection::Cancel()
{
    SetCancel(true);
}

void Connection::SetCancel(bool flag)
{
    // cancelFlag is written only under cancelMutex.
    QMutexLocker locker(&cancelMutex);
    cancelFlag = flag;
}

void Connection::CheckTaskStopTime(const QString &text)
{
    if (ownerTask)
        ownerTask->CheckStopTime(text);
}

void Connection::SetLogFile(const QString &name)
{
    const QString debugDir = Util::DebugDir();
    // The debug folder is created before the path into it is built.
    if (!QDir(debugDir).exists())
        Util::EnsurePrivateDir(debugDir);
    QString fileName = name;
    // An explicit name wins, then logName plus ".log", then the task name with a yyyyMMdd_hhmmss
    // stamp of the current time.
    if (fileName.isEmpty()) {
        if (!logName.isEmpty()) {
            fileName = logName + QStringLiteral(".log");
        } else {
            const QDateTime now = QDateTime::currentDateTime();
            fileName = taskName + QLatin1Char('-') + now.toString(QStringLiteral("yyyyMMdd"))
                + QLatin1Char('_') + now.toString(QStringLiteral("hhmmss"))
                + QStringLiteral(".log");
        }
    }
    logFilePath = Util::JoinPath(debugDir, fileName);
}

// --- Log rows ----------------------------------------------------------------------------

void Connection::Log(const QString &catalog, const QString &action, const QString &description,
                     const QString &state)
{
    LogModule(catalog, taskModule, action, description, state);
}

void Connection::LogModule(const QString &catalog, const QString &module, const QString &action,
                           const QString &description, const QString &state)
{
    // Every Log* variant ends here, and nothing is written when logging is off or no log tool is
    // attached.
    if (!logEnabled || !logTool)
        return;
    logTool->WriteLog(catalog, module, action, description, state, logRef);
}

void Connection::LogDev(const QString &action, const QString &description, const QString &state)
{
    Log(QStringLiteral("dev"), action, description, state);
}

void Connection::LogDebug(const QString &action, const QString &description, const QString &state)
{
    // Debug rows are dropped while the stop flag is set.
    if (stopFlag.load())
        return;
    Log(QStringLiteral("debug"), action, description, state);
}

void Connection::LogWarning(const QString &action, const QString &description, const QString &state)
{
    Log(QStringLiteral("warning"), action, description, state);
}

void Connection::LogTask(const QString &action, const QString &description, const QString &state)
{
    Log(QStringLiteral("task"), action, description, state);
}

void Connection::LogResult(const QString &action, const QString &description, bool ok)
{
    // Success goes to the "task" catalog with state "success", and failure goes to "debug" with
    // "error".
    Log(ok ? QStringLiteral("task") : QStringLiteral("debug"), action, description,
        ok ? tr("success") : tr("error"));
}
