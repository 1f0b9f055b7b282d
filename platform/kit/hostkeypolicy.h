#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kit {

/**
 * Which host keys the client accepts. There is no trust on first use: a key
 * is accepted only when it matches the pinned SHA-256 fingerprint, or, with
 * no pin, a known_hosts entry for the host.
 *
 * Sources, first that is set wins:
 * - pin: the environment's PARVOX_SFTP_HOSTKEY_SHA256, then the caller's
 *   setting;
 * - known_hosts: the environment's PARVOX_SFTP_KNOWN_HOSTS, then the caller's
 *   setting, then the application's "known_hosts" in its data folder together
 *   with ~/.ssh/known_hosts.
 */
class HostKeyPolicy
{
public:
    static HostKeyPolicy resolve(const QString &knownHostsSetting, const QString &pinSetting);

    /** The pin as "SHA256:" + unpadded base64, or empty. */
    QString pin() const { return m_pin; }
    QStringList knownHostsFiles() const { return m_knownHostsFiles; }

    /**
     * The key types recorded for host:port in the known_hosts files, in file
     * order ("ssh-ed25519", "ecdsa-sha2-nistp256", ...). Plain, hashed and
     * wildcard host patterns are understood; unreadable lines are skipped.
     */
    QStringList recordedKeyTypes(const QString &host, int port) const;

    /** "SHA256:" + unpadded base64 of the SHA-256 of the key blob. */
    static QString fingerprint(const QByteArray &keyBlob);
    /** Accepts "SHA256:xxx", "sha256:xxx" or a bare "xxx", with or without padding. */
    static QString normalizePin(const QString &text);
    /** The name a host takes in known_hosts: "host", or "[host]:port" off port 22. */
    static QString knownHostsName(const QString &host, int port);

private:
    QString m_pin;
    QStringList m_knownHostsFiles;
};

} // namespace kit
