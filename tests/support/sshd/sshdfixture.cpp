/*
 * Runs a private OpenSSH server on loopback for tests. start() prepares a root-owned chroot and
 * config folder under BASE, sets up a shared SFTP account (and, on request, two shell accounts)
 * whose password lives in a root-only file, generates host and client keys, writes an sshd config,
 * launches sshd on a free port, waits for its listening line in the log, and then writes two
 * known_hosts files. Processes running at the same time share machine-wide state: a flock'd lock
 * file, the password files and per-process claim files. Folder and claim names begin with the pid,
 * so later runs can sweep what dead processes left behind. stop() kills sshd, drops the shell
 * claim and removes the folders, and start() calls it first, so a fixture can be restarted.
 */
#include "sshdfixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixed account names shared by every fixture on the machine; the SFTP account is chrooted and the
// no-session account gets MaxSessions 0 in the config.
const char ACCOUNT[] = "parvoxtest";
const char SHELL_ACCOUNT[] = "parvoxshell";
const char NO_SESSION_ACCOUNT[] = "parvoxnosess";
// Folder of per-fixture claim files; while a claim of a living process remains, the shell accounts
// are not locked.
const char SHELL_CLAIMS[] = ".shell-claims";
const char BASE[] = "/srv/parvox-test";
const char SSHD[] = "/usr/sbin/sshd";
const char SSH_KEYGEN[] = "/usr/bin/ssh-keygen";
// Upper bound on how long launch() waits for sshd's listening line.
const int START_TIMEOUT_MS = 10000;

// Joins a name under BASE, e.g. ".account.lock" gives "/srv/parvox-test/.account.lock".
QString basePath(const char *name)
{
    return QStringLiteral("%1/%2").arg(QLatin1String(BASE), QLatin1String(name));
}

// Runs a program to completion with stdout and stderr merged, feeding input on stdin. Closing the
// write channel lets tools such as chpasswd see the end of input. Returns true only on a normal
// exit with code 0 within 30 s; output, when asked for, is filled even on failure so callers can
// put it in their message.
bool runProgram(const QString &program, const QStringList &arguments, const QByteArray &input,
                QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(30000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

/** Root-owned, mode 0755: what sshd asks of every component of a chroot. */
bool makeRootFolder(const QString &path)
{
    // The chown to uid 0 / gid 0 and the chmod to 0755 both must succeed for a true result.
    if (!QDir().mkpath(path))
        return false;
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), 0, 0) == 0 && ::chmod(name.constData(), 0755) == 0;
}

// Builds the OpenSSH-style fingerprint: SHA-256 of the base64-decoded key blob (the second field),
// re-encoded in base64 without trailing '=' and prefixed "SHA256:". Returns empty for a line with
// fewer than two fields.
QString fingerprintOfPublicKey(const QString &publicKeyLine)
{
    const QStringList fields = publicKeyLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 2)
        return QString();
    const QByteArray blob = QByteArray::fromBase64(fields.at(1).toLatin1());
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::OmitTrailingEquals));
}

// Keeps only "type blob" from a .pub file, dropping its comment, so the result fits a known_hosts
// line; empty when the file cannot be opened or has fewer than two fields.
QString readPublicKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList fields
        = QString::fromLatin1(file.readAll()).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return fields.size() >= 2 ? fields.at(0) + QLatin1Char(' ') + fields.at(1) : QString();
}

