// What a back-end does when a transfer breaks: the analysis and retry of a
// failed upload step, and the transfers that reconnect until they get through.

#include "connection.h"

#include "engine/tools/storednames.h"

#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {
/** The pause of a redial's failed try. */
const int REDIAL_PAUSE_SECONDS = 30;
/** An unpacking longer than this (18 minutes) may have let the link die. */
const qint64 LONG_UNZIP_MS = 1080000;
} // namespace

// Returns whether ForceReconnect got the link back; SecureCreateDirS ignores this and judges by
// its next try instead.
bool Connection::Redial(const QString &action)
{
    return ForceReconnect(action, 1, REDIAL_PAUSE_SECONDS);
}

// Writes nothing when the debug folder cannot be made. The name carries the task and the time to
// the second, so reports of one task made in different seconds do not collide.
void Connection::SaveUploadErrorReport()
{
    const QString folder = Util::DebugDir();
    if (!QDir().mkpath(folder))
        return;
    const QDateTime now = QDateTime::currentDateTime();
    SaveLastErrorLog(Util::JoinPath(folder,
                                    QStringLiteral("Error-") + taskName + QLatin1Char('-')
                                        + now.toString(QStringLiteral("yyyyMMdd_hhmmss"))
                                        + QStringLiteral(".txt")));
}

void Connection::LogLocalPresence(const QString &path)
{
    LogDebug(QStringLiteral("test"),
             path + QLatin1Char(' ') + (QFileInfo::exists(path) ? tr("exist") : tr("not exist")),
             QString());
}

// Handles a failed remote step: it logs an analysis, disconnects, waits, reconnects and repeats
// the step, recursing with attempt+1 after each failure. The chain ends on success or on the stop
// flag. It also ends when attempt reaches ReconnectCount, which disconnects, sets the stop flag
// and asks for the quota.
bool Connection::UploadFileS(const QString &action, const QString &message, int attempt,
                             const QString &remotePath, const QString &localPath,
                             const QString &localRootPath, bool writeCaseRecords, IndexTool *index)
{
    CheckTaskStopTime(QString());
    if (stopFlag.load())
        return false;

    // The analysis.
    LogDebug(action, tr("error info") + QStringLiteral(" : ") + GetLastErrorText(), QString());
    const ConfigXML *config = GetConfig();
    if (config && config->debug != 0)
        SaveUploadErrorReport();
    // uploadFailures counts failures across all calls, while attempt counts only this chain.
    ++uploadFailures;
    LogDebug(QStringLiteral("disconnect"),
             tr("disconnection analyse")
                 + QStringLiteral(", Total (%1), this (%2)").arg(uploadFailures).arg(attempt),
             QString());
    LogDebug(action, message, QString());
    const bool folderStep
        = action == QLatin1String("createdir") || action == QLatin1String("opendir");
    if (!folderStep) {
        LogDebug(QStringLiteral("test-file"), remotePath, QString());
        // For a rename, localPath is the old remote name (see the RenameFile call below), so it is
        // logged rather than looked up on disk.
        if (action == QLatin1String("rename"))
            LogDebug(QStringLiteral("test-rename"), localPath, QString());
        else if (!localPath.isEmpty())
            LogLocalPresence(localPath);
        if (!localRootPath.isEmpty())
            LogLocalPresence(localRootPath);
    }
    if (IsConnected())
        LogDebug(action, tr("still connected, why reconnect?"), QString());
    else
        LogDebug(action, tr("disconnected") + QLatin1Char(' ') + GetDisconnectInfo(), QString());

    // Give up, or pause and reconnect.
    const int tries = ReconnectCount();
    // With ReconnectCount 3, a chain entering at attempt 1 retries at attempts 1 and 2 and gives
    // up once attempt is 3.
    if (tries <= attempt) {
        Disconnect();
        // Before the stop flag: debug rows are not written while it is set.
        LogDebug(QStringLiteral("disconnect"),
                 tr("completely disconnected after %1 times : ").arg(tries) + remotePath,
                 QString());
        LogDebug(QStringLiteral("disconnect"),
                 tr("not enough espace or internet interruption, please check"), QString());
        SetStop(true);
        // The quota reply either updates the shown space or logs a full account.
        SendRequestQuota();
        return false;
    }
    Disconnect();
    const int seconds = ReconnectSeconds();
    LogDebug(action, tr("sleep for %1 secs").arg(seconds), QString());
    Wait(0); // reconnectsecs
    LogDebug(action, tr("wake after %1 secs").arg(seconds), QString());
    LogDebug(action, tr("try to reconnect..."), QString());
    // The stop flag may have been set during the wait.
    CheckTaskStopTime(QString());
    if (stopFlag.load())
        return false;

    const int next = attempt + 1;
    const bool connected = Connect();
    // A reconnect that fails still counts as an attempt, so this recursion also ends at
    // ReconnectCount.
    if (!IsConnected()) {
        LogDebug(action, tr("try to reconnect again..."), QString());
        return UploadFileS(action, message, next, remotePath, localPath, localRootPath,
                           writeCaseRecords, index);
    }
    LogDebug(action, tr("connect success"), QString());

    // Repeat the failed step.
    if (folderStep) {
        // A folder that is already present counts as success; only createdir tries to make it,
        // while opendir only checks.
        bool ok = DirExists(remotePath);
        if (!ok && action == QLatin1String("createdir"))
            ok = CreateDirPath(remotePath, false, QString(), false);
        LogResult(action, remotePath, ok);
        if (ok)
            return true;
        return UploadFileS(action, message, next, remotePath, localPath, localRootPath, false,
                           nullptr);
    }
    // A partial remote file left by the failed step is removed before the file is sent again.
    if (FileExists(remotePath))
        LogResult(QStringLiteral("delete"), remotePath,
                  DeleteFile(remotePath, false, false, nullptr));
    if (action == QLatin1String("upload") || action == QLatin1String("open")
        || action == QLatin1String("close")) {
        LogDebug(QStringLiteral("reupload-try"), tr("try to UploadFileS again..."), QString());
        // PutFile gets next as its attempt, so any recovery it starts continues this count instead
        // of starting anew.
        const bool uploaded
            = PutFile(remotePath, localPath, writeCaseRecords, localRootPath, false, next, index);
        LogResult(QStringLiteral("reupload-result"), remotePath, uploaded);
        if (uploaded)
            return true;
        return UploadFileS(action, message, next, remotePath, localPath, localRootPath,
                           writeCaseRecords, index);
    }
    if (action == QLatin1String("rename")) {
        const bool renamed = RenameFile(localPath, remotePath, nullptr);
        LogResult(QStringLiteral("rename"), remotePath, renamed);
        if (renamed)
            return true;
        return UploadFileS(action, message, next, remotePath, localPath, localRootPath,
                           writeCaseRecords, index);
    }
    // Other actions are not repeated; the result is then just whether Connect reported success.
    LogDebug(action, remotePath, QStringLiteral("unknown"));
    return connected;
}

