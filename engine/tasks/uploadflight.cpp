/*
 * Holds the uploads a back-end sends without waiting for each answer in a queue, oldest first, and
 * ties each one to the row batch opened for it. beginFile opens a batch for a file, post hands its
 * archive to the back-end and queues its completion, and harvest completes the files that have
 * already landed without blocking. land waits for every queued file, then lets the current file's
 * rows go. The destructor lands what is left, so no batch stays held after the step.
 */
#include "uploadflight.h"

#include "engine/cloud/connection.h"
#include "engine/common/engineconstants.h"
#include "engine/tools/rowqueue.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

UploadFlight::UploadFlight(Connection *backEnd, RowQueue *rows, int files, qint64 bytes,
                           std::function<bool()> runStopped)
    : m_backEnd(backEnd)
    , m_rows(rows)
    , m_enabled(backEnd && rows && files > 0 && bytes > 0)
    , m_runStopped(std::move(runStopped))
{
    // Limits are passed on only when enabled; otherwise post returns false and the other calls
    // return at once, leaving every file to the usual upload.
    if (m_enabled)
        m_backEnd->SetFlightLimits(files, bytes);
}

UploadFlight::~UploadFlight()
{
    land();
}

void UploadFlight::beginFile()
{
    if (!m_enabled)
        return;
    // A file that neither flew nor landed the flight: its rows come after the files before.
    if (m_fileHeld)
        land();
    m_rows->openBatch();
    m_fileHeld = true;
}

bool UploadFlight::post(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                        bool skipFolderStep, bool deleteLocal, Completion complete)
{
    // When post returns false, m_fileHeld stays true, so the file's batch stays held for whatever
    // road the caller takes next.
    if (!m_enabled || !m_fileHeld
        || !m_backEnd->PostFlightUpload(remotePath, localPath, writeCaseRecords, skipFolderStep,
                                        deleteLocal))
        return false;
    // Its batch now waits for its landing.
    m_fileHeld = false;
    m_flown.push_back({localPath, std::move(complete)});
    // Each post completes the files that have landed so far, so the queue does not grow across the
    // whole step.
    harvest();
    return true;
}

bool UploadFlight::carriesArchiveOf(const QString &source) const
{
    const QString ending = QLatin1Char('-') + QFileInfo(source).fileName() + ZIP_EXT;
    return std::any_of(m_flown.cbegin(), m_flown.cend(),
                       [&](const Flown &flown) { return flown.localPath.endsWith(ending); });
}

void UploadFlight::harvest()
{
    while (completeNext(false)) { }
}

void UploadFlight::land()
{
    landFlown();
    if (m_fileHeld) {
        m_rows->releaseOldestBatch();
        m_fileHeld = false;
    }
}

void UploadFlight::landFlown()
{
    while (completeNext(true)) { }
}

void UploadFlight::dropFile()
{
    if (m_fileHeld) {
        m_rows->dropOldestBatch();
        m_fileHeld = false;
    }
}

bool UploadFlight::completeNext(bool wait)
{
    if (m_flown.empty())
        return false;
    Connection::FlightLanding landing;
    // Without wait, a false answer means the oldest file has not landed yet and it stays queued;
    // with wait, the oldest file is completed whatever the call returns.
    if (!m_backEnd->NextFlightLanding(wait, &landing) && !wait)
        return false;
    // The entry is taken off the queue before its completion runs, so a completion that calls back
    // into this flight finds the queue without it.
    const Completion complete = std::move(m_flown.front().complete);
    m_flown.pop_front();
    if (!landing.stored && m_runStopped && m_runStopped())
        m_rows->dropOldestBatch();
    else
        m_rows->releaseOldestBatch();
    complete(landing.stored);
    return true;
}
