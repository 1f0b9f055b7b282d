#pragma once

#include "ckdatetimew.h"
#include "cksftpdirw.h"
#include "cksftpprogressw.h"
#include "ckwidecharbase.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

/**
 * SSH-2 client speaking SFTP version 3, on libssh2.
 *
 * Road: Connect (TCP, optional proxy, handshake, host-key check),
 * AuthenticatePw, InitializeSftp, then handle and path calls; Disconnect ends
 * it. Every call answers a success flag, a handle text (null on failure), an
 * object the caller deletes (null on failure) or -1; get_LastErrorText() says
 * why: call, path, libssh2's reason and the SFTP status name
 * ("SSH_FX_NO_SUCH_FILE", ...).
 *
 * Host keys are never trusted on first use: a key passes when it matches the
 * pinned SHA-256 fingerprint, or, with no pin, a known_hosts entry (see
 * put_KnownHostsFile). A refusal names the key's "SHA256:..." fingerprint.
 *
 * Waiting: the client never blocks without a bound. Connect as a whole ends
 * within the connect time-out; any later call fails when nothing has been
 * received for the idle time-out, and the session is then broken
 * (get_IsConnected() false; Connect again to go on).
 *
 * Transfers pipeline 1 MiB of writes (up to 2 MiB on a link with a round
 * trip), read ahead on downloads and call
 * the callback object between completed library steps: PercentDone when the
 * percentage grows, then each heartbeat AbortCheck and UploadRate or
 * DownloadRate. A callback may use this client again (an abort deleting the
 * partial file); while a step is still waiting on the link it may not, and
 * such calls fail. An abort makes the transfer fail with "aborted".
 *
 * Handles are texts, "H" + a counter of this object; a handle of an earlier
 * session is unknown. Remote times travel in UTC. Paths are UTF-8.
 */
class CkSFtpW : public CkWideCharBase
{
public:
    CkSFtpW();
    ~CkSFtpW() override;

    // Settings, read at the next Connect (time-outs, heartbeat and throttle at once).
    void put_EnableCache(bool on);
    bool get_EnableCache() const;
    /** Only version 3 is spoken; kept for callers that ask for it. */
    void put_ForceV3(bool on);
    bool get_ForceV3() const;
    void put_ConnectTimeoutMs(int ms);
    int get_ConnectTimeoutMs() const;
    /** 0: no limit. */
    void put_IdleTimeoutMs(int ms);
    int get_IdleTimeoutMs() const;
    /** Pace of AbortCheck and the rate callbacks; 0: none. */
    void put_HeartbeatMs(int ms);
    int get_HeartbeatMs() const;
    /** Upload limit in bytes per second; 0: none. */
    void put_BandwidthThrottleUp(int bytesPerSec);
    int get_BandwidthThrottleUp() const;
    /** Borrowed, never deleted here; null detaches. */
    void put_EventCallbackObject(CkSFtpProgressW *progress);

    void put_HttpProxyHostname(const QString &host);
    void put_HttpProxyPort(int port);
    /** "Basic" (or empty with a user name); other methods are refused at Connect. */
    void put_HttpProxyAuthMethod(const QString &method);
    void put_HttpProxyUsername(const QString &user);
    void put_HttpProxyPassword(const QString &password);
    void put_SocksHostname(const QString &host);
    void put_SocksPort(int port);
    void put_SocksUsername(const QString &user);
    void put_SocksPassword(const QString &password);
    /** 4 or 5; any other value means no SOCKS proxy. */
    void put_SocksVersion(int version);
    int get_SocksVersion() const;

    /**
     * The known_hosts file to check host keys against. Empty: the
     * application's "known_hosts" in its data folder, then
     * ~/.ssh/known_hosts. PARVOX_SFTP_KNOWN_HOSTS overrides it.
     */
    void put_KnownHostsFile(const QString &path);
    QString get_KnownHostsFile() const;
    /**
     * The only host key to accept, as "SHA256:<base64>"; when set,
     * known_hosts is not read. PARVOX_SFTP_HOSTKEY_SHA256 overrides it.
     */
    void put_HostKeyPinSha256(const QString &fingerprint);
    QString get_HostKeyPinSha256() const;

    // Facts about the link.
    QString get_ClientIdentifier() const;
    QString get_HostKeyAlg() const;
    /** "SHA256:<base64>" of the server's host key, after a handshake. */
    QString get_HostKeyFingerprint() const;
    QString get_FilenameCharset() const;
    /** 3 once SFTP is initialised, else 0. */
    int get_ProtocolVersion() const;
    bool get_EnableCompression() const;
    /** The server's disconnect reason code; 0 when the server sent none. */
    int get_DisconnectCode() const;
    /** The server's disconnect message, else why the link ended, else the last error. */
    QString get_DisconnectReason() const;
    bool get_IsConnected();

