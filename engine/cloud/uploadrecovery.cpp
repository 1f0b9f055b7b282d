/*
 * Recovers from failed transfers over the Connection it wraps. UploadFileS logs what it can learn
 * about a failed step. It then either gives up and stops the task once attempt reaches
 * ReconnectCount, or disconnects, waits, reconnects and repeats the step. Whenever a retry fails,
 * it calls back through Connection::UploadFileS with attempt raised by one. The secure transfers
 * move a file by handle and, when that fails, hand a resume to retrySecureTransfer's cycles of
 * wait, redial and resume; uploads go through a temporary name renamed over the target.
 * UploadForce nests itself through the connection with a rising attempt, while UploadForceX
 * retries a resume in a loop.
 */
#include "uploadrecovery.h"

#include "connection.h"
#include "engine/tools/storednames.h"
#include "sftptool.h"

#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "platform/kit/cksftpw.h"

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
// Appended to every row the forced uploads write, so their rows can be told from those of other
// uploads.
const QString FORCE_SUFFIX = QStringLiteral(" - Force");
/** Forced uploads nest at most this deep (attempts 0 to 2). */
const int FORCE_MAX_ATTEMPT = 2;
/** Reconnections a failed forced upload tries before it gives up. */
const int FORCE_RECONNECTIONS = 5;
} // namespace

UploadRecovery::UploadRecovery(Connection &connection)
    : m_connection(connection)
{
}

// One reconnection with a 30-second pause, as ForceReconnect is asked. Its answer decides whether
// the secure retries resume.
bool UploadRecovery::Redial(const QString &action)
{
    return m_connection.ForceReconnect(action, 1, REDIAL_PAUSE_SECONDS);
}

void UploadRecovery::saveUploadErrorReport()
{
    // When the debug folder cannot be made, no report is written and nothing is logged. Otherwise
    // the report is named "Error-<task>-<yyyyMMdd_hhmmss>.txt".
    const QString folder = Util::DebugDir();
    if (!QDir().mkpath(folder))
        return;
    const QDateTime now = QDateTime::currentDateTime();
    m_connection.SaveLastErrorLog(Util::JoinPath(
        folder,
        QStringLiteral("Error-") + m_connection.taskName + QLatin1Char('-')
            + now.toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral(".txt")));
}

void UploadRecovery::logLocalPresence(const QString &path)
{
    m_connection.LogDebug(
        QStringLiteral("test"),
        path + QLatin1Char(' ')
            + (QFileInfo::exists(path) ? Connection::tr("exist") : Connection::tr("not exist")),
        QString());
}

