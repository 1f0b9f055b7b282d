#include "sftpsideuploads.h"

#include "cksftpwprivate.h"
#include "sftpsidechannel.h"
#include "sftpwire.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/**
 * The whole of a local regular file of up to SMALL_UPLOAD_MAX bytes; nothing
 * for larger, other or unread ones, or one whose size moved while it was read.
 * Plain calls rather than QFile: a small upload may read its archive twice,
 * and QFile's checks and buffering cost more than the read.
 */
std::optional<QByteArray> readSmallFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size > CkSFtpW::SMALL_UPLOAD_MAX)
        return std::nullopt;
    // One byte more than the size, so that a file that grew meanwhile is seen: a regular
    // file's read comes back short only at its end.
    const int size = int(status.st_size);
    QByteArray content(size + 1, Qt::Uninitialized);
    int filled = 0;
    while (filled < content.size()) {
        const ssize_t n = ::read(fd, content.data() + filled, size_t(content.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += int(n);
        if (filled == size)
            break;
    }
    if (filled != size)
        return std::nullopt;
    content.resize(size);
    return content;
}

/** knownBytes when the caller holds them and they fit a small upload, else readSmallFile. */
std::optional<QByteArray> smallFileBytes(const QString &path, const QByteArray &knownBytes)
{
    if (knownBytes.isNull())
        return readSmallFile(path);
    if (knownBytes.size() > CkSFtpW::SMALL_UPLOAD_MAX)
        return std::nullopt;
    return knownBytes;
}

} // namespace

SftpSideUploads::SftpSideUploads(CkSFtpW::Private &session)
    : m_session(session)
{
}

CkSFtpW::SmallUpload SftpSideUploads::upload(const QString &remotePath, const QString &localPath,
                                             const QString &probePath, CkSFtpW::Probe *probe,
                                             const QByteArray &knownBytes)
{
    using Result = CkSFtpW::SmallUpload;
    const char *method = "UploadSmallFileByName";
    *probe = CkSFtpW::Probe::NotSeen;
    // A throttled upload keeps its pace on the usual road.
    const std::optional<QByteArray> content
        = m_session.throttleUp == 0 ? smallFileBytes(localPath, knownBytes) : std::nullopt;
    // What was sent ahead serves only the same names and, when its bytes went too, the same
    // bytes: anything else is withdrawn before this call touches the name.
    std::optional<SftpSmallUpload::Opening> opening
        = takeExpected(method, remotePath, probePath, content);
    if (!content)
        return Result::Unavailable;
    if (!m_session.enter(method, remotePath))
        return Result::NotOpened;
    bool linkFailed = false;
    SftpSideChannel *side = m_session.sideChannel(method, remotePath, &linkFailed);
    if (!side)
        return linkFailed ? Result::NotOpened : Result::Unavailable;
    SftpSmallUpload upload(m_session, *side, method);
    if (!opening)
        opening = upload.post(remotePath, probePath);
    const Result result = upload.run(*opening, *content, probe);
    if (result == Result::Uploaded)
        m_session.q->succeed(method);
    return result;
}

void SftpSideUploads::expect(const QString &remotePath, const QString &probePath,
                             const QString &localPath, const QByteArray &knownBytes)
{
    const char *method = "ExpectSmallUpload";
    const auto same = findExpected(remotePath, probePath);
    // Already expected with its bytes: the upload itself compares them.
    if (same != m_expected.end() && (same->content || localPath.isEmpty()))
        return;
    // Bytes known to be too large, or unreadable, would only be withdrawn again.
    std::optional<QByteArray> content;
    if (!localPath.isEmpty() && !(content = smallFileBytes(localPath, knownBytes)))
        return;
    // The bytes became known: they go out with the others once the open answers.
    if (same != m_expected.end()) {
        same->content = std::move(content);
        return;
    }
    // More than the look-ahead holds: the caller's order is no longer what was expected.
    if (m_expected.size() >= CkSFtpW::MAX_EXPECTED)
        withdrawExpected(method);
    if (m_session.throttleUp > 0 || !m_session.enter(method, remotePath))
        return;
    bool linkFailed = false;
    SftpSideChannel *side = m_session.sideChannel(method, remotePath, &linkFailed);
    if (!side)
        return;
    // The requests go out with the next wait on the channel (the rename that comes next),
    // behind its own request: the server answers them while other calls run.
    SftpSmallUpload::Opening opening
        = SftpSmallUpload(m_session, *side, method).postBehind(remotePath, probePath);
    opening.ahead = true;
    opening.content = std::move(content);
    m_expected.push_back(std::move(opening));
}