// Runs up to ReconnectCount cycles of wait, redial and resume, ending early on success or on the
// stop flag. signal receives the status text for each cycle. Rows are numbered cycle+1, so the
// first retry logs as row 2, after the first failure was logged under the bare prefix.
bool Connection::RetrySecureTransfer(const QString &rowPrefix, const QString &closingRowPrefix,
                                     const QString &redialAction,
                                     void (Connection::*signal)(QString),
                                     const std::function<bool()> &resume)
{
    const int cycles = ReconnectCount();
    // A ReconnectCount of zero or less runs no cycle and returns false.
    for (int cycle = 1; cycle <= cycles && !stopFlag.load(); ++cycle) {
        const QString row = rowPrefix + QString::number(cycle + 1);
        LogTask(row, tr("sleep and reconnect"), QString());
        emit(this->*signal)(tr("sleep and reconnect"));
        Wait(0); // reconnectsecs
        bool done = false;
        // A failed redial skips resume and goes on to the next cycle.
        if (Redial(redialAction)) {
            emit(this->*signal)(tr("connect success"));
            LogDev(row, QStringLiteral("before Resume"), QString());
            done = resume();
            LogDev(row,
                   done ? QStringLiteral("succ") : QStringLiteral("fail-") + GetLastErrorText(),
                   QString());
        }
        LogDev(closingRowPrefix + QString::number(cycle + 1), QStringLiteral("fini check"),
               QString());
        if (done)
            return true;
    }
    return false;
}