bool UploadRecovery::UploadFileS(const QString &action, const QString &message, int attempt,
                                 const QString &remotePath, const QString &localPath,
                                 const QString &localRootPath, bool writeCaseRecords,
                                 IndexTool *index)
{
    // CheckTaskStopTime may raise the stop flag, so the flag is read right after it, and a stopped
    // task gives up before any row is written.
    m_connection.CheckTaskStopTime(QString());
    if (m_connection.stopFlag.load())
        return false;

    // The analysis.
    m_connection.LogDebug(action,
                          Connection::tr("error info") + QStringLiteral(" : ")
                              + m_connection.GetLastErrorText(),
                          QString());
    const ConfigXML *config = GetConfig();
    if (config && config->debug != 0)
        saveUploadErrorReport();
    // The failure count runs over every call on this connection, so the row shows the total next
    // to this call's attempt.
    ++m_connection.uploadFailures;
    m_connection.LogDebug(QStringLiteral("disconnect"),
                          Connection::tr("disconnection analyse")
                              + QStringLiteral(", Total (%1), this (%2)")
                                    .arg(m_connection.uploadFailures)
                                    .arg(attempt),
                          QString());
    m_connection.LogDebug(action, message, QString());
    // Folder steps have no local file, so the file rows below are written only for other actions.
    const bool folderStep
        = action == QLatin1String("createdir") || action == QLatin1String("opendir");
    if (!folderStep) {
        m_connection.LogDebug(QStringLiteral("test-file"), remotePath, QString());
        // For a rename, localPath is the old remote name (it is renamed to remotePath below), so
        // it is logged rather than looked for on disk.
        if (action == QLatin1String("rename"))
            m_connection.LogDebug(QStringLiteral("test-rename"), localPath, QString());
        else if (!localPath.isEmpty())
            logLocalPresence(localPath);
        if (!localRootPath.isEmpty())
            logLocalPresence(localRootPath);
    }
    // Read before anything disconnects: it later tells a dead server from a step that keeps
    // failing over a live link.
    const bool stillConnected = m_connection.IsConnected();
    if (stillConnected)
        m_connection.LogDebug(action, Connection::tr("still connected, why reconnect?"), QString());
    else
        m_connection.LogDebug(action,
                              Connection::tr("disconnected") + QLatin1Char(' ')
                                  + m_connection.GetDisconnectInfo(),
                              QString());

    // Give up, or pause and reconnect.
    const int tries = m_connection.ReconnectCount();
    // attempt counts the reconnections already made. With ReconnectCount 3, attempts 0, 1 and 2
    // reconnect, and attempt 3 gives up, stopping the task and returning false.
    if (tries <= attempt) {
        m_connection.Disconnect();
        // Before the stop flag: debug rows are not written while it is set.
        m_connection.LogDebug(QStringLiteral("disconnect"),
                              Connection::tr("completely disconnected after %1 times : ").arg(tries)
                                  + remotePath,
                              QString());
        m_connection.LogDebug(
            QStringLiteral("disconnect"),
            Connection::tr("not enough espace or internet interruption, please check"), QString());
        // Without a link after its reconnections the server is gone; a step
        // that keeps failing over a live link is a plain stop.
        if (!stillConnected)
            m_connection.ReportServerGone();
        m_connection.SetStop(true);
        m_connection.SendRequestQuota();
        return false;
    }
    // The link is dropped even when it was still up, so Connect below always starts from a closed
    // link.
    m_connection.Disconnect();
    const int seconds = m_connection.ReconnectSeconds();
    m_connection.LogDebug(action, Connection::tr("sleep for %1 secs").arg(seconds), QString());
    m_connection.Wait(0); // reconnectsecs
    m_connection.LogDebug(action, Connection::tr("wake after %1 secs").arg(seconds), QString());
    m_connection.LogDebug(action, Connection::tr("try to reconnect..."), QString());
    // The pause may have reached the task's stop time, so the stop is checked again before
    // reconnecting.
    m_connection.CheckTaskStopTime(QString());
    if (m_connection.stopFlag.load())
        return false;

    const int next = attempt + 1;
    // Whether the reconnect worked is read from IsConnected; Connect's own answer is returned only
    // for an unknown action. A failed reconnect recurses with the next attempt, which reaches the
    // give-up branch at the latest.
    const bool connected = m_connection.Connect();
    if (!m_connection.IsConnected()) {
        m_connection.LogDebug(action, Connection::tr("try to reconnect again..."), QString());
        return m_connection.UploadFileS(action, message, next, remotePath, localPath, localRootPath,
                                        writeCaseRecords, index);
    }
    m_connection.LogDebug(action, Connection::tr("connect success"), QString());

    // Repeat the failed step.
    if (folderStep) {
        // A folder that exists counts as done for both folder steps; only createdir makes it when
        // it is missing.
        bool ok = m_connection.DirExists(remotePath);
        if (!ok && action == QLatin1String("createdir"))
            ok = m_connection.CreateDirPath(remotePath, false, QString(), false);
        m_connection.LogResult(action, remotePath, ok);
        if (ok)
            return true;
        // Folder steps retry without case records or index, whatever this call was given.
        return m_connection.UploadFileS(action, message, next, remotePath, localPath, localRootPath,
                                        false, nullptr);
    }
    // A remote file left by the failed step is removed first, so the repeated upload or rename
    // meets no old file.
    if (m_connection.FileExists(remotePath))
        m_connection.LogResult(QStringLiteral("delete"), remotePath,
                               m_connection.DeleteFile(remotePath, false, false, nullptr));
    if (action == QLatin1String("upload") || action == QLatin1String("open")
        || action == QLatin1String("close")) {
        m_connection.LogDebug(QStringLiteral("reupload-try"),
                              Connection::tr("try to UploadFileS again..."), QString());
        // PutFile is given next as its attempt, keeping the count going for the repeated upload.
        const bool uploaded = m_connection.PutFile(remotePath, localPath, writeCaseRecords,
                                                   localRootPath, false, next, index);
        m_connection.LogResult(QStringLiteral("reupload-result"), remotePath, uploaded);
        if (uploaded)
            return true;
        return m_connection.UploadFileS(action, message, next, remotePath, localPath, localRootPath,
                                        writeCaseRecords, index);
    }
    if (action == QLatin1String("rename")) {
        const bool renamed = m_connection.RenameFile(localPath, remotePath, nullptr);
        m_connection.LogResult(QStringLiteral("rename"), remotePath, renamed);
        if (renamed)
            return true;
        return m_connection.UploadFileS(action, message, next, remotePath, localPath, localRootPath,
                                        writeCaseRecords, index);
    }
    // Any other action is only logged, and the result is Connect's answer.
    m_connection.LogDebug(action, remotePath, QStringLiteral("unknown"));
    return connected;
}

