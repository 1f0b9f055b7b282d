#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

/** Skips the test (with the fixture's reason) where no sshd fixture can run. */
#define SKIP_WITHOUT_SSHD()                                                                        \
    do {                                                                                           \
        const QString reason = SshdFixture::unavailableReason();                                   \
        if (!reason.isEmpty())                                                                     \
            QSKIP(qPrintable(reason));                                                             \
    } while (false)

/**
 * A real OpenSSH server on 127.0.0.1 for tests and benchmarks.
 *
 * start() runs "/usr/sbin/sshd -D -e -f <config>" on a free loopback port
 * with its own ed25519 host key. The one account it lets in ("parvoxtest",
 * created once per machine under a lock file, its password set at every
 * start) is chrooted to "/srv/parvox-test/<id>/", which holds "data/" and
 * "votrecompte/" owned by the account, and may only speak SFTP
 * ("internal-sftp -d /"), so "/data/..." and "votrecompte/..." both work.
 * Password login is on; a client key is authorised too, for OpenSSH's own
 * client. stop() (and the destructor) kill that sshd by its pid and remove
 * the fixture's folders.
 *
 * It needs root (it creates an account and a chroot): unavailableReason()
 * says why it cannot run, and tests skip with that text.
 *
 * The account is not root, so a folder made read-only on the server really
 * refuses writes.
 *
 * With the option shellAccounts two more accounts get in, by password only:
 * "parvoxshell" (shell /bin/sh, no chroot, no forced command, a root-owned
 * home under /srv/parvox-test) and "parvoxnosess" (the same, but sshd opens
 * no session for it: MaxSessions 0). They exist machine-wide, so their
 * shared random password (root-only file) is set only while a fixture of a
 * live process uses them; the last such fixture locks them at stop, and the
 * stale sweep locks them when every user of them is gone.
 */
class SshdFixture
{
public:
    struct Options
    {
        /** Password login off and keyboard-interactive (through PAM) on. */
        bool keyboardInteractiveOnly = false;
        /**
         * An ECDSA host key besides the ed25519 one (which the known_hosts
         * files record): a client must ask for the recorded type.
         */
        bool alsoEcdsaHostKey = false;
        /** The shell accounts (see above) besides the SFTP one. */
        bool shellAccounts = false;
    };

    SshdFixture();
    ~SshdFixture();
    SshdFixture(const SshdFixture &) = delete;
    SshdFixture &operator=(const SshdFixture &) = delete;

    /** Empty when the fixture can run on this machine; else why not. */
    static QString unavailableReason();

    bool start();
    bool start(const Options &options);
    void stop();
    bool isRunning() const;
    /** Why start() failed. */
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString user() const;
    QString password() const { return m_password; }
    /** The shell accounts, with shellAccounts; both take shellPassword(). */
    QString shellUser() const;
    QString noSessionUser() const;
    QString shellPassword() const { return m_shellPassword; }

    /** The chroot, "/srv/parvox-test/<id>". */
    QString rootPath() const { return m_root; }
    /** Where a remote path ("/data/x" or "votrecompte/x") lies on this machine. */
    QString serverPath(const QString &remotePath) const;
    /** Gives a file or folder made on the server side to the account (links not followed). */
    bool giveToAccount(const QString &localPath) const;

    /** known_hosts holding "[127.0.0.1]:<port> ssh-ed25519 ..." with the server's key. */
    QString knownHostsFile() const { return m_knownHosts; }
    /** The same host with the second key: the server's key looks changed. */
    QString otherKnownHostsFile() const { return m_otherKnownHosts; }
    /** A known_hosts line for the server's key (or the second key) at port. */
    QString knownHostsLine(quint16 port, bool otherKey = false) const;
    /** Writes a known_hosts file with a line for each port. */
    bool writeKnownHosts(const QString &path, const QList<quint16> &ports,
                         bool otherKey = false) const;
    /** "SHA256:<base64>" of the server's host key, and of the second key. */
    QString hostKeyFingerprint() const { return m_hostKeyFingerprint; }
    QString otherHostKeyFingerprint() const { return m_otherHostKeyFingerprint; }

    /** Private key authorised for the account (for ssh, sftp, scp). */
    QString clientKeyFile() const;
    /** Options for OpenSSH's client: port, client key, the fixture's known_hosts, batch mode. */
    QStringList opensshOptions() const;

    /** What sshd wrote so far. */
    QByteArray log() const;

private:
    bool fail(const QString &text);
    bool prepareFolders();
    bool ensureAccount();
    bool ensureShellAccounts();
    void releaseShellAccounts();
    static void lockUnusedShellAccounts();
    bool makeKeys(const Options &options);
    bool writeConfig(const Options &options);
    bool launch();
    void killProcess();
    void removeFolders();
    static void sweepStaleFolders();

    QString m_id;
    QString m_root;
    QString m_config;
    QString m_knownHosts;
    QString m_otherKnownHosts;
    QString m_hostKeyFingerprint;
    QString m_otherHostKeyFingerprint;
    QString m_hostPublicKey;
    QString m_otherPublicKey;
    QString m_password;
    QString m_shellPassword;
    /** This fixture's claim on the shell accounts; empty when it has none. */
    QString m_shellClaim;
    QString m_error;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};