/** Holds the machine-wide account lock while it lives; ok() says whether it was taken. */
class AccountLock
{
public:
    // Opens or creates the lock file (mode 0600) and blocks in flock until the exclusive lock is
    // held; on flock failure the descriptor is closed, so ok() reports false. O_CLOEXEC keeps the
    // descriptor out of programs run later, such as useradd.
    AccountLock()
    {
        const QByteArray path = QFile::encodeName(basePath(".account.lock"));
        m_fd = ::open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~AccountLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

/** Whether the process that a claim or folder is named after ("<pid>-<n>") has ended. */
bool processIsGone(const QString &name)
{
    bool numeric = false;
    const int pid = name.section(QLatin1Char('-'), 0, 0).toInt(&numeric);
    if (!numeric || pid <= 0 || pid == ::getpid())
        return false;
    // Signal 0 only probes whether the process exists; only ESRCH means gone, so EPERM (a process
    // owned by another user) counts as alive. E.g. "4242-3" with no process 4242 gives true.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Binds port 0 so the kernel picks a free port, and returns it; the probe closes on return, so the
// port is free only at that moment, which start() handles by retrying. Returns 0 when listen
// fails.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

SshdFixture::SshdFixture() = default;

SshdFixture::~SshdFixture()
{
    stop();
}

// Returns an empty string when the fixture can run: the effective user is root and both sshd and
// ssh-keygen are executable. Otherwise it returns a message naming what is missing.
QString SshdFixture::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("the sshd fixture needs root: it creates the test account %1 and a "
                              "chroot under %2")
            .arg(QLatin1String(ACCOUNT), QLatin1String(BASE));
    for (const char *program : {SSHD, SSH_KEYGEN})
        if (!QFileInfo(QString::fromLatin1(program)).isExecutable())
            return QStringLiteral("%1 is missing (scripts/install-deps.sh installs "
                                  "openssh-server and openssh-client)")
                .arg(QLatin1String(program));
    return QString();
}

QString SshdFixture::user() const
{
    return QString::fromLatin1(ACCOUNT);
}

// Stores the message for errorString() and returns false, so callers can write "return fail(...)".
bool SshdFixture::fail(const QString &text)
{
    m_error = text;
    return false;
}

bool SshdFixture::start()
{
    return start(Options());
}

bool SshdFixture::start(const Options &options)
{
    // The order matters: prepareFolders sets m_id and the paths that the accounts, keys and config
    // use, and the keys must exist before the config names them. A failure before the port loop
    // calls stop() to undo partly created folders and claims.
    stop();
    m_error.clear();
    const QString reason = unavailableReason();
    if (!reason.isEmpty())
        return fail(reason);
    if (!prepareFolders() || !ensureAccount() || (options.shellAccounts && !ensureShellAccounts())
        || !makeKeys(options)) {
        stop();
        return false;
    }
    // The port is free when picked but may be taken before sshd binds it: try again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        if (m_port == 0)
            return fail(QStringLiteral("no free loopback port"));
        // A config write failure ends the loop; m_error already holds the reason.
        if (!writeConfig(options))
            break;
        if (launch()) {
            // Both files name the same port; the second holds the other host key, so a client
            // using it sees a key that does not match the server's.
            if (!writeKnownHosts(m_knownHosts, {m_port})
                || !writeKnownHosts(m_otherKnownHosts, {m_port}, true)) {
                stop();
                return fail(QStringLiteral("cannot write the known_hosts files"));
            }
            return true;
        }
        // Only a bind conflict is retried, with up to five ports; any other sshd failure ends
        // start() with the message launch() stored.
        if (!log().contains("Address already in use"))
            break;
    }
    stop();
    return false;
}

bool SshdFixture::prepareFolders()
{
    // sshd expects this folder to exist before it starts.
    if (!QDir().mkpath(QStringLiteral("/run/sshd")) || ::chmod("/run/sshd", 0755) != 0)
        return fail(QStringLiteral("cannot create /run/sshd"));
    if (!QDir(QStringLiteral("/srv")).exists() && !makeRootFolder(QStringLiteral("/srv")))
        return fail(QStringLiteral("cannot create /srv"));
    struct stat srv;
    // sshd checks every component of a chroot path, so /srv must be owned by root and have no
    // group or other write bit (mask 022).
    if (::stat("/srv", &srv) != 0 || srv.st_uid != 0 || (srv.st_mode & 022))
        return fail(QStringLiteral("/srv must be owned by root and not group or other "
                                   "writable for sshd's chroot"));
    if (!makeRootFolder(QString::fromLatin1(BASE)))
        return fail(QStringLiteral("cannot create %1").arg(QLatin1String(BASE)));
    sweepStaleFolders();

    // The counter keeps ids unique within one process: the second fixture of pid 4242 gets
    // "4242-2", with its chroot at "<BASE>/4242-2" and its config folder at "<BASE>/4242-2.conf".
    static std::atomic<int> counter{0};
    m_id = QStringLiteral("%1-%2").arg(::getpid()).arg(++counter);
    m_root = basePath(m_id.toLatin1().constData());
    const QString config = m_root + QStringLiteral(".conf");
    // Leftovers with the same name are removed first, so the new folders start empty.
    QDir(m_root).removeRecursively();
    QDir(config).removeRecursively();
    if (!makeRootFolder(m_root) || !makeRootFolder(config))
        return fail(QStringLiteral("cannot create %1").arg(m_root));
    m_config = config + QStringLiteral("/sshd_config");
    m_knownHosts = config + QStringLiteral("/known_hosts");
    m_otherKnownHosts = config + QStringLiteral("/known_hosts.other");
    return true;
}

void SshdFixture::sweepStaleFolders()
{
    // Folders of fixtures whose process is gone (a test killed half-way).
    const QStringList names
        = QDir(QString::fromLatin1(BASE)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // Names starting with '.' are shared state (lock, homes, claims) and are kept. Config
        // folders are swept too, because the pid is taken before the first '-': "4242-2.conf"
        // yields 4242.
        if (name.startsWith(QLatin1Char('.')) || !processIsGone(name))
            continue;
        QDir(basePath(name.toLatin1().constData())).removeRecursively();
    }
    lockUnusedShellAccounts();
}

QString SshdFixture::shellUser() const
{
    return QString::fromLatin1(SHELL_ACCOUNT);
}

QString SshdFixture::noSessionUser() const
{
    return QString::fromLatin1(NO_SESSION_ACCOUNT);
}

// Under the account lock, removes the claims of dead processes. When no living claim is left, it
// locks the password of both shell accounts with usermod -L. It returns quietly when the lock
// cannot be taken.
void SshdFixture::lockUnusedShellAccounts()
{
    AccountLock lock;
    if (!lock.ok())
        return;
    QDir claims(basePath(SHELL_CLAIMS));
    bool inUse = false;
    for (const QString &claim : claims.entryList(QDir::Files)) {
        if (processIsGone(claim))
            claims.remove(claim);
        else
            inUse = true;
    }
    if (inUse)
        return;
    for (const char *account : {SHELL_ACCOUNT, NO_SESSION_ACCOUNT})
        if (::getpwnam(account))
            runProgram(QStringLiteral("/usr/sbin/usermod"),
                       {QStringLiteral("-L"), QString::fromLatin1(account)}, QByteArray(), nullptr);
}

bool SshdFixture::ensureShellAccounts()
{
    // The account lock is held for the whole setup, so the password file, useradd and chpasswd are
    // not raced by another process.
    AccountLock lock;
    if (!lock.ok())
        return fail(QStringLiteral("cannot take the account lock"));
    const QString home = basePath(".shell-home");
    if (!makeRootFolder(home) || !makeRootFolder(basePath(SHELL_CLAIMS)))
        return fail(QStringLiteral("cannot create %1").arg(home));
    ::chmod(QFile::encodeName(basePath(SHELL_CLAIMS)).constData(), 0700);

    QFile secret(basePath(".shell-password"));
    if (secret.open(QIODevice::ReadOnly))
        m_shellPassword = QString::fromLatin1(secret.readAll()).trimmed();
    secret.close();
    // A missing, empty or too short password file leads to a new 24-character password, which is
    // written back for later runs.
    if (m_shellPassword.size() < 16) {
        // The alphabet leaves out l, I, O, 0 and 1; sizeof minus one leaves out the terminating
        // NUL, so bounded() picks only real letters.
        static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        m_shellPassword.clear();
        QRandomGenerator random = QRandomGenerator::securelySeeded();
        for (int i = 0; i < 24; ++i)
            m_shellPassword += QLatin1Char(alphabet[random.bounded(int(sizeof(alphabet) - 1))]);
        // The written length is compared with the character count because Latin-1 writes one byte
        // per character.
        if (!secret.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || secret.write(m_shellPassword.toLatin1()) != m_shellPassword.size())
            return fail(QStringLiteral("cannot store the shell accounts' password"));
        secret.close();
    }

    QString output;
    for (const char *account : {SHELL_ACCOUNT, NO_SESSION_ACCOUNT}) {
        // useradd -M creates no home; the shared folder is named as home and /bin/sh as the shell.
        // A failed useradd still passes when getpwnam finds the account afterwards.
        if (!::getpwnam(account)
            && !runProgram(QStringLiteral("/usr/sbin/useradd"),
                           {QStringLiteral("-M"), QStringLiteral("-d"), home, QStringLiteral("-s"),
                            QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                            QStringLiteral("Parvox shell tests"), QString::fromLatin1(account)},
                           QByteArray(), &output)
            && !::getpwnam(account))
            return fail(
                QStringLiteral("useradd %1 failed: %2").arg(QLatin1String(account), output));
        // chpasswd reads "name:password\n" on stdin and runs on every start, so both accounts end
        // up with the stored password.
        if (!runProgram(QStringLiteral("/usr/sbin/chpasswd"), {},
                        QByteArray(account) + ':' + m_shellPassword.toLatin1() + '\n', &output))
            return fail(
                QStringLiteral("chpasswd for %1 failed: %2").arg(QLatin1String(account), output));
    }
    // An empty claim file named after m_id marks the accounts as in use; its pid prefix lets
    // lockUnusedShellAccounts drop it once this process has ended.
    m_shellClaim = basePath(SHELL_CLAIMS) + QLatin1Char('/') + m_id;
    QFile claim(m_shellClaim);
    if (!claim.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1").arg(m_shellClaim));
    return true;
}

void SshdFixture::releaseShellAccounts()
{
    // Releases this fixture's claim under the lock, then may lock the accounts. The inner block
    // releases the lock first, because lockUnusedShellAccounts opens the file again and a flock on
    // a second descriptor would block against the first.
    if (m_shellClaim.isEmpty())
        return;
    {
        AccountLock lock;
        QFile::remove(m_shellClaim);
    }
    m_shellClaim.clear();
    lockUnusedShellAccounts();
}

bool SshdFixture::ensureAccount()
{
    // Several test processes may start at once: one at a time creates the account and sets
    // the shared password, so no run changes it under another's feet.
    const QByteArray lockPath = QFile::encodeName(basePath(".account.lock"));
    const int lock = ::open(lockPath.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0)
            ::close(lock);
        return fail(QStringLiteral("cannot lock %1").arg(QString::fromLocal8Bit(lockPath)));
    }
    // The lock must be released on every return taken while it is held; each failure path calls
    // unlock() before fail().
    const auto unlock = [lock] {
        ::flock(lock, LOCK_UN);
        ::close(lock);
    };

    // A random password kept in a root-only file: the same for every fixture of this
    // machine, known to no one else (the machine's own sshd may let the account in too).
    QFile secret(basePath(".account-password"));
    if (secret.open(QIODevice::ReadOnly))
        m_password = QString::fromLatin1(secret.readAll()).trimmed();
    secret.close();
    if (m_password.size() < 16) {
        static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        m_password.clear();
        QRandomGenerator random = QRandomGenerator::securelySeeded();
        for (int i = 0; i < 24; ++i)
            m_password += QLatin1Char(alphabet[random.bounded(int(sizeof(alphabet) - 1))]);
        if (!secret.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || secret.write(m_password.toLatin1()) != m_password.size()) {
            unlock();
            return fail(QStringLiteral("cannot store the test account's password"));
        }
        secret.close();
    }

    QString output;
    // The nologin shell and "/" as home suit an account that only reaches internal-sftp inside the
    // chroot. A failed useradd still passes when the account exists afterwards.
    if (!::getpwnam(ACCOUNT)
        && !runProgram(QStringLiteral("/usr/sbin/useradd"),
                       {QStringLiteral("-M"), QStringLiteral("-d"), QStringLiteral("/"),
                        QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"),
                        QStringLiteral("-c"), QStringLiteral("Parvox SFTP tests"),
                        QString::fromLatin1(ACCOUNT)},
                       QByteArray(), &output)
        && !::getpwnam(ACCOUNT)) {
        unlock();
        return fail(QStringLiteral("useradd %1 failed: %2").arg(QLatin1String(ACCOUNT), output));
    }
    if (!runProgram(QStringLiteral("/usr/sbin/chpasswd"), {},
                    QByteArray(ACCOUNT) + ':' + m_password.toLatin1() + '\n', &output)) {
        unlock();
        return fail(
            QStringLiteral("chpasswd for %1 failed: %2").arg(QLatin1String(ACCOUNT), output));
    }
    // The folders below belong only to this fixture's chroot, so they are prepared without the
    // lock.
    unlock();

    // The chroot root itself stays root-owned as sshd requires; these two folders are handed to
    // the account, so it has somewhere to write.
    for (const char *folder : {"data", "votrecompte"}) {
        const QString path = m_root + QLatin1Char('/') + QLatin1String(folder);
        if (!QDir().mkpath(path) || !giveToAccount(path)
            || ::chmod(QFile::encodeName(path).constData(), 0755) != 0)
            return fail(QStringLiteral("cannot prepare %1").arg(path));
    }
    return true;
}

bool SshdFixture::giveToAccount(const QString &localPath) const
{
    // lchown changes a symbolic link itself rather than its target; the result is false when the
    // account does not exist.
    const passwd *account = ::getpwnam(ACCOUNT);
    return account
        && ::lchown(QFile::encodeName(localPath).constData(), account->pw_uid, account->pw_gid)
        == 0;
}

bool SshdFixture::makeKeys(const Options &options)
{
    // Keys are created in the config folder with an empty passphrase (-N followed by an empty
    // argument), so they are used without prompts. The other host key is never served by sshd; it
    // only feeds the second known_hosts file.
    const QString folder = QFileInfo(m_config).path();
    QList<QPair<QString, QString>> keys
        = {{QStringLiteral("host_ed25519"), QStringLiteral("ed25519")},
           {QStringLiteral("other_host_ed25519"), QStringLiteral("ed25519")},
           {QStringLiteral("client_ed25519"), QStringLiteral("ed25519")}};
    if (options.alsoEcdsaHostKey)
        keys.append({QStringLiteral("host_ecdsa"), QStringLiteral("ecdsa")});
    for (const auto &key : keys) {
        const QString path = folder + QLatin1Char('/') + key.first;
        QString output;
        if (!runProgram(QString::fromLatin1(SSH_KEYGEN),
                        {QStringLiteral("-q"), QStringLiteral("-t"), key.second,
                         QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                         QStringLiteral("parvox-fixture"), QStringLiteral("-f"), path},
                        QByteArray(), &output))
            return fail(QStringLiteral("ssh-keygen failed: %1").arg(output));
    }
    m_hostPublicKey = readPublicKey(folder + QStringLiteral("/host_ed25519.pub"));
    m_otherPublicKey = readPublicKey(folder + QStringLiteral("/other_host_ed25519.pub"));
    m_hostKeyFingerprint = fingerprintOfPublicKey(m_hostPublicKey);
    m_otherHostKeyFingerprint = fingerprintOfPublicKey(m_otherPublicKey);

    // sshd reads the authorised keys as the account: root-owned, readable by all.
    const QString authorized = folder + QStringLiteral("/authorized_keys");
    // QFile::copy does not overwrite an existing file, so the old copy is removed first.
    QFile::remove(authorized);
    if (!QFile::copy(folder + QStringLiteral("/client_ed25519.pub"), authorized)
        || ::chmod(QFile::encodeName(authorized).constData(), 0644) != 0)
        return fail(QStringLiteral("cannot write %1").arg(authorized));
    // Empty keys here mean readPublicKey could not open or parse a .pub file.
    if (m_hostPublicKey.isEmpty() || m_otherPublicKey.isEmpty())
        return fail(QStringLiteral("cannot read the generated host keys"));
    return true;
}

bool SshdFixture::writeConfig(const Options &options)
{
    const QString folder = QFileInfo(m_config).path();
    // keyboardInteractiveOnly switches password authentication off and keyboard-interactive with
    // PAM on; otherwise it is the reverse.
    const bool interactive = options.keyboardInteractiveOnly;
    // The "# one host key only" line keeps the list to one entry per setting when ECDSA is off.
    // The Match blocks come last because every line after a Match belongs to it until the next
    // Match. ChrootDirectory and ForceCommand confine the SFTP account to m_root, starting at its
    // top.
    QStringList lines = {
        QStringLiteral("Port %1").arg(m_port),
        QStringLiteral("ListenAddress 127.0.0.1"),
        QStringLiteral("AddressFamily inet"),
        QStringLiteral("HostKey %1/host_ed25519").arg(folder),
        options.alsoEcdsaHostKey ? QStringLiteral("HostKey %1/host_ecdsa").arg(folder)
                                 : QStringLiteral("# one host key only"),
        QStringLiteral("PidFile none"),
        QStringLiteral("AuthorizedKeysFile %1/authorized_keys").arg(folder),
        QStringLiteral("PubkeyAuthentication yes"),
        QStringLiteral("PasswordAuthentication %1").arg(interactive ? "no" : "yes"),
        QStringLiteral("KbdInteractiveAuthentication %1").arg(interactive ? "yes" : "no"),
        QStringLiteral("UsePAM %1").arg(interactive ? "yes" : "no"),
        QStringLiteral("PermitRootLogin no"),
        QStringLiteral("PermitEmptyPasswords no"),
        QStringLiteral("StrictModes yes"),
        options.shellAccounts ? QStringLiteral("AllowUsers %1 %2 %3")
                                    .arg(QLatin1String(ACCOUNT), QLatin1String(SHELL_ACCOUNT),
                                         QLatin1String(NO_SESSION_ACCOUNT))
                              : QStringLiteral("AllowUsers %1").arg(QLatin1String(ACCOUNT)),
        QStringLiteral("UseDNS no"),
        QStringLiteral("AllowTcpForwarding no"),
        QStringLiteral("AllowAgentForwarding no"),
        QStringLiteral("AllowStreamLocalForwarding no"),
        QStringLiteral("X11Forwarding no"),
        QStringLiteral("PermitTunnel no"),
        QStringLiteral("PermitUserRC no"),
        QStringLiteral("LogLevel INFO"),
        QStringLiteral("Subsystem sftp internal-sftp"),
        QStringLiteral("Match User %1").arg(QLatin1String(ACCOUNT)),
        QStringLiteral("    ChrootDirectory %1").arg(m_root),
        QStringLiteral("    ForceCommand internal-sftp -d /"),
        QStringLiteral("Match User %1").arg(QLatin1String(NO_SESSION_ACCOUNT)),
        QStringLiteral("    MaxSessions 0"),
    };
    QFile file(m_config);
    // The file is truncated so that a retry with a new port replaces the previous config.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n') < 0)
        return fail(QStringLiteral("cannot write %1").arg(m_config));
    return true;
}

bool SshdFixture::launch()
{
    // -D keeps sshd in the foreground, so QProcess owns it; -e sends its log to stderr, which is
    // merged into this file.
    const QString logPath = QFileInfo(m_config).path() + QStringLiteral("/sshd.log");
    QFile::remove(logPath);
    m_process.reset(new QProcess);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(logPath);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start(QString::fromLatin1(SSHD),
                     {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), m_config});
    if (!m_process->waitForStarted(5000)) {
        m_process.reset();
        return fail(QStringLiteral("sshd did not start"));
    }
    const QByteArray ready
        = QStringLiteral("Server listening on 127.0.0.1 port %1").arg(m_port).toLatin1();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < START_TIMEOUT_MS) {
        if (log().contains(ready))
            return true;
        if (m_process->waitForFinished(50)) {
            const QByteArray text = log();
            m_process.reset();
            return fail(
                QStringLiteral("sshd stopped at once: %1").arg(QString::fromLocal8Bit(text)));
        }
    }
    killProcess();
    return fail(QStringLiteral("sshd did not listen within %1 ms").arg(START_TIMEOUT_MS));
}