    // The link.
    bool Connect(const QString &host, int port);
    bool AuthenticatePw(const QString &login, const QString &password);
    bool InitializeSftp();
    /** A keep-alive message (at most one every two seconds reaches the wire). */
    bool SendIgnore();
    /** Nothing is accumulated or cached here; both only succeed. */
    void ClearAccumulateBuffer();
    void ClearCache();
    void Disconnect();

    // Handles.
    /**
     * access: "readOnly", "writeOnly" or "readWrite"; createDisposition, comma
     * separated: "createTruncate", "createNew", "openExisting", "openOrCreate",
     * "truncateExisting", "appendToExisting", "appendOrCreate", plus
     * "textMode" (no effect). New files get mode 0644.
     */
    QString OpenFile(const QString &path, const QString &access, const QString &createDisposition);
    QString OpenDir(const QString &path);
    /** The whole listing of a folder handle; the caller deletes it. */
    CkSFtpDirW *ReadDir(const QString &handle);
    bool CloseHandle(const QString &handle);
    /** True once a read on the handle returned nothing or failed (and for unknown handles). */
    bool Eof(const QString &handle);
    /** Up to numBytes bytes, decoded with a per-handle decoder (a split character is kept). */
    QString ReadFileText(const QString &handle, int numBytes, const QString &charset);
    bool WriteFileText(const QString &handle, const QString &charset, const QString &text);
    QByteArray ReadFileBytes(const QString &handle, int numBytes);
    bool WriteFileBytes(const QString &handle, const QByteArray &data);

    // Transfers.
    /** The whole local file into an open handle, from the handle's position. */
    bool UploadFile(const QString &handle, const QString &localPath);
    /** From the handle's position to its end into the local file (truncated first). */
    bool DownloadFile(const QString &handle, const QString &localPath);
    bool UploadFileByName(const QString &remotePath, const QString &localPath);
    bool DownloadFileByName(const QString &remotePath, const QString &localPath);
    /**
     * Sends what the remote file lacks: from its current size on. A remote
     * file larger than the local one is truncated and sent again.
     */
    bool ResumeUploadFileByName(const QString &remotePath, const QString &localPath);
    /** Appends what the local file lacks; a local file larger than the remote one starts over. */
    bool ResumeDownloadFileByName(const QString &remotePath, const QString &localPath);

    /** How UploadSmallFileByName ended. */
    enum class SmallUpload {
        Uploaded,
        /** Not tried: a throttle, no second channel, a larger or unreadable local file. */
        Unavailable,
        NotOpened,
        /** A write failed, or a callback aborted; the handle is closed. */
        NotWritten,
        NotClosed,
    };
    /** What UploadSmallFileByName saw of the probed path. */
    enum class Probe {
        /** Not asked, or the link failed before the answer. */
        NotSeen,
        /** It opens for reading and is no folder: what FileExists-style probes call a file. */
        File,
        /** The server said nothing has that name (SSH_FX_NO_SUCH_FILE). */
        Missing,
        /** A folder, or a name the server would not open for another reason. */
        Other,
    };
    /** What one window of a transfer holds: sent whole, it needs no pacing of its own. */
    static constexpr qint64 SMALL_UPLOAD_MAX = 1024 * 1024;
    /**
     * A local file of up to SMALL_UPLOAD_MAX bytes into remotePath (created or
     * truncated, mode 0644) in two round trips, on a second SFTP channel of
     * the session: the open, then every write with the close. probePath, when
     * not empty, is looked at in the same exchange (OpenFile "openExisting",
     * then OpenDir when it opened) and *probe says what it is. The callbacks
     * are those of UploadFile on a file sent in one step. Unavailable leaves
     * nothing done: the caller takes the usual road.
     *
     * knownBytes, when not null, are localPath's bytes as the caller holds
     * them (the file's maker, who has not let it change since): they are sent
     * without a read of the file.
     */
    SmallUpload UploadSmallFileByName(const QString &remotePath, const QString &localPath,
                                      const QString &probePath, Probe *probe,
                                      const QByteArray &knownBytes = QByteArray());
    /** How many small uploads may be expected at once. */
    static constexpr std::size_t MAX_EXPECTED = 2;
    /**
     * A coming UploadSmallFileByName will likely be for remotePath and
     * probePath, and send localPath's bytes (when not empty), after those
     * already expected: its open and probe go out with the second channel's
     * next request (a RenameFile's), behind it, and the bytes with the close
     * once the open has answered, behind the next rename's request.
     * Expecting an expected upload again only adds bytes it did not have.
     * An upload of an expected one withdraws those expected before it; any
     * other small upload, other bytes, a call on an expected name, a ReadDir,
     * a RemoveDir, Disconnect, or a third expectation withdraws them all,
     * removing the files their opens created. Does nothing where
     * UploadSmallFileByName would not use the second channel. knownBytes,
     * when not null, stand for localPath's bytes as in UploadSmallFileByName.
     */
    void ExpectSmallUpload(const QString &remotePath, const QString &probePath,
                           const QString &localPath, const QByteArray &knownBytes = QByteArray());

