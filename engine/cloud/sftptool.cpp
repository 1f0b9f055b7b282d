#include "sftptool.h"

#include "mysftpprogress.h"

#include "engine/common/configxml.h"
#include "engine/common/debuginfo.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "platform/kit/cksftpw.h"
#include "platform/kit/cksshw.h"

#include <limits>

namespace {
const int DEFAULT_CONNECT_TIMEOUT_MS = 15000;
const int DEFAULT_IDLE_TIMEOUT_MS = 60000;
const int HEARTBEAT_MS = 1000;
const int DISCONNECT_REASON_LENGTH = 255;

/** A decimal number, 0 when the text is not one. */
int portNumber(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? number : 0;
}

/** KB/s as bytes per second, kept within an int. */
int throttleBytes(int kilobytesPerSecond)
{
    return qMin(kilobytesPerSecond, std::numeric_limits<int>::max() / 1024) * 1024;
}
} // namespace

SFTPTool::SFTPTool(const QString &hostName, const QString &portText, const QString &userName,
                   const QString &passwordText, const QString &pinCodeText)
{
    host = hostName;
    port = portText;
    user = userName;
    password = passwordText;
    pinCode = pinCodeText;
    Init(true, DEFAULT_CONNECT_TIMEOUT_MS, DEFAULT_IDLE_TIMEOUT_MS);
}

SFTPTool::SFTPTool()
{
    LoadConfiguredServer();
    Init(true, DEFAULT_CONNECT_TIMEOUT_MS, DEFAULT_IDLE_TIMEOUT_MS);
}

SFTPTool::~SFTPTool()
{
    Wait(100);
    LogDev(QStringLiteral("tool"), QStringLiteral("tool finishing"), QString());
    if (sftpClient)
        sftpClient->put_EventCallbackObject(nullptr);
    sftpProgress.reset();
    if (sftpClient) {
        SFTPTool::Disconnect();
        sftpClient.reset();
    }
    if (shellClient) {
        if (shellClient->get_IsConnected())
            shellClient->Disconnect();
        shellClient.reset();
    }
    LogDev(QStringLiteral("tool"), QStringLiteral("tool finished"), QString());
}

void SFTPTool::LoadConfiguredServer()
{
    const ConfigXML *config = GetConfig();
    if (!config)
        return;
    host = config->fullHost;
    port = config->port;
    user = config->login;
    password = config->passwd;
    pinCode = config->pincode;
}

void SFTPTool::Init(bool withProgress, int connectTimeoutMs, int idleTimeoutMs)
{
    shellClient = std::make_unique<CkSshW>();
    shellChannel = 0;
    sftpClient = std::make_unique<CkSFtpW>();
    sftpClient->put_EnableCache(false);
    sftpClient->put_ForceV3(true);

    const ConfigXML *config = GetConfig();
    if (config && config->proxy != 0 && config->proxyignore == 0) {
        const int proxyPort = portNumber(config->proxyport);
        if (config->proxytype == QLatin1String("WEBPROXY")) {
            sftpClient->put_HttpProxyHostname(config->proxyserver);
            sftpClient->put_HttpProxyPort(proxyPort);
            if (config->proxyauth != 0) {
                sftpClient->put_HttpProxyAuthMethod(QStringLiteral("Basic"));
                sftpClient->put_HttpProxyUsername(config->proxyusername);
                if (!config->proxypassword.isEmpty())
                    sftpClient->put_HttpProxyPassword(config->proxypassword);
            }
        } else {
            sftpClient->put_SocksHostname(config->proxyserver);
            sftpClient->put_SocksPort(proxyPort);
            if (config->proxyauth != 0) {
                sftpClient->put_SocksUsername(config->proxyusername);
                if (!config->proxypassword.isEmpty())
                    sftpClient->put_SocksPassword(config->proxypassword);
            }
            // Any other type word gives version 0: no proxy, a direct connection.
            const int version = config->proxytype == QLatin1String("SOCKS4") ? 4
                : config->proxytype == QLatin1String("SOCKS5")               ? 5
                                                                             : 0;
            sftpClient->put_SocksVersion(version);
        }
    }
    sftpClient->put_ConnectTimeoutMs(connectTimeoutMs);
    sftpClient->put_IdleTimeoutMs(idleTimeoutMs);

    sftpProgress = std::make_unique<MySFtpProgress>();
    sftpProgress->owner = this;
    connect(sftpProgress.get(), &AbstractProgress::sigUpdateProgress, this,
            qOverload<qlonglong, qlonglong>(&Connection::sigUpdateProgress));
    connect(sftpProgress.get(), &MySFtpProgress::log_emitted, DebugInfo::instance(),
            &DebugInfo::write_info, Qt::QueuedConnection);
    connect(sftpProgress.get(), &AbstractProgress::sigFullUpdateProgress, this,
            &Connection::sigFullUpdateProgress);
    if (withProgress) {
        sftpClient->put_EventCallbackObject(sftpProgress.get());
        sftpClient->put_HeartbeatMs(HEARTBEAT_MS);
    }
    if (bandwidthLimit > 0)
        sftpClient->put_BandwidthThrottleUp(throttleBytes(bandwidthLimit));
}

