/*
 * The constructor starts a thread that adds up the folder's sizes every 20 ms into an atomic peak;
 * stop sets an atomic flag, joins and returns that peak.
 */
#include "folderpeaksampler.h"

#include "benchfiles.h"

#include <chrono>

FolderPeakSampler::FolderPeakSampler(const QString &folder)
    : m_folder(folder)
    , m_thread([this] { sampleUntilStopped(); })
{
}

FolderPeakSampler::~FolderPeakSampler()
{
    stop();
}

qint64 FolderPeakSampler::stop()
{
    m_stopped = true;
    // joinable lets stop run twice, as when stop is called and then the destructor calls it again.
    if (m_thread.joinable())
        m_thread.join();
    return m_peak;
}

void FolderPeakSampler::sampleUntilStopped()
{
    while (!m_stopped) {
        m_peak = qMax(m_peak.load(), benchfiles::folderBytes(m_folder));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