void SshdFixture::stop()
{
    // Each step does nothing when there is nothing to undo, so stop() can run more than once, as
    // start() and the destructor do.
    killProcess();
    releaseShellAccounts();
    removeFolders();
}

void SshdFixture::killProcess()
{
    // SIGTERM first gives sshd 5 s to shut down; after that it is killed with SIGKILL and waited
    // for up to 2 s more.
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process->processId()), SIGTERM);
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(2000);
            }
        }
        m_process.reset();
    }
}

bool SshdFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void SshdFixture::removeFolders()
{
    if (m_root.isEmpty())
        return;
    // Links inside the chroot are removed, never followed.
    QDir(m_root).removeRecursively();
    QDir(m_root + QStringLiteral(".conf")).removeRecursively();
    // Clearing m_root makes a second call return at once.
    m_root.clear();
}

QString SshdFixture::serverPath(const QString &remotePath) const
{
    // Maps a server path to the local path inside the chroot: "/data/a.txt" with m_root
    // "<BASE>/4242-1" gives "<BASE>/4242-1/data/a.txt", and "/" gives m_root followed by "/".
    QString relative = remotePath;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return m_root + QLatin1Char('/') + relative;
}

QString SshdFixture::knownHostsLine(quint16 port, bool otherKey) const
{
    return QStringLiteral("[127.0.0.1]:%1 %2")
        .arg(port)
        .arg(otherKey ? m_otherPublicKey : m_hostPublicKey);
}