void SFTPTool::SetHostKeyPin(const QString &fingerprint)
{
    m_hostKeyPin = fingerprint;
}

void SFTPTool::SetKnownHostsFile(const QString &path)
{
    m_knownHostsFile = path;
}

// --- Link ----------------------------------------------------------------------------

void SFTPTool::SetLogFile(const QString &name)
{
    Connection::SetLogFile(name);
}

void SFTPTool::EnableKitLog(bool on)
{
    Connection::EnableKitLog(on);
    if (on)
        sftpClient->put_DebugLogFilePath(logFilePath);
}

void SFTPTool::SetBandwidthLimit(int kilobytesPerSecond)
{
    if (kilobytesPerSecond <= 0)
        return;
    bandwidthLimit = kilobytesPerSecond;
    sftpClient->put_BandwidthThrottleUp(throttleBytes(kilobytesPerSecond));
}

void SFTPTool::SetProgress(AbstractProgress *progressObject)
{
    if (!progressObject) {
        sftpClient->put_HeartbeatMs(0);
        sftpClient->put_EventCallbackObject(nullptr);
        return;
    }
    MySFtpProgress *sftpCallbacks = qobject_cast<MySFtpProgress *>(progressObject);
    if (!sftpCallbacks)
        return;
    sftpCallbacks->owner = this;
    sftpClient->put_HeartbeatMs(HEARTBEAT_MS);
    sftpClient->put_EventCallbackObject(sftpCallbacks);
}

CkSFtpW *SFTPTool::GetKitClient()
{
    return sftpClient.get();
}

QString SFTPTool::GetConnectionInfo()
{
    QString info;
    for (const QString &line :
         {sftpClient->get_Version(), sftpClient->get_HostKeyFingerprint(),
          sftpClient->get_HostKeyAlg(), sftpClient->get_ClientIdentifier(),
          sftpClient->get_FilenameCharset(), QString::number(sftpClient->get_SocksVersion()),
          QString::number(sftpClient->get_ProtocolVersion())})
        info += line + TEXT_LF;
    info += sftpClient->get_EnableCompression() ? QStringLiteral("compress")
                                                : QStringLiteral("no compress");
    return info;
}

bool SFTPTool::ConnectTo(const QString &hostName, const QString &portText, const QString &userName,
                         const QString &passwordText)
{
    // The host key is checked inside Connect, before the password is sent.
    sftpClient->put_HostKeyPinSha256(m_hostKeyPin);
    sftpClient->put_KnownHostsFile(m_knownHostsFile);
    if (!sftpClient->Connect(hostName, portNumber(portText)))
        return false;
    if (!sftpClient->AuthenticatePw(userName, passwordText))
        return false;
    return sftpClient->InitializeSftp();
}

