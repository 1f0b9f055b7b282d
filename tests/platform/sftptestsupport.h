#pragma once

#include "platform/kit/cksftpw.h"

#include "sshdfixture.h"
#include "testfiles.h"

#include <QByteArray>
#include <QString>

namespace sftptest {

using testfiles::randomBytes;
using testfiles::readFile;
using testfiles::writeFile;

/**
 * Connects to 127.0.0.1:port (the fixture's sshd or a relay in front of it),
 * trusting the fixture's host key by its pinned fingerprint, logs in and
 * starts SFTP. False with *error set at the first step that fails.
 */
bool open(CkSFtpW &sftp, const SshdFixture &sshd, quint16 port, QString *error);

} // namespace sftptest
