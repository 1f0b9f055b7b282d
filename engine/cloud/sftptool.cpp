/*
 * Drives one SFTP server through a kit SFTP client and a separate SSH client, both built in Init
 * from the configured proxy, timeouts, bandwidth limit and host-key settings. Single file and
 * folder operations call the client directly. Deletions first pass admitDeletion, and recursive
 * removals walk listings depth first. PutFile uploads to a temporary name, removes any older
 * object of the final name, then renames, and it may announce the next small uploads to the kit.
 * Longer walks, folder records, restores, version listings, recovery uploads and pipelined uploads
 * go to helper objects built on this tool. Those helpers share its client, stopFlag and
 * pending-upload state, so Init must have run before any call.
 */
#include "sftptool.h"

#include "archiveflight.h"
#include "cloudhelpers.h"
#include "cloudrecords.h"
#include "engine/tools/storednames.h"
#include "folderrecords.h"
#include "mysftpprogress.h"
#include "remotewalks.h"
#include "restoredownloads.h"
#include "servicefiles.h"
#include "shellprogress.h"
#include "uploadrecovery.h"
#include "versionlisting.h"

#include "engine/common/configxml.h"
#include "engine/common/debuginfo.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "platform/kit/cksftpw.h"
#include "platform/kit/cksshw.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QWriteLocker>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace {
// Both constructors hand these two timeouts to Init. HEARTBEAT_MS is set on a client whenever
// progress callbacks are installed on it.
const int DEFAULT_CONNECT_TIMEOUT_MS = 15000;
const int DEFAULT_IDLE_TIMEOUT_MS = 60000;
const int HEARTBEAT_MS = 1000;
// GetDisconnectInfo cuts the server's disconnect reason to this many characters.
const int DISCONNECT_REASON_LENGTH = 255;
const QString READ_ONLY = QStringLiteral("readOnly");
const QString WRITE_ONLY = QStringLiteral("writeOnly");
const QString OPEN_EXISTING = QStringLiteral("openExisting");
const QString CREATE_TRUNCATE = QStringLiteral("createTruncate");
const QString TYPE_FILE = QStringLiteral("regular");
const QString TYPE_FOLDER = QStringLiteral("directory");
const QString UTF8 = QStringLiteral("utf-8");
/** ReadTextFile reads this much once. */
const int TEXT_READ_BYTES = 1024;

// Only a regular file named CASE_PROBE_FILE counts as the folder record; a folder of that name
// does not.
bool isRecordEntry(const CkSFtpFileW &entry)
{
    return entry.get_FileType() == TYPE_FILE && entry.get_Filename() == CASE_PROBE_FILE;
}

/** The listing holds nothing, or only a "dir.case" record. */
bool onlyRecord(const CkSFtpDirW &listing)
{
    // True for zero entries, or for exactly one entry that is the record. Two or more entries are
    // never "only the record", even when one of them is.
    const int count = listing.get_NumFilesAndDirs();
    if (count == 0)
        return true;
    if (count > 1)
        return false;
    const std::unique_ptr<CkSFtpFileW> entry(listing.GetFileObject(0));
    return entry && isRecordEntry(*entry);
}

/** A decimal number, 0 when the text is not one. */
int portNumber(const QString &text)
{
    // "22" gives 22, while "" or "22a" gives 0, and that 0 is handed on to Connect or the proxy
    // port as it is.
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? number : 0;
}

/** KB/s as bytes per second, kept within an int. */
int throttleBytes(int kilobytesPerSecond)
{
    // 100 KB/s gives 102400 bytes/s. The input is capped at INT_MAX/1024 = 2097151, so the largest
    // result is 2147482624 and the product cannot overflow an int.
    return qMin(kilobytesPerSecond, std::numeric_limits<int>::max() / 1024) * 1024;
}
} // namespace

// The server comes from the arguments, but the host-key pin and known-hosts file still come from
// the configuration, and Init runs with callbacks on.
SFTPTool::SFTPTool(const QString &hostName, const QString &portText, const QString &userName,
                   const QString &passwordText, const QString &pinCodeText)
{
    host = hostName;
    port = portText;
    user = userName;
    password = passwordText;
    pinCode = pinCodeText;
    loadHostKeySettings();
    Init(true, DEFAULT_CONNECT_TIMEOUT_MS, DEFAULT_IDLE_TIMEOUT_MS);
}

// The server, login and host-key settings all come from the configuration before Init builds the
// clients.
SFTPTool::SFTPTool()
{
    LoadConfiguredServer();
    loadHostKeySettings();
    Init(true, DEFAULT_CONNECT_TIMEOUT_MS, DEFAULT_IDLE_TIMEOUT_MS);
}

// Without a configuration both host-key fields keep their current values; with one, an empty
// setting overwrites them.
void SFTPTool::loadHostKeySettings()
{
    if (const ConfigXML *config = GetConfig()) {
        m_hostKeyPin = config->hostkeypin;
        m_knownHostsFile = config->knownhosts;
    }
}

// The kit's callback pointer is detached before the progress object it points to is destroyed. The
// flight helper, which holds this tool, goes before the clients. The qualified Disconnect call
// runs this class's version explicitly, since a virtual call from a destructor would not reach
// further down anyway.
SFTPTool::~SFTPTool()
{
    Wait(100);
    LogDev(QStringLiteral("tool"), QStringLiteral("tool finishing"), QString());
    if (sftpClient)
        sftpClient->put_EventCallbackObject(nullptr);
    sftpProgress.reset();
    m_flight.reset();
    if (sftpClient) {
        SFTPTool::Disconnect();
        sftpClient.reset();
    }
    if (shellClient) {
        // The shell client is disconnected only when it reports a live connection, and is then
        // freed.
        if (shellClient->get_IsConnected())
            shellClient->Disconnect();
        shellClient.reset();
    }
    m_shellProgress.reset();
    LogDev(QStringLiteral("tool"), QStringLiteral("tool finished"), QString());
}

// Without a configuration the server fields keep whatever they held.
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

