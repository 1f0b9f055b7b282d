/*
 * Answers the SFTP kit's progress callbacks for a transfer whose state lives in the owner. The two
 * abort callbacks share abortIfStopped, which clears the partial result of a stopped transfer
 * before it sets abort. Upload rates forward progress at every call, then thin their steps and
 * write a task row at most once a minute. Download rates are throttled to ten seconds and compared
 * with the file of the previous download row, which all progress objects share under one mutex.
 */
#include "mysftpprogress.h"

#include "connection.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"

#include <QFile>
#include <QMutex>

namespace {
/** An upload's rate row at most this often. */
const qint64 UPLOAD_ROW_MS = 60000;
/** A download's rate row at most this often. */
const qint64 DOWNLOAD_ROW_MS = 10000;
/** Progress steps of an upload closer than this are thinned out. */
const qint64 UPLOAD_STEP_MS = 500;
/** The total shown while an upload's size is not known yet. */
const qint64 UNKNOWN_SIZE_TOTAL = 1048576;

/** The file of the latest download rate row, shared by every progress object. */
QMutex lastDownloadMutex;
// Holds the file of the latest download row; lastDownloadKnown marks that the first row set it, so
// an empty file name is not taken for "never set".
QString lastDownloadedFile;
bool lastDownloadKnown = false;
} // namespace

MySFtpProgress::MySFtpProgress() = default;

MySFtpProgress::~MySFtpProgress() = default;

QDateTime MySFtpProgress::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

void MySFtpProgress::abortIfStopped(bool &abort)
{
    // Without an owner, or with its stop flag clear, abort keeps the value the kit passed in.
    if (!owner || !owner->stopFlag.load())
        return;
    // Records which file was in flight when the stop came.
    owner->abortedFile = owner->currentFile;
    if (owner->transferKind == UI_UPLOADING) {
        // With no temporary remote name there is nothing to delete, but the transfer still aborts.
        if (owner->tempName.isEmpty()) {
            abort = true;
            return;
        }
        const bool deleted = owner->DeleteFile(owner->tempName, false, false, nullptr);
        owner->LogDev(QStringLiteral("delete-callback"), owner->tempName,
                      deleted ? tr("success") : tr("error"));
        // tempName is cleared only after a successful delete, so a later stopped callback tries
        // the delete again.
        if (deleted)
            owner->tempName.clear();
    } else {
        // A stopped download removes its partial local file.
        QFile::remove(owner->localTarget);
    }
    abort = true;
}

void MySFtpProgress::AbortCheck(bool &abort)
{
    // Called for every file: the time of the last call needs no more than its second.
    callbackTime = Util::CurrentSecond();
    abortIfStopped(abort);
}

void MySFtpProgress::PercentDone(int percent, bool &abort)
{
    Q_UNUSED(percent)
    callbackTime = Util::CurrentSecond();
    // keepTransferring forces abort to false first; a set stop flag still wins, because
    // abortIfStopped runs after it.
    if (owner && owner->keepTransferring)
        abort = false;
    abortIfStopped(abort);
}

void MySFtpProgress::ProgressInfo(const QString &name, const QString &value)
{
    Q_UNUSED(name)
    Q_UNUSED(value)
}

void MySFtpProgress::UploadRate(qint64 byteCount, quint32 bytesPerSec)
{
    if (!owner)
        return;
    // One reading of the clock serves callbackTime and both throttles, so they agree on "now".
    const QDateTime now = currentDateTime();
    callbackTime = now;
    // CheckTaskStopTime may set the stop flag, which is why the flag is read only after this call.
    if (owner->ownerTask)
        owner->CheckTaskStopTime(QString());
    if (owner->stopFlag.load())
        return;
    // Progress and the diagnostic line go out at every call; the thinning below only limits the
    // size fix-up and the task row.
    emit sigFullUpdateProgress(byteCount, owner->fileSize, ulong(bytesPerSec));
    emit log_emitted(QStringLiteral("SFTP"), QStringLiteral("UploadRate"),
                     tr("bytesPerSec: %1; byteCount: %2; fileSize: %3; file: %4; ")
                         .arg(bytesPerSec)
                         .arg(byteCount)
                         .arg(owner->fileSize)
                         .arg(owner->currentFile));

    // A step closer than 500 ms is dropped only when stepCount is odd. From count 0, steps at 0,
    // 200, 600 and 700 ms give: pass (count 1), drop, pass (count 2), pass (count 3). At most
    // every other quick step is dropped.
    if (stepTime.msecsTo(now) < UPLOAD_STEP_MS && stepCount % 2 == 1)
        return;
    stepTime = now;
    ++stepCount;
    // An unknown size of a shown file becomes 1 MiB, so later progress signals have a non-zero
    // total.
    if (!owner->currentFile.isEmpty() && owner->statusRow >= 0 && owner->fileSize <= 0)
        owner->fileSize = UNKNOWN_SIZE_TOTAL;
    // A rate row is written once more than a minute has passed since the previous one.
    if (logTime.msecsTo(now) > UPLOAD_ROW_MS) {
        owner->LogTask(QStringLiteral("uploading"),
                       tr("uploading") + QLatin1Char(' ') + Util::SizeToText(bytesPerSec, false)
                           + QStringLiteral("/s"),
                       QString());
        logTime = now;
    }
}

void MySFtpProgress::DownloadRate(qint64 byteCount, quint32 bytesPerSec)
{
    Q_UNUSED(byteCount)
    if (!owner)
        return;
    const QDateTime now = currentDateTime();
    callbackTime = now;
    // stepTime doubles as the download throttle: a call within ten seconds of the last accepted
    // one writes nothing.
    if (stepTime.msecsTo(now) <= DOWNLOAD_ROW_MS)
        return;
    stepTime = now;
    {
        // The last-file record is shared by all progress objects, so it is read and written only
        // under the mutex.
        QMutexLocker locker(&lastDownloadMutex);
        if (!lastDownloadKnown) {
            lastDownloadedFile = owner->currentFile;
            lastDownloadKnown = true;
        }
        // When the file changed since the last row, only the new name is stored; the first
        // accepted call of a new file writes no row, and its first row comes at least ten seconds
        // later.
        if (owner->currentFile != lastDownloadedFile) {
            lastDownloadedFile = owner->currentFile;
            return;
        }
    }
    // Without a current file there is no row and no signal.
    if (owner->currentFile.isEmpty())
        return;
    const QString text = tr("downloading") + QLatin1Char(' ') + Util::SizeToText(bytesPerSec, false)
        + QStringLiteral("/s");
    owner->LogDev(QStringLiteral("download"), text, QString());
    emit sigDownloadingFile(text);
}