bool SshdFixture::writeKnownHosts(const QString &path, const QList<quint16> &ports,
                                  bool otherKey) const
{
    QFile file(path);
    // Returns false only when the file cannot be opened; it writes one line per port.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const quint16 port : ports)
        file.write(knownHostsLine(port, otherKey).toLatin1() + '\n');
    return true;
}

QString SshdFixture::clientKeyFile() const
{
    return QFileInfo(m_config).path() + QStringLiteral("/client_ed25519");
}

QStringList SshdFixture::opensshOptions() const
{
    // Client options that use only this fixture's key and known_hosts file, with strict checking
    // and batch mode, so a key mismatch or a prompt makes the client fail instead of waiting.
    return {QStringLiteral("-o"), QStringLiteral("Port=%1").arg(m_port),
            QStringLiteral("-o"), QStringLiteral("User=%1").arg(QLatin1String(ACCOUNT)),
            QStringLiteral("-o"), QStringLiteral("IdentityFile=%1").arg(clientKeyFile()),
            QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"),
            QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=%1").arg(m_knownHosts),
            QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
            QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
            QStringLiteral("-o"), QStringLiteral("BatchMode=yes")};
}

QByteArray SshdFixture::log() const
{
    QFile file(QFileInfo(m_config).path() + QStringLiteral("/sshd.log"));
    // Empty when the log does not exist yet or cannot be read.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