// Builds fresh shell and SFTP clients and their progress objects. The shell's progress object
// shares stopFlag, so a stop request reaches shell calls too. Proxy and timeout settings go onto
// the SFTP client before any connection is made.
void SFTPTool::Init(bool withProgress, int connectTimeoutMs, int idleTimeoutMs)
{
    shellClient = std::make_unique<CkSshW>();
    shellChannel = 0;
    m_shellProgress = std::make_unique<ShellProgress>(stopFlag);
    shellClient->put_EventCallbackObject(m_shellProgress.get());
    shellClient->put_HeartbeatMs(HEARTBEAT_MS);
    shellClient->put_ConnectTimeoutMs(connectTimeoutMs);
    sftpClient = std::make_unique<CkSFtpW>();
    m_flight = std::make_unique<ArchiveFlight>(*this);
    sftpClient->put_EnableCache(false);
    sftpClient->put_ForceV3(true);

    const ConfigXML *config = GetConfig();
    // The proxy is used only when it is switched on and not marked to be ignored. The word
    // WEBPROXY selects an HTTP proxy with Basic authentication, and every other word selects the
    // SOCKS settings.
    if (config && config->proxy != 0 && config->proxyignore == 0) {
        const int proxyPort = portNumber(config->proxyport);
        if (config->proxytype == QLatin1String("WEBPROXY")) {
            sftpClient->put_HttpProxyHostname(config->proxyserver);
            sftpClient->put_HttpProxyPort(proxyPort);
            if (config->proxyauth != 0) {
                sftpClient->put_HttpProxyAuthMethod(QStringLiteral("Basic"));
                sftpClient->put_HttpProxyUsername(config->proxyusername);
                // An empty proxy password is never set, so only the user name goes out in that
                // case.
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
    // qOverload picks the (qlonglong, qlonglong) form of the signal. Log lines are queued, so
    // DebugInfo writes them in its own thread rather than inside the kit's callback.
    connect(sftpProgress.get(), &AbstractProgress::sigUpdateProgress, this,
            qOverload<qlonglong, qlonglong>(&Connection::sigUpdateProgress));
    connect(sftpProgress.get(), &MySFtpProgress::log_emitted, DebugInfo::instance(),
            &DebugInfo::write_info, Qt::QueuedConnection);
    connect(sftpProgress.get(), &AbstractProgress::sigFullUpdateProgress, this,
            &Connection::sigFullUpdateProgress);
    // Without withProgress the callbacks stay connected to the signals, but the kit never calls
    // them.
    if (withProgress) {
        sftpClient->put_EventCallbackObject(sftpProgress.get());
        sftpClient->put_HeartbeatMs(HEARTBEAT_MS);
    }
    // A limit already held is applied again, because the client was just created fresh.
    if (bandwidthLimit > 0)
        sftpClient->put_BandwidthThrottleUp(throttleBytes(bandwidthLimit));
}

// The pin and the known-hosts path are read only in ConnectTo and OpenShell, so a change takes
// effect at the next connection.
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

// When on, the kit writes its own debug log to the path the base class holds.
void SFTPTool::EnableKitLog(bool on)
{
    Connection::EnableKitLog(on);
    if (on)
        sftpClient->put_DebugLogFilePath(logFilePath);
}

// Zero or negative values are ignored and the previous limit stays. 250 KB/s becomes 256000
// bytes/s, and the value is stored so that Init can apply it again.
void SFTPTool::SetBandwidthLimit(int kilobytesPerSecond)
{
    if (kilobytesPerSecond <= 0)
        return;
    bandwidthLimit = kilobytesPerSecond;
    sftpClient->put_BandwidthThrottleUp(throttleBytes(kilobytesPerSecond));
}

void SFTPTool::SetProgress(AbstractProgress *progressObject)
{
    // A null object turns the heartbeat off and detaches the callbacks entirely.
    if (!progressObject) {
        sftpClient->put_HeartbeatMs(0);
        sftpClient->put_EventCallbackObject(nullptr);
        return;
    }
    MySFtpProgress *sftpCallbacks = qobject_cast<MySFtpProgress *>(progressObject);
    // An object that is not a MySFtpProgress is ignored, leaving the current callbacks in place.
    if (!sftpCallbacks)
        return;
    sftpCallbacks->owner = this;
    sftpClient->put_HeartbeatMs(HEARTBEAT_MS);
    sftpClient->put_EventCallbackObject(sftpCallbacks);
}

// The client stays owned by this tool; the pointer is valid until the destructor frees it.
CkSFtpW *SFTPTool::GetKitClient()
{
    return sftpClient.get();
}

QString SFTPTool::GetConnectionInfo()
{
    QString info;
    // Version, host-key fingerprint, key algorithm, client identifier, file-name charset, SOCKS
    // version and protocol version, one per line. The compression word closes the text without a
    // line break.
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

// Connect, password login and SFTP start-up must each succeed in turn, and the first failure
// returns false with the kit's error text in place. The port text passes through portNumber, so
// text that is not a number connects to port 0.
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
    // Sends an SSH ignore message so the connection shows traffic; the result is the send's
    // success.
    return sftpClient->SendIgnore();
}

// The kit's buffers and cache are cleared before the connection is dropped.
void SFTPTool::Disconnect()
{
    sftpClient->ClearAccumulateBuffer();
    sftpClient->ClearCache();
    sftpClient->Disconnect();
}

QString SFTPTool::GetDisconnectInfo()
{
    // A reason of "closed by server" with code 11 gives "closed by server, disconnect code : 11",
    // and a longer reason is cut at 255 characters.
    return sftpClient->get_DisconnectReason().left(DISCONNECT_REASON_LENGTH) + QStringLiteral(", ")
        + tr("disconnect code : ") + QString::number(sftpClient->get_DisconnectCode());
}

bool SFTPTool::LastMethodSuccess()
{
    return sftpClient->get_LastMethodSuccess();
}

// A refusal stored by admitDeletion takes precedence over the kit's text. It is cleared only when
// the next deletion begins, so it stays the last error until then.
QString SFTPTool::GetLastErrorText()
{
    if (!m_deletionRefusal.isEmpty())
        return m_deletionRefusal;
    QString text = sftpClient->get_LastErrorText();
    // The literal word is removed and double quotes become spaces, so the text can be embedded in
    // quoted log fields.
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
    // The remote file is created or truncated, and once the upload succeeds the close decides the
    // result.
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
    // Unlike the upload variant, the connection is checked before the file is opened.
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

// Any open handle means the folder exists. It is closed at once and the close result is not used,
// and a failed connection reads as "no folder".
bool SFTPTool::DirExists(const QString &path)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    const QString handle = sftpClient->OpenDir(path);
    if (handle.isNull())
        return false;
    sftpClient->CloseHandle(handle);
    return true;
}

bool SFTPTool::FileExists(const QString &path)
{
    // The path must open read-only and close, and must then fail to open as a folder, before it
    // counts as a file.
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    const QString handle = sftpClient->OpenFile(path, READ_ONLY, OPEN_EXISTING);
    if (handle.isNull() || !sftpClient->CloseHandle(handle))
        return false;
    return !DirExists(path);
}

int SFTPTool::GetFileAttributes(const QString &path, int ignored, bool &ok)
{
    Q_UNUSED(path)
    Q_UNUSED(ignored)
    ok = false;
    return 0;
}

// -1 stands for both a missing path and a folder; otherwise the kit's 64-bit size for the name is
// returned.
qint64 SFTPTool::GetFileSize(const QString &path)
{
    if (!FileExists(path))
        return -1;
    return sftpClient->GetFileSize64(path, false, false);
}

// ok and the return value always agree, and dateTime is written only when the kit returned a date
// object.
bool SFTPTool::GetFileLastModified(const QString &path, QDateTime &dateTime, bool &ok)
{
    ok = false;
    if (!FileExists(path))
        return false;
    std::unique_ptr<CkDateTimeW> modified(sftpClient->GetFileLastModifiedDt(path, false, false));
    if (!modified)
        return false;
    dateTime = DateTimeFromKit(*modified);
    ok = true;
    return true;
}

// The time passes through the system-time form into a kit date. pathIsHandle is handed to the kit
// with path.
bool SFTPTool::SetFileLastModified(const QString &path, const QDateTime &dateTime,
                                   bool pathIsHandle)
{
    CkDateTimeW kitTime;
    kitTime.SetFromSystemTime(DateTimeToSystemTime(dateTime), true);
    return sftpClient->SetLastModifiedDt(path, pathIsHandle, kitTime);
}

// The caller owns and must delete the returned entry.
RemoteFileEntry *SFTPTool::NewFileEntry()
{
    return new RemoteFileEntry;
}

bool SFTPTool::RenameFile(const QString &oldPath, const QString &newPath, IndexTool *index)
{
    // Forwards to renameFile with no callback to run while the rename is awaited.
    return renameFile(oldPath, newPath, index, {});
}

// whileAwaited is handed to the kit's rename; PutFile uses it to remove the sent local file during
// the round trip. The index row follows the new name only after the server confirmed the rename.
bool SFTPTool::renameFile(const QString &oldPath, const QString &newPath, IndexTool *index,
                          const std::function<void()> &whileAwaited)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    if (!sftpClient->RenameFile(oldPath, newPath, whileAwaited)) {
        LogDebug(QStringLiteral("rename"), GetLastErrorText(), tr("error"));
        return false;
    }
    if (index)
        index->UpdateRemoteName(oldPath, newPath);
    return true;
}

// The rename goes without the index so that the old row is deleted rather than renamed. The
// emptied parent of oldPath may then be removed.
bool SFTPTool::MoveFile(const QString &oldPath, const QString &newPath, bool removeEmptiedFolder,
                        IndexTool *index)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    if (!RenameFile(oldPath, newPath, nullptr))
        return false;
    if (index)
        index->DeleteEntry(oldPath, true);
    if (removeEmptiedFolder)
        removeParentIfEmptied(oldPath);
    return true;
}

// admitDeletion may hand back a different path than was requested, and every later step uses that
// admitted path.
bool SFTPTool::DeleteFile(const QString &requested, bool removeEmptiedFolder, bool reportProgress,
                          IndexTool *index)
{
    QString path;
    if (!admitDeletion(requested, path, false))
        return false;
    // PutFile sets m_missingName when the upload exchange has just seen that the final name does
    // not exist. A deletion of exactly that name returns false without asking the server.
    if (!m_missingName.isNull() && requested == m_missingName)
        return false;
    if (!sftpClient->RemoveFile(path))
        return false;
    // Index rows name stored paths without a leading "/".
    ReportStoredFileDeleted(path, path.startsWith(QLatin1Char('/')) ? path.mid(1) : path,
                            reportProgress, index);
    if (removeEmptiedFolder)
        removeParentIfEmptied(path);
    return true;
}

// The stored refusal is cleared first, so it never outlives a new attempt. The base rule, which
// yields the admitted path, and the connection must both pass. Without a deletion fence the path
// is admitted as it is.
bool SFTPTool::admitDeletion(const QString &requested, QString &admitted, bool isFolder)
{
    m_deletionRefusal.clear();
    if (!AdmitDeletion(requested, admitted) || !EnsureConnected(QString(), 0, 0))
        return false;
    if (!m_deletionFence.IsSet())
        return true;
    // A path the server cannot resolve cannot be removed either: the deletion fails as the
    // removal would, the server's reason kept as the last error.
    const QString store = resolvedStore(m_deletionFence.FolderAsIn(admitted));
    // A folder is resolved itself and a file through its parent, so "/s/x/f.txt" resolves "/s/x".
    // A name without a slash resolves whole, because left(-1) returns the entire string.
    const QString reached = store.isNull()
        ? QString()
        : sftpClient->RealPath(isFolder ? admitted
                                        : admitted.left(admitted.lastIndexOf(QLatin1Char('/'))));
    // No refusal text is stored here, so GetLastErrorText gives the server's reason.
    if (reached.isNull())
        return false;
    // An empty refusal from the fence admits the deletion; any other text is reported through
    // RefuseDeletion and kept as the last error.
    m_deletionRefusal = m_deletionFence.ResolvedRefusal(store, reached, isFolder);
    if (m_deletionRefusal.isEmpty())
        return true;
    RefuseDeletion(requested, m_deletionRefusal);
    return false;
}

// Resolved store folders are cached per tool. A null result is not cached, so a failed lookup is
// asked again next time.
QString SFTPTool::resolvedStore(const QString &storeFolder)
{
    const auto known = m_resolvedStores.constFind(storeFolder);
    if (known != m_resolvedStores.cend())
        return *known;
    const QString resolved = sftpClient->RealPath(storeFolder);
    if (!resolved.isNull())
        m_resolvedStores.insert(storeFolder, resolved);
    return resolved;
}

// The parent is everything before the last slash, and a path without a slash is left alone. An
// empty folder is removed, and a folder whose only entry is the case-probe record loses the record
// and then itself. Failures are ignored.
void SFTPTool::removeParentIfEmptied(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return;
    const QString parent = path.left(slash);
    bool closed = false;
    const std::unique_ptr<CkSFtpDirW> listing = listFolder(parent, closed);
    if (!listing)
        return;
    const int count = listing->get_NumFilesAndDirs();
    if (count == 0) {
        sftpClient->RemoveDir(parent);
    } else if (count == 1) {
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(0));
        if (entry && entry->get_FileType() == TYPE_FILE
            && entry->get_Filename() == CASE_PROBE_FILE) {
            sftpClient->RemoveFile(Util::JoinPath(parent, CASE_PROBE_FILE));
            sftpClient->RemoveDir(parent);
        }
    }
}

