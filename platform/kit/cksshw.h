#pragma once

#include "ckbaseprogressw.h"
#include "ckwidecharbase.h"

#include <QString>

#include <memory>

/**
 * SSH command client on libssh2: one command per session channel, its
 * standard output read back as text.
 *
 * Road: Connect (TCP, handshake, host-key check; never through a proxy),
 * AuthenticatePw, OpenSessionChannel, SendReqExec, ChannelReceiveToClose,
 * GetReceivedText; Disconnect ends it.
 *
 * Host keys are never trusted on first use: as on CkSFtpW, a key passes when
 * it matches the pinned SHA-256 fingerprint, or, with no pin, a known_hosts
 * entry. A refusal names the key's "SHA256:..." fingerprint, and no password
 * is sent to that server.
 *
 * Channels are numbered from 1 in each session; a channel serves one
 * command. ChannelReceiveToClose keeps standard output and drains standard
 * error until the server closes the channel; it fails on the idle time-out
 * (when set), a broken link, or an abort asked by the callback object's
 * AbortCheck (once per heartbeat), and the link is then given up.
 */
class CkSshW : public CkWideCharBase
{
public:
    CkSshW();
    ~CkSshW() override;

    /** 0: no limit. */
    void put_IdleTimeoutMs(int ms);
    int get_IdleTimeoutMs() const;
    void put_ConnectTimeoutMs(int ms);
    int get_ConnectTimeoutMs() const;
    /** Pace of AbortCheck; 0: none. */
    void put_HeartbeatMs(int ms);
    int get_HeartbeatMs() const;
    /** Borrowed, never deleted here. */
    void put_EventCallbackObject(CkBaseProgressW *progress);
    CkBaseProgressW *eventCallbackObject() const;
    /** As CkSFtpW::put_KnownHostsFile, read at the next Connect. */
    void put_KnownHostsFile(const QString &path);
    QString get_KnownHostsFile() const;
    /** As CkSFtpW::put_HostKeyPinSha256, read at the next Connect. */
    void put_HostKeyPinSha256(const QString &fingerprint);
    QString get_HostKeyPinSha256() const;
    bool get_IsConnected();

    bool Connect(const QString &host, int port);
    bool AuthenticatePw(const QString &login, const QString &password);
    /** The channel number (from 1), or -1. */
    int OpenSessionChannel();
    /** False for an unknown or closed channel, or one that already ran a command. */
    bool SendReqExec(int channel, const QString &command);
    bool ChannelReceiveToClose(int channel);
    /** Standard output received so far; "ansi" is the local 8-bit codec, else UTF-8. */
    QString GetReceivedText(int channel, const QString &charset);
    /** A keep-alive on a usable link. */
    bool CheckConnection();
    void Disconnect();

private:
    class Private;
    std::unique_ptr<Private> d;
};