// Runs up to ReconnectCount cycles of wait, redial and resume, stopping early on the stop flag or
// on the first resume that succeeds. Rows are numbered from 2 (cycle 1 writes "uploadx2"), and the
// closing row may take its own prefix. signal is a member pointer, so one loop emits on either the
// upload or the download signal.
bool UploadRecovery::retrySecureTransfer(const QString &rowPrefix, const QString &closingRowPrefix,
                                         const QString &redialAction,
                                         void (Connection::*signal)(QString),
                                         const std::function<bool()> &resume)
{
    const int cycles = m_connection.ReconnectCount();
    for (int cycle = 1; cycle <= cycles && !m_connection.stopFlag.load(); ++cycle) {
        const QString row = rowPrefix + QString::number(cycle + 1);
        m_connection.LogTask(row, Connection::tr("sleep and reconnect"), QString());
        emit(m_connection.*signal)(Connection::tr("sleep and reconnect"));
        m_connection.Wait(0); // reconnectsecs
        bool done = false;
        // A failed redial skips the resume and moves to the next cycle.
        if (Redial(redialAction)) {
            emit(m_connection.*signal)(Connection::tr("connect success"));
            m_connection.LogDev(row, QStringLiteral("before Resume"), QString());
            done = resume();
            m_connection.LogDev(row,
                                done ? QStringLiteral("succ")
                                     : QStringLiteral("fail-") + m_connection.GetLastErrorText(),
                                QString());
        }
        m_connection.LogDev(closingRowPrefix + QString::number(cycle + 1),
                            QStringLiteral("fini check"), QString());
        if (done)
            return true;
    }
    // Also false when ReconnectCount is zero or less, as no cycle runs.
    return false;
}

bool UploadRecovery::SecureUploadFileS(const QString &remotePath, const QString &localPath)
{
    m_connection.CheckTaskStopTime(QString());
    if (m_connection.stopFlag.load() || !m_connection.EnsureConnected(QString(), 0, 0))
        return false;
    if (!QFileInfo::exists(localPath)) {
        m_connection.LogDebug(QStringLiteral("exist"),
                              localPath + QLatin1Char(' ') + Connection::tr("not exist"),
                              QString());
        return false;
    }
    // lastUploadText names the target while the transfer runs and is cleared once the rename has
    // been tried.
    m_connection.lastUploadText = remotePath;
    // The file goes first to TMP_FILE in the target's remote folder and reaches remotePath only
    // through the rename below, so the target name is written only by that rename.
    const QString temporary = Util::JoinPath(ParentPath(remotePath), TMP_FILE);
    if (!m_connection.UploadFileByHandle(temporary, localPath)) {
        m_connection.LogTask(QStringLiteral("uploadx"),
                             QStringLiteral("fail-") + m_connection.GetLastErrorText(), QString());
        // The resume continues the temporary file by name rather than starting a fresh upload.
        const bool resumed = retrySecureTransfer(
            QStringLiteral("uploadx"), QStringLiteral("uploadx"),
            QStringLiteral("SecureUploadFileS"), &Connection::sigUploadingFile,
            [&] { return m_connection.ResumeUploadFileByName(temporary, localPath); });
        if (!resumed)
            return false;
    }
    const bool renamed = m_connection.RenameFile(temporary, remotePath, nullptr);
    m_connection.lastUploadText.clear();
    if (!renamed) {
        m_connection.LogDebug(QStringLiteral("upload-final"), remotePath, QStringLiteral("error"));
        return false;
    }
    return true;
}