// closed is false unless the handle was opened and then closed. The listing is returned even when
// the close failed, and it is null when opening or reading failed.
std::unique_ptr<CkSFtpDirW> SFTPTool::listFolder(const QString &folder, bool &closed)
{
    closed = false;
    const QString handle = sftpClient->OpenDir(folder);
    if (handle.isNull())
        return nullptr;
    std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    closed = sftpClient->CloseHandle(handle);
    return listing;
}

// Every prefix of the chain is checked and created if missing, without stopping at a failure. Only
// the last prefix decides the result, and an empty chain gives false. lower rewrites the caller's
// string, and remember records each prefix that exists or was created.
bool SFTPTool::CreateDir(QString &path, bool lower, bool remember)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    if (lower)
        path = path.toLower();
    bool result = false;
    for (const QString &prefix : PathChainWithLeaf(path)) {
        result = DirExists(prefix) || sftpClient->CreateDir(prefix);
        if (result && remember)
            remoteFolders.insert(prefix);
    }
    return result;
}

// Gives bare names of subfolders. No connection check is made, and an empty list covers a failed
// open or read as well as a folder with no subfolders.
QStringList SFTPTool::ListSubDirs(const QString &folder)
{
    QStringList names;
    const QString handle = sftpClient->OpenDir(folder);
    const QString description = QStringLiteral("path : ") + folder + QStringLiteral(", handle:");
    if (handle.isNull()) {
        LogDebug(QStringLiteral("opendir-sub"), description, QString());
        return names;
    }
    const std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    if (!listing) {
        LogDebug(QStringLiteral("readdir"), description + handle, QString());
        sftpClient->CloseHandle(handle);
        return names;
    }
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        if (entry && entry->get_FileType() == TYPE_FOLDER)
            names << entry->get_Filename();
    }
    if (!sftpClient->CloseHandle(handle))
        LogDebug(QStringLiteral("closedir"), description, QString());
    return names;
}

