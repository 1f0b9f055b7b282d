#pragma once

#include "client/core/sftpsettings.h"
#include "sshdfixture.h"

/** The client's SFTP settings for the loopback sshd's account; `port`: another way in (a relay). */
inline SftpSettings sftpSettingsFor(const SshdFixture &sshd, quint16 port = 0)
{
    SftpSettings s;
    s.host = sshd.host();
    s.port = QString::number(port ? port : sshd.port());
    s.user = sshd.user();
    s.password = sshd.password();
    s.knownHostsFile = sshd.knownHostsFile();
    return s;
}
