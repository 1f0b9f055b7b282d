#pragma once

#include "platform/kit/cksftpw.h"

#include "sshdfixture.h"

#include <QByteArray>
#include <QString>

/** Skips the test (with the fixture's reason) where no sshd fixture can run. */
#define SKIP_WITHOUT_SSHD()                                                                        \
    do {                                                                                           \
        const QString reason = SshdFixture::unavailableReason();                                   \
        if (!reason.isEmpty())                                                                     \
            QSKIP(qPrintable(reason));                                                             \
    } while (false)

namespace sftptest {

/** Reproducible bytes that compress badly. */
QByteArray randomBytes(qint64 size, quint32 seed);
bool writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);

/**
 * Connects to 127.0.0.1:port (the fixture's sshd or a relay in front of it),
 * trusting the fixture's host key by its pinned fingerprint, logs in and
 * starts SFTP. False with *error set at the first step that fails.
 */
bool open(CkSFtpW &sftp, const SshdFixture &sshd, quint16 port, QString *error);

} // namespace sftptest