// One read of at most TEXT_READ_BYTES, decoded as UTF-8. A null string stands for a failed
// connection or open.
QString SFTPTool::ReadTextFile(const QString &path)
{
    if (!EnsureConnected(QString(), 0, 0))
        return QString();
    const QString handle
        = sftpClient->OpenFile(path, READ_ONLY, OPEN_EXISTING + QStringLiteral(",textMode"));
    if (handle.isNull())
        return QString();
    const QString text = sftpClient->ReadFileText(handle, TEXT_READ_BYTES, UTF8);
    sftpClient->CloseHandle(handle);
    return text;
}

bool SFTPTool::WriteTextFile(const QString &path, const QString &text)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    const QString handle = sftpClient->OpenFile(path, WRITE_ONLY, CREATE_TRUNCATE);
    // The kit's success flag and the handle must both be good before writing.
    if (!sftpClient->get_LastMethodSuccess() || handle.isNull()) {
        LogDebug(QStringLiteral("correct"), QStringLiteral("dir.case : ") + GetLastErrorText(),
                 tr("error"));
        return false;
    }
    // After a failed write the handle is still closed. On success the close alone decides the
    // result.
    if (!sftpClient->WriteFileText(handle, UTF8, text)) {
        sftpClient->CloseHandle(handle);
        return false;
    }
    return sftpClient->CloseHandle(handle);
}

// The handle stays open until the caller passes it to CloseHandle.
QString SFTPTool::OpenDir(const QString &path)
{
    return sftpClient->OpenDir(path);
}

// first receives joined folder paths and second receives joined file paths. The case-probe record
// and other entry types are dropped, and the handle is left open for the caller.
QPair<QStringList, QStringList> SFTPTool::ReadDirHandle(const QString &handle,
                                                        const QString &folder)
{
    if (handle.isNull())
        return {};
    const std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    if (!listing)
        return {};
    QPair<QStringList, QStringList> lists;
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        // Losing the connection at any entry discards the whole result, not just the rest.
        if (!EnsureConnected(QString(), 0, 0))
            return {};
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        if (!entry)
            continue;
        const QString name = entry->get_Filename();
        const QString type = entry->get_FileType();
        if (type == TYPE_FOLDER)
            lists.first << Util::JoinPath(folder, name);
        else if (type == TYPE_FILE && name != CASE_PROBE_FILE)
            lists.second << Util::JoinPath(folder, name);
    }
    return lists;
}

// A null handle returns false without a kit call.
bool SFTPTool::CloseHandle(const QString &handle)
{
    if (handle.isNull())
        return false;
    return sftpClient->CloseHandle(handle);
}

// Each of these walks runs in a temporary RemoteWalks built on this tool and destroyed when the
// call returns.
RemoteDirListing *SFTPTool::ListDir(const QString &folder)
{
    return RemoteWalks(*this).ListDir(folder);
}

bool SFTPTool::GetRemoteMapS(const QString &folder, bool reportProgress)
{
    return RemoteWalks(*this).GetRemoteMapS(folder, reportProgress);
}

bool SFTPTool::UpdateIndexS(const QString &module, const QString &folder, IndexTool *index,
                            bool reportProgress)
{
    return RemoteWalks(*this).UpdateIndexS(module, folder, index, reportProgress);
}

bool SFTPTool::CreateDirListS(const QStringList &localFolderList, const QString &unused,
                              bool writeCaseRecord, bool reportProgress)
{
    // The second argument is dropped before the walk is handed over.
    Q_UNUSED(unused)
    return RemoteWalks(*this).CreateDirListS(localFolderList, writeCaseRecord, reportProgress);
}

bool SFTPTool::CollectRemoteTree(const QString &folder, QMultiMap<QString, QString> &versionsByName,
                                 QMap<QString, QString> &deltaByBase,
                                 QMap<QString, QString> &stampByName, QStringList &fileKeys,
                                 QStringList &subFolders)
{
    return RemoteWalks(*this).CollectRemoteTree(folder, versionsByName, deltaByBase, stampByName,
                                                fileKeys, subFolders);
}

// Folder creation and case records go through a temporary FolderRecords helper built on this tool.
bool SFTPTool::CreateDirPath(const QString &path, bool writeRecords, const QString &localPath,
                             bool deeper)
{
    return FolderRecords(*this).CreateDirPath(path, writeRecords, localPath, deeper);
}

QString SFTPTool::ReadDirCaseRemote(const QString &folder)
{
    return FolderRecords(*this).ReadDirCaseRemote(folder);
}

QString SFTPTool::ReadDirCaseLocal(const QString &folder)
{
    return FolderRecords(*this).ReadDirCaseLocal(folder);
}

