/*
 * Runs many small uploads at once on the session's side channel, each a chain of SFTP requests
 * matched to answers by request id. post() sends a file's open and probe and queues an Upload.
 * turn() polls the channel, then advance() hands each awaited reply to answer(), which posts the
 * writes, the closes and the rename, and settle() picks the next step once a file awaits nothing.
 * next() hands out landed files only from the front of the deque, so a finished file waits behind
 * an older one still flying. m_bytes bounds the batch and m_refusedTaken holds back renames after
 * a refusal, and both are shared by every upload.
 */
#include "sftpuploadflight.h"

#include "cksftpwprivate.h"
#include "sftpsidechannel.h"

#include <algorithm>

namespace wire = kit::sftpwire;

namespace {
/** What a created file gets, as OpenFile gives it: a regular file, mode 0644. */
const quint32 NEW_FILE_MODE = 0100644;
} // namespace

SftpUploadFlight::SftpUploadFlight(CkSFtpW::Private &session)
    : m_session(session)
{
}

// A zero or negative limit becomes 1, so setLimits(0, -5) leaves one file and one byte; a lone
// file of any size still gets in, because an empty flight always has room.
void SftpUploadFlight::setLimits(int files, qint64 bytes)
{
    m_maxFiles = qMax(1, files);
    m_maxBytes = qMax<qint64>(1, bytes);
}

// A refusal anywhere in the deque, landed or not, or one already taken, closes the flight to new
// files until next() empties it. Otherwise, with limits of 4 files and 100 bytes and three 30-byte
// files in flight, a 10-byte file fits (90 + 10 = 100) but an 11-byte one does not.
bool SftpUploadFlight::hasRoom(qint64 bytes) const
{
    if (m_refusedTaken
        || std::any_of(m_uploads.cbegin(), m_uploads.cend(),
                       [](const Upload &upload) { return !upload.refusal.isEmpty(); }))
        return false;
    // A file larger than the byte bound flies alone.
    return m_uploads.empty()
        || (int(m_uploads.size()) < m_maxFiles && m_bytes + bytes <= m_maxBytes);
}

// Landed files still waiting in the deque for next() do not count.
bool SftpUploadFlight::isFlying() const
{
    return std::any_of(m_uploads.cbegin(), m_uploads.cend(),
                       [](const Upload &upload) { return upload.stage != Upload::Stage::Landed; });
}

// Returns false with nothing sent when the file is over the small-upload bound, throttleUp is
// positive, there is no room, or no side channel comes back.
bool SftpUploadFlight::post(const QString &temporaryPath, const QString &finalPath,
                            const QByteArray &bytes)
{
    const char *method = "PostFlightUpload";
    if (bytes.size() > CkSFtpW::SMALL_UPLOAD_MAX || m_session.throttleUp > 0
        || !hasRoom(bytes.size()))
        return false;
    bool linkFailed = false;
    SftpSideChannel *side = m_session.sideChannel(method, temporaryPath, &linkFailed);
    // A null channel leaves the flight untouched, because nothing has been counted or queued yet.
    if (!side)
        return false;

    Upload upload;
    upload.temporaryPath = temporaryPath;
    upload.finalPath = finalPath;
    upload.bytes = bytes;
    upload.size = bytes.size();
    // The open and the probe go out back to back, and both ids enter awaited, so the file settles
    // only after both are answered.
    upload.openId = postRequest(*side, upload, [&](quint32 id) {
        return wire::openPacket(id, temporaryPath.toUtf8(),
                                wire::OpenWrite | wire::OpenCreate | wire::OpenTruncate,
                                NEW_FILE_MODE);
    });
    upload.probeId = postRequest(*side, upload, [&](quint32 id) {
        return wire::openPacket(id, finalPath.toUtf8(), wire::OpenRead, 0);
    });
    // The file counts against the byte bound until next() takes it, not just until it lands.
    m_bytes += bytes.size();
    m_uploads.push_back(std::move(upload));
    // The requests leave now, and the answers already in move the earlier files on.
    turn(method, false);
    return true;
}

