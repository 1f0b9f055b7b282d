#pragma once

#include "cksftpw.h"
#include "proxydialer.h"
#include "sftphandletable.h"
#include "sftppipeline.h"
#include "sftpsidechannel.h"
#include "sftpsideuploads.h"
#include "sftpuploadflight.h"
#include "sshlink.h"

#include <QString>

#include <functional>
#include <memory>

#include <libssh2.h>
#include <libssh2_sftp.h>

class QFile;

/**
 * The session side of CkSFtpW: its settings, the SSH link and the SFTP
 * subsystem, the handle table and the pipelined transfer, and the frame
 * every call runs in (enter, then failure or refuse with the error text).
 */
class CkSFtpW::Private
{
public:
    explicit Private(CkSFtpW *owner);

    static QString where(const char *method, const QString &path);
    /** What a call does with the uploads in flight. */
    enum class Flight { Ground, Keep };
    /**
     * A call may start: no step pending, a usable link (and SFTP when
     * needSftp); the uploads in flight grounded unless the call keeps them.
     */
    bool enter(const char *method, const QString &path, bool needSftp = true,
               Flight flying = Flight::Ground);
    /** A failed library step: the reason, a broken link released. Always false. */
    bool failure(const char *method, const QString &path, long long rc, const QString &stepError);
    /** A failure of the local side, or of the call's own rules. */
    bool refuse(const char *method, const QString &path, const QString &reason);
    void releaseIfBroken();
    /** Runs a step that frees libssh2 memory to its end, even on a dead link. */
    void finish(const std::function<long long()> &step);
    void teardown();

    /** The file entry of a handle text; null (and refused) for unknown or folder handles. */
    SftpHandleTable::Entry *fileHandle(const char *method, const QString &key);
    LIBSSH2_SFTP_HANDLE *openRaw(const char *method, const QString &path, unsigned long flags,
                                 bool isDir);
    bool closeKey(const char *method, const QString &key);
    /** Attributes of a path (following links or not) or of a handle. */
    long long stat(const QString &pathOrHandle, bool followLinks, bool isHandle,
                   LIBSSH2_SFTP_ATTRIBUTES *attributes, QString *error);
    bool openLocalForReading(const char *method, const QString &path, QFile &local);
    bool openLocalForWriting(const char *method, const QString &path, QFile &local, bool append);
    /**
     * The frame of a call on one path that answers 0 or an error code: the
     * folder creation and the folder and file removals.
     */
    bool pathCall(const char *method, const QString &path,
                  const std::function<int(LIBSSH2_SFTP *, const char *, unsigned)> &call);
    /** CkSFtpW::RealPath: the resolved path, or null with the error recorded. */
    QString realPath(const QString &path);
    /**
     * Opens `remotePath` for reading and reads its size (0 when the server
     * gives none). On failure the error is recorded and nothing stays open.
     */
    LIBSSH2_SFTP_HANDLE *openForReading(const char *method, const QString &remotePath, QString *key,
                                        qint64 *size);
    /**
     * The session's second SFTP channel, opened on first use; null when the
     * server refuses it (then never asked again on this session) or the link
     * failed (recorded as the call's error, *linkFailed set).
     */
    SftpSideChannel *sideChannel(const char *method, const QString &path, bool *linkFailed);
    /** Closes a transfer's own handle; after a failure the first error text stays. */
    bool closeAfter(const char *method, const QString &key, bool transferOk);

    /** The client this is the session of; it owns this object. */
    CkSFtpW *q;

    bool enableCache = false;
    bool forceV3 = true;
    int connectTimeoutMs = 30000;
    int idleTimeoutMs = 60000;
    int heartbeatMs = 0;
    int throttleUp = 0;
    /** Borrowed from the caller. */
    CkSFtpProgressW *progress = nullptr;
    kit::ProxySettings proxy;
    QString knownHostsFile;
    QString pin;

    std::unique_ptr<kit::SshLink> link;
    LIBSSH2_SFTP *sftp = nullptr;
    SftpHandleTable handles;

    QString hostKeyAlg;
    QString hostKeyFingerprint;
    /** Kept after the link is gone, for get_DisconnectReason(). */
    QString disconnectReason;
    int disconnectCode = 0;

    SftpPipeline pipeline{*this};
    std::unique_ptr<SftpSideChannel> side;
    /** The server refused a second SFTP channel on this session. */
    bool sideRefused = false;
    /** Opening the second channel once lost the link: no later session asks again. */
    bool sideBrokeLink = false;
    SftpSideUploads uploads{*this};
    SftpUploadFlight flight{*this};
};