QString SFTPTool::ReadDirCaseFile(const QString &recordPath)
{
    return FolderRecords(*this).ReadDirCaseFile(recordPath);
}

// A folder holding nothing, or only the record, is removable, and in the second case the record is
// removed first. A failed record removal keeps the folder. The handle must close before RemoveDir
// is tried.
bool SFTPTool::RemoveDirIfEmpty(const QString &folder)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    const QString handle = sftpClient->OpenDir(folder);
    if (handle.isNull())
        return false;
    const std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    bool removable = false;
    if (listing && listing->get_NumFilesAndDirs() == 0) {
        removable = true;
    } else if (listing && onlyRecord(*listing)) {
        removable = sftpClient->RemoveFile(Util::JoinPath(folder, CASE_PROBE_FILE));
    }
    const bool closed = sftpClient->CloseHandle(handle);
    return closed && removable && sftpClient->RemoveDir(folder);
}

// Climbs from folder towards the root while each folder holds at most the record, and returns how
// many were removed. With "/a/b/c", where c and b are empty and a holds files, the result is 2.
// The climb stops when ParentPath gives an empty string.
int SFTPTool::RemoveEmptyParents(const QString &folder)
{
    if (!EnsureConnected(QString(), 0, 0))
        return 0;
    bool closed = false;
    const std::unique_ptr<CkSFtpDirW> listing = listFolder(folder, closed);
    // The folder is listed here and again inside RemoveDirIfEmpty; both checks must pass.
    if (!listing || !closed || !onlyRecord(*listing) || !RemoveDirIfEmpty(folder))
        return 0;
    const QString parent = ParentPath(folder);
    return parent.isEmpty() ? 1 : RemoveEmptyParents(parent) + 1;
}

// Removes folder and its subtree bottom up when they hold nothing but subfolders and records, and
// returns the number of folders removed. Any regular file other than the record disqualifies a
// folder, as does a single entry that is not the record.
int SFTPTool::RemoveEmptyTree(const QString &folder)
{
    if (!EnsureConnected(QString(), 0, 0))
        return 0;
    const QString handle = sftpClient->OpenDir(folder);
    if (handle.isNull())
        return 0;
    const std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    bool candidate = false;
    QStringList subFolders;
    if (listing) {
        const int count = listing->get_NumFilesAndDirs();
        candidate = true;
        for (int i = 0; i < count && candidate; ++i) {
            // The connection and stopFlag are checked per entry only in listings of two or more. A
            // lost connection closes the handle and returns 0, while a stop leaves this folder in
            // place.
            if (count > 1) {
                if (!EnsureConnected(QString(), 0, 0)) {
                    sftpClient->CloseHandle(handle);
                    return 0;
                }
                if (stopFlag.load()) {
                    candidate = false;
                    break;
                }
            }
            const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
            if (!entry)
                continue;
            if (entry->get_FileType() == TYPE_FOLDER)
                subFolders << Util::JoinPath(folder, entry->get_Filename());
            else if (entry->get_FileType() == TYPE_FILE && !isRecordEntry(*entry))
                candidate = false;
            else if (count == 1 && !isRecordEntry(*entry))
                candidate = false;
        }
    }
    if (!sftpClient->CloseHandle(handle) || !candidate)
        return 0;
    // Subfolders are sorted and handled from the last name down. The first one that removes
    // nothing ends the walk, returning the count so far and keeping this folder.
    std::sort(subFolders.begin(), subFolders.end());
    int removed = 0;
    for (int i = subFolders.size() - 1; i >= 0; --i) {
        const int count = RemoveEmptyTree(subFolders.at(i));
        if (count == 0)
            return removed;
        removed += count;
        if (stopFlag.load())
            return removed;
    }
    if (RemoveDirIfEmpty(folder))
        ++removed;
    return removed;
}

// Deletes the files of folder and, recursively, its subfolders, then the record and the folder
// itself. Each subfolder passes admitDeletion again. passOn and requester are only handed down the
// recursion.
bool SFTPTool::DeleteDirFiles(const QString &requested, int passOn, bool reportProgress,
                              IndexTool *index, QObject *requester)
{
    QString folder;
    if (!admitDeletion(requested, folder, true))
        return false;
    const QString handle = sftpClient->OpenDir(folder);
    if (handle.isNull())
        return false;
    const std::unique_ptr<CkSFtpDirW> listing(sftpClient->ReadDir(handle));
    if (!listing) {
        sftpClient->CloseHandle(handle);
        return false;
    }
    // An empty folder is removed while its handle is still open, and the removal decides the
    // result.
    if (listing->get_NumFilesAndDirs() == 0) {
        const bool removed = sftpClient->RemoveDir(folder);
        sftpClient->CloseHandle(handle);
        return removed;
    }
    QStringList subFolders;
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        // Queued events run between entries. A stop ends the scan, but the steps after the loop
        // still run with the subfolders found so far.
        QCoreApplication::processEvents();
        if (stopFlag.load())
            break;
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        if (!entry)
            continue;
        const QString path = Util::JoinPath(folder, entry->get_Filename());
        if (entry->get_FileType() == TYPE_FOLDER) {
            subFolders << path;
        } else if (entry->get_FileType() == TYPE_FILE && !isRecordEntry(*entry)
                   && sftpClient->RemoveFile(path)) {
            if (index)
                index->DeleteEntry(path.startsWith(QLatin1Char('/')) ? path.mid(1) : path, true);
            if (reportProgress)
                emit sigUpdateProgress(qlonglong(i), OriginalName(path));
        }
    }
    if (!sftpClient->CloseHandle(handle))
        return false;
    // The first subfolder that fails stops the deletion and leaves this folder in place.
    for (const QString &sub : qAsConst(subFolders))
        if (!DeleteDirFiles(sub, passOn, reportProgress, index, requester))
            return false;
    // The record goes last, just before RemoveDir, and a failure to remove it is not checked.
    const QString record = Util::JoinPath(folder, CASE_PROBE_FILE);
    if (FileExists(record))
        sftpClient->RemoveFile(record);
    return sftpClient->RemoveDir(folder);
}

// Files at every depth go first, then the direct subfolders bottom up, then the folder. A failed
// listing of folder returns false at once. File or subfolder failures make the result false
// without stopping the rest.
bool SFTPTool::DeleteTree(const QString &folder)
{
    QStringList subFolders;
    bool listed = false;
    bool result = deleteFilesBelow(folder, &subFolders, listed);
    if (!listed)
        return false;
    for (const QString &sub : qAsConst(subFolders))
        if (!RemoveTreeDirs(sub))
            result = false;
    if (!sftpClient->RemoveDir(folder))
        return false;
    return result;
}

