#include "waitspin.h"

namespace kit {

namespace {
/** Each wait moves the average by this fraction of its difference. */
const qint64 AVERAGE_WEIGHT = 4;
} // namespace

qint64 WaitSpin::budgetUs() const
{
    if (m_usualUs < 0 || m_usualUs > SPIN_LIMIT_US)
        return 0;
    return qMin(SPIN_LIMIT_US, 2 * m_usualUs);
}

void WaitSpin::waited(qint64 waitedUs)
{
    waitedUs = qMax<qint64>(0, waitedUs);
    m_usualUs = m_usualUs < 0 ? waitedUs : m_usualUs + (waitedUs - m_usualUs) / AVERAGE_WEIGHT;
}

} // namespace kit
