#pragma once

#include "ckbaseprogressw.h"
#include "ckwidecharbase.h"

#include <QString>

/**
 * SSH command client: one command per session channel, its output read back
 * as text.
 *
 * A shell for now: it keeps its settings and callback object and is never
 * connected; the calls that need a link fail with a readable text until the
 * command operations are built.
 */
class CkSshW : public CkWideCharBase
{
public:
    CkSshW();
    ~CkSshW() override;

    void put_IdleTimeoutMs(int ms) { m_idleTimeoutMs = ms; }
    int get_IdleTimeoutMs() const { return m_idleTimeoutMs; }
    void put_ConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    int get_ConnectTimeoutMs() const { return m_connectTimeoutMs; }
    void put_HeartbeatMs(int ms) { m_heartbeatMs = ms; }
    int get_HeartbeatMs() const { return m_heartbeatMs; }
    /** Borrowed, never deleted here. */
    void put_EventCallbackObject(CkBaseProgressW *progress) { m_progress = progress; }
    CkBaseProgressW *eventCallbackObject() const { return m_progress; }
    bool get_IsConnected() const { return false; }

    bool Connect(const QString &host, int port);
    bool AuthenticatePw(const QString &login, const QString &password);
    /** The channel number, or -1. */
    int OpenSessionChannel();
    bool SendReqExec(int channel, const QString &command);
    bool ChannelReceiveToClose(int channel);
    QString GetReceivedText(int channel, const QString &charset);
    bool CheckConnection();
    void Disconnect();

private:
    bool notBuilt(const char *method);

    int m_idleTimeoutMs = 0;
    int m_connectTimeoutMs = 30000;
    int m_heartbeatMs = 0;
    CkBaseProgressW *m_progress = nullptr;
};