// Removes files at every depth, including records, and leaves every folder in place.
bool SFTPTool::DeleteTreeFiles(const QString &folder)
{
    bool listed = false;
    return deleteFilesBelow(folder, nullptr, listed);
}

// listed reports whether folder could be listed at all. subFolders, when given, receives only the
// direct children. Deeper levels recurse through DeleteTreeFiles with no list, and each removed
// file is logged.
bool SFTPTool::deleteFilesBelow(const QString &folder, QStringList *subFolders, bool &listed)
{
    bool closed = false;
    const std::unique_ptr<CkSFtpDirW> listing = listFolder(folder, closed);
    listed = listing != nullptr;
    if (!listing)
        return false;
    bool result = true;
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        if (!entry)
            continue;
        const QString path = Util::JoinPath(folder, entry->get_Filename());
        if (entry->get_FileType() == TYPE_FILE) {
            if (sftpClient->RemoveFile(path))
                LogTask(QStringLiteral("delete"), path, QString());
            else
                result = false;
        } else if (entry->get_FileType() == TYPE_FOLDER) {
            if (subFolders)
                *subFolders << path;
            if (!DeleteTreeFiles(path))
                result = false;
        }
    }
    return result;
}

// Children are removed before their parent. The folder's own RemoveDir is tried even when the
// listing or a child failed, and both must succeed for true.
bool SFTPTool::RemoveTreeDirs(const QString &folder)
{
    bool closed = false;
    const std::unique_ptr<CkSFtpDirW> listing = listFolder(folder, closed);
    bool result = listing != nullptr;
    if (listing) {
        for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
            const std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
            if (entry && entry->get_FileType() == TYPE_FOLDER
                && !RemoveTreeDirs(Util::JoinPath(folder, entry->get_Filename())))
                result = false;
        }
    }
    return sftpClient->RemoveDir(folder) && result;
}

bool SFTPTool::PutFile(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                       const QString &localRootPath, bool skipFolderStep, int attempt,
                       IndexTool *index)
{
    // Known bytes serve this call alone, whatever becomes of it.
    const KnownLocalFile known = std::exchange(knownLocalFile, {});
    // The bytes are used only when they were recorded for this very local path; otherwise they are
    // left null and the kit reads the file itself.
    const QByteArray knownBytes = known.path == localPath ? known.bytes : QByteArray();
    if (!BeginPut(remotePath))
        return false;

    // The parent folders and, optionally, their case records are made through probe callbacks that
    // work on this tool's client. A failure there ends the upload before any transfer.
    if (!skipFolderStep) {
        FolderRecords::FolderProbe probe;
        probe.exists = [this](const QString &folder) {
            return DirExists(folder);
        };
        probe.openDir = [this](const QString &folder) {
            return sftpClient->OpenDir(folder);
        };
        probe.closeDir = [this](const QString &handle) {
            return sftpClient->CloseHandle(handle);
        };
        probe.createDir = [this](const QString &folder) {
            return sftpClient->CreateDir(folder);
        };
        probe.reportRecordFailure = true;
        if (!FolderRecords(*this).CreateParentFolders(remotePath, localRootPath, writeCaseRecords,
                                                      attempt, probe))
            return false;
    }

    // Pending next uploads are taken out of the member, so only this call announces them.
    const QVector<NextUpload> nextUploads = std::exchange(this->nextUploads, {});

    // Transfer into the temporary name. A small file goes in one exchange, which also
    // looks at the final name.
    const QString temporary = remotePath + TMP_SUFFIX;
    // The file just finished becomes previousFile before this transfer starts.
    previousFile = currentFile;
    QString handle;
    bool transferred = false;
    bool closed = false;
    // NotSeen means no exchange looked at the final name, so FileExists must ask the server later.
    CkSFtpW::Probe finalProbe = CkSFtpW::Probe::NotSeen;
    if (attempt == 0) {
        const QString earlierTemp = tempName;
        tempName = temporary; // a stop during the exchange removes it
        const CkSFtpW::SmallUpload small = sftpClient->UploadSmallFileByName(
            temporary, localPath, remotePath, &finalProbe, knownBytes);
        const bool oneExchange = small != CkSFtpW::SmallUpload::Unavailable;
        if (!oneExchange)
            handle = sftpClient->OpenFile(temporary, QStringLiteral("writeOnly"),
                                          QStringLiteral("createTruncate"));
        // With a one-call exchange, only NotOpened counts as an open failure. The earlier
        // temporary name is restored, and the recovery path restarts from attempt 0.
        if (oneExchange ? small == CkSFtpW::SmallUpload::NotOpened : handle.isNull()) {
            tempName = earlierTemp;
            LogDebug(QStringLiteral("upload-handle"), QStringLiteral("handle_file : "), QString());
            return UploadFileS(QStringLiteral("upload"),
                               tr("cannot open") + QLatin1Char(' ') + remotePath, 0, remotePath,
                               localPath, localRootPath, writeCaseRecords, index);
        }
        // NotWritten means nothing went across, and Uploaded means written and closed. Any other
        // result means written but not closed, which is then handled as a close failure.
        if (oneExchange) {
            transferred = small != CkSFtpW::SmallUpload::NotWritten;
            closed = small == CkSFtpW::SmallUpload::Uploaded;
        } else {
            transferred = sftpClient->UploadFile(handle, localPath);
            closed = transferred && sftpClient->CloseHandle(handle);
        }
    } else {
        tempName = temporary;
        transferred = sftpClient->ResumeUploadFileByName(temporary, localPath);
        LogResult(QStringLiteral("reupload-resume"),
                  tr("resume upload") + QStringLiteral(" : ") + temporary, transferred);
    }
    currentFile.clear();
    // A first attempt that failed without a stop hands over to UploadFileS. A stop skips this
    // branch and ends below.
    if (attempt == 0 && !transferred && !stopFlag.load()) {
        LogDebug(QStringLiteral("upload-normal"),
                 tr("cannot upload") + QStringLiteral(" : ") + temporary, QString());
        return UploadFileS(QStringLiteral("upload"),
                           tr("cannot upload") + QLatin1Char(' ') + remotePath, attempt, remotePath,
                           localPath, localRootPath, writeCaseRecords, index);
    }
    // Adds the known bytes' size, or the local file's size on disk when no bytes were known.
    transferredBytes += knownBytes.isNull() ? QFileInfo(localPath).size() : knownBytes.size();
    if (attempt == 0 && transferred && !closed && !stopFlag.load()) {
        LogDebug(QStringLiteral("close"), QStringLiteral("handle : ") + handle, QString());
        return UploadFileS(QStringLiteral("close"),
                           tr("cannot close") + QLatin1Char(' ') + remotePath, 0, remotePath,
                           localPath, localRootPath, writeCaseRecords, index);
    }
    // A transfer that did not succeed clears tempName and returns false.
    if (!transferred) {
        // Stopped: the progress callback has removed the temporary file.
        if (attempt == 0 && !handle.isNull())
            sftpClient->CloseHandle(handle);
        tempName.clear();
        return false;
    }

    // An older object of the final name goes first, with its companions.
    if (finalProbe == CkSFtpW::Probe::NotSeen ? FileExists(remotePath)
                                              : finalProbe == CkSFtpW::Probe::File)
        LogDev(QStringLiteral("exist"), tr("already exist") + QStringLiteral(" : ") + remotePath,
               QString());
    {
        // The exchange has just seen that nothing has the final name: its own removal need
        // not be asked (the companions still go).
        m_missingName = finalProbe == CkSFtpW::Probe::Missing ? remotePath : QString();
        // The guard clears m_missingName when the block ends, so the skip applies to this one
        // deletion only.
        const auto forget = qScopeGuard([this] { m_missingName.clear(); });
        DeleteRemoteFile(remotePath, false, false, index);
    }

    // The next files' uploads start behind the rename: the server stores them while this
    // file is recorded.
    expectNextUploads(nextUploads, remotePath);
    // The server holds the bytes once their close is acknowledged: the local file, when it
    // is to go, goes while the server renames.
    if (!renameFile(temporary, remotePath, nullptr, [this] { RemoveSentFile(); })) {
        LogDebug(QStringLiteral("rename"),
                 temporary + QLatin1Char(' ') + tr("cannot rename") + QLatin1Char(' ') + remotePath,
                 QString());
        // A failed rename goes to UploadFileS with the temporary path in the local-path position
        // and the current attempt.
        return UploadFileS(QStringLiteral("rename"),
                           tr("cannot rename") + QLatin1Char(' ') + remotePath, attempt, remotePath,
                           temporary, localRootPath, writeCaseRecords, index);
    }
    // tempName is cleared only once the final name is in place.
    tempName.clear();
    return true;
}