// Sends the file to TMP_FILE in the target's remote folder and only then renames it to remotePath,
// so remotePath is written by the rename alone. A failed first upload is resumed through
// RetrySecureTransfer; a failed rename logs an error and returns false.
bool Connection::SecureUploadFileS(const QString &remotePath, const QString &localPath)
{
    CheckTaskStopTime(QString());
    if (stopFlag.load() || !EnsureConnected(QString(), 0, 0))
        return false;
    if (!QFileInfo::exists(localPath)) {
        LogDebug(QStringLiteral("exist"), localPath + QLatin1Char(' ') + tr("not exist"),
                 QString());
        return false;
    }
    // lastUploadText names the target while the transfer runs and is cleared after the rename.
    lastUploadText = remotePath;
    const QString temporary = Util::JoinPath(ParentPath(remotePath), TMP_FILE);
    if (!UploadFileByHandle(temporary, localPath)) {
        LogTask(QStringLiteral("uploadx"), QStringLiteral("fail-") + GetLastErrorText(), QString());
        const bool resumed = RetrySecureTransfer(
            QStringLiteral("uploadx"), QStringLiteral("uploadx"),
            QStringLiteral("SecureUploadFileS"), &Connection::sigUploadingFile,
            [&] { return ResumeUploadFileByName(temporary, localPath); });
        if (!resumed)
            return false;
    }
    const bool renamed = RenameFile(temporary, remotePath, nullptr);
    lastUploadText.clear();
    if (!renamed) {
        LogDebug(QStringLiteral("upload-final"), remotePath, QStringLiteral("error"));
        return false;
    }
    return true;
}

// Downloads straight to localPath after making its folder, and resumes through RetrySecureTransfer
// when the first try fails. localTarget names the file being written until the download succeeds.
bool Connection::SecureDownloadFileS(const QString &remotePath, const QString &localPath)
{
    if (stopFlag.load() || !EnsureConnected(QStringLiteral("secure-download"), 0, 0))
        return false;
    if (!FileExists(remotePath)) {
        LogDebug(QStringLiteral("secure-exist"), remotePath + QLatin1Char(' ') + tr("not exist"),
                 QString());
        return false;
    }
    localTarget = localPath;
    const int slash = localPath.lastIndexOf(QLatin1Char('/'));
    // slash > 0 leaves a bare name, or a file right under /, with no folder to make.
    if (slash > 0)
        QDir().mkpath(localPath.left(slash));
    if (!DownloadFileByHandle(remotePath, localPath)) {
        LogTask(QStringLiteral("downloadx"), QStringLiteral("fail-") + GetLastErrorText(),
                QString());
        const bool resumed = RetrySecureTransfer(
            QStringLiteral("downloadx"), QStringLiteral("download"),
            QStringLiteral("SecureDownloadFileS"), &Connection::sigDownloadingFile,
            [&] { return ResumeDownloadFileByName(remotePath, localPath); });
        if (!resumed)
            return false;
    }
    localTarget.clear();
    return true;
}

// Returns true at once if the folder exists. Otherwise it tries CreateDir up to ReconnectCount+1
// times, with a wait and a redial between tries. With ReconnectCount 2, tries run at cycles 0, 1
// and 2, with two redials between them.
bool Connection::SecureCreateDirS(const QString &folder)
{
    const QString action = QStringLiteral("SecureCreateDirS");
    if (stopFlag.load() || !EnsureConnected(action, 0, 0))
        return false;
    if (DirExists(folder))
        return true;
    const int cycles = ReconnectCount();
    for (int cycle = 0; !stopFlag.load(); ++cycle) {
        QString path = folder;
        if (CreateDir(path, true, true))
            return true;
        if (cycle >= cycles)
            break;
        LogTask(action, tr("sleep and reconnect"), QString());
        Wait(0); // reconnectsecs
        // The redial's result is not checked; the next CreateDir shows whether the link is back.
        Redial(action);
    }
    return false;
}

// Unpacks into the folder of localPath only when unzip is set, and deletes the downloaded archive
// whether or not unpacking worked. The return value then reflects the unpacking alone.
bool Connection::DownloadAndUnzip(const QString &remotePath, const QString &localPath, bool unzip)
{
    const bool downloaded = SecureDownloadFileS(remotePath, localPath);
    if (!downloaded || !unzip)
        return downloaded;
    QElapsedTimer timer;
    timer.start();
    const bool unpacked = UncompressFile(ParentPath(localPath), localPath, true);
    QFile::remove(localPath);
    if (timer.elapsed() > LONG_UNZIP_MS) {
        // The reconnect's result is only logged and does not change the return value.
        const bool reconnected = Reconnect(tr("reconnect after unzip"), 1, REDIAL_PAUSE_SECONDS);
        LogTask(QStringLiteral("reconnect"), tr("reconnect after unzip"),
                reconnected ? QStringLiteral("succ") : QStringLiteral("fail"));
    }
    return unpacked;
}
