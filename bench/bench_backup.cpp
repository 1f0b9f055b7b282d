// Backs up a tree of mixed files to the loopback sshd fixture, first with the
// engine's remote backup task (loaded from a configuration file and started
// by name, as the end-to-end test runs it), then with restic's sftp back-end
// (OpenSSH with the account's password, as bench_upload); each a first run
// and a run with nothing changed. Prints the times, the ratios engine/restic
// and the bytes each stored. Run as root, from a Release build.
//
// The tree: --files files (2000) of --total-mib MiB (512) in all, of which
// --big files (4) of --big-min-mib to --big-max-mib MiB (32 to 64); the
// others, of mixed sizes, are half compressible text and half random bytes.

#include "benchfiles.h"
#include "opensshlogin.h"

#include "engine/common/configxml.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include "engineloader.h"
#include "sshdfixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

using benchfiles::say;

namespace {

const char CHILD_MARK[] = "PARVOX_BENCH_BACKUP_DATA";
const qint64 MIB = 1024 * 1024;

struct TreeShape
{
    int files = 2000;
    qint64 totalBytes = 512 * MIB;
    int bigFiles = 4;
    qint64 bigMin = 32 * MIB;
    qint64 bigMax = 64 * MIB;
};

/** Text that deflate shrinks to about a quarter: words drawn from a small list. */
QByteArray textBytes(qint64 size, QRandomGenerator &generator)
{
    static const QList<QByteArray> words{"rapport ",   "trimestre ", "client ", "facture ",
                                         "livraison ", "montant ",   "2024 ",   "total\n",
                                         "commande ",  "référence "};
    QByteArray data;
    data.reserve(int(size));
    while (data.size() < size)
        data += words.at(int(generator.bounded(words.size())));
    data.truncate(int(size));
    return data;
}

QByteArray randomBytes(qint64 size, QRandomGenerator &generator)
{
    QByteArray data(int(size), Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), int(size / 4));
    return data;
}