// Only the front file can be taken. With wait false, at most one turn() runs and false comes back
// if that file has not landed; with wait true, turns go on until it lands or the link is lost.
bool SftpUploadFlight::next(bool wait, CkSFtpW::FlightLanding *landing)
{
    if (m_uploads.empty())
        return false;
    const char *method = "NextFlightLanding";
    while (m_uploads.front().stage != Upload::Stage::Landed) {
        if (!turn(method, wait) || !wait)
            break;
    }
    Upload &oldest = m_uploads.front();
    if (oldest.stage != Upload::Stage::Landed)
        return false;
    if (!oldest.refusal.isEmpty() && m_uploads.size() > 1) {
        // The files after it must not be renamed before it is stored the usual way.
        m_refusedTaken = true;
    }
    landing->temporaryPath = oldest.temporaryPath;
    landing->finalPath = oldest.finalPath;
    landing->stored = oldest.stored;
    landing->reason = oldest.reason;
    // Taking the file frees its bytes for hasRoom; an empty deque also lifts the refusal hold,
    // since no later file is left to hold back.
    m_bytes -= oldest.size;
    m_uploads.pop_front();
    if (m_uploads.empty())
        m_refusedTaken = false;
    return true;
}

// Stops early when a turn fails; by then abandon() has landed every file, so isFlying() would be
// false anyway.
void SftpUploadFlight::ground(const char *method)
{
    while (isFlying()) {
        if (!turn(method, true))
            return;
    }
}

// reason is set before land(), so land() keeps it instead of picking its own. Clearing awaited
// drops any answers still due, and files already landed keep their outcome.
void SftpUploadFlight::abandon(const QString &reason)
{
    for (Upload &upload : m_uploads) {
        if (upload.stage == Upload::Stage::Landed)
            continue;
        upload.reason = reason;
        upload.awaited.clear();
        land(upload, false);
    }
}

// Returns true at once when nothing flies, so taking landed files never touches the link. A
// missing or closed channel or an unusable link abandons the files without a session failure
// record; a poll error goes through lose(), which records one.
bool SftpUploadFlight::turn(const char *method, bool wait)
{
    if (!isFlying())
        return true;
    SftpSideChannel *side = m_session.side.get();
    if (!side || !side->isOpen() || !m_session.link || !m_session.link->isUsable()) {
        abandon(QStringLiteral("the link is gone"));
        return false;
    }
    QString error;
    const long long rc = side->poll(&error);
    if (rc != 0) {
        lose(method, QString(), rc, error);
        return false;
    }
    advance(*side);
    // Without wait, one pass over the answers already in is all; with wait, one reply of the
    // oldest flying file is awaited and then everything advances again.
    if (!wait || !isFlying())
        return true;
    return awaitOldest(*side, method);
}

// It picks the oldest file not landed rather than the front file, which may be landed and untaken;
// its first awaited id is its earliest unanswered request.
bool SftpUploadFlight::awaitOldest(SftpSideChannel &side, const char *method)
{
    const auto oldest = std::find_if(m_uploads.begin(), m_uploads.end(), [](const Upload &upload) {
        return upload.stage != Upload::Stage::Landed;
    });
    // Every file not landed awaits at least one answer.
    const quint32 id = oldest->awaited.first();
    // The path names the file in the session's failure record if the wait fails.
    const QString path = oldest->temporaryPath;
    QString error;
    const long long rc = side.wait(id, &error);
    if (rc != 0) {
        lose(method, path, rc, error);
        return false;
    }
    advance(side);
    return true;
}

void SftpUploadFlight::lose(const char *method, const QString &path, long long rc,
                            const QString &error)
{
    abandon(QStringLiteral("the link was lost: ") + error);
    m_session.failure(method, path, rc, error);
}

// refusedBefore starts from m_refusedTaken and turns true at the first file with a refusal, landed
// or not. With files A, B and C where B is refused, C settles with refusedBefore true and lands
// not stored, while A is not affected.
void SftpUploadFlight::advance(SftpSideChannel &side)
{
    bool refusedBefore = m_refusedTaken;
    for (Upload &upload : m_uploads) {
        if (upload.stage != Upload::Stage::Landed)
            advance(side, upload, refusedBefore);
        refusedBefore = refusedBefore || !upload.refusal.isEmpty();
    }
}

void SftpUploadFlight::advance(SftpSideChannel &side, Upload &upload, bool refusedBefore)
{
    // Answers are taken in posting order; one may post more requests of this file.
    for (int i = 0; i < upload.awaited.size();) {
        wire::Reply reply;
        if (!side.take(upload.awaited.at(i), &reply)) {
            ++i;
            continue;
        }
        answer(side, upload, upload.awaited.takeAt(i), reply);
    }
    // A file can settle more than once, because settle may post a rename or a removal whose answer
    // later empties awaited again.
    if (upload.awaited.isEmpty())
        settle(side, upload, refusedBefore);
}

