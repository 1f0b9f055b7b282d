#pragma once

#include "abstractprogress.h"

#include "platform/kit/cksftpprogressw.h"

#include <QString>

/**
 * The progress object of an SFTPTool. Its kit client calls it once per
 * heartbeat (1000 ms) during transfers, on the transferring thread:
 * - a set stop flag of the owner aborts the transfer; an upload's temporary
 *   remote file (tempName) is deleted, a download's local file removed;
 * - uploads report their progress (sigFullUpdateProgress) and rate
 *   (log_emitted, for the diagnostic event log) at every heartbeat and write
 *   a task row about the rate at most once a minute;
 * - downloads write a "dev" row and emit sigDownloadingFile at most every ten
 *   seconds.
 */
class MySFtpProgress : public AbstractProgress, public CkSFtpProgressW
{
    Q_OBJECT

signals:
    void log_emitted(QString __category, QString __subject, QString __description);

public:
    MySFtpProgress();
    ~MySFtpProgress() override;

    void AbortCheck(bool &abort) override;
    void PercentDone(int percent, bool &abort) override;
    void ProgressInfo(const QString &name, const QString &value) override;
    void UploadRate(qint64 byteCount, quint32 bytesPerSec) override;
    void DownloadRate(qint64 byteCount, quint32 bytesPerSec) override;

protected:
    /** The clock of the callbacks. */
    virtual QDateTime currentDateTime() const;

private:
    void abortIfStopped(bool &abort);
};
