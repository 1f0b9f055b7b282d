#pragma once

#include "platform/kit/ckzipprogressw.h"

#include <QDateTime>
#include <QObject>

class Connection;

/**
 * The zip object's callback object, one per Connection: aborts the kit when
 * the owner's stop flag is set, and at most once a minute (or at 100 % of
 * the name last reported) turns the percentage into a progress text, a
 * keep-alive of the owner's link and a task log row.
 */
class MyZipProgress : public QObject, public CkZipProgressW
{
    Q_OBJECT

public:
    explicit MyZipProgress(Connection *owner);
    ~MyZipProgress() override;

    void AbortCheck(bool &abort) override;
    void PercentDone(int percent, bool &abort) override;

    /** The clock the throttle reads; tests replace it. */
    QDateTime (*clock)() = &QDateTime::currentDateTime;

    QString lastReportedName;
    QDateTime latestCallback;
    QDateTime created;
    QDateTime lastReport;
    /** The back-end that owns this object. */
    Connection *owner;
};
