#pragma once

#include "connection.h"

#include <QString>

#include <memory>

class CkSshW;
class MySFtpProgress;

/**
 * The back-end of protocol "sftp": a Connection whose store is an SFTP
 * server (version 3) reached over SSH-2 through the kit client.
 *
 * Host keys: ConnectTo accepts the server only when its key matches the
 * pinned SHA-256 fingerprint (SetHostKeyPin) or, without a pin, a
 * known_hosts entry (SetKnownHostsFile; by default the application's
 * known_hosts, then ~/.ssh/known_hosts). PARVOX_SFTP_HOSTKEY_SHA256 and
 * PARVOX_SFTP_KNOWN_HOSTS override both. A refused key fails the connection
 * and its "SHA256:..." fingerprint is named in GetLastErrorText.
 *
 * Settings of the engine configuration read when the object is made: the
 * proxy (proxy, proxyignore, proxytype "WEBPROXY", "SOCKS4" or "SOCKS5",
 * proxyserver, proxyport, proxyauth, proxyusername, proxypassword; any other
 * type means a direct connection).
 *
 * One thread uses the object; another may only call SetStop, which aborts a
 * running transfer at its next heartbeat.
 */
class SFTPTool : public Connection
{
    Q_OBJECT

public slots:
    // The SSH command session; the command operations come with its issue.
    int OpenShell(int bUpdate, int nTimeout);
    int OpenShell(int bUpdate);
    int OpenShell();
    bool ExecShell(QString strCommand, QString &strResult, int channel);
    bool ExecShell(QString strCommand, QString &strResult);
    bool ForceShell(QString strCommand, QString &strResult);

public:
    /** Stores the five settings, then Init(true, 15000, 60000). */
    SFTPTool(const QString &hostName, const QString &portText, const QString &userName,
             const QString &passwordText, const QString &pinCodeText);
    /** The five settings from the engine configuration, then Init(true, 15000, 60000). */
    SFTPTool();
    ~SFTPTool() override;

    /** Creates the kit clients and the progress object and applies the settings. */
    void Init(bool withProgress, int connectTimeoutMs, int idleTimeoutMs);
    /** Copies the configuration's connection host, port, login, passwd and pincode. */
    void LoadConfiguredServer();

    /** "SHA256:<base64>" of the only host key to accept; empty: known_hosts decides. */
    void SetHostKeyPin(const QString &fingerprint);
    /** The known_hosts file to check host keys against; empty: the defaults. */
    void SetKnownHostsFile(const QString &path);

    void SetLogFile(const QString &name) override;
    /** On: the kit writes its own lines (never a secret) into logFilePath. */
    void EnableKitLog(bool on) override;
    /** Above 0 only: the upload limit in KB/s. */
    void SetBandwidthLimit(int kilobytesPerSecond) override;
    /** Attaches a MySFtpProgress (heartbeat 1000 ms); null detaches. Not owned. */
    void SetProgress(AbstractProgress *progressObject) override;
    CkSFtpW *GetKitClient() override;
    QString GetConnectionInfo() override;
    /** Connect (host key checked), password login, SFTP; false at the first failing step. */
    bool ConnectTo(const QString &hostName, const QString &portText, const QString &userName,
                   const QString &passwordText) override;
    bool IsConnected() override;
    bool KeepAlive() override;
    void Disconnect() override;
    /** The reason (at most 255 characters) + ", disconnect code : " + the code. */
    QString GetDisconnectInfo() override;
    bool LastMethodSuccess() override;
    QString GetLastErrorText() override;
    bool SaveLastErrorLog(const QString &path) override;
    bool UploadFileByHandle(const QString &remotePath, const QString &localPath) override;
    bool UploadFileByName(const QString &remotePath, const QString &localPath) override;
    bool ResumeUploadFileByName(const QString &remotePath, const QString &localPath) override;
    bool DownloadFileByHandle(const QString &remotePath, const QString &localPath) override;
    bool DownloadFileByName(const QString &remotePath, const QString &localPath) override;
    bool ResumeDownloadFileByName(const QString &remotePath, const QString &localPath) override;

    /** Plain rename of a file or folder; fails when newPath exists. */
    virtual bool RenameFileOrDir(const QString &oldPath, const QString &newPath);
    /** The "dir.case" record of a folder read as UTF-8; comes with the record operations. */
    virtual QString ReadDirCaseUtf8(const QString &folder);

    // --- Members, in order ---------------------------------------------------------
    std::unique_ptr<CkSFtpW> sftpClient;
    /** The SSH command session; a shell until its operations exist. */
    std::unique_ptr<CkSshW> shellClient;
    int shellChannel = 0;
    std::unique_ptr<MySFtpProgress> sftpProgress;

private:
    QString m_hostKeyPin;
    QString m_knownHostsFile;
};
