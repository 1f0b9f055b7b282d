#pragma once

#include "metacloud.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

class Connection;

/**
 * Base of the transfer progress objects that a back-end's kit client calls
 * back (MySFtpProgress). It keeps the back-end it watches and the times of
 * the latest callback, progress step and log line.
 */
class AbstractProgress : public MetaCloud
{
    Q_OBJECT

signals:
    void sigUpdateUI(int nRow, QString strType, QString strTask);
    void sigDownloadingFile(QString strRemoteFile);
    void sigUpdateProgress(qlonglong curr, qlonglong total);
    void sigFullUpdateProgress(qlonglong curr, qlonglong total, ulong bytesPerSec);

public:
    AbstractProgress();
    ~AbstractProgress() override;

    /** Nothing reads it. */
    qint64 spareValue = 0;
    /** Nothing reads it. */
    bool spareFlag = false;
    /** The back-end whose transfers this object watches; not owned, null until attached. */
    Connection *owner = nullptr;
    /** Time of the latest callback. */
    QDateTime callbackTime;
    /** Time of the latest progress step; the construction time at first. */
    QDateTime stepTime;
    /** Time of the latest log line; the construction time at first. */
    QDateTime logTime;
    /** Progress steps taken. */
    qint64 stepCount = 0;
};
