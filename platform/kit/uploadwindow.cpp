#include "uploadwindow.h"

#include <algorithm>

namespace {
/**
 * About the fastest one libssh2 1.10 upload sends on a fast core (it encrypts
 * each 16-byte block with a separate call): a round trip shorter than
 * SMALLEST / this rate leaves the client busy the whole time anyway.
 */
const qint64 SENDING_BYTES_PER_SECOND = 256 * 1024 * 1024;
} // namespace

void UploadWindow::roundTrip(qint64 us)
{
    m_recentUs[size_t(m_next)] = qMax<qint64>(0, us);
    m_next = (m_next + 1) % int(m_recentUs.size());
    m_count = qMin(m_count + 1, int(m_recentUs.size()));
}

void UploadWindow::reset()
{
    m_count = 0;
    m_next = 0;
}

qint64 UploadWindow::size() const
{
    if (m_count == 0)
        return SMALLEST;
    // The shortest answer is the link's; a longer one waited on the server.
    const qint64 shortestUs = *std::min_element(m_recentUs.begin(), m_recentUs.begin() + m_count);
    const qint64 held = SENDING_BYTES_PER_SECOND / 1000 * shortestUs / 1000;
    return qBound(SMALLEST, held, LARGEST);
}
