#pragma once

#include "cksftpw.h"
#include "uploadwindow.h"

#include <QString>

#include <functional>

class QFile;

/**
 * The pipelined transfer of one SFTP client: push keeps 1 to 2 MiB of
 * writes in flight under the upload throttle, pull reads ahead, and between
 * completed library steps both call the client's callback object
 * (PercentDone, then each heartbeat AbortCheck and UploadRate or
 * DownloadRate). While a step still waits on the link only AbortCheck runs,
 * without re-entry.
 *
 * A callback may use the client again: the client asks inCallback() and
 * stepPending() before it lets a call in, and drainBeforeCall() lets the
 * writes in flight land first.
 */
class SftpPipeline
{
public:
    /** One running transfer, as the callbacks see it. */
    struct Transfer
    {
        bool upload = true;
        bool withCallbacks = false;
        /** Size the destination will have; 0 when unknown. */
        qint64 total = 0;
        /** Bytes now at the destination (acknowledged by the server on uploads). */
        qint64 position = 0;
        /** Where this transfer started (a resumed one starts on the existing bytes). */
        qint64 base = 0;
        qint64 startMs = 0;
        qint64 lastBeatMs = 0;
        int lastPercent = -1;
    };

    explicit SftpPipeline(CkSFtpW::Private &session);

    /** A transfer about to start; with callbacks it announces its size ("FileSize"). */
    Transfer startTransfer(bool upload, bool withCallbacks, qint64 total, qint64 position);
    /**
     * Sends what read() gives into the handle, 1 to 2 MiB in flight (see
     * UploadWindow), under the throttle. read answers the bytes it placed, 0
     * at the end, -1 on error (with *readError set).
     */
    bool push(const char *method, const QString &path, const QString &key,
              const std::function<qint64(char *, qint64)> &read, QString *readError, Transfer &t);
    /** Reads the handle to its end into write(); false when write() refuses (with *writeError). */
    bool pull(const char *method, const QString &path, const QString &key,
              const std::function<bool(const char *, qint64)> &write, QString *writeError,
              Transfer &t);
    /** push from a local file, with a log line of what went. */
    bool pushFile(const char *method, const QString &remotePath, const QString &key, QFile &local,
                  Transfer &t);
    /** pull into a local file, with a log line of what came. */
    bool pullFile(const char *method, const QString &remotePath, const QString &key, QFile &local,
                  Transfer &t);
    /**
     * A transfer whose bytes all landed in one exchange: the callbacks due at
     * its end (PercentDone 100, or none when it had none). False when they
     * aborted it or ended the session.
     */
    bool completed(Transfer &t, const char *method, const QString &path);
    /** The failure of a transfer whose session or handle went away under it. */
    bool lost(const char *method, const QString &path);

    /** A callback is running between two completed steps. */
    bool inCallback() const;
    /** AbortCheck is running while a step still waits on the link. */
    bool stepPending() const;
    /** From a callback: waits until the writes in flight are acknowledged. */
    bool drainBeforeCall(const char *method, const QString &path);
    /** The handle is being closed: its writes in flight need no more waiting. */
    void forgetWrites(const QString &key);
    /** The link answered a request in this many µs while nothing else was in flight. */
    void noteRoundTrip(qint64 us);
    /** Another connection: its round trips are still to be seen. */
    void forgetRoundTrips();

private:
    struct UploadPipe;
    class TransferScope;

    template<typename Callback> void callback(Callback call);
    bool aborted(const char *method, const QString &path);
    /** The callbacks due after a completed step; false when they aborted or ended the transfer. */
    bool between(Transfer &t, const char *method, const QString &path, const QString &key);
    /** The same for a target that targetOpen() says is still there. */
    bool between(Transfer &t, const char *method, const QString &path,
                 const std::function<bool()> &targetOpen);
    /** While a step waits on the link: AbortCheck at the heartbeat, without re-entry. */
    std::function<bool()> pendingCheck();
    /** Waits until every write in flight is acknowledged. */
    bool drainPipe(const char *method, const QString &path);

    /** The client's session state; owned by the client, as this pipeline is. */
    CkSFtpW::Private &m_session;
    /** Callbacks running between two completed steps. */
    int m_callbackDepth = 0;
    /** AbortCheck running while a step still waits on the link: no re-entry then. */
    int m_pendingDepth = 0;
    UploadPipe *m_activePipe = nullptr;
    /** How much an upload keeps in flight, from the link's recent round trips. */
    UploadWindow m_window;
};
