// Uploads one 1 GiB file of random bytes to the loopback sshd fixture, first
// through the engine's SFTP back-end (CreateConnection, Reconnect,
// UploadAndDelete: ".tmp" then rename), then with OpenSSH's sftp (batch put
// to a ".tmp" name, then rename), and compares the rates. Run as root.

#include "kexinit.h"

#include "engine/cloud/connection.h"
#include "engine/cloud/connectionfactory.h"
#include "engine/common/engineconstants.h"
#include "engine/tools/hashtool.h"

#include "sshdfixture.h"

#include <QCoreApplication>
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
const qint64 FILE_SIZE = qint64(1) << 30;
const double MIB = 1024.0 * 1024.0;

void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

bool writeRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(20240101);
    for (qint64 done = 0; done < size; done += chunk.size()) {
        generator.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

/** "size, SHA-1" of a server file, with a verdict against the local file's. */
QString checkServerFile(const QString &serverPath, const QString &localDigest)
{
    const qint64 size = QFileInfo(serverPath).size();
    const QString digest = HashTool::FileHash(serverPath, QStringLiteral("SHA1"));
    const bool good = size == FILE_SIZE && digest == localDigest;
    return QStringLiteral("%1 bytes, SHA-1 %2 %3")
        .arg(size)
        .arg(digest, good ? QStringLiteral("(equal)") : QStringLiteral("(DIFFERENT)"));
}

QString rateLine(const QString &who, qint64 ms)
{
    const double seconds = ms / 1000.0;
    return QStringLiteral("%1: %2 s, %3 MiB/s")
        .arg(who, -9)
        .arg(seconds, 0, 'f', 3)
        .arg(FILE_SIZE / MIB / seconds, 0, 'f', 1);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    const QString local = dir.filePath(QStringLiteral("bench.bin"));
    say(QStringLiteral("writing %1 MiB of random bytes to %2").arg(FILE_SIZE / MIB).arg(local));
    if (!writeRandomFile(local, FILE_SIZE)) {
        say(QStringLiteral("cannot write the local file"));
        return 2;
    }
    const QString localDigest = HashTool::FileHash(local, QStringLiteral("SHA1"));
    qputenv("PARVOX_SFTP_HOSTKEY_SHA256", sshd.hostKeyFingerprint().toUtf8());
    const QString port = QString::number(sshd.port());

    // The engine's back-end, as the client's upload thread drives it.
    const QString engineRemote = QStringLiteral("/data/bench/DATET-20240101120000_1_bench.bin");
    // Each run starts with nothing left to write back from the one before.
    ::sync();
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<Connection> connection(CreateConnection(
        PROTOCOL_SFTP, sshd.host(), port, sshd.user(), sshd.password(), QString()));
    connection->transferKind = UI_UPLOADING;
    if (!connection->Reconnect(QStringLiteral("bench connect"), 3, 15)) {
        say(QStringLiteral("engine connect failed: ") + connection->GetLastErrorText());
        return 1;
    }
    const qint64 connectedMs = timer.elapsed();
    const bool uploaded
        = connection->UploadAndDelete(engineRemote, local, false, local, false, false, 1, nullptr);
    const qint64 engineMs = timer.elapsed();
    connection.reset();
    if (!uploaded) {
        say(QStringLiteral("engine upload failed"));
        return 1;
    }

    // OpenSSH's client with its default options.
    const QString batch = dir.filePath(QStringLiteral("batch"));
    {
        QFile file(batch);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("put %1 /data/bench/openssh.bin.tmp\n"
                                  "rename /data/bench/openssh.bin.tmp /data/bench/openssh.bin\n")
                       .arg(local)
                       .toUtf8());
    }
    QProcess sftp;
    ::sync();
    timer.restart();
    sftp.start(QStringLiteral("sftp"),
               QStringList{QStringLiteral("-v"), QStringLiteral("-b"), batch}
                   + sshd.opensshOptions() + QStringList{sshd.host()});
    sftp.waitForFinished(-1);
    const qint64 opensshMs = timer.elapsed();
    const QString sftpLog = QString::fromUtf8(sftp.readAllStandardError());
    if (sftp.exitCode() != 0) {
        say(QStringLiteral("sftp failed:\n") + sftpLog);
        return 1;
    }

    // What each client negotiated with this server.
    const KexOffer server = ServerOffer(sshd.port());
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
        engineCipher = cipher + QStringLiteral(", MAC ")
            + (cipher.contains(QLatin1String("gcm")) || cipher.contains(QLatin1String("poly1305"))
                   ? QStringLiteral("<implicit>")
                   : Negotiated(client.macsClientToServer, server.macsClientToServer));
    }
    const QRegularExpression opensshCipherLine(
        QStringLiteral("kex: client->server cipher: (\\S+) MAC: (\\S+)"));
    const QRegularExpressionMatch match = opensshCipherLine.match(sftpLog);
    const QString opensshCipher = match.hasMatch()
        ? match.captured(1) + QStringLiteral(", MAC ") + match.captured(2)
        : QStringLiteral("unknown");

    say(QString());
    say(QStringLiteral("file: %1 MiB random bytes, SHA-1 %2")
            .arg(FILE_SIZE / MIB)
            .arg(localDigest));
    say(rateLine(QStringLiteral("engine"), engineMs)
        + QStringLiteral("  (connect with Reconnect %1 ms, of which a 500 ms settle pause)")
              .arg(connectedMs));
    say(rateLine(QStringLiteral("openssh"), opensshMs));
    say(QStringLiteral("engine cipher:  ") + engineCipher);
    say(QStringLiteral("openssh cipher: ") + opensshCipher);
    say(QStringLiteral("engine file:  ")
        + checkServerFile(sshd.serverPath(engineRemote), localDigest));
    say(QStringLiteral("openssh file: ")
        + checkServerFile(sshd.serverPath(QStringLiteral("/data/bench/openssh.bin")), localDigest));
    const double ratio = double(opensshMs) / double(engineMs);
    const double ratioWithoutPause = double(opensshMs) / double(engineMs - 500);
    say(QStringLiteral("ratio (engine MiB/s / OpenSSH MiB/s): %1 (target >= 1.0; %2 without the "
                       "500 ms pause of Reconnect)")
            .arg(ratio, 0, 'f', 2)
            .arg(ratioWithoutPause, 0, 'f', 2));
    return 0;
}