bool SftpSideUploads::rename(const QString &oldPath, const QString &newPath,
                             const std::function<void()> &whileAwaited)
{
    const QString both = oldPath + QStringLiteral(" -> ") + newPath;
    if (!m_session.enter("RenameFile", both))
        return false;
    const QByteArray from = oldPath.toUtf8();
    const QByteArray to = newPath.toUtf8();
    if (m_session.side && m_session.side->isOpen()) {
        SftpSideChannel &side = *m_session.side;
        const quint32 id = side.nextId();
        side.post(kit::sftpwire::renamePacket(id, from, to));
        // The expected uploads' bytes follow the rename, so the server answers it first.
        postExpectedBytes();
        QString error;
        long long rc = 0;
        if (whileAwaited) {
            rc = side.flush(&error);
            if (rc != 0)
                return m_session.failure("RenameFile", both, rc, error);
            whileAwaited();
        }
        kit::sftpwire::Reply reply;
        rc = side.await(id, &reply, &error);
        if (rc != 0)
            return m_session.failure("RenameFile", both, rc, error);
        if (!kit::sftpwire::isOk(reply))
            return m_session.refuse("RenameFile", both, kit::sftpwire::failureText(reply));
        // The bytes of opens answered meanwhile wait for the next rename's request: sent
        // together, they cost the link and the server one exchange per file instead of two,
        // and the server has stored them long before their upload asks.
        return m_session.q->succeed("RenameFile");
    }
    LIBSSH2_SFTP *sftp = m_session.sftp;
    QString error;
    // Version 3 carries no flags: a plain rename, which fails on an existing target.
    const long long rc = m_session.link->run(
        [&] {
            return libssh2_sftp_rename_ex(sftp, from.constData(), unsigned(from.size()),
                                          to.constData(), unsigned(to.size()), 0);
        },
        &error);
    if (rc != 0)
        return m_session.failure("RenameFile", both, rc, error);
    return m_session.q->succeed("RenameFile");
}

bool SftpSideUploads::meetsExpected(const char *method, const QString &path) const
{
    if (m_expected.empty())
        return false;
    return qstrcmp(method, "ReadDir") == 0 || qstrcmp(method, "RemoveDir") == 0
        || std::any_of(
               m_expected.cbegin(), m_expected.cend(),
               [&](const SftpSmallUpload::Opening &opening) { return opening.path == path; });
}

void SftpSideUploads::withdrawExpected(const char *method)
{
    const std::deque<SftpSmallUpload::Opening> openings = std::exchange(m_expected, {});
    for (const SftpSmallUpload::Opening &opening : openings) {
        if (!m_session.side || !m_session.side->isOpen() || !m_session.link
            || !m_session.link->isUsable())
            return;
        SftpSmallUpload(m_session, *m_session.side, method).withdraw(opening);
    }
}

std::optional<SftpSmallUpload::Opening>
SftpSideUploads::takeExpected(const char *method, const QString &remotePath,
                              const QString &probePath, const std::optional<QByteArray> &content)
{
    const auto match = findExpected(remotePath, probePath);
    if (!content || match == m_expected.end() || (match->content && *match->content != *content)) {
        withdrawExpected(method);
        return std::nullopt;
    }
    SftpSmallUpload::Opening taken = std::move(*match);
    std::deque<SftpSmallUpload::Opening> later(std::next(match), m_expected.end());
    m_expected.erase(match, m_expected.end());
    withdrawExpected(method);
    // A withdrawal that lost the link leaves nothing to take.
    if (!m_session.side || !m_session.side->isOpen())
        return std::nullopt;
    m_expected = std::move(later);
    return taken;
}

std::deque<SftpSmallUpload::Opening>::iterator
SftpSideUploads::findExpected(const QString &remotePath, const QString &probePath)
{
    return std::find_if(m_expected.begin(), m_expected.end(),
                        [&](const SftpSmallUpload::Opening &opening) {
                            return opening.isFor(remotePath, probePath);
                        });
}

void SftpSideUploads::postExpectedBytes()
{
    SftpSideChannel *side = m_session.side.get();
    if (!side)
        return;
    for (SftpSmallUpload::Opening &opening : m_expected) {
        if (!opening.content || opening.closeId != 0)
            continue;
        const kit::sftpwire::Reply *opened = side->answered(opening.openId);
        if (opened && opened->type == kit::sftpwire::Handle)
            SftpSmallUpload(m_session, *side, "ExpectSmallUpload")
                .postData(opening, *opening.content, opened->handle);
    }
}
