/*
 * Runs the SFTP requests of one small upload over the side channel. An opening opens the target
 * for writing, creating or truncating it, and optionally opens a probed path read-only. postData
 * then queues the content in WRITE_CHUNK writes followed by a close. run() awaits every reply in
 * posting order and reports the stored data to the session's pipeline before the close is awaited;
 * withdraw() awaits an opening posted ahead and removes the file its open created. Each await that
 * fails records the link failure on the session under m_method.
 */
#include "sftpsmallupload.h"

#include "cksftpwprivate.h"
#include "sftpsidechannel.h"

#include <QVector>

#include <optional>

namespace wire = kit::sftpwire;

namespace {
/** What a created file gets, as OpenFile gives it: a regular file, mode 0644. */
const quint32 NEW_FILE_MODE = 0100644;
} // namespace

SftpSmallUpload::SftpSmallUpload(CkSFtpW::Private &session, SftpSideChannel &side,
                                 const char *method)
    : m_session(session)
    , m_side(side)
    , m_method(method)
{
}

SftpSmallUpload::Opening SftpSmallUpload::post(const QString &remotePath, const QString &probePath)
{
    return post(remotePath, probePath, &SftpSideChannel::post);
}

SftpSmallUpload::Opening SftpSmallUpload::postBehind(const QString &remotePath,
                                                     const QString &probePath)
{
    return post(remotePath, probePath, &SftpSideChannel::postBehind);
}

// queue is a member pointer to either SftpSideChannel::post or postBehind, so both variants build
// the same opening: the target's open first, then the probe's open, which is sent only when
// probePath is non-empty.
SftpSmallUpload::Opening SftpSmallUpload::post(const QString &remotePath, const QString &probePath,
                                               Queue queue)
{
    Opening opening;
    opening.path = remotePath;
    opening.probePath = probePath;
    opening.openId = m_side.nextId();
    (m_side.*queue)(openPacket(opening.openId, remotePath));
    if (!probePath.isEmpty()) {
        // The probe opens the path read-only with mode 0; it only asks whether something is there.
        opening.probeId = m_side.nextId();
        (m_side.*queue)(wire::openPacket(opening.probeId, probePath.toUtf8(), wire::OpenRead, 0));
    }
    return opening;
}

void SftpSmallUpload::postData(Opening &opening, const QByteArray &content,
                               const QByteArray &handle)
{
    // With WRITE_CHUNK as C, content of 2C+1 bytes gives writes at offsets 0, C and 2C, the last
    // one byte long; empty content gives no write, only the close.
    opening.writeIds.clear();
    for (int offset = 0; offset < content.size(); offset += wire::WRITE_CHUNK) {
        const int size = qMin(wire::WRITE_CHUNK, content.size() - offset);
        opening.writeIds << postRequest([&](quint32 id) {
            return wire::writePacket(id, handle, quint64(offset), content.constData() + offset,
                                     size);
        });
    }
    // The close is posted after every write, so its reply comes after all of theirs.
    opening.closeId = postRequest([&](quint32 id) { return wire::closePacket(id, handle); });
}

QByteArray SftpSmallUpload::openPacket(quint32 id, const QString &remotePath)
{
    return wire::openPacket(id, remotePath.toUtf8(),
                            wire::OpenWrite | wire::OpenCreate | wire::OpenTruncate, NEW_FILE_MODE);
}

quint32 SftpSmallUpload::postOpen(const QString &remotePath)
{
    return postRequest([&](quint32 id) { return openPacket(id, remotePath); });
}