// This is the size limit for bytes handed in ahead of an upload, the same limit that
// expectNextUploads applies.
qint64 SFTPTool::KnownBytesMax() const
{
    return CkSFtpW::SMALL_UPLOAD_MAX;
}

// Announces at most MAX_EXPECTED following uploads, each from its temporary name to its final
// name. The first entry that is empty, repeats a name already announced (the current file
// included), or exceeds SMALL_UPLOAD_MAX stops the announcing, so later entries are not announced
// even when they would qualify.
void SFTPTool::expectNextUploads(const QVector<NextUpload> &nextUploads, const QString &storedPath)
{
    QStringList names{storedPath};
    for (const NextUpload &next : nextUploads.mid(0, int(CkSFtpW::MAX_EXPECTED))) {
        if (next.storedPath.isEmpty() || names.contains(next.storedPath)
            || next.sourceSize > CkSFtpW::SMALL_UPLOAD_MAX)
            return;
        sftpClient->ExpectSmallUpload(next.storedPath + TMP_SUFFIX, next.storedPath,
                                      next.packedArchive, next.packedBytes);
        names << next.storedPath;
    }
}

bool SFTPTool::PostFlightUpload(const QString &remotePath, const QString &localPath,
                                bool writeCaseRecords, bool skipFolderStep, bool deleteLocal)
{
    // Pipelined uploads live in the flight object that Init creates; these calls simply hand over
    // to it.
    return m_flight->post(remotePath, localPath, writeCaseRecords, skipFolderStep, deleteLocal);
}

bool SFTPTool::NextFlightLanding(bool wait, FlightLanding *landing)
{
    return m_flight->next(wait, landing);
}

int SFTPTool::FilesInFlight() const
{
    return m_flight->size();
}

void SFTPTool::SetFlightLimits(int files, qint64 bytes)
{
    m_flight->setLimits(files, bytes);
}

bool SFTPTool::UploadForce(const QString &remotePath, const QString &localPath, bool deleteLocal,
                           bool retry, int attempt, bool passOn)
{
    // Forced and recovery uploads run in a temporary UploadRecovery built on this tool.
    return UploadRecovery(*this).UploadForce(remotePath, localPath, deleteLocal, retry, attempt,
                                             passOn);
}

bool SFTPTool::UploadForceX(const QString &remotePath, const QString &localPath, bool checkStop,
                            bool deleteLocal)
{
    return UploadRecovery(*this).UploadForceX(remotePath, localPath, checkStop, deleteLocal);
}

bool SFTPTool::RenameFileOrDir(const QString &oldPath, const QString &newPath)
{
    if (!EnsureConnected(QString(), 0, 0))
        return false;
    // Unlike renameFile, there is no error log and no index update, and a folder can be renamed
    // too.
    return sftpClient->RenameFile(oldPath, newPath);
}

QString SFTPTool::ReadDirCaseUtf8(const QString &folder)
{
    // Reads the folder's case record through a temporary FolderRecords.
    return FolderRecords(*this).ReadDirCaseUtf8(folder);
}

// --- SSH command session -------------------------------------------------------------------

int SFTPTool::OpenShell(int bUpdate, int nTimeout)
{
    // The host key is checked inside Connect, before the password is sent.
    shellClient->put_HostKeyPinSha256(m_hostKeyPin);
    shellClient->put_KnownHostsFile(m_knownHostsFile);
    // The shell connects with the stored host, port, user and password, not with ConnectTo's
    // arguments. Each failure logs and returns 0.
    if (!shellClient->Connect(host, portNumber(port))) {
        LogDebug(QStringLiteral("session"), tr("cannot open shell for this server"), QString());
        return 0;
    }
    // A positive timeout is set after the connection is made but before the login; 0 keeps the
    // client's idle timeout.
    if (nTimeout > 0)
        shellClient->put_IdleTimeoutMs(nTimeout);
    if (!shellClient->AuthenticatePw(user, password)) {
        LogDebug(QStringLiteral("session"), tr("cannot open shell for this user/password"),
                 QString());
        return 0;
    }
    const int channel = shellClient->OpenSessionChannel();
    if (channel < 0) {
        LogDebug(QStringLiteral("session"), tr("cannot open session"), QString());
        return 0;
    }
    // A non-zero bUpdate makes this channel the default for ExecShell.
    if (bUpdate != 0)
        shellChannel = channel;
    return channel;
}

