/*
 * Opens an SFTP session to the test sshd by pinning its host key, connecting, logging in with a
 * password and starting SFTP.
 */
#include "sftptestsupport.h"

namespace sftptest {

bool open(CkSFtpW &sftp, const SshdFixture &sshd, quint16 port, QString *error)
{
    sftp.put_HostKeyPinSha256(sshd.hostKeyFingerprint());
    // The && chain stops at the first step that fails, so the last error text describes that step.
    const bool ok = sftp.Connect(sshd.host(), port)
        && sftp.AuthenticatePw(sshd.user(), sshd.password()) && sftp.InitializeSftp();
    if (!ok && error)
        *error = sftp.get_LastErrorText();
    return ok;
}

} // namespace sftptest
