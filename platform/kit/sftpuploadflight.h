#pragma once

#include "cksftpw.h"
#include "sftpwire.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <deque>

class SftpSideChannel;

/**
 * Small uploads in flight on the side channel (CkSFtpW::PostFlightUpload):
 * the requests of many files under way at once, each file a chain of its
 * own that goes on as soon as its answers allow, whatever the others do:
 *
 *   open the temporary name (create, truncate) + open the final name for
 *   reading (the probe)
 *   -> on the open's handle: the writes and the close
 *   -> on every answer in, the close's OK and the probe's "no such file":
 *      the rename of the temporary name to the final one -> stored.
 *
 * Any other outcome (the open or a write refused, the close refused, the
 * final name there or not known to be missing, the rename refused) lands
 * the file as not stored once every request it posted is answered, its
 * temporary file removed when its open created it. A file refused by the
 * server holds back the renames of the files posted after it (they land
 * not stored too), and the flight takes no new file until the refused one
 * is taken: whoever stores it the usual way meets the server as one file
 * after the other would. A lost link lands every file not landed yet as
 * not stored, with nothing removed.
 *
 * Requests go out and answers are read whenever the session posts, waits
 * for a landing or grounds the flight; nothing runs between calls.
 * Landings are taken in posting order.
 */
class SftpUploadFlight
{
public:
    explicit SftpUploadFlight(CkSFtpW::Private &session);
    SftpUploadFlight(const SftpUploadFlight &) = delete;
    SftpUploadFlight &operator=(const SftpUploadFlight &) = delete;

    /** CkSFtpW::PostFlightUpload. */
    bool post(const QString &temporaryPath, const QString &finalPath, const QByteArray &bytes);
    /** CkSFtpW::NextFlightLanding. */
    bool next(bool wait, CkSFtpW::FlightLanding *landing);
    /** Awaits every file in flight; their landings wait for next(). method names the call. */
    void ground(const char *method);
    /** Whether a file of this size would be taken now (the limits, a refusal in flight). */
    bool hasRoom(qint64 bytes) const;
    /** Files posted and not yet taken by next(). */
    int size() const { return int(m_uploads.size()); }
    /** Some file posted has not landed yet. */
    bool isFlying() const;
    /** The link is gone: every file not landed lands not stored, and nothing is sent. */
    void abandon(const QString &reason);
    /** CkSFtpW::put_FlightLimits. */
    void setLimits(int files, qint64 bytes);

private:
    /** One file in flight: its names, its bytes until it lands, and where its chain stands. */
    struct Upload
    {
        enum class Stage {
            /** The open and the probe, then the writes and the close. */
            Sending,
            Renaming,
            /** The temporary file goes: the file is not stored. */
            Removing,
            Landed,
        };

        QString temporaryPath;
        QString finalPath;
        /** Null once landed. */
        QByteArray bytes;
        qint64 size = 0;
        Stage stage = Stage::Sending;
        /** The requests posted and not answered yet, in posting order. */
        QVector<quint32> awaited;
        quint32 openId = 0;
        quint32 probeId = 0;
        /** The close of a handle the probe opened; its answer does not matter. */
        quint32 probeCloseId = 0;
        quint32 renameId = 0;
        /** The open answered with a handle: the temporary file exists. */
        bool created = false;
        CkSFtpW::Probe probe = CkSFtpW::Probe::NotSeen;
        /** The first refusal of this file's own requests; empty while none. */
        QString refusal;
        /** Why it is not stored, once known. */
        QString reason;
        bool stored = false;
    };

    /** Sends what is queued, reads what arrived and moves every file on; false: link lost. */
    bool turn(const char *method, bool wait);
    /**
     * Moves every file on as far as the answers in allow, oldest first: a
     * refusal seen on the way holds back the renames of the files after it.
     */
    void advance(SftpSideChannel &side);
    void advance(SftpSideChannel &side, Upload &upload, bool refusedBefore);
    void answer(SftpSideChannel &side, Upload &upload, quint32 id,
                const kit::sftpwire::Reply &reply);
    /** Every request answered: the rename, the removal of the temporary file, or the landing. */
    void settle(SftpSideChannel &side, Upload &upload, bool refusedBefore);
    void land(Upload &upload, bool stored);
    /** Awaits a reply of the oldest file not landed; false: link lost (recorded). */
    bool awaitOldest(SftpSideChannel &side, const char *method);
    /** Every file not landed lands not stored; the session records the failure. */
    void lose(const char *method, const QString &path, long long rc, const QString &error);
    template<typename Build>
    quint32 postRequest(SftpSideChannel &side, Upload &upload, Build build);

    /** The session these uploads run in; it owns this object. */
    CkSFtpW::Private &m_session;
    /** Posted and not yet taken, in posting order. */
    std::deque<Upload> m_uploads;
    /** The bytes of the files posted and not yet taken. */
    qint64 m_bytes = 0;
    int m_maxFiles = CkSFtpW::FLIGHT_FILES;
    qint64 m_maxBytes = CkSFtpW::FLIGHT_BYTES;
    /** A refused file was taken while others were in flight: they land not stored. */
    bool m_refusedTaken = false;
};
