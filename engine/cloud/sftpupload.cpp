// The SFTP back-end's upload of one file through a temporary name, and its
// forced upload of small files (the folder records).

#include "sftptool.h"

#include "engine/tools/storednames.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "platform/kit/cksftpw.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Uploads go to remotePath plus this suffix and get the final name only after transfer and close
// succeed, so a partly written file never carries the final name.
const QString TEMP_SUFFIX = QStringLiteral(".tmp");
const QString FORCE_SUFFIX = QStringLiteral(" - Force");
/** Forced uploads nest at most this deep (attempts 0 to 2). */
const int FORCE_MAX_ATTEMPT = 2;
/** Reconnections a failed forced upload tries before it gives up. */
const int FORCE_RECONNECTIONS = 5;
} // namespace

// The upload works in order: create any missing remote parent folders, write the file under the
// temporary name, remove whatever holds the final name, then rename. A failure at open, transfer,
// close or rename is passed to UploadFileS, and its result becomes the result here. Attempt 0
// opens a fresh handle and truncates; any later attempt resumes the temporary file by name.
bool SFTPTool::PutFile(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                       const QString &localRootPath, bool skipFolderStep, int attempt,
                       IndexTool *index)
{
    if (!BeginPut(remotePath))
        return false;

    // Folder step: the missing parents, each with its record on request.
    const QString parent = ParentPath(remotePath);
    // The folder step is skipped only when the parent is both cached in remoteFolders and still
    // found on the server, so a cached folder that has vanished is created again.
    if (!skipFolderStep && !(remoteFolders.contains(parent) && DirExists(parent))) {
        const QStringList chain = SortedFolderChain(remotePath);
        for (int place = 0; place < chain.size(); ++place) {
            // Each folder of the chain is checked, cached and created in lowercase.
            const QString folder = chain.at(place).toLower();
            if (DirExists(folder)) {
                remoteFolders.insert(folder);
                continue;
            }
            // A folder that DirExists denies but OpenDir can open counts as present: its handle is
            // closed, and it is neither created nor cached. A close failure is logged and reported
            // to UploadFileS, and the loop still goes on.
            const QString handle = sftpClient->OpenDir(folder);
            if (!handle.isNull()) {
                if (!sftpClient->CloseHandle(handle)) {
                    LogDebug(QStringLiteral("closedir"),
                             tr("cannot close") + QLatin1Char(' ') + folder
                                 + QStringLiteral(" (3)"),
                             QString());
                    UploadFileS(QStringLiteral("closedir"),
                                tr("cannot close") + QLatin1Char(' ') + folder, attempt, folder,
                                QString(), QString(), false, nullptr);
                }
                continue;
            }
            // A failed CreateDir is tolerated when DirExists confirms the folder afterwards.
            // Otherwise the whole upload returns false before any byte is sent.
            if (sftpClient->CreateDir(folder)) {
                remoteFolders.insert(folder);
            } else if (!DirExists(folder)) {
                LogDebug(QStringLiteral("createdir"), folder + tr(" cannot be created(1)"),
                         QString());
                return false;
            }
            // The record text is '/' + folder + ';' + the local part for this position in the
            // chain. The root folder gets no record, and a failed record is only logged.
            if (writeCaseRecords && folder != rootPath
                && !UploadCaseRecord(folder,
                                     QLatin1Char('/') + folder + QLatin1Char(';')
                                         + CaseRecordLocalPart(localRootPath, place),
                                     true))
                LogDebug(QStringLiteral("upload-case"),
                         Util::JoinPath(folder, CASE_PROBE_FILE) + QLatin1Char(' ') + tr("error"),
                         QString());
        }
    }

    // Transfer into the temporary name.
    const QString temporary = remotePath + TEMP_SUFFIX;
    // previousFile keeps the file that was current before this transfer. currentFile is cleared
    // right after the transfer, whatever its outcome.
    previousFile = currentFile;
    QString handle;
    bool transferred = false;
    if (attempt == 0) {
        handle = sftpClient->OpenFile(temporary, QStringLiteral("writeOnly"),
                                      QStringLiteral("createTruncate"));
        if (handle.isNull()) {
            LogDebug(QStringLiteral("upload-handle"), QStringLiteral("handle_file : "), QString());
            return UploadFileS(QStringLiteral("upload"),
                               tr("cannot open") + QLatin1Char(' ') + remotePath, 0, remotePath,
                               localPath, localRootPath, writeCaseRecords, index);
        }
        tempName = temporary;
        transferred = sftpClient->UploadFile(handle, localPath);
    } else {
        tempName = temporary;
        transferred = sftpClient->ResumeUploadFileByName(temporary, localPath);
        LogResult(QStringLiteral("reupload-resume"),
                  tr("resume upload") + QStringLiteral(" : ") + temporary, transferred);
    }
    currentFile.clear();
    // Only a first-attempt failure that no stop caused goes to UploadFileS. A failed resume
    // (attempt above 0) falls through to the check below and returns false.
    if (attempt == 0 && !transferred && !stopFlag.load()) {
        LogDebug(QStringLiteral("upload-normal"),
                 tr("cannot upload") + QStringLiteral(" : ") + temporary, QString());
        return UploadFileS(QStringLiteral("upload"),
                           tr("cannot upload") + QLatin1Char(' ') + remotePath, attempt, remotePath,
                           localPath, localRootPath, writeCaseRecords, index);
    }
    // This runs before the outcome check, so a stopped transfer or failed resume also adds the
    // full local size.
    transferredBytes += QFileInfo(localPath).size();
    // A failed close goes to UploadFileS only when no stop was requested. Under a stop the upload
    // goes on to the delete and rename.
    if (attempt == 0 && transferred && !sftpClient->CloseHandle(handle) && !stopFlag.load()) {
        LogDebug(QStringLiteral("close"), QStringLiteral("handle : ") + handle, QString());
        return UploadFileS(QStringLiteral("close"),
                           tr("cannot close") + QLatin1Char(' ') + remotePath, 0, remotePath,
                           localPath, localRootPath, writeCaseRecords, index);
    }
    // tempName is cleared on this stop path and after a successful rename, so it names the
    // temporary file only while one is in play.
    if (!transferred) {
        // Stopped: the progress callback has removed the temporary file.
        if (attempt == 0)
            sftpClient->CloseHandle(handle);
        tempName.clear();
        return false;
    }

    // An older object of the final name goes first, with its companions.
    if (FileExists(remotePath))
        LogDev(QStringLiteral("exist"), tr("already exist") + QStringLiteral(" : ") + remotePath,
               QString());
    // The delete runs whether or not FileExists found anything, because that check only logs.
    DeleteRemoteFile(remotePath, false, false, index);

    // On a rename failure the temporary remote name, not localPath, is passed on as the source.
    if (!RenameFile(temporary, remotePath, nullptr)) {
        LogDebug(QStringLiteral("rename"),
                 temporary + QLatin1Char(' ') + tr("cannot rename") + QLatin1Char(' ') + remotePath,
                 QString());
        return UploadFileS(QStringLiteral("rename"),
                           tr("cannot rename") + QLatin1Char(' ') + remotePath, attempt, remotePath,
                           temporary, localRootPath, writeCaseRecords, index);
    }
    tempName.clear();
    return true;
}

