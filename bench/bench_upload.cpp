// Sends one file of random bytes (1 GiB unless --size-mib says otherwise) to
// the loopback sshd fixture, first through the engine's SFTP back-end
// (CreateConnection, Reconnect, UploadAndDelete: ".tmp" then rename), then
// with OpenSSH's sftp (batch put to a ".tmp" name, then rename), and compares
// the rates. --delay-ms N puts a relay in front of sshd that delays each
// direction by N ms, for both clients; OpenSSH logs in with the password, as
// the engine, unless --openssh-key. --download fetches the file instead
// (DownloadFileByName, as a restore does, against sftp's get). Run as root.

#include "kexinit.h"
#include "opensshlogin.h"
#include "sshdlink.h"

#include "engine/cloud/connection.h"
#include "engine/cloud/connectionfactory.h"
#include "engine/common/engineconstants.h"
#include "engine/tools/hashtool.h"

#include "sshdfixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {
// Kept as a double so that fileSize / MIB and the rate in rateLine divide in floating point rather
// than as integers.
const double MIB = 1024.0 * 1024.0;

// Flushing after every line makes progress show at once even when stdout is a pipe or a file.
void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Writes whole 4 MiB chunks from a fixed-seed generator, so every run produces the same bytes. A
// size that is not a multiple of 4 MiB would come out rounded up to the next chunk, which is why
// main accepts only multiples of 4 MiB.
bool writeRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(20240101);
    for (qint64 done = 0; done < size; done += chunk.size()) {
        // fillRange counts 32-bit words, so 4,194,304 bytes / 4 = 1,048,576 words fill the whole
        // chunk.
        generator.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        // A short write stops at once and leaves a partial file behind; main then gives up with
        // exit code 2.
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

/** "size, SHA-1" of a file that arrived, with a verdict against the source's. */
QString checkFile(const QString &path, qint64 expectedSize, const QString &expectedDigest)
{
    // Both the size and the digest must match for "(equal)", so a truncated file is caught even
    // before its digest is compared.
    const qint64 size = QFileInfo(path).size();
    const QString digest = HashTool::FileHash(path, QStringLiteral("SHA1"));
    const bool good = size == expectedSize && digest == expectedDigest;
    return QStringLiteral("%1 bytes, SHA-1 %2 %3")
        .arg(size)
        .arg(digest, good ? QStringLiteral("(equal)") : QStringLiteral("(DIFFERENT)"));
}

QString rateLine(const QString &who, qint64 bytes, qint64 ms)
{
    // Example: 1 GiB (1,073,741,824 bytes) in 4,000 ms gives 4.000 s and 1024 / 4 = 256.0 MiB/s.
    // The field width of -9 left-aligns the name in nine characters, so the "engine" and "openssh"
    // lines line up.
    const double seconds = ms / 1000.0;
    return QStringLiteral("%1: %2 s, %3 MiB/s")
        .arg(who, -9)
        .arg(seconds, 0, 'f', 3)
        .arg(bytes / MIB / seconds, 0, 'f', 1);
}

/** Runs OpenSSH's sftp on a batch file; its log (-v) in *log. */
bool runSftp(const QString &batchPath, const QString &commands, const QStringList &leadingOptions,
             const QStringList &options, const QProcessEnvironment &environment,
             const QString &host, QString *log)
{
    // The batch file is truncated on each use. A failed open or write returns false before sftp is
    // started.
    QFile batch(batchPath);
    if (!batch.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || batch.write(commands.toUtf8()) < 0)
        return false;
    batch.close();
    QProcess sftp;
    sftp.setProcessEnvironment(environment);
    // The order is -v, then the login options, then -b with the batch, then the relay or sshd
    // options, and the host last. -v sends debug lines to stderr, where main later finds the
    // negotiated cipher.
    sftp.start(QStringLiteral("sftp"),
               QStringList{QStringLiteral("-v")} + leadingOptions
                   + QStringList{QStringLiteral("-b"), batchPath} + options + QStringList{host});
    // Waits with no time limit. The log is read only after sftp has exited.
    sftp.waitForFinished(-1);
    *log = QString::fromUtf8(sftp.readAllStandardError());
    // Success needs a normal exit with code 0. In batch mode sftp stops at the first failing
    // command, so a failed put or rename shows up here.
    return sftp.exitStatus() == QProcess::NormalExit && sftp.exitCode() == 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Engine SFTP transfer against OpenSSH sftp, on the loopback sshd."));
    parser.addHelpOption();
    const QCommandLineOption delayOption(
        QStringLiteral("delay-ms"),
        QStringLiteral("Delays each direction by N ms through a relay (0: direct)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption sizeOption(QStringLiteral("size-mib"),
                                        QStringLiteral("Size of the file in MiB."),
                                        QStringLiteral("M"), QStringLiteral("1024"));
    const QCommandLineOption downloadOption(
        QStringLiteral("download"),
        QStringLiteral("Fetches the file (DownloadFileByName against get) instead."));
    const QCommandLineOption keyOption(
        QStringLiteral("openssh-key"),
        QStringLiteral("OpenSSH logs in with a key (the default is the account's password, as "
                       "the engine does)."));
    parser.addOptions({delayOption, sizeOption, downloadOption, keyOption});
    parser.process(app);
    bool delayOk = false;
    bool sizeOk = false;
    const int delayMs = parser.value(delayOption).toInt(&delayOk);
    const qint64 fileSize = parser.value(sizeOption).toLongLong(&sizeOk) * 1024 * 1024;
    const bool download = parser.isSet(downloadOption);
    // Example: --size-mib 10 gives 10,485,760 bytes, and 10,485,760 % 4,194,304 (4 << 20) is not
    // 0, so the run exits with code 2. Exit code 2 marks setup problems, and 1 marks failed
    // connects or transfers.
    if (!delayOk || delayMs < 0 || !sizeOk || fileSize <= 0 || fileSize % (4 << 20) != 0) {
        say(QStringLiteral("--delay-ms takes N >= 0, --size-mib a positive multiple of 4"));
        return 2;
    }

    const QString reason = SshdFixture::unavailableReason();
    if (!reason.isEmpty()) {
        say(QStringLiteral("bench_upload cannot run: ") + reason);
        return 2;
    }
    SshdFixture sshd;
    if (!sshd.start()) {
        say(QStringLiteral("sshd fixture: ") + sshd.errorString());
        return 2;
    }
    QTemporaryDir dir;
    // Both clients go through the same relay when there is a delay.
    SshdLink link(sshd, delayMs);
    // port() and opensshOptions() are read only after open() succeeds. They point both clients at
    // the relay when there is a delay, and at sshd otherwise.
    if (!link.open(dir.filePath(QStringLiteral("relay_known_hosts")))) {
        say(link.errorString());
        return 2;
    }
    const quint16 port = link.port();
    const QStringList opensshOptions = link.opensshOptions();

    const QString local = dir.filePath(QStringLiteral("bench.bin"));
    say(QStringLiteral("writing %1 MiB of random bytes to %2").arg(fileSize / MIB).arg(local));
    if (!writeRandomFile(local, fileSize)) {
        say(QStringLiteral("cannot write the local file"));
        return 2;
    }
    // This single digest of the source is the reference for both received files, in either
    // direction.
    const QString localDigest = HashTool::FileHash(local, QStringLiteral("SHA1"));
    // The host key fingerprint is put into this process's environment before the first
    // CreateConnection below.
    qputenv("PARVOX_SFTP_HOSTKEY_SHA256", sshd.hostKeyFingerprint().toUtf8());

    // Both clients find the folder in place: OpenSSH's batch does not create it.
    const QString folderOnServer = sshd.serverPath(QStringLiteral("/data/bench"));
    if (!QDir().mkpath(folderOnServer) || !sshd.giveToAccount(folderOnServer)) {
        say(QStringLiteral("cannot make the folder on the server"));
        return 2;
    }
    const QString source = QStringLiteral("/data/bench/source.bin");
    if (download) {
        const QString onServer = sshd.serverPath(source);
        // For a download the source is copied straight into the server's tree, not through SFTP,
        // so both clients fetch the same bytes.
        if (!QFile::copy(local, onServer) || !sshd.giveToAccount(onServer)) {
            say(QStringLiteral("cannot place the file on the server"));
            return 2;
        }
    }

    // The engine's back-end, as the client's upload thread or a restore drives it.
    const QString engineRemote = QStringLiteral("/data/bench/DATET-20240101120000_1_bench.bin");
    const QString engineLocal = dir.filePath(QStringLiteral("engine.bin"));
    // Each run starts with nothing left to write back from the one before.
    ::sync();
    QElapsedTimer timer;
    // The timer starts before CreateConnection, so engineMs covers connecting and logging in, just
    // as the sftp time covers its own login.
    timer.start();
    std::unique_ptr<Connection> connection(CreateConnection(PROTOCOL_SFTP, sshd.host(),
                                                            QString::number(port), sshd.user(),
                                                            sshd.password(), QString()));
    connection->transferKind = download ? UI_DOWNLOADING : UI_UPLOADING;
    if (!connection->Reconnect(QStringLiteral("bench connect"), 3, 15)) {
        say(QStringLiteral("engine connect failed: ") + connection->GetLastErrorText());
        return 1;
    }
    // connectedMs is a split of the same timer, so the engine's total, engineMs, still includes
    // it.
    const qint64 connectedMs = timer.elapsed();
    const bool transferred = download
        ? connection->DownloadFileByName(source, engineLocal)
        : connection->UploadAndDelete(engineRemote, local, false, local, false, false, 1, nullptr);
    const qint64 engineMs = timer.elapsed();
    // The error text is read before reset() destroys the connection.
    const QString engineError = connection->GetLastErrorText();
    // The engine's connection is destroyed before sftp starts, so the two transfers are never
    // alive at the same time.
    connection.reset();
    if (!transferred) {
        say(QStringLiteral("engine transfer failed: ") + engineError);
        return 1;
    }

    // OpenSSH's client with its default options.
    const QString opensshLocal = dir.filePath(QStringLiteral("openssh.bin"));
    // The upload batch puts to a ".tmp" name and then renames it, mirroring the engine's ".tmp
    // then rename", so both times include a rename. A download needs only one get.
    const QString commands = download
        ? QStringLiteral("get %1 %2\n").arg(source, opensshLocal)
        : QStringLiteral("put %1 /data/bench/openssh.bin.tmp\n"
                         "rename /data/bench/openssh.bin.tmp /data/bench/openssh.bin\n")
              .arg(local);
    QStringList loginOptions;
    QProcessEnvironment sftpEnvironment = QProcessEnvironment::systemEnvironment();
    // Because of the &&, passwordLogin runs only without --openssh-key. It writes the askpass
    // program and fills loginOptions and sftpEnvironment.
    if (!parser.isSet(keyOption)
        && !passwordLogin(dir.filePath(QStringLiteral("askpass")), sshd.password(), &loginOptions,
                          &sftpEnvironment)) {
        say(QStringLiteral("cannot write the password program for sftp"));
        return 2;
    }
    QString sftpLog;
    ::sync();
    timer.restart();
    const bool sftpOk = runSftp(dir.filePath(QStringLiteral("batch")), commands, loginOptions,
                                opensshOptions, sftpEnvironment, sshd.host(), &sftpLog);
    const qint64 opensshMs = timer.elapsed();
    if (!sftpOk) {
        say(QStringLiteral("sftp failed:\n") + sftpLog);
        return 1;
    }

    // What each client negotiated with this server.
    const KexOffer server = ServerOffer(sshd.port());
    // ClientOffer supplies a port, and a throwaway engine connection with no credentials connects
    // to it only so that its key exchange offer can be captured. The result of Connect is ignored.
    const KexOffer client = ClientOffer([&](quint16 fakePort) {
        std::unique_ptr<Connection> probe(CreateConnection(PROTOCOL_SFTP, sshd.host(),
                                                           QString::number(fakePort), QString(),
                                                           QString(), QString()));
        probe->Connect();
    });
    QString engineCipher = QStringLiteral("unknown");
    if (server.valid && client.valid) {
        const QString cipher
            = Negotiated(client.ciphersClientToServer, server.ciphersClientToServer);
        // With AEAD ciphers (GCM or chacha20-poly1305) SSH carries no separate MAC, so
        // "<implicit>" stands in for a negotiated MAC.
        engineCipher = cipher + QStringLiteral(", MAC ")
            + (cipher.contains(QLatin1String("gcm")) || cipher.contains(QLatin1String("poly1305"))
                   ? QStringLiteral("<implicit>")
                   : Negotiated(client.macsClientToServer, server.macsClientToServer));
    }
    // This matches OpenSSH's -v key exchange line. If the line is missing, the cipher is reported
    // as "unknown" rather than failing the run.
    const QRegularExpression opensshCipherLine(
        QStringLiteral("kex: client->server cipher: (\\S+) MAC: (\\S+)"));
    const QRegularExpressionMatch match = opensshCipherLine.match(sftpLog);
    const QString opensshCipher = match.hasMatch()
        ? match.captured(1) + QStringLiteral(", MAC ") + match.captured(2)
        : QStringLiteral("unknown");

    say(QString());
    say(QStringLiteral("file: %1 MiB random bytes, SHA-1 %2, %3, %4")
            .arg(fileSize / MIB)
            .arg(localDigest)
            .arg(download ? QStringLiteral("download") : QStringLiteral("upload"))
            .arg(SshdLink::describeDelay(delayMs)));
    say(rateLine(QStringLiteral("engine"), fileSize, engineMs)
        + QStringLiteral("  (connect with Reconnect %1 ms, of which a 500 ms settle pause)")
              .arg(connectedMs));
    say(rateLine(QStringLiteral("openssh"), fileSize, opensshMs)
        + (parser.isSet(keyOption) ? QStringLiteral("  (key login)")
                                   : QStringLiteral("  (password login, as the engine)")));
    say(QStringLiteral("engine cipher:  ") + engineCipher);
    say(QStringLiteral("openssh cipher: ") + opensshCipher);
    if (download) {
        say(QStringLiteral("engine file:  ") + checkFile(engineLocal, fileSize, localDigest));
        say(QStringLiteral("openssh file: ") + checkFile(opensshLocal, fileSize, localDigest));
    } else {
        say(QStringLiteral("engine file:  ")
            + checkFile(sshd.serverPath(engineRemote), fileSize, localDigest));
        say(QStringLiteral("openssh file: ")
            + checkFile(sshd.serverPath(QStringLiteral("/data/bench/openssh.bin")), fileSize,
                        localDigest));
    }
    // Lists the peak queue of each connection the relay carried.
    const QList<CuttingRelay::Connection> relayConnections = link.connections();
    for (const CuttingRelay::Connection &connection : relayConnections)
        say(SshdLink::peakQueueText(connection));
    // Both clients moved the same number of bytes, so the ratio of times equals the ratio of
    // rates. Example: engine 4,000 ms and OpenSSH 5,000 ms give 1.25, and without the 500 ms pause
    // 5,000 / 3,500 gives 1.43.
    const double ratio = double(opensshMs) / double(engineMs);
    const double ratioWithoutPause = double(opensshMs) / double(engineMs - 500);
    say(QStringLiteral("ratio (engine MiB/s / OpenSSH MiB/s): %1 (target >= 1.0; %2 without the "
                       "500 ms pause of Reconnect)")
            .arg(ratio, 0, 'f', 2)
            .arg(ratioWithoutPause, 0, 'f', 2));
    return 0;
}