// refuse keeps only the first failure text, so when several writes fail the earliest one is the
// reason reported.
void SftpUploadFlight::answer(SftpSideChannel &side, Upload &upload, quint32 id,
                              const wire::Reply &reply)
{
    const auto refuse = [&upload, &reply] {
        if (upload.refusal.isEmpty())
            upload.refusal = wire::failureText(reply);
    };
    if (id == upload.openId) {
        if (reply.type != wire::Handle) {
            refuse();
            return;
        }
        // created makes settle remove the temporary file whenever the file is not renamed.
        upload.created = true;
        const QByteArray &content = upload.bytes;
        // With WRITE_CHUNK at 32768, a 70000-byte file gets writes at offsets 0, 32768 and 65536,
        // the last one 4464 bytes long, then one close. An empty file gets only the close.
        for (int offset = 0; offset < content.size(); offset += wire::WRITE_CHUNK) {
            const int size = qMin(wire::WRITE_CHUNK, content.size() - offset);
            postRequest(side, upload, [&](quint32 writeId) {
                return wire::writePacket(writeId, reply.handle, quint64(offset),
                                         content.constData() + offset, size);
            });
        }
        postRequest(side, upload,
                    [&](quint32 closeId) { return wire::closePacket(closeId, reply.handle); });
    } else if (id == upload.probeId) {
        if (reply.type == wire::Handle) {
            // Something opens under the final name; its handle is closed, unread.
            upload.probe = CkSFtpW::Probe::File;
            upload.probeCloseId = postRequest(side, upload, [&](quint32 closeId) {
                return wire::closePacket(closeId, reply.handle);
            });
        } else {
            // Only a STATUS of no such file counts as Missing; any other reply, including a
            // permission error, leaves the final name unknown, and settle will not rename.
            upload.probe = reply.type == wire::Status && reply.status == wire::StatusNoSuchFile
                ? CkSFtpW::Probe::Missing
                : CkSFtpW::Probe::Other;
        }
    } else if (id == upload.renameId) {
        // stored is only recorded here; the file lands in settle once this was its last awaited
        // answer.
        if (wire::isOk(reply))
            upload.stored = true;
        else
            refuse();
    } else if (id != upload.probeCloseId && upload.stage == Upload::Stage::Sending
               && !wire::isOk(reply)) {
        // A write or the close: the bytes are not all stored.
        refuse();
    }
}

// A Sending file with no refusal, a Missing probe and no refusal before it is renamed. A Renaming
// file that got an OK lands stored. Any other file whose open created the temporary file removes
// it once. All else lands not stored, including a Removing file whose removal was answered,
// whatever the answer said.
void SftpUploadFlight::settle(SftpSideChannel &side, Upload &upload, bool refusedBefore)
{
    if (upload.stage == Upload::Stage::Sending && upload.refusal.isEmpty()
        && upload.probe == CkSFtpW::Probe::Missing && !refusedBefore) {
        upload.stage = Upload::Stage::Renaming;
        upload.renameId = postRequest(side, upload, [&](quint32 id) {
            return wire::renamePacket(id, upload.temporaryPath.toUtf8(), upload.finalPath.toUtf8());
        });
        return;
    }
    if (upload.stage == Upload::Stage::Renaming && upload.stored) {
        land(upload, true);
        return;
    }
    if (upload.stage != Upload::Stage::Removing && upload.created) {
        upload.stage = Upload::Stage::Removing;
        postRequest(side, upload, [&](quint32 id) {
            return wire::removePacket(id, upload.temporaryPath.toUtf8());
        });
        return;
    }
    land(upload, false);
}

void SftpUploadFlight::land(Upload &upload, bool stored)
{
    // The order of choice is the file's own refusal, then a Missing probe that was never renamed
    // (which here means a refusal earlier in the flight), then a final name that was found or not
    // known to be missing.
    if (!stored && upload.reason.isEmpty()) {
        upload.reason = !upload.refusal.isEmpty() ? upload.refusal
            : upload.probe == CkSFtpW::Probe::Missing
            ? QStringLiteral("a file sent before it was refused")
            : QStringLiteral("the final name is there, or not known to be missing");
    }
    upload.stage = Upload::Stage::Landed;
    upload.stored = stored;
    // The bytes are dropped on landing, so an untaken landed file holds only its names and its
    // outcome.
    upload.bytes = QByteArray();
    if (!stored)
        m_session.q->logLine(QStringLiteral("in flight %1: not stored (%2)")
                                 .arg(upload.temporaryPath, upload.reason));
}

// Every request of a file passes through here, so each id is both sent and recorded in awaited in
// posting order; build gets the id because the packet carries it.
template<typename Build>
quint32 SftpUploadFlight::postRequest(SftpSideChannel &side, Upload &upload, Build build)
{
    const quint32 id = side.nextId();
    side.post(build(id));
    upload.awaited << id;
    return id;
}