// Writes remotePath directly, truncating it, with no temporary name. On failure with retry set, it
// tries up to FORCE_RECONNECTIONS reconnections. The first that succeeds deletes any remote file
// and recurses with attempt + 1. Example: attempts 0, 1 and 2 each fail after a successful
// reconnect; the call with attempt 3 stops the back-end through SetStop and returns false down the
// chain.
bool SFTPTool::UploadForce(const QString &remotePath, const QString &localPath, bool deleteLocal,
                           bool retry, int attempt, bool passOn)
{
    CheckTaskStopTime(QString());
    if (stopFlag.load() || !EnsureConnected(QString(), 0, 0))
        return false;
    if (attempt > FORCE_MAX_ATTEMPT) {
        LogDebug(QStringLiteral("disconnect"),
                 tr("completely disconnected after 5 times : ") + remotePath, QString());
        LogDebug(QStringLiteral("disconnect"),
                 tr("not enough espace or internet interruption, please check"), QString());
        SetStop(true);
        return false;
    }
    // A missing local file returns false before any remote change, and nothing is deleted locally.
    if (!QFileInfo::exists(localPath)) {
        LogDebug(QStringLiteral("force2"),
                 localPath + QLatin1Char(' ') + tr("not exist") + FORCE_SUFFIX, QString());
        return false;
    }

    bool result = false;
    const QString handle = sftpClient->OpenFile(remotePath, QStringLiteral("writeOnly"),
                                                QStringLiteral("createTruncate"));
    if (!handle.isNull()) {
        // result is true only if both the upload and the close succeed. The handle is closed
        // either way.
        if (sftpClient->UploadFile(handle, localPath))
            result = sftpClient->CloseHandle(handle);
        else
            sftpClient->CloseHandle(handle);
    }

    bool nestedRan = false;
    if (retry && !result) {
        LogDebug(QStringLiteral("force3"),
                 tr("cannot upload") + QLatin1Char(' ') + remotePath + FORCE_SUFFIX, QString());
        // Failed Connect calls use up reconnections. The first successful one runs the nested call
        // and ends the loop through nestedRan.
        for (int reconnection = 0; reconnection < FORCE_RECONNECTIONS && !nestedRan;
             ++reconnection) {
            LogTask(QStringLiteral("connect"), tr("wait for 30 seconds and try again"), QString());
            Wait(0); // reconnectsecs
            if (!Connect())
                continue;
            LogTask(QStringLiteral("connect"), tr("reconnection successful"), QString());
            if (FileExists(remotePath)) {
                LogDev(QStringLiteral("exist"),
                       tr("already exist") + QStringLiteral(" : ") + remotePath + FORCE_SUFFIX,
                       QString());
                DeleteFile(remotePath, false, false, nullptr);
            }
            // The nested call removes the local file itself when asked to.
            result = UploadForce(remotePath, localPath, deleteLocal, true, attempt + 1, passOn);
            nestedRan = true;
        }
        if (!nestedRan)
            LogDebug(QStringLiteral("disconnect"),
                     tr("completely disconnected after 5 times : ") + remotePath + FORCE_SUFFIX,
                     QString());
    }
    // After a nested call, that call owns deleting the local file, so it is removed at most once.
    // Without one, it is removed whether the upload succeeded or not.
    if (deleteLocal && !nestedRan && !QFile::remove(localPath))
        LogDebug(QStringLiteral("force4"),
                 localPath + QLatin1Char(' ') + tr("cannot be deleted") + FORCE_SUFFIX, QString());
    return result;
}