int SFTPTool::OpenShell(int bUpdate)
{
    // The channel is returned but not stored unless bUpdate is non-zero.
    return OpenShell(bUpdate, 0);
}

int SFTPTool::OpenShell()
{
    // Opens a channel and always stores it as the default.
    return OpenShell(1, 0);
}

bool SFTPTool::ExecShell(QString strCommand, QString &strResult, int channel)
{
    // A channel of zero or below means the stored default channel.
    if (channel <= 0)
        channel = shellChannel;
    // A failed connection check opens a fresh shell and stores its channel as the default.
    if (!shellClient->CheckConnection()) {
        OpenShell(1, 0);
        LogTask(QStringLiteral("connect"), tr("reconnect shell to exec"), QString());
    }
    bool ok = false;
    // True only when the command was sent and the channel was read until it closed.
    if (shellClient->SendReqExec(channel, strCommand))
        ok = shellClient->ChannelReceiveToClose(channel);
    else
        LogDebug(QStringLiteral("exec"), tr("cannot exec") + QLatin1Char(' ') + strCommand,
                 QString());
    // The received text is read even after a failed send, in ANSI form, and it is logged in full.
    strResult = shellClient->GetReceivedText(channel, QStringLiteral("ansi"));
    LogTask(QStringLiteral("exec"), tr("receive") + QLatin1Char(' ') + strResult, QString());
    return ok;
}

bool SFTPTool::ExecShell(QString strCommand, QString &strResult)
{
    return ExecShell(strCommand, strResult, 0);
}

bool SFTPTool::ForceShell(QString strCommand, QString &strResult)
{
    // Each call opens a new channel, stores it as the default, and runs the command on it.
    const int channel = OpenShell(1, 0);
    return ExecShell(strCommand, strResult, channel);
}

// The write lock on SERVICE_UPLOAD_LOCK is held for the whole upload, so these uploads run one at
// a time with any other holder of that lock. The locker releases it when upload returns or throws.
template<class Upload> bool SFTPTool::underServiceLock(Upload upload)
{
    QWriteLocker locker(&SERVICE_UPLOAD_LOCK);
    return upload();
}

bool SFTPTool::UploadConfig()
{
    // Each of these service uploads runs the base-class upload under the service lock.
    return underServiceLock([this] { return Connection::UploadConfig(); });
}

bool SFTPTool::UploadPincode()
{
    return underServiceLock([this] { return Connection::UploadPincode(); });
}

bool SFTPTool::UploadCpuId()
{
    return underServiceLock([this] { return Connection::UploadCpuId(); });
}

bool SFTPTool::UploadMonthLog()
{
    return underServiceLock([this] { return Connection::UploadMonthLog(); });
}

bool SFTPTool::UploadLastLog()
{
    return underServiceLock([this] { return Connection::UploadLastLog(); });
}

bool SFTPTool::UploadIndexFile()
{
    return underServiceLock([this] { return Connection::UploadIndexFile(); });
}

bool SFTPTool::UploadSoftLog()
{
    return underServiceLock([this] { return Connection::UploadSoftLog(); });
}

bool SFTPTool::CreateRestoreDirs(const QStringList &folders, const QStringList &rootFolders,
                                 const QStringList &, const QString &restoreFolder,
                                 QHash<QString, QString> &localDirCache)
{
    // Restores run through a temporary RestoreDownloads built with false, and the unnamed list
    // argument is ignored.
    return RestoreDownloads(*this, false)
        .CreateRestoreDirs(folders, rootFolders, restoreFolder, localDirCache);
}

bool SFTPTool::RestoreDownload(const QStringList &chosenFiles, const QStringList &rootFolders,
                               const QStringList &, const QString &restoreFolder,
                               QHash<QString, QString> &localDirCache, QStringList &restoredList,
                               QStringList &failedList, qint64 &restoredBytes)
{
    return RestoreDownloads(*this, false)
        .RestoreDownload(chosenFiles, rootFolders, restoreFolder, localDirCache, restoredList,
                         failedList, restoredBytes);
}

void SFTPTool::SelectVersionsRemote(const QStringList &remoteRoots, const QStringList &rootFolders,
                                    QStringList &selectedFiles, QStringList &selectedRootFolders,
                                    QStringList &folders, QStringList &folderRoots, bool latestOnly,
                                    const QDateTime &dateFrom, const QDateTime &dateTo,
                                    bool useInclude, const QStringList &includeSuffixes,
                                    bool useExclude, const QStringList &excludeSuffixes)
{
    // The lister captures selectedFiles and selectedRootFolders by reference, so every listing
    // VersionListing asks for appends to the caller's selections. Folders, roots and groups come
    // from VersionListing's own arguments.
    const auto lister
        = [&](const QStringList &roots, const QStringList &rootsFolders, QStringList &listedFolders,
              QStringList &listedRoots, QList<VersionGroup *> &groups) {
              ListRemoteVersionsAll(roots, rootsFolders, selectedFiles, selectedRootFolders,
                                    listedFolders, listedRoots, groups);
          };
    VersionListing(*this).Select(lister, false, remoteRoots, rootFolders, selectedFiles,
                                 selectedRootFolders, folders, folderRoots, latestOnly, dateFrom,
                                 dateTo, useInclude, includeSuffixes, useExclude, excludeSuffixes);
}

void SFTPTool::ListRemoteVersionsAll(const QStringList &remoteRoots, const QStringList &rootFolders,
                                     QStringList &selectedFiles, QStringList &selectedRootFolders,
                                     QStringList &folders, QStringList &folderRoots,
                                     QList<VersionGroup *> &groups)
{
    // cancelFlag is checked before each root, and a cancel keeps the results gathered so far. A
    // root without a matching entry in rootFolders gets an empty string from value(i).
    for (int i = 0; i < remoteRoots.size(); ++i) {
        if (cancelFlag.load())
            return;
        ListRemoteVersions(remoteRoots.at(i), rootFolders.value(i), selectedFiles,
                           selectedRootFolders, folders, folderRoots, groups);
    }
}

void SFTPTool::ListRemoteVersions(const QString &remotePath, const QString &rootFolder,
                                  QStringList &selectedFiles, QStringList &selectedRootFolders,
                                  QStringList &folders, QStringList &folderRoots,
                                  QList<VersionGroup *> &groups)
{
    // Each root is listed by a temporary VersionListing built on this tool.
    VersionListing(*this).ListRemote(remotePath, rootFolder, selectedFiles, selectedRootFolders,
                                     folders, folderRoots, groups);
}
