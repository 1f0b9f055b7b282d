/*
 * Implements the kit's SFTP client on libssh2, through an SshLink that carries the session. The
 * public methods hold settings and wiring, while state lives in the Private object d. d holds the
 * link, the SFTP channel pointer, a handle table that maps text keys to libssh2 handles, a
 * transfer pipeline, and the small-upload and in-flight upload helpers. Most calls pass d->enter
 * first and return at once when it refuses. Library errors go through d->failure and local
 * refusals through d->refuse. InitializeSftp needs a login from AuthenticatePw, which needs the
 * link that Connect stores.
 */
#include "cksftpw.h"

#include "cksftpwprivate.h"
#include "hostkeypolicy.h"
#include "proxydialer.h"
#include "sshlink.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextDecoder>

#include <cstring>
#include <limits>
#include <utility>

#include <libssh2.h>
#include <libssh2_sftp.h>

using kit::SshLink;

namespace {

/** Small reads and writes of the text and byte calls. */
const int SMALL_BUFFER = 32 * 1024;

// The type comes from the permission bits alone; without the permissions flag an entry is
// "special" even when it is a file.
QString typeOf(const LIBSSH2_SFTP_ATTRIBUTES &attributes)
{
    if (!(attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS))
        return QStringLiteral("special");
    switch (attributes.permissions & LIBSSH2_SFTP_S_IFMT) {
    case LIBSSH2_SFTP_S_IFREG: return QStringLiteral("regular");
    case LIBSSH2_SFTP_S_IFDIR: return QStringLiteral("directory");
    case LIBSSH2_SFTP_S_IFLNK: return QStringLiteral("symLink");
    default: return QStringLiteral("special");
    }
}

// mtime is used only when the ACMODTIME flag says the server sent times; otherwise the result is
// an invalid time.
QDateTime modifiedOf(const LIBSSH2_SFTP_ATTRIBUTES &attributes)
{
    if (!(attributes.flags & LIBSSH2_SFTP_ATTR_ACMODTIME))
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(qint64(attributes.mtime), Qt::UTC);
}

// Examples: "/home" and "a" give "/home/a", "/" and "a" give "/a", and an empty folder gives "a".
QString joinRemote(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The name is trimmed and lowercased. Empty, "utf-8" and "utf8" map to UTF-8, "ansi" maps to the
// locale's codec, and any other name goes to QTextCodec, which returns null for a name it does not
// know.
QTextCodec *codecFor(const QString &charset)
{
    const QString name = charset.trimmed().toLower();
    if (name.isEmpty() || name == QLatin1String("utf-8") || name == QLatin1String("utf8"))
        return QTextCodec::codecForName("UTF-8");
    if (name == QLatin1String("ansi"))
        return QTextCodec::codecForLocale();
    return QTextCodec::codecForName(name.toLatin1());
}

} // namespace

CkSFtpW::CkSFtpW()
    : CkWideCharBase("CkSFtpW")
    , d(new Private(this))
{
}

CkSFtpW::~CkSFtpW()
{
    // Shutdown uses the same teardown that Connect and Disconnect use.
    d->teardown();
}

void CkSFtpW::put_EnableCache(bool on)
{
    d->enableCache = on;
}
bool CkSFtpW::get_EnableCache() const
{
    return d->enableCache;
}
void CkSFtpW::put_ForceV3(bool on)
{
    d->forceV3 = on;
}
bool CkSFtpW::get_ForceV3() const
{
    return d->forceV3;
}
void CkSFtpW::put_ConnectTimeoutMs(int ms)
{
    // Negative times and rates are clamped to 0 here and in the setters below.
    d->connectTimeoutMs = qMax(0, ms);
}
int CkSFtpW::get_ConnectTimeoutMs() const
{
    return d->connectTimeoutMs;
}

void CkSFtpW::put_IdleTimeoutMs(int ms)
{
    d->idleTimeoutMs = qMax(0, ms);
    // A live link takes the new idle time at once; a later Connect hands it to the new link.
    if (d->link)
        d->link->setIdleTimeoutMs(d->idleTimeoutMs);
}

int CkSFtpW::get_IdleTimeoutMs() const
{
    return d->idleTimeoutMs;
}
void CkSFtpW::put_HeartbeatMs(int ms)
{
    d->heartbeatMs = qMax(0, ms);
}
int CkSFtpW::get_HeartbeatMs() const
{
    return d->heartbeatMs;
}
void CkSFtpW::put_BandwidthThrottleUp(int bytesPerSec)
{
    d->throttleUp = qMax(0, bytesPerSec);
}
int CkSFtpW::get_BandwidthThrottleUp() const
{
    return d->throttleUp;
}
void CkSFtpW::put_EventCallbackObject(CkSFtpProgressW *progress)
{
    d->progress = progress;
}
void CkSFtpW::put_HttpProxyHostname(const QString &host)
{
    // The proxy settings are only stored here; Connect passes them to the link and logs the route.
    d->proxy.httpHost = host.trimmed();
}
void CkSFtpW::put_HttpProxyPort(int port)
{
    d->proxy.httpPort = port;
}
void CkSFtpW::put_HttpProxyAuthMethod(const QString &method)
{
    d->proxy.httpAuthMethod = method;
}
void CkSFtpW::put_HttpProxyUsername(const QString &user)
{
    d->proxy.httpUser = user;
}
void CkSFtpW::put_HttpProxyPassword(const QString &password)
{
    d->proxy.httpPassword = password;
}
void CkSFtpW::put_SocksHostname(const QString &host)
{
    d->proxy.socksHost = host.trimmed();
}
void CkSFtpW::put_SocksPort(int port)
{
    d->proxy.socksPort = port;
}
void CkSFtpW::put_SocksUsername(const QString &user)
{
    d->proxy.socksUser = user;
}
void CkSFtpW::put_SocksPassword(const QString &password)
{
    d->proxy.socksPassword = password;
}
void CkSFtpW::put_SocksVersion(int version)
{
    d->proxy.socksVersion = version;
}
int CkSFtpW::get_SocksVersion() const
{
    return d->proxy.socksVersion;
}
void CkSFtpW::put_KnownHostsFile(const QString &path)
{
    d->knownHostsFile = path;
}
QString CkSFtpW::get_KnownHostsFile() const
{
    return d->knownHostsFile;
}
void CkSFtpW::put_HostKeyPinSha256(const QString &fingerprint)
{
    d->pin = fingerprint;
}
QString CkSFtpW::get_HostKeyPinSha256() const
{
    return d->pin;
}

QString CkSFtpW::get_ClientIdentifier() const
{
    // libssh2's default identification banner, fixed when the library was built.
    return QStringLiteral(LIBSSH2_SSH_DEFAULT_BANNER);
}

QString CkSFtpW::get_HostKeyAlg() const
{
    return d->hostKeyAlg;
}
QString CkSFtpW::get_HostKeyFingerprint() const
{
    return d->hostKeyFingerprint;
}
QString CkSFtpW::get_FilenameCharset() const
{
    // Constant UTF-8, matching ReadDir's decoding of names and the UTF-8 path that
    // SetLastModifiedDt sends.
    return QStringLiteral("utf-8");
}
int CkSFtpW::get_ProtocolVersion() const
{
    // 3 once InitializeSftp has made a channel, 0 before.
    return d->sftp ? 3 : 0;
}
bool CkSFtpW::get_EnableCompression() const
{
    return false;
}

int CkSFtpW::get_DisconnectCode() const
{
    // The live link's code while there is a link; otherwise the code saved in d, which Connect
    // resets to 0.
    return d->link ? d->link->disconnectCode() : d->disconnectCode;
}

// Tried in order: the server's disconnect message, the broken link's reason, the reason saved
// after a failed Connect, and finally the last error text.
QString CkSFtpW::get_DisconnectReason() const
{
    if (d->link && !d->link->disconnectReason().isEmpty())
        return d->link->disconnectReason();
    if (d->link && d->link->isBroken())
        return d->link->brokenReason();
    if (!d->link && !d->disconnectReason.isEmpty())
        return d->disconnectReason;
    return get_LastErrorText();
}

// Not const, because an unusable link may be released here. This is never done while a pipeline
// step waits inside libssh2, since that step still uses the link.
bool CkSFtpW::get_IsConnected()
{
    if (d->link && d->link->isUsable())
        return true;
    if (!d->pipeline.stepPending())
        d->releaseIfBroken();
    return false;
}

bool CkSFtpW::Connect(const QString &host, int port)
{
    const QString peer = kit::HostKeyPolicy::knownHostsName(host, port);
    // Refused inside a callback, because the teardown below would free the link that the running
    // transfer still uses.
    if (d->pipeline.inCallback() || d->pipeline.stepPending())
        return fail(QStringLiteral("Connect %1: refused inside a transfer callback").arg(peer));
    // The old session and the last connection's results are cleared first, so a failed Connect
    // never shows an earlier host key.
    d->teardown();
    d->disconnectReason.clear();
    d->disconnectCode = 0;
    d->hostKeyAlg.clear();
    d->hostKeyFingerprint.clear();

    // The host key policy is resolved afresh on each Connect from the known-hosts path and the
    // pin. A non-empty pin takes the place of known_hosts, as the log line states.
    const kit::HostKeyPolicy hostKeys = kit::HostKeyPolicy::resolve(d->knownHostsFile, d->pin);
    logLine(QStringLiteral("Connect %1 (route: %2, connect time-out %3 ms, host key by %4)")
                .arg(peer, kit::ProxyDialer::describeRoute(d->proxy))
                .arg(d->connectTimeoutMs)
                .arg(hostKeys.pin().isEmpty()
                         ? QStringLiteral("known_hosts %1")
                               .arg(hostKeys.knownHostsFiles().join(QStringLiteral(", ")))
                         : QStringLiteral("pinned fingerprint")));

    auto link = std::make_unique<SshLink>();
    link->setIdleTimeoutMs(d->idleTimeoutMs);
    QString error;
    const bool ok = link->open(host, port, d->proxy, hostKeys, d->connectTimeoutMs, &error);
    // The host key is copied even when open fails, so a rejected key's algorithm and fingerprint
    // can still be read afterwards.
    d->hostKeyAlg = link->hostKeyAlgorithm();
    d->hostKeyFingerprint = link->hostKeyFingerprint();
    if (!ok) {
        d->disconnectReason = error;
        return fail(QStringLiteral("Connect %1: %2").arg(peer, error));
    }
    // d->link is set only on success, so after a failed open get_DisconnectReason falls back to
    // the saved reason.
    d->link = std::move(link);
    logLine(QStringLiteral("connected to %1; host key %2 %3 accepted")
                .arg(peer, d->hostKeyAlg, d->hostKeyFingerprint));
    return succeed("Connect");
}

bool CkSFtpW::AuthenticatePw(const QString &login, const QString &password)
{
    if (!d->enter("AuthenticatePw", QString(), false))
        return false;
    QString error;
    if (!d->link->authenticate(login, password, &error)) {
        fail(QStringLiteral("AuthenticatePw: %1").arg(error));
        // A failed login may have broken the link, and releaseIfBroken frees it only in that case.
        d->releaseIfBroken();
        return false;
    }
    logLine(QStringLiteral("logged in as %1").arg(login));
    return succeed("AuthenticatePw");
}

bool CkSFtpW::InitializeSftp()
{
    if (!d->enter("InitializeSftp", QString(), false))
        return false;
    if (!d->link->isAuthenticated())
        return fail(QStringLiteral("InitializeSftp: not logged in (AuthenticatePw)"));
    // A second call keeps the existing channel and succeeds.
    if (d->sftp)
        return succeed("InitializeSftp");
    long long outcome = 0;
    QString error;
    LIBSSH2_SESSION *session = d->link->session();
    // runPointer drives libssh2_sftp_init through the link; outcome receives a library code when
    // the result is null.
    d->sftp = static_cast<LIBSSH2_SFTP *>(d->link->runPointer(
        [session] { return static_cast<void *>(libssh2_sftp_init(session)); }, &outcome, &error));
    // When outcome is 0, the link's last library error is reported instead.
    if (!d->sftp)
        return d->failure("InitializeSftp", QString(),
                          outcome ? outcome : d->link->lastLibraryErrno(), error);
    logLine(QStringLiteral("SFTP version 3 ready"));
    return succeed("InitializeSftp");
}

bool CkSFtpW::SendIgnore()
{
    if (!d->enter("SendIgnore", QString(), false))
        return false;
    LIBSSH2_SESSION *session = d->link->session();
    // Configures a keepalive with no reply wanted and a 1-second interval. keepalive_send then
    // sends one if that interval has passed, and writes the seconds until the next one into
    // nextSeconds.
    libssh2_keepalive_config(session, 0, 1);
    int nextSeconds = 0;
    QString error;
    const long long rc
        = d->link->run([&] { return libssh2_keepalive_send(session, &nextSeconds); }, &error);
    if (rc != 0)
        return d->failure("SendIgnore", QString(), rc, error);
    return succeed("SendIgnore");
}

void CkSFtpW::ClearAccumulateBuffer()
{
    // Only reports success: no accumulate buffer or cache is kept by these calls.
    succeed("ClearAccumulateBuffer");
}

void CkSFtpW::ClearCache()
{
    succeed("ClearCache");
}

void CkSFtpW::Disconnect()
{
    if (d->pipeline.stepPending()) {
        // A step is still waiting inside libssh2's state: only cut the link here; the
        // transfer around this callback then fails and frees everything.
        if (d->link) {
            d->link->markBroken(QStringLiteral("disconnected from a transfer callback"));
            d->link->shutdownSocket();
        }
        succeed("Disconnect");
        return;
    }
    if (d->link)
        logLine(QStringLiteral("Disconnect %1").arg(d->link->peer()));
    if (d->link && d->link->isBroken()) {
        d->releaseIfBroken();
    } else {
        d->teardown();
    }
    succeed("Disconnect");
}

QString CkSFtpW::OpenFile(const QString &path, const QString &access,
                          const QString &createDisposition)
{
    if (!d->enter("OpenFile", path))
        return QString();
    unsigned long flags = 0;
    // The access word is matched trimmed and case-insensitively; any other word is refused without
    // contacting the server.
    const QString mode = access.trimmed().toLower();
    if (mode == QLatin1String("readonly"))
        flags = LIBSSH2_FXF_READ;
    else if (mode == QLatin1String("writeonly"))
        flags = LIBSSH2_FXF_WRITE;
    else if (mode == QLatin1String("readwrite"))
        flags = LIBSSH2_FXF_READ | LIBSSH2_FXF_WRITE;
    else {
        d->refuse("OpenFile", path, QStringLiteral("unknown access %1").arg(access));
        return QString();
    }
    // The dispositions form a comma-separated list whose flags are combined. Example:
    // "openOrCreate, appendToExisting" adds CREAT and APPEND to the access flags. "openExisting"
    // and "textMode" add nothing, so an empty disposition opens an existing file only.
    for (const QString &part : createDisposition.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString word = part.trimmed().toLower();
        if (word == QLatin1String("createtruncate"))
            flags |= LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC;
        else if (word == QLatin1String("createnew"))
            flags |= LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL;
        else if (word == QLatin1String("openorcreate"))
            flags |= LIBSSH2_FXF_CREAT;
        else if (word == QLatin1String("truncateexisting"))
            flags |= LIBSSH2_FXF_TRUNC;
        else if (word == QLatin1String("appendtoexisting"))
            flags |= LIBSSH2_FXF_APPEND;
        else if (word == QLatin1String("appendorcreate"))
            flags |= LIBSSH2_FXF_APPEND | LIBSSH2_FXF_CREAT;
        else if (word != QLatin1String("openexisting") && word != QLatin1String("textmode")) {
            d->refuse("OpenFile", path, QStringLiteral("unknown disposition %1").arg(part));
            return QString();
        }
    }
    LIBSSH2_SFTP_HANDLE *raw = d->openRaw("OpenFile", path, flags, false);
    if (!raw)
        return QString();
    // Callers know the handle only by this text key; every later call finds it in the table by the
    // key.
    const QString key = d->handles.add(raw, false, path);
    succeed("OpenFile");
    return key;
}

QString CkSFtpW::OpenDir(const QString &path)
{
    if (!d->enter("OpenDir", path))
        return QString();
    // The true arguments here and in handles.add mark a folder, the isDir flag that ReadDir
    // requires.
    LIBSSH2_SFTP_HANDLE *raw = d->openRaw("OpenDir", path, 0, true);
    if (!raw)
        return QString();
    const QString key = d->handles.add(raw, true, path);
    succeed("OpenDir");
    return key;
}

CkSFtpDirW *CkSFtpW::ReadDir(const QString &handle)
{
    if (!d->enter("ReadDir", handle))
        return nullptr;
    SftpHandleTable::Entry *entry = d->handles.find(handle);
    if (!entry || !entry->isDir) {
        d->refuse("ReadDir", handle,
                  entry ? QStringLiteral("a file handle, not a folder handle")
                        : QStringLiteral("unknown handle"));
        return nullptr;
    }
    // The raw handle and the folder path are copied out so the loop does not keep using the table
    // entry while calls run through the link.
    LIBSSH2_SFTP_HANDLE *raw = entry->raw;
    const QString folder = entry->path;
    std::unique_ptr<CkSFtpDirW> listing(new CkSFtpDirW);
    // One 4096-byte name buffer serves every entry. readdir_ex returns the name's length, 0 at the
    // end of the listing, or a negative code on error.
    QByteArray name(4096, Qt::Uninitialized);
    for (;;) {
        LIBSSH2_SFTP_ATTRIBUTES attributes;
        std::memset(&attributes, 0, sizeof(attributes));
        QString error;
        const long long rc = d->link->run(
            [&] {
                return (long long)libssh2_sftp_readdir_ex(raw, name.data(), size_t(name.size()),
                                                          nullptr, 0, &attributes);
            },
            &error);
        if (rc < 0) {
            d->failure("ReadDir", folder, rc, error);
            return nullptr;
        }
        if (rc == 0)
            break;
        // Names are decoded as UTF-8, as get_FilenameCharset states.
        const QString entryName = QString::fromUtf8(name.constData(), int(rc));
        if (entryName == QLatin1String(".") || entryName == QLatin1String(".."))
            continue;
        if (!(attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) {
            // The server left the type out: ask for the entry itself, never its target.
            LIBSSH2_SFTP_ATTRIBUTES own;
            QString ignored;
            // A failed lookup is ignored, and the entry stays in the listing with its readdir
            // attributes, so it is typed "special".
            if (d->stat(joinRemote(folder, entryName), false, false, &own, &ignored) == 0)
                attributes = own;
        }
        // -1 marks a size the server did not send, as get_Size64 documents.
        const qint64 size
            = (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) ? qint64(attributes.filesize) : -1;
        listing->append(CkSFtpFileW(entryName, typeOf(attributes), size, modifiedOf(attributes),
                                    quint32(attributes.permissions)));
    }
    succeed("ReadDir");
    return listing.release();
}

bool CkSFtpW::CloseHandle(const QString &handle)
{
    if (!d->enter("CloseHandle", handle))
        return false;
    // The pipeline drops its writes for this key before closeKey frees the handle.
    d->pipeline.forgetWrites(handle);
    if (!d->closeKey("CloseHandle", handle))
        return false;
    return succeed("CloseHandle");
}

bool CkSFtpW::Eof(const QString &handle)
{
    const SftpHandleTable::Entry *entry = d->handles.find(handle);
    // An unknown handle counts as at its end; eof is set only by ReadFileBytes.
    return !entry || entry->eof;
}

QByteArray CkSFtpW::ReadFileBytes(const QString &handle, int numBytes)
{
    if (!d->enter("ReadFileBytes", handle))
        return QByteArray();
    SftpHandleTable::Entry *entry = d->fileHandle("ReadFileBytes", handle);
    if (!entry)
        return QByteArray();
    LIBSSH2_SFTP_HANDLE *raw = entry->raw;
    const QString path = entry->path;
    QByteArray data;
    QByteArray buffer(SMALL_BUFFER, Qt::Uninitialized);
    // Reads pieces of at most 32 KiB until numBytes have arrived or the server reports the end
    // with 0. Example: 70000 bytes come as 32768, 32768 and 4464. A numBytes of 0 or less returns
    // empty bytes and succeeds.
    while (data.size() < numBytes) {
        const size_t want = size_t(qMin(numBytes - data.size(), buffer.size()));
        QString error;
        const long long rc = d->link->run(
            [&] { return (long long)libssh2_sftp_read(raw, buffer.data(), want); }, &error);
        // Both the end of the file and an error set eof, so a loop on Eof stops in either case.
        if (rc <= 0)
            entry->eof = true;
        if (rc < 0) {
            d->failure("ReadFileBytes", path, rc, error);
            return QByteArray();
        }
        if (rc == 0)
            break;
        data.append(buffer.constData(), int(rc));
    }
    succeed("ReadFileBytes");
    return data;
}

QString CkSFtpW::ReadFileText(const QString &handle, int numBytes, const QString &charset)
{
    // The codec is resolved before reading, so an unknown character set consumes no bytes from the
    // file.
    QTextCodec *codec = codecFor(charset);
    if (!codec) {
        fail(QStringLiteral("ReadFileText %1: unknown character set %2").arg(handle, charset));
        return QString();
    }
    const QByteArray data = ReadFileBytes(handle, numBytes);
    if (!get_LastMethodSuccess())
        return QString();
    SftpHandleTable::Entry *entry = d->handles.find(handle);
    // The decoder is kept per handle so that a multibyte character split across two reads decodes
    // whole. It is remade when the charset text changes, which drops any half character it held.
    if (!entry->decoder || entry->charset != charset) {
        entry->decoder.reset(codec->makeDecoder());
        entry->charset = charset;
    }
    const QString text = entry->decoder->toUnicode(data);
    succeed("ReadFileText");
    return text;
}

bool CkSFtpW::WriteFileBytes(const QString &handle, const QByteArray &data)
{
    if (!d->enter("WriteFileBytes", handle))
        return false;
    SftpHandleTable::Entry *entry = d->fileHandle("WriteFileBytes", handle);
    if (!entry)
        return false;
    const QString path = entry->path;
    qint64 offset = 0;
    // Feeds the pipeline from data in pieces of at most room bytes, advancing offset; it returns 0
    // once everything has been copied.
    const auto read = [&](char *buffer, qint64 room) -> qint64 {
        const qint64 n = qMin(room, qint64(data.size()) - offset);
        std::memcpy(buffer, data.constData() + offset, size_t(n));
        offset += n;
        return n;
    };
    QString never;
    // The fourth argument counts bytes already at the destination: 0 here, and the remote size in
    // a resumed upload.
    SftpPipeline::Transfer t = d->pipeline.startTransfer(true, false, data.size(), 0);
    if (!d->pipeline.push("WriteFileBytes", path, handle, read, &never, t))
        return false;
    return succeed("WriteFileBytes");
}

bool CkSFtpW::WriteFileText(const QString &handle, const QString &charset, const QString &text)
{
    QTextCodec *codec = codecFor(charset);
    if (!codec)
        return fail(
            QStringLiteral("WriteFileText %1: unknown character set %2").arg(handle, charset));
    // IgnoreHeader stops the codec from writing a byte-order mark, so the bytes hold only the
    // text.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray data = codec->fromUnicode(text.constData(), text.size(), &state);
    if (!WriteFileBytes(handle, data))
        return false;
    return succeed("WriteFileText");
}

bool CkSFtpW::UploadFile(const QString &handle, const QString &localPath)
{
    if (!d->enter("UploadFile", handle))
        return false;
    SftpHandleTable::Entry *entry = d->fileHandle("UploadFile", handle);
    if (!entry)
        return false;
    const QString remotePath = entry->path;
    QFile local(localPath);
    if (!d->openLocalForReading("UploadFile", remotePath, local))
        return false;
    // The progress total is the local file size, with no bytes counted as already there.
    SftpPipeline::Transfer t = d->pipeline.startTransfer(true, true, local.size(), 0);
    if (!d->pipeline.pushFile("UploadFile", remotePath, handle, local, t))
        return false;
    return succeed("UploadFile");
}

bool CkSFtpW::DownloadFile(const QString &handle, const QString &localPath)
{
    if (!d->enter("DownloadFile", handle))
        return false;
    SftpHandleTable::Entry *entry = d->fileHandle("DownloadFile", handle);
    if (!entry)
        return false;
    const QString remotePath = entry->path;
    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    // The total is the size from a stat of the handle. It is 0 when the stat fails or gives no
    // size, and that failure alone does not stop the download.
    const qint64 total = d->stat(handle, true, true, &attributes, &error) == 0
            && (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE)
        ? qint64(attributes.filesize)
        : 0;
    // The stat ran through the link, so the handle is looked up again instead of reusing the
    // earlier entry pointer.
    if (!d->handles.find(handle))
        return d->pipeline.lost("DownloadFile", remotePath);
    // The transfer continues from the handle's current position, for example after earlier
    // ReadFileBytes calls, and progress counts those bytes as already there.
    const qint64 position = qint64(libssh2_sftp_tell64(d->handles.find(handle)->raw));
    QFile local(localPath);
    // false, as in a restarted resume, so the local file is not continued.
    if (!d->openLocalForWriting("DownloadFile", remotePath, local, false))
        return false;
    SftpPipeline::Transfer t = d->pipeline.startTransfer(false, true, total, position);
    if (!d->pipeline.pullFile("DownloadFile", remotePath, handle, local, t))
        return false;
    return succeed("DownloadFile");
}

bool CkSFtpW::UploadFileByName(const QString &remotePath, const QString &localPath)
{
    if (!d->enter("UploadFileByName", remotePath))
        return false;
    QFile local(localPath);
    if (!d->openLocalForReading("UploadFileByName", remotePath, local))
        return false;
    // Write, create and truncate: an existing remote file is replaced from its start.
    LIBSSH2_SFTP_HANDLE *raw
        = d->openRaw("UploadFileByName", remotePath,
                     LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, false);
    if (!raw)
        return false;
    // Registered in the table because the pipeline and closeAfter work by key.
    const QString key = d->handles.add(raw, false, remotePath);
    SftpPipeline::Transfer t = d->pipeline.startTransfer(true, true, local.size(), 0);
    const bool sent = d->pipeline.pushFile("UploadFileByName", remotePath, key, local, t);
    // closeAfter runs whatever the push's outcome, so the handle never stays open; the call
    // succeeds only when closeAfter returns true.
    if (!d->closeAfter("UploadFileByName", key, sent))
        return false;
    return succeed("UploadFileByName");
}

CkSFtpW::SmallUpload CkSFtpW::UploadSmallFileByName(const QString &remotePath,
                                                    const QString &localPath,
                                                    const QString &probePath, Probe *probe,
                                                    const QByteArray &knownBytes)
{
    return d->uploads.upload(remotePath, localPath, probePath, probe, knownBytes);
}

void CkSFtpW::ExpectSmallUpload(const QString &remotePath, const QString &probePath,
                                const QString &localPath, const QByteArray &knownBytes)
{
    d->uploads.expect(remotePath, probePath, localPath, knownBytes);
}

bool CkSFtpW::PostFlightUpload(const QString &temporaryPath, const QString &finalPath,
                               const QByteArray &bytes)
{
    if (!d->enter("PostFlightUpload", temporaryPath, true, Private::Flight::Keep))
        return false;
    return d->flight.post(temporaryPath, finalPath, bytes);
}

// The room, landing, count and limit calls all go to the same flight helper that PostFlightUpload
// fills.
bool CkSFtpW::FlightHasRoom(qint64 bytes) const
{
    return d->flight.hasRoom(bytes);
}

bool CkSFtpW::NextFlightLanding(bool wait, FlightLanding *landing)
{
    return d->flight.next(wait, landing);
}

int CkSFtpW::get_FilesInFlight() const
{
    return d->flight.size();
}

void CkSFtpW::put_FlightLimits(int files, qint64 bytes)
{
    d->flight.setLimits(files, bytes);
}

bool CkSFtpW::ResumeUploadFileByName(const QString &remotePath, const QString &localPath)
{
    const char *method = "ResumeUploadFileByName";
    if (!d->enter(method, remotePath))
        return false;
    QFile local(localPath);
    if (!d->openLocalForReading(method, remotePath, local))
        return false;
    const qint64 localSize = local.size();

    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    // The remote size is read with links followed. A missing file, a protocol error with
    // NO_SUCH_FILE, counts as 0 bytes, so the upload starts from nothing; any other stat error
    // fails the call.
    const long long rc = d->stat(remotePath, true, false, &attributes, &error);
    qint64 remoteSize = 0;
    if (rc == 0) {
        remoteSize = (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) ? qint64(attributes.filesize) : 0;
    } else if (!(rc == LIBSSH2_ERROR_SFTP_PROTOCOL
                 && libssh2_sftp_last_error(d->sftp) == LIBSSH2_FX_NO_SUCH_FILE)) {
        return d->failure(method, remotePath, rc, error);
    }

    // Examples: remote 5000 and local 3000 bytes restart with truncation from 0. Remote 2000 and
    // local 3000 bytes continue from 2000. Equal sizes push from the end, so no bytes are sent.
    const bool restart = remoteSize > localSize;
    if (restart) {
        logLine(QStringLiteral("%1 %2: the remote file holds %3 bytes, more than the local %4; "
                               "sending the whole file again")
                    .arg(QLatin1String(method), remotePath)
                    .arg(remoteSize)
                    .arg(localSize));
        remoteSize = 0;
    }
    unsigned long flags = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT;
    if (restart)
        flags |= LIBSSH2_FXF_TRUNC;
    LIBSSH2_SFTP_HANDLE *raw = d->openRaw(method, remotePath, flags, false);
    if (!raw)
        return false;
    const QString key = d->handles.add(raw, false, remotePath);
    // Both sides seek to the same offset so the bytes sent continue exactly where the remote copy
    // ends.
    if (remoteSize > 0) {
        libssh2_sftp_seek64(raw, libssh2_uint64_t(remoteSize));
        local.seek(remoteSize);
    }
    SftpPipeline::Transfer t = d->pipeline.startTransfer(true, true, localSize, remoteSize);
    const bool sent = d->pipeline.pushFile(method, remotePath, key, local, t);
    if (!d->closeAfter(method, key, sent))
        return false;
    return succeed(method);
}

bool CkSFtpW::DownloadFileByName(const QString &remotePath, const QString &localPath)
{
    const char *method = "DownloadFileByName";
    if (!d->enter(method, remotePath))
        return false;
    QString key;
    qint64 total = 0;
    if (!d->openForReading(method, remotePath, &key, &total))
        return false;
    QFile local(localPath);
    // A local open failure still closes the remote handle; closeAfter with false then fails the
    // call.
    if (!d->openLocalForWriting(method, remotePath, local, false))
        return d->closeAfter(method, key, false);
    SftpPipeline::Transfer t = d->pipeline.startTransfer(false, true, total, 0);
    const bool received = d->pipeline.pullFile(method, remotePath, key, local, t);
    if (!d->closeAfter(method, key, received))
        return false;
    return succeed(method);
}

bool CkSFtpW::ResumeDownloadFileByName(const QString &remotePath, const QString &localPath)
{
    const char *method = "ResumeDownloadFileByName";
    if (!d->enter(method, remotePath))
        return false;
    QString key;
    qint64 remoteSize = 0;
    LIBSSH2_SFTP_HANDLE *raw = d->openForReading(method, remotePath, &key, &remoteSize);
    if (!raw)
        return false;
    const QFileInfo info(localPath);
    // A missing local file counts as 0 bytes, so the resume becomes a full download.
    qint64 localSize = info.exists() ? info.size() : 0;
    const bool restart = localSize > remoteSize;
    if (restart) {
        logLine(QStringLiteral("%1 %2: the local file holds %3 bytes, more than the remote %4; "
                               "receiving the whole file again")
                    .arg(QLatin1String(method), remotePath)
                    .arg(localSize)
                    .arg(remoteSize));
        localSize = 0;
    }
    QFile local(localPath);
    // !restart keeps and continues the existing local file; a restart starts it over.
    if (!d->openLocalForWriting(method, remotePath, local, !restart))
        return d->closeAfter(method, key, false);
    // The remote read position moves to the local size so only the missing bytes come over.
    // Example: a 4000-byte local copy of a 10000-byte file pulls bytes 4000 to 9999.
    if (localSize > 0)
        libssh2_sftp_seek64(raw, libssh2_uint64_t(localSize));
    SftpPipeline::Transfer t = d->pipeline.startTransfer(false, true, remoteSize, localSize);
    const bool received = d->pipeline.pullFile(method, remotePath, key, local, t);
    if (!d->closeAfter(method, key, received))
        return false;
    return succeed(method);
}

bool CkSFtpW::CreateDir(const QString &path)
{
    // New folders get mode 0755: read, write and enter for the owner, read and enter for group and
    // others.
    return d->pathCall("CreateDir", path, [](LIBSSH2_SFTP *sftp, const char *name, unsigned size) {
        return libssh2_sftp_mkdir_ex(sftp, name, size,
                                     LIBSSH2_SFTP_S_IRWXU | LIBSSH2_SFTP_S_IRGRP
                                         | LIBSSH2_SFTP_S_IXGRP | LIBSSH2_SFTP_S_IROTH
                                         | LIBSSH2_SFTP_S_IXOTH);
    });
}

bool CkSFtpW::RemoveDir(const QString &path)
{
    return d->pathCall("RemoveDir", path, libssh2_sftp_rmdir_ex);
}

bool CkSFtpW::RemoveFile(const QString &path)
{
    return d->pathCall("RemoveFile", path, libssh2_sftp_unlink_ex);
}

QString CkSFtpW::RealPath(const QString &path)
{
    return d->realPath(path);
}

bool CkSFtpW::RenameFile(const QString &oldPath, const QString &newPath,
                         const std::function<void()> &whileAwaited)
{
    return d->uploads.rename(oldPath, newPath, whileAwaited);
}

qint64 CkSFtpW::GetFileSize64(const QString &pathOrHandle, bool followLinks, bool isHandle)
{
    if (!d->enter("GetFileSize64", pathOrHandle))
        return -1;
    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    // stat returns 0 on success, or a library code that failure turns into the error text.
    const long long rc = d->stat(pathOrHandle, followLinks, isHandle, &attributes, &error);
    if (rc != 0) {
        d->failure("GetFileSize64", pathOrHandle, rc, error);
        return -1;
    }
    // A stat that succeeds without the size flag is refused instead of being reported as 0.
    if (!(attributes.flags & LIBSSH2_SFTP_ATTR_SIZE)) {
        d->refuse("GetFileSize64", pathOrHandle, QStringLiteral("the server gave no size"));
        return -1;
    }
    succeed("GetFileSize64");
    return qint64(attributes.filesize);
}

CkDateTimeW *CkSFtpW::GetFileLastModifiedDt(const QString &pathOrHandle, bool followLinks,
                                            bool isHandle)
{
    if (!d->enter("GetFileLastModifiedDt", pathOrHandle))
        return nullptr;
    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    const long long rc = d->stat(pathOrHandle, followLinks, isHandle, &attributes, &error);
    if (rc != 0) {
        d->failure("GetFileLastModifiedDt", pathOrHandle, rc, error);
        return nullptr;
    }
    const QDateTime modified = modifiedOf(attributes);
    if (!modified.isValid()) {
        d->refuse("GetFileLastModifiedDt", pathOrHandle, QStringLiteral("the server gave no time"));
        return nullptr;
    }
    succeed("GetFileLastModifiedDt");
    return new CkDateTimeW(modified);
}

bool CkSFtpW::SetLastModifiedDt(const QString &pathOrHandle, bool isHandle,
                                const CkDateTimeW &dateTime)
{
    const char *method = "SetLastModifiedDt";
    if (!d->enter(method, pathOrHandle))
        return false;
    const qint64 seconds = dateTime.GetAsUnixTime();
    // SFTP version 3 stores times as 32-bit unsigned seconds, so a time before 1970 or after early
    // 2106 is refused before the server is contacted.
    if (!dateTime.isValid() || seconds < 0 || seconds > qint64(std::numeric_limits<quint32>::max()))
        return d->refuse(method, pathOrHandle,
                         QStringLiteral("the time cannot be stored by SFTP version 3"));
    LIBSSH2_SFTP_ATTRIBUTES attributes;
    QString error;
    // The current times are read first so the access time is kept. When the server sends no times,
    // atime is set to the new mtime.
    long long rc = d->stat(pathOrHandle, true, isHandle, &attributes, &error);
    if (rc != 0)
        return d->failure(method, pathOrHandle, rc, error);
    const unsigned long accessed = (attributes.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
        ? attributes.atime
        : (unsigned long)seconds;
    LIBSSH2_SFTP_ATTRIBUTES change;
    std::memset(&change, 0, sizeof(change));
    change.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
    change.atime = accessed;
    change.mtime = (unsigned long)seconds;
    // For a handle, fstat_ex with its last argument 1 sets the attributes instead of reading them;
    // for a path, LIBSSH2_SFTP_SETSTAT does the same by name.
    if (isHandle) {
        // Looked up again after the stat, because that call ran through the link.
        SftpHandleTable::Entry *entry = d->handles.find(pathOrHandle);
        if (!entry)
            return d->pipeline.lost(method, pathOrHandle);
        LIBSSH2_SFTP_HANDLE *raw = entry->raw;
        rc = d->link->run([&] { return libssh2_sftp_fstat_ex(raw, &change, 1); }, &error);
    } else {
        const QByteArray name = pathOrHandle.toUtf8();
        LIBSSH2_SFTP *sftp = d->sftp;
        rc = d->link->run(
            [&] {
                return libssh2_sftp_stat_ex(sftp, name.constData(), unsigned(name.size()),
                                            LIBSSH2_SFTP_SETSTAT, &change);
            },
            &error);
    }
    if (rc != 0)
        return d->failure(method, pathOrHandle, rc, error);
    return succeed(method);
}
