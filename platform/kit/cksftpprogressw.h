#pragma once

#include "ckbaseprogressw.h"

#include <QtGlobal>

/**
 * Transfer callbacks of the SFTP client: after AbortCheck, once per heartbeat,
 * the bytes of the file now at the destination (a resumed transfer counts
 * what was already there) and the average rate of this transfer.
 */
class CkSFtpProgressW : public CkBaseProgressW
{
public:
    virtual void UploadRate(qint64 byteCount, quint32 bytesPerSec)
    {
        Q_UNUSED(byteCount)
        Q_UNUSED(bytesPerSec)
    }
    virtual void DownloadRate(qint64 byteCount, quint32 bytesPerSec)
    {
        Q_UNUSED(byteCount)
        Q_UNUSED(bytesPerSec)
    }
};