bool UploadRecovery::SecureDownloadFileS(const QString &remotePath, const QString &localPath)
{
    if (m_connection.stopFlag.load()
        || !m_connection.EnsureConnected(QStringLiteral("secure-download"), 0, 0))
        return false;
    if (!m_connection.FileExists(remotePath)) {
        m_connection.LogDebug(QStringLiteral("secure-exist"),
                              remotePath + QLatin1Char(' ') + Connection::tr("not exist"),
                              QString());
        return false;
    }
    // localTarget names the local file while the download runs.
    m_connection.localTarget = localPath;
    // Folders are made only for a "/" after the first character: "/a/b.txt" makes "/a", while
    // "b.txt" and "/b.txt" make none.
    const int slash = localPath.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        QDir().mkpath(localPath.left(slash));
    if (!m_connection.DownloadFileByHandle(remotePath, localPath)) {
        m_connection.LogTask(QStringLiteral("downloadx"),
                             QStringLiteral("fail-") + m_connection.GetLastErrorText(), QString());
        // Downloads write their retry rows as "downloadxN" and close each cycle with "downloadN".
        const bool resumed = retrySecureTransfer(
            QStringLiteral("downloadx"), QStringLiteral("download"),
            QStringLiteral("SecureDownloadFileS"), &Connection::sigDownloadingFile,
            [&] { return m_connection.ResumeDownloadFileByName(remotePath, localPath); });
        if (!resumed)
            return false;
    }
    m_connection.localTarget.clear();
    return true;
}

bool UploadRecovery::SecureCreateDirS(const QString &folder)
{
    const QString action = QStringLiteral("SecureCreateDirS");
    if (m_connection.stopFlag.load() || !m_connection.EnsureConnected(action, 0, 0))
        return false;
    // A folder already there succeeds before any creation is tried.
    if (m_connection.DirExists(folder))
        return true;
    // Up to ReconnectCount + 1 tries: with 2, CreateDir runs at cycles 0, 1 and 2, with a wait and
    // a redial after the first two. The redial's answer is not checked; the next CreateDir shows
    // whether it worked.
    const int cycles = m_connection.ReconnectCount();
    for (int cycle = 0; !m_connection.stopFlag.load(); ++cycle) {
        QString path = folder;
        if (m_connection.CreateDir(path, true, true))
            return true;
        if (cycle >= cycles)
            break;
        m_connection.LogTask(action, Connection::tr("sleep and reconnect"), QString());
        m_connection.Wait(0); // reconnectsecs
        Redial(action);
    }
    return false;
}

bool UploadRecovery::DownloadAndUnzip(const QString &remotePath, const QString &localPath,
                                      bool unzip)
{
    const bool downloaded = SecureDownloadFileS(remotePath, localPath);
    // Without unzip, the download's result is returned as it is.
    if (!downloaded || !unzip)
        return downloaded;
    QElapsedTimer timer;
    timer.start();
    // The archive is unpacked into its own folder and removed whatever the unpacking did; unpacked
    // is what the call returns.
    const bool unpacked = m_connection.UncompressFile(ParentPath(localPath), localPath, true);
    QFile::remove(localPath);
    // After a long unpacking the link is renewed. The reconnection is only logged and does not
    // change the result.
    if (timer.elapsed() > LONG_UNZIP_MS) {
        const bool reconnected = m_connection.Reconnect(Connection::tr("reconnect after unzip"), 1,
                                                        REDIAL_PAUSE_SECONDS);
        m_connection.LogTask(QStringLiteral("reconnect"), Connection::tr("reconnect after unzip"),
                             reconnected ? QStringLiteral("succ") : QStringLiteral("fail"));
    }
    return unpacked;
}