    /** How a small upload in flight ended (NextFlightLanding). */
    struct FlightLanding
    {
        QString temporaryPath;
        QString finalPath;
        /**
         * Renamed into finalPath. Otherwise finalPath is untouched and, unless
         * the link was lost, the temporary file its open created is removed.
         */
        bool stored = false;
        /** Why it was not stored. */
        QString reason;
    };
    /** How many small uploads may be in flight at once, and how many bytes, by default. */
    static constexpr int FLIGHT_FILES = 64;
    static constexpr qint64 FLIGHT_BYTES = 8 * 1024 * 1024;
    /**
     * Puts a small upload in flight on the second SFTP channel: bytes into
     * temporaryPath (created or truncated, mode 0644), then, once its close
     * is acknowledged and the final name was seen missing, renamed into
     * finalPath. Its requests go out at once, without waiting for the files
     * posted before it; it lands in posting order (NextFlightLanding). False
     * when it is not taken: the flight is full (FlightHasRoom), a file in
     * flight was refused, a throttle, no second channel, more than
     * SMALL_UPLOAD_MAX bytes or the link. A file whose requests are refused,
     * or whose final name is there, lands not stored, and so do the files
     * posted after a refused one: the caller takes the usual road for each.
     * Any other call of this client grounds the flight first.
     */
    bool PostFlightUpload(const QString &temporaryPath, const QString &finalPath,
                          const QByteArray &bytes);
    /** Whether PostFlightUpload would take a file of this many bytes now. */
    bool FlightHasRoom(qint64 bytes) const;
    /**
     * The oldest upload in flight once it has landed, waiting for it with
     * wait; false when none is in flight or, without wait, it has not landed.
     * A lost link lands every upload not landed as not stored.
     */
    bool NextFlightLanding(bool wait, FlightLanding *landing);
    /** The uploads posted and not yet taken by NextFlightLanding. */
    int get_FilesInFlight() const;
    /** At most files uploads and bytes bytes in flight (a larger file flies alone). */
    void put_FlightLimits(int files, qint64 bytes);

    // Paths.
    /** Mode 0755. */
    bool CreateDir(const QString &path);
    bool RemoveDir(const QString &path);
    bool RemoveFile(const QString &path);
    /**
     * The server's absolute form of path, its links followed (an SFTP
     * realpath request); a null text on failure. Whether a missing last part
     * is an error is the server's choice (OpenSSH names it as it stands). The
     * error text of a refusal names the call and the path, but not reliably
     * the server's status.
     */
    QString RealPath(const QString &path);
    /**
     * Plain SFTP rename: fails when the new name exists. On the second channel
     * once it is open; the bytes of the expected uploads follow its request.
     * whileAwaited, when given, may run once the request is on its way and
     * before its answer is read: on the second channel, after a send that did
     * not fail. It must not use this client. The caller learns from its own
     * call whether it ran.
     */
    bool RenameFile(const QString &oldPath, const QString &newPath,
                    const std::function<void()> &whileAwaited = {});
    /** -1 on failure. */
    qint64 GetFileSize64(const QString &pathOrHandle, bool followLinks, bool isHandle);
    /** A new date object (the caller deletes it), or null. */
    CkDateTimeW *GetFileLastModifiedDt(const QString &pathOrHandle, bool followLinks,
                                       bool isHandle);
    /** Sets the modification time; the access time stays as it was. */
    bool SetLastModifiedDt(const QString &pathOrHandle, bool isHandle, const CkDateTimeW &dateTime);

private:
    // The session side (cksftpwprivate.h); its handle table, pipelined transfer, second
    // channel and the uploads on it are SftpHandleTable, SftpPipeline, SftpSideChannel,
    // SftpSideUploads and SftpUploadFlight.
    class Private;
    friend class Private;
    friend class SftpPipeline;
    friend class SftpSideChannel;
    friend class SftpSideUploads;
    friend class SftpSmallUpload;
    friend class SftpUploadFlight;
    std::unique_ptr<Private> d;
};
