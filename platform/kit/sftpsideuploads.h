#pragma once

#include "cksftpw.h"
#include "sftpsmallupload.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

/**
 * The upload calls of a session that ride its second SFTP channel
 * (SftpSideChannel): the small uploads (CkSFtpW::UploadSmallFileByName), the
 * openings of those expected next (ExpectSmallUpload), and the renames that
 * put an upload in place (RenameFile).
 *
 * An expected upload's open and probe go out behind the next request the
 * channel waits for, its bytes and close behind the next rename's request
 * once the open has answered. The upload it was expected for takes it; any
 * other call that may meet its empty file withdraws it (the session's
 * enter()), removing that file.
 *
 * A rename goes on the channel once it is open, so that the expected bytes
 * follow its request; before that, through the session's SFTP subsystem.
 */
class SftpSideUploads
{
public:
    explicit SftpSideUploads(CkSFtpW::Private &session);
    SftpSideUploads(const SftpSideUploads &) = delete;
    SftpSideUploads &operator=(const SftpSideUploads &) = delete;

    /** CkSFtpW::UploadSmallFileByName. */
    CkSFtpW::SmallUpload upload(const QString &remotePath, const QString &localPath,
                                const QString &probePath, CkSFtpW::Probe *probe,
                                const QByteArray &knownBytes);
    /** CkSFtpW::ExpectSmallUpload. */
    void expect(const QString &remotePath, const QString &probePath, const QString &localPath,
                const QByteArray &knownBytes);
    /** CkSFtpW::RenameFile. */
    bool rename(const QString &oldPath, const QString &newPath,
                const std::function<void()> &whileAwaited);

    bool hasExpected() const { return !m_expected.empty(); }
    /**
     * Whether a call named method on path may meet the empty file of an
     * expected upload: a call on its name, or any listing or folder removal.
     */
    bool meetsExpected(const char *method, const QString &path) const;
    /**
     * Undoes the openings posted ahead, oldest first: on a usable link their
     * empty files are removed.
     */
    void withdrawExpected(const char *method);

private:
    /**
     * The opening posted ahead for this upload, taken from the expected ones;
     * those posted before it are withdrawn. When none is for these names and
     * bytes (unknown content: none is), every one is withdrawn.
     */
    std::optional<SftpSmallUpload::Opening> takeExpected(const char *method,
                                                         const QString &remotePath,
                                                         const QString &probePath,
                                                         const std::optional<QByteArray> &content);
    /** The opening expected for these names; m_expected.end() when none is. */
    std::deque<SftpSmallUpload::Opening>::iterator findExpected(const QString &remotePath,
                                                                const QString &probePath);
    /**
     * The bytes and close go out of every expected upload whose bytes are
     * known and whose open has answered with a handle.
     */
    void postExpectedBytes();

    /** The session these calls run in; it owns this object. */
    CkSFtpW::Private &m_session;
    /** The openings of the small uploads expected next, in their order, posted ahead. */
    std::deque<SftpSmallUpload::Opening> m_expected;
};