CkSFtpW::SmallUpload SftpSmallUpload::run(const Opening &opening, const QByteArray &content,
                                          CkSFtpW::Probe *probe)
{
    using Result = CkSFtpW::SmallUpload;
    *probe = CkSFtpW::Probe::NotSeen;
    const QString &remotePath = opening.path;
    SftpPipeline::Transfer transfer
        = m_session.pipeline.startTransfer(true, true, content.size(), 0);

    wire::Reply opened;
    wire::Reply probed;
    if (!await(opening.openId, &opened, remotePath)
        || (opening.probeId && !await(opening.probeId, &probed, opening.probePath)))
        return Result::NotOpened;
    // An open posted ahead that was refused is tried once more with a fresh open, since the folder
    // may exist by now.
    if (opening.ahead && opened.type != wire::Handle
        && !await(postOpen(remotePath), &opened, remotePath))
        return Result::NotOpened;
    if (opened.type != wire::Handle) {
        // The probe may have opened a handle: close it, its answer no longer matters.
        CkSFtpW::Probe ignored;
        // A link failure while closing the probe's handle ends the call before the refusal is
        // recorded.
        if (opening.probeId && !finishProbe(opening.probePath, probed, &ignored))
            return Result::NotOpened;
        refuse(remotePath, opened);
        return Result::NotOpened;
    }

    // A copy, so postData fills the ids without touching the caller's opening; when the bytes went
    // ahead, closeId is set and their ids are reused.
    Opening sent = opening;
    if (sent.closeId == 0)
        postData(sent, content, opened.handle);

    std::optional<wire::Reply> failedWrite;
    // Every write is awaited even after one fails, keeping only the first failure, so no write
    // reply is left unread on the channel.
    for (const quint32 id : qAsConst(sent.writeIds)) {
        wire::Reply written;
        if (!await(id, &written, remotePath))
            return Result::NotWritten;
        if (!wire::isOk(written) && !failedWrite)
            failedWrite = written;
    }
    // The data is stored: the callbacks UploadFile makes before it closes. They may use the
    // client; everything of this exchange is already in libssh2's hands.
    bool aborted = false;
    if (!failedWrite) {
        // A false from completed() marks the upload aborted, but the close is still awaited.
        aborted = !m_session.pipeline.completed(transfer, m_method, remotePath);
        // The callback may have replaced the session's side channel; m_side is then no longer the
        // session's channel and nothing more is awaited on it.
        if (m_session.side.get() != &m_side)
            return Result::NotWritten; // the callback's own call lost the session
    }

    wire::Reply closed;
    if (!await(sent.closeId, &closed, remotePath))
        return aborted ? Result::NotWritten : Result::NotClosed;
    // A link lost during the probe fails the next call as it would have after a probe of
    // its own; here it only means the probed path was not seen.
    if (opening.probeId && !finishProbe(opening.probePath, probed, probe))
        *probe = CkSFtpW::Probe::NotSeen;

    // A failed write outranks an abort, and an abort outranks a refused close.
    if (failedWrite) {
        refuse(remotePath, *failedWrite);
        return Result::NotWritten;
    }
    if (aborted)
        return Result::NotWritten;
    if (!wire::isOk(closed)) {
        refuse(remotePath, closed);
        return Result::NotClosed;
    }
    return Result::Uploaded;
}

bool SftpSmallUpload::finishProbe(const QString &path, const wire::Reply &opened,
                                  CkSFtpW::Probe *probe)
{
    // A refusal with no-such-file means Missing; any other non-handle answer means Other.
    if (opened.type != wire::Handle) {
        *probe = opened.type == wire::Status && opened.status == wire::StatusNoSuchFile
            ? CkSFtpW::Probe::Missing
            : CkSFtpW::Probe::Other;
        return true;
    }
    *probe = CkSFtpW::Probe::Other;
    const QByteArray name = path.toUtf8();
    // Both the close and the folder open are posted before either is awaited, so they travel
    // together.
    const quint32 closeId
        = postRequest([&](quint32 id) { return wire::closePacket(id, opened.handle); });
    const quint32 folderId = postRequest([&](quint32 id) { return wire::openDirPacket(id, name); });
    wire::Reply closed;
    wire::Reply folder;
    if (!await(closeId, &closed, path) || !await(folderId, &folder, path))
        return false;
    // The path opened as a folder: the probe stays Other and the folder's handle is closed.
    if (folder.type == wire::Handle) {
        const quint32 folderCloseId
            = postRequest([&](quint32 id) { return wire::closePacket(id, folder.handle); });
        wire::Reply ignored;
        return await(folderCloseId, &ignored, path);
    }
    // Only a path whose handle closed cleanly and that is no folder counts as File.
    if (wire::isOk(closed))
        *probe = CkSFtpW::Probe::File;
    return true;
}

bool SftpSmallUpload::withdraw(const Opening &opening)
{
    wire::Reply opened;
    wire::Reply probed;
    CkSFtpW::Probe ignored;
    if (!await(opening.openId, &opened, opening.path)
        || (opening.probeId && !await(opening.probeId, &probed, opening.probePath))
        || (opening.probeId && !finishProbe(opening.probePath, probed, &ignored)))
        return false;
    // A refused open created nothing, so there is nothing to remove.
    if (opened.type != wire::Handle)
        return true;
    wire::Reply ignoredReply;
    // Writes sent ahead are awaited first, because their replies precede the close's.
    for (const quint32 id : opening.writeIds)
        if (!await(id, &ignoredReply, opening.path))
            return false;
    // The close sent with the bytes is reused; without one, a new close is posted.
    const quint32 closeId = opening.closeId
        ? opening.closeId
        : postRequest([&](quint32 id) { return wire::closePacket(id, opened.handle); });
    const QByteArray name = opening.path.toUtf8();
    // The remove is posted behind the close, so the server has closed the file before it removes
    // it.
    const quint32 removeId = postRequest([&](quint32 id) { return wire::removePacket(id, name); });
    return await(closeId, &ignoredReply, opening.path)
        && await(removeId, &ignoredReply, opening.path);
}

template<typename Build> quint32 SftpSmallUpload::postRequest(Build build)
{
    const quint32 id = m_side.nextId();
    m_side.post(build(id));
    return id;
}

bool SftpSmallUpload::await(quint32 id, wire::Reply *reply, const QString &path)
{
    QString error;
    const long long rc = m_side.await(id, reply, &error);
    if (rc == 0)
        return true;
    // The failure goes on record under this upload's method name and path.
    m_session.failure(m_method, path, rc, error);
    return false;
}

void SftpSmallUpload::refuse(const QString &path, const wire::Reply &reply)
{
    m_session.refuse(m_method, path, wire::failureText(reply));
}