bool SFTPTool::IsConnected()
{
    return sftpClient->get_IsConnected();
}

bool SFTPTool::KeepAlive()
{
    return sftpClient->SendIgnore();
}

void SFTPTool::Disconnect()
{
    sftpClient->ClearAccumulateBuffer();
    sftpClient->ClearCache();
    sftpClient->Disconnect();
}

QString SFTPTool::GetDisconnectInfo()
{
    return sftpClient->get_DisconnectReason().left(DISCONNECT_REASON_LENGTH) + QStringLiteral(", ")
        + tr("disconnect code : ") + QString::number(sftpClient->get_DisconnectCode());
}

bool SFTPTool::LastMethodSuccess()
{
    return sftpClient->get_LastMethodSuccess();
}

QString SFTPTool::GetLastErrorText()
{
    QString text = sftpClient->get_LastErrorText();
    text.remove(QStringLiteral("Chilkat"));
    text.replace(QLatin1Char('"'), QLatin1Char(' '));
    return text;
}

bool SFTPTool::SaveLastErrorLog(const QString &path)
{
    return sftpClient->SaveLastError(path);
}

// --- Whole-file transfers ---------------------------------------------------------------

bool SFTPTool::UploadFileByHandle(const QString &remotePath, const QString &localPath)
{
    const QString handle = sftpClient->OpenFile(remotePath, QStringLiteral("writeOnly"),
                                                QStringLiteral("createTruncate"));
    if (handle.isNull())
        return false;
    // A failed upload leaves the handle open, so the error text stays the upload's.
    if (!sftpClient->UploadFile(handle, localPath))
        return false;
    return sftpClient->CloseHandle(handle);
}

bool SFTPTool::UploadFileByName(const QString &remotePath, const QString &localPath)
{
    return sftpClient->UploadFileByName(remotePath, localPath);
}

bool SFTPTool::ResumeUploadFileByName(const QString &remotePath, const QString &localPath)
{
    return sftpClient->ResumeUploadFileByName(remotePath, localPath);
}

bool SFTPTool::DownloadFileByHandle(const QString &remotePath, const QString &localPath)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    const QString handle = sftpClient->OpenFile(remotePath, QStringLiteral("readOnly"),
                                                QStringLiteral("openExisting"));
    if (handle.isNull())
        return false;
    if (!sftpClient->DownloadFile(handle, localPath))
        return false;
    return sftpClient->CloseHandle(handle);
}

bool SFTPTool::DownloadFileByName(const QString &remotePath, const QString &localPath)
{
    return sftpClient->DownloadFileByName(remotePath, localPath);
}

bool SFTPTool::ResumeDownloadFileByName(const QString &remotePath, const QString &localPath)
{
    return sftpClient->ResumeDownloadFileByName(remotePath, localPath);
}

bool SFTPTool::RenameFileOrDir(const QString &oldPath, const QString &newPath)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    return sftpClient->RenameFile(oldPath, newPath);
}

// --- SSH command session -------------------------------------------------------------------

int SFTPTool::OpenShell(int bUpdate, int nTimeout)
{
    Q_UNUSED(bUpdate)
    Q_UNUSED(nTimeout)
    return 0;
}

int SFTPTool::OpenShell(int bUpdate)
{
    return OpenShell(bUpdate, 0);
}

int SFTPTool::OpenShell()
{
    return OpenShell(1, 0);
}

bool SFTPTool::ExecShell(QString strCommand, QString &strResult, int channel)
{
    Q_UNUSED(strCommand)
    Q_UNUSED(strResult)
    Q_UNUSED(channel)
    return false;
}

bool SFTPTool::ExecShell(QString strCommand, QString &strResult)
{
    return ExecShell(strCommand, strResult, 0);
}

bool SFTPTool::ForceShell(QString strCommand, QString &strResult)
{
    Q_UNUSED(strCommand)
    Q_UNUSED(strResult)
    return false;
}
