/*
 * Turns per-file byte reports into a percentage of the batch and a progress line. getPercent adds
 * the current file's bytes to a base. The base is raised to the previous running total the first
 * time a higher current index is seen. getProgressText builds the line from that result, the batch
 * total and the speed.
 */
#include "percentworker.h"

#include <QTime>

namespace {

// Two decimals with a point whatever the locale; the step bound is 1024^i,
// so 3 GiB reads "3072.00Mb".
QString sizeText(double value)
{
    // Values up to 1024 are printed as bytes.
    if (value <= 1024)
        return QStringLiteral("%1b").arg(value, 0, 'f', 2);
    static const char *const units[] = {"Kb", "Mb", "Gb", "Tb"};
    double step = 1;
    for (const char *unit : units) {
        step *= 1024;
        const double scaled = value / step;
        // A unit is chosen when the scaled value is at most the step itself, not at most 1024. For
        // example, 2048 bytes give "2.00Kb". Values beyond the largest unit give an empty string.
        if (scaled <= step)
            return QStringLiteral("%1%2").arg(scaled, 0, 'f', 2).arg(QLatin1String(unit));
    }
    return QString();
}

QString timeText(int secondsLeft)
{
    // QTime wraps at 24 hours, and a zero minute is left out. For example, 3605 s read "1h 5s".
    const QTime clock = QTime(0, 0).addSecs(secondsLeft);
    QString text = QStringLiteral("%1s").arg(clock.second());
    if (clock.minute() != 0)
        text.prepend(QStringLiteral("%1m ").arg(clock.minute()));
    if (clock.hour() != 0)
        text.prepend(QStringLiteral("%1h ").arg(clock.hour()));
    return text;
}

} // namespace

PercentWorker::PercentWorker() = default;

void PercentWorker::reset()
{
    m_base = 0;
    m_currentIndex = -1;
    m_highestIndexSeen = -1;
    m_runningTotal = 0;
}

void PercentWorker::setRange(qint64 minimum, qint64 total)
{
    m_minimum = minimum;
    m_total = total;
}

void PercentWorker::setCurrentIndex(int index)
{
    QWriteLocker locker(&m_lock);
    m_currentIndex = index;
}

int PercentWorker::getCurrentIndex() const
{
    QReadLocker locker(&m_lock);
    return m_currentIndex;
}

qint64 PercentWorker::getPercent(qint64 bytesOfCurrentFile)
{
    const int current = getCurrentIndex();
    // For example, file 0 ends at 500 bytes, then index 1 reports 200: the base becomes 500 and
    // the total reaches 700, which is 70% of 1000. Going back to a lower index keeps the base.
    if (m_highestIndexSeen < current) {
        m_base = m_runningTotal;
        m_highestIndexSeen = current;
    }
    m_runningTotal = bytesOfCurrentFile + m_base;
    if (m_total <= 0)
        return 0;
    return m_runningTotal * 100 / m_total;
}

int PercentWorker::getProgressText(qint64 bytesOfCurrentFile, int bytesPerSecond, QString *text)
{
    const int percent = int(getPercent(bytesOfCurrentFile));
    if (!text)
        return percent;
    // The seconds left are the bytes not yet done divided by the speed, in whole seconds.
    const QString left = bytesPerSecond > 0
        ? timeText(int((m_total - m_runningTotal) / bytesPerSecond))
        : QStringLiteral("?");
    *text = QStringLiteral("%1% %2 (%3/s, %4)")
                .arg(percent)
                .arg(sizeText(double(m_total)), sizeText(double(bytesPerSecond)), left);
    return percent;
}
