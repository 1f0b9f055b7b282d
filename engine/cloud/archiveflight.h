#pragma once

#include "connection.h"

#include <QString>

#include <deque>

class SFTPTool;

/**
 * The SFTP back-end's small archives in flight (Connection::PostFlightUpload),
 * on the kit client's flight: many archives under way at once instead of one
 * after the other.
 *
 * An archive is taken only where its serial upload (PutFile at attempt 0)
 * would be the one-exchange small upload whose success writes no row: its
 * bytes known, the folder step skipped or its parent already made or seen
 * in this run, no deletion fence to ask the server about, no delta standing
 * for the final name, and no other archive of that name in flight. The
 * server then does what the serial upload does (the temporary name, the
 * final name seen missing, the rename once the close is acknowledged), and
 * a landing stored is completed as the serial success is: the bytes
 * counted, the local archive removed on request. Any other landing touched
 * nothing the serial upload depends on, and is left to it.
 *
 * The kit lands its uploads in posting order, and each landing is paired
 * with the oldest archive here. A landing that names another file (the
 * kit's flight used past this object) is no landing of that archive: it
 * lands not stored, with an "upload-flight" debug row naming both paths.
 * The archives after it meet landings shifted the same way, and land not
 * stored too. While the kit holds another count of files than this object,
 * no archive is taken.
 */
class ArchiveFlight
{
public:
    /** tool: the back-end that owns this object. */
    explicit ArchiveFlight(SFTPTool &tool);
    ArchiveFlight(const ArchiveFlight &) = delete;
    ArchiveFlight &operator=(const ArchiveFlight &) = delete;

    /** SFTPTool::PostFlightUpload. */
    bool post(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
              bool skipFolderStep, bool deleteLocal);
    /** SFTPTool::NextFlightLanding. */
    bool next(bool wait, Connection::FlightLanding *landing);
    int size() const { return int(m_posted.size()); }
    void setLimits(int files, qint64 bytes);

private:
    /** One archive in flight, as its completion needs it. */
    struct Posted
    {
        QString storedPath;
        QString localPath;
        qint64 size = 0;
        bool deleteLocal = false;
    };

    /** The serial upload of remotePath would be the one exchange that writes no row. */
    bool admits(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                bool skipFolderStep) const;

    /** The back-end these archives are sent by; it owns this object. */
    SFTPTool &m_tool;
    /** Posted and not yet taken, in posting order. */
    std::deque<Posted> m_posted;
};