// Works like UploadForce with no recursion: one upload by handle, then up to ReconnectCount()
// cycles. Each cycle waits, redials and resumes the remote file by name. checkStop decides whether
// the stop flag can cut the run short. A stop inside the loop returns before the local file is
// deleted.
bool SFTPTool::UploadForceX(const QString &remotePath, const QString &localPath, bool checkStop,
                            bool deleteLocal)
{
    if (checkStop) {
        CheckTaskStopTime(QString());
        if (stopFlag.load())
            return false;
    }
    // A connection is required even when checkStop is false.
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    if (!QFileInfo::exists(localPath)) {
        LogDebug(QStringLiteral("force2"),
                 localPath + QLatin1Char(' ') + tr("not exist") + FORCE_SUFFIX, QString());
        return false;
    }
    bool result = UploadFileByHandle(remotePath, localPath);
    const int cycles = ReconnectCount();
    // The loop ends at the first success. If every Redial fails, it runs all cycles and the result
    // stays false.
    for (int cycle = 0; !result && cycle < cycles; ++cycle) {
        if (checkStop) {
            CheckTaskStopTime(QString());
            if (stopFlag.load())
                return false;
        }
        Wait(0); // reconnectsecs
        if (Redial(QStringLiteral("UploadForceX")))
            result = sftpClient->ResumeUploadFileByName(remotePath, localPath);
    }
    // The local file is removed whether or not the upload succeeded.
    if (deleteLocal && !QFile::remove(localPath))
        LogDebug(QStringLiteral("force4"),
                 localPath + QLatin1Char(' ') + tr("cannot be deleted") + FORCE_SUFFIX, QString());
    return result;
}