bool UploadRecovery::UploadForce(const QString &remotePath, const QString &localPath,
                                 bool deleteLocal, bool retry, int attempt, bool passOn)
{
    m_connection.CheckTaskStopTime(QString());
    if (m_connection.stopFlag.load() || !m_connection.EnsureConnected(QString(), 0, 0))
        return false;
    // Each nested try raises attempt: attempt 0 fails into 1, 1 into 2, and a call with attempt 3
    // stops the whole task.
    if (attempt > FORCE_MAX_ATTEMPT) {
        m_connection.LogDebug(QStringLiteral("disconnect"),
                              SFTPTool::tr("completely disconnected after 5 times : ") + remotePath,
                              QString());
        m_connection.LogDebug(
            QStringLiteral("disconnect"),
            SFTPTool::tr("not enough espace or internet interruption, please check"), QString());
        m_connection.SetStop(true);
        return false;
    }
    if (!QFileInfo::exists(localPath)) {
        m_connection.LogDebug(
            QStringLiteral("force2"),
            localPath + QLatin1Char(' ') + SFTPTool::tr("not exist") + FORCE_SUFFIX, QString());
        return false;
    }

    // The upload writes through the kit client's handle, opened write-only and truncating. result
    // is true only when both the upload and the close succeed, and the handle is closed either
    // way.
    CkSFtpW &client = *m_connection.GetKitClient();
    bool result = false;
    const QString handle = client.OpenFile(remotePath, QStringLiteral("writeOnly"),
                                           QStringLiteral("createTruncate"));
    if (!handle.isNull()) {
        if (client.UploadFile(handle, localPath))
            result = client.CloseHandle(handle);
        else
            client.CloseHandle(handle);
    }

    bool nestedRan = false;
    // Only a retrying call reconnects, with up to 5 tries, each after a wait. The first try that
    // connects removes any remote file left behind and hands over to a nested UploadForce through
    // the connection, which ends the loop.
    if (retry && !result) {
        m_connection.LogDebug(QStringLiteral("force3"),
                              SFTPTool::tr("cannot upload") + QLatin1Char(' ') + remotePath
                                  + FORCE_SUFFIX,
                              QString());
        for (int reconnection = 0; reconnection < FORCE_RECONNECTIONS && !nestedRan;
             ++reconnection) {
            m_connection.LogTask(QStringLiteral("connect"),
                                 SFTPTool::tr("wait for 30 seconds and try again"), QString());
            m_connection.Wait(0); // reconnectsecs
            if (!m_connection.Connect())
                continue;
            m_connection.LogTask(QStringLiteral("connect"), SFTPTool::tr("reconnection successful"),
                                 QString());
            if (m_connection.FileExists(remotePath)) {
                m_connection.LogDev(QStringLiteral("exist"),
                                    SFTPTool::tr("already exist") + QStringLiteral(" : ")
                                        + remotePath + FORCE_SUFFIX,
                                    QString());
                m_connection.DeleteFile(remotePath, false, false, nullptr);
            }
            // The nested call removes the local file itself when asked to.
            result = m_connection.UploadForce(remotePath, localPath, deleteLocal, true, attempt + 1,
                                              passOn);
            nestedRan = true;
        }
        // Written only when none of the 5 reconnections succeeded.
        if (!nestedRan)
            m_connection.LogDebug(QStringLiteral("disconnect"),
                                  SFTPTool::tr("completely disconnected after 5 times : ")
                                      + remotePath + FORCE_SUFFIX,
                                  QString());
    }
    // Removed here only when no nested call ran; a failed removal is logged and leaves the result
    // as it is.
    if (deleteLocal && !nestedRan && !QFile::remove(localPath))
        m_connection.LogDebug(QStringLiteral("force4"),
                              localPath + QLatin1Char(' ') + SFTPTool::tr("cannot be deleted")
                                  + FORCE_SUFFIX,
                              QString());
    return result;
}

bool UploadRecovery::UploadForceX(const QString &remotePath, const QString &localPath,
                                  bool checkStop, bool deleteLocal)
{
    // The stop checks, here and in each retry, run only when checkStop is set; the link is ensured
    // either way.
    if (checkStop) {
        m_connection.CheckTaskStopTime(QString());
        if (m_connection.stopFlag.load())
            return false;
    }
    if (!m_connection.EnsureConnected(QString(), 0, 0))
        return false;
    if (!QFileInfo::exists(localPath)) {
        m_connection.LogDebug(
            QStringLiteral("force2"),
            localPath + QLatin1Char(' ') + SFTPTool::tr("not exist") + FORCE_SUFFIX, QString());
        return false;
    }
    bool result = m_connection.UploadFileByHandle(remotePath, localPath);
    // Up to ReconnectCount resume cycles, each after a wait. A cycle whose redial fails tries
    // nothing, and the loop ends at the first success.
    const int cycles = m_connection.ReconnectCount();
    for (int cycle = 0; !result && cycle < cycles; ++cycle) {
        if (checkStop) {
            m_connection.CheckTaskStopTime(QString());
            if (m_connection.stopFlag.load())
                return false;
        }
        m_connection.Wait(0); // reconnectsecs
        if (Redial(QStringLiteral("UploadForceX")))
            result = m_connection.GetKitClient()->ResumeUploadFileByName(remotePath, localPath);
    }
    // With deleteLocal set, the local file is removed whatever the upload's result.
    if (deleteLocal && !QFile::remove(localPath))
        m_connection.LogDebug(QStringLiteral("force4"),
                              localPath + QLatin1Char(' ') + SFTPTool::tr("cannot be deleted")
                                  + FORCE_SUFFIX,
                              QString());
    return result;
}