/** Writes the tree in 20 folders; the big files are random bytes written in chunks. */
bool writeTree(const QString &root, const TreeShape &shape, qint64 *written)
{
    QRandomGenerator generator(20241215);
    *written = 0;
    qint64 bigTotal = 0;
    for (int i = 0; i < shape.bigFiles; ++i) {
        const qint64 size
            = shape.bigMin + qint64(generator.bounded(double(shape.bigMax - shape.bigMin + 1)));
        const QString path = QStringLiteral("%1/big/part%2.bin").arg(root).arg(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        for (qint64 done = 0; done < size; done += 4 * MIB)
            file.write(randomBytes(qMin<qint64>(4 * MIB, size - done), generator));
        bigTotal += size;
    }
    *written += bigTotal;
    const int small = shape.files - shape.bigFiles;
    const qint64 average = small > 0 ? qMax<qint64>(1, (shape.totalBytes - bigTotal) / small) : 0;
    for (int i = 0; i < small; ++i) {
        // Sizes from a few bytes to twice the average.
        const qint64 size = qMax<qint64>(1, qint64(generator.bounded(double(2 * average))));
        const QString path = QStringLiteral("%1/folder%2/file%3.%4")
                                 .arg(root)
                                 .arg(i % 20, 2, 10, QLatin1Char('0'))
                                 .arg(i)
                                 .arg(i % 2 ? QStringLiteral("bin") : QStringLiteral("txt"));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(i % 2 ? randomBytes(size, generator) : textBytes(size, generator));
        *written += size;
    }
    return true;
}

qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

QString seconds(qint64 ms)
{
    return QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s");
}

/** A timed engine run of the task; its last-run result code in *result. */
qint64 timedEngineRun(QString *result)
{
    ::sync();
    QElapsedTimer timer;
    timer.start();
    const bool ran = enginerun::RunTask(QStringLiteral("Docs"), 24 * 3600 * 1000);
    const qint64 ms = timer.elapsed();
    LastLogRecord summary;
    *result = ran && GetConfig()->CopyLastLog(QStringLiteral("Docs"), summary)
        ? summary.Result + summary.etat
        : QStringLiteral("did not run");
    return ms;
}

/** restic with the sftp back-end through OpenSSH; false with its output in *log. */
bool runRestic(const QStringList &arguments, const QProcessEnvironment &environment, QString *log)
{
    QProcess restic;
    restic.setProcessEnvironment(environment);
    restic.setProcessChannelMode(QProcess::MergedChannels);
    restic.start(QStringLiteral("restic"), arguments);
    restic.waitForFinished(-1);
    *log = QString::fromUtf8(restic.readAll());
    return restic.exitStatus() == QProcess::NormalExit && restic.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const int rerun = enginerun::RerunWithPrivateDataFolder(argc, argv, CHILD_MARK, false);
    if (rerun >= 0)
        return rerun;

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The engine's remote backup task against restic, on the loopback sshd."));
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"),
                                         QStringLiteral("Files in the tree."), QStringLiteral("N"),
                                         QStringLiteral("2000"));
    const QCommandLineOption totalOption(QStringLiteral("total-mib"),
                                         QStringLiteral("Size of the tree in MiB."),
                                         QStringLiteral("M"), QStringLiteral("512"));
    const QCommandLineOption bigOption(QStringLiteral("big"), QStringLiteral("Big files in it."),
                                       QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption bigMinOption(QStringLiteral("big-min-mib"),
                                          QStringLiteral("Smallest big file in MiB."),
                                          QStringLiteral("M"), QStringLiteral("32"));
    const QCommandLineOption bigMaxOption(QStringLiteral("big-max-mib"),
                                          QStringLiteral("Largest big file in MiB."),
                                          QStringLiteral("M"), QStringLiteral("64"));
    parser.addOptions({filesOption, totalOption, bigOption, bigMinOption, bigMaxOption});
    parser.process(app);
    TreeShape shape;
    shape.files = parser.value(filesOption).toInt();
    shape.totalBytes = parser.value(totalOption).toLongLong() * MIB;
    shape.bigFiles = parser.value(bigOption).toInt();
    shape.bigMin = parser.value(bigMinOption).toLongLong() * MIB;
    shape.bigMax = parser.value(bigMaxOption).toLongLong() * MIB;
    if (shape.files < 1 || shape.bigFiles < 0 || shape.bigFiles > shape.files || shape.bigMin <= 0
        || shape.bigMax < shape.bigMin) {
        say(QStringLiteral("--files >= 1, 0 <= --big <= --files, 0 < --big-min-mib <= "
                           "--big-max-mib"));
        return 2;
    }

    const QString reason = SshdFixture::unavailableReason();
    if (!reason.isEmpty()) {
        say(QStringLiteral("bench_backup cannot run: ") + reason);
        return 2;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("restic")).isEmpty()) {
        say(QStringLiteral("bench_backup needs restic (scripts/install-deps.sh installs it)"));
        return 2;
    }
    SshdFixture sshd;
    if (!sshd.start()) {
        say(QStringLiteral("sshd fixture: ") + sshd.errorString());
        return 2;
    }
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    qint64 treeBytes = 0;
    say(QStringLiteral("writing %1 files to %2").arg(shape.files).arg(tree));
    if (!writeTree(tree, shape, &treeBytes)) {
        say(QStringLiteral("cannot write the tree"));
        return 2;
    }
    say(QStringLiteral("tree: %1 files, %2 MiB")
            .arg(shape.files)
            .arg(treeBytes / double(MIB), 0, 'f', 1));

    // The engine: a configuration file loaded as at start-up, the task started by name.
    enginerun::RemoteTaskSetup setup;
    setup.sources = QStringList{tree};
    setup.port = sshd.port();
    setup.user = sshd.user();
    setup.password = sshd.password();
    setup.pinCode = QStringLiteral("bench-pin");
    setup.knownHosts = dir.filePath(QStringLiteral("known_hosts"));
    setup.workFolder = dir.filePath(QStringLiteral("work"));
    setup.signatureFolder = dir.filePath(QStringLiteral("signs"));
    QString error;
    if (!sshd.writeKnownHosts(setup.knownHosts, {sshd.port()})
        || !QDir().mkpath(sshd.serverPath(QStringLiteral("votrecompte")))
        || !sshd.giveToAccount(sshd.serverPath(QStringLiteral("votrecompte")))
        || !enginerun::WriteConfiguration(setup)
        || !enginerun::LoadEngine(Util::ConfigFilePath(), &error)) {
        say(QStringLiteral("engine set-up failed ") + error);
        return 2;
    }
    QString firstResult;
    QString secondResult;
    const qint64 engineFirst = timedEngineRun(&firstResult);
    const qint64 engineSecond = timedEngineRun(&secondResult);
    const qint64 engineStored = folderBytes(sshd.serverPath(QStringLiteral("votrecompte/docs")));
    enginerun::UnloadEngine();

    // restic over OpenSSH, logged in with the account's password.
    QStringList loginOptions;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!passwordLogin(dir.filePath(QStringLiteral("askpass")), sshd.password(), &loginOptions,
                       &environment)) {
        say(QStringLiteral("cannot write the password program"));
        return 2;
    }
    environment.insert(QStringLiteral("RESTIC_PASSWORD"), setup.pinCode);
    environment.insert(QStringLiteral("RESTIC_CACHE_DIR"), dir.filePath(QStringLiteral("cache")));
    const QString sshCommand = QStringLiteral("ssh ")
        + (loginOptions + sshd.opensshOptions()).join(' ') + QStringLiteral(" ") + sshd.host()
        + QStringLiteral(" -s sftp");
    const QStringList repository{
        QStringLiteral("-r"),
        QStringLiteral("sftp:%1@%2:/data/restic").arg(sshd.user(), sshd.host()),
        QStringLiteral("-o"), QStringLiteral("sftp.command=") + sshCommand};
    QString log;
    if (!runRestic(repository + QStringList{QStringLiteral("init")}, environment, &log)) {
        say(QStringLiteral("restic init failed:\n") + log);
        return 1;
    }
    qint64 resticTimes[2] = {0, 0};
    for (qint64 &ms : resticTimes) {
        ::sync();
        QElapsedTimer timer;
        timer.start();
        if (!runRestic(repository
                           + QStringList{QStringLiteral("backup"), QStringLiteral("--quiet"), tree},
                       environment, &log)) {
            say(QStringLiteral("restic backup failed:\n") + log);
            return 1;
        }
        ms = timer.elapsed();
    }
    const qint64 resticStored = folderBytes(sshd.serverPath(QStringLiteral("/data/restic")));

    say(QStringLiteral("engine  first run: %1 (%2), no-change run: %3 (%4), stored %5 MiB")
            .arg(seconds(engineFirst), firstResult, seconds(engineSecond), secondResult)
            .arg(engineStored / double(MIB), 0, 'f', 1));
    say(QStringLiteral("restic  first run: %1, no-change run: %2, stored %3 MiB")
            .arg(seconds(resticTimes[0]), seconds(resticTimes[1]))
            .arg(resticStored / double(MIB), 0, 'f', 1));
    say(QStringLiteral("ratio engine/restic: first run %1, no-change run %2")
            .arg(double(engineFirst) / qMax<qint64>(1, resticTimes[0]), 0, 'f', 2)
            .arg(double(engineSecond) / qMax<qint64>(1, resticTimes[1]), 0, 'f', 2));
    return 0;
}
