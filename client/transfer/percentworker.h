#pragma once

#include <QObject>
#include <QReadWriteLock>
#include <QString>

/**
 * Turns the byte counts reported for the file in transfer into one figure for
 * a whole batch of files: the percentage of all bytes done and a one-line
 * text with percentage, batch size, speed and time left.
 *
 * The bytes last reported for a file become the base of the next one when
 * the current index moves on. Only the current index is shared between
 * threads (the upload thread sets it); everything else runs on the GUI thread.
 */
class PercentWorker : public QObject
{
    Q_OBJECT

public:
    PercentWorker();

    void reset();
    /** `minimum` is kept but unused; `total` is the batch size in bytes. */
    void setRange(qint64 minimum, qint64 total);
    void setCurrentIndex(int index);
    int getCurrentIndex() const;

    /** Percentage of the batch done; 0 while the total is not positive. */
    qint64 getPercent(qint64 bytesOfCurrentFile);
    /**
     * getPercent, then, when `text` is not null, fills it as
     * "42% 3072.00Mb (1.50Mb/s, 1m 5s)"; the time left is "?" while the
     * speed is not positive.
     */
    int getProgressText(qint64 bytesOfCurrentFile, int bytesPerSecond, QString *text);

private:
    mutable QReadWriteLock m_lock;
    int m_currentIndex = -1; // guarded by m_lock
    int m_highestIndexSeen = -1;
    qint64 m_base = 0;
    qint64 m_runningTotal = 0;
    qint64 m_minimum = 0;
    qint64 m_total = 0;
};
