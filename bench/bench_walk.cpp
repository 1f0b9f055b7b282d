// Walks a store of about 5,000 objects on the loopback sshd fixture with
// SFTPTool::GetRemoteMapS and reports the time of each of a few walks (a
// fresh back-end each time, connection not counted). The store: 50 folders
// under one task folder, each with 60 version archives, 20 deltas and 20
// signatures (5,000 objects) and a "dir.case" record. --folders and
// --per-folder change its shape. Run as root.

#include "engine/cloud/sftptool.h"

#include "sshdfixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {
// Flushing after every line makes progress show at once even when stdout is a pipe or a file.
void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Writes one byte straight into the server's tree and hands the file to the account. The walk only
// counts names, so the content does not matter.
bool serverFile(const SshdFixture &sshd, const QString &remote)
{
    QFile file(sshd.serverPath(remote));
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1
        && sshd.giveToAccount(file.fileName());
}

/** The n-th stamp of a run of distinct 14-digit stamps. */
QString stamp(int n)
{
    // Four fixed digits followed by n zero-padded to ten. For example, n = 3 ends in "0000000003",
    // which makes 14 digits that stay distinct and sort in order of n.
    return QStringLiteral("2020%1").arg(n, 10, 10, QLatin1Char('0'));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("GetRemoteMapS over a store of stored objects on the loopback sshd."));
    parser.addHelpOption();
    const QCommandLineOption foldersOption(QStringLiteral("folders"),
                                           QStringLiteral("Folders of the store."),
                                           QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption perFolderOption(
        QStringLiteral("per-folder"), QStringLiteral("Objects per folder (a multiple of 5)."),
        QStringLiteral("M"), QStringLiteral("100"));
    parser.addOptions({foldersOption, perFolderOption});
    parser.process(app);
    const int folders = parser.value(foldersOption).toInt();
    const int perFolder = parser.value(perFolderOption).toInt();
    // Each step of the inner loop creates five objects, so --per-folder must be a multiple of 5.
    if (folders <= 0 || perFolder <= 0 || perFolder % 5 != 0) {
        say(QStringLiteral("--folders takes N > 0, --per-folder a positive multiple of 5"));
        return 2;
    }
    const QString reason = SshdFixture::unavailableReason();
    if (!reason.isEmpty()) {
        say(QStringLiteral("bench_walk cannot run: ") + reason);
        return 2;
    }
    SshdFixture sshd;
    if (!sshd.start()) {
        say(QStringLiteral("sshd fixture: ") + sshd.errorString());
        return 2;
    }

    const QString task = QStringLiteral("votrecompte/bench");
    int objects = 0;
    for (int f = 0; f < folders; ++f) {
        const QString folder = task + QStringLiteral("/folder%1").arg(f);
        const QString local = sshd.serverPath(folder);
        // The parent task folder is handed to the account on every pass, not only the first. The
        // "dir.case" record is created but not counted in objects.
        if (!QDir().mkpath(local) || !sshd.giveToAccount(local)
            || !sshd.giveToAccount(QFileInfo(local).path())
            || !serverFile(sshd, folder + QStringLiteral("/dir.case")))
            return 2;
        // Of every five objects: three archives, one delta, one signature.
        for (int i = 0; i < perFolder; i += 5) {
            const QString name = QStringLiteral("file%1.txt").arg(i);
            // For each name there are archives stamped 0 to 2, a delta stamped 3 that refers to
            // stamp 2, and a signature of stamp 2.
            for (int v = 0; v < 3; ++v)
                if (!serverFile(sshd,
                                folder + QStringLiteral("/DATET%1-%2.zip").arg(stamp(v), name)))
                    return 2;
            if (!serverFile(
                    sshd,
                    folder + QStringLiteral("/DATET%1-%2.%3.delta").arg(stamp(3), name, stamp(2)))
                || !serverFile(sshd, folder + QStringLiteral("/%1.%2.sign").arg(name, stamp(2))))
                return 2;
            // Example: 50 folders with 100 objects each come to 50 × 20 steps × 5 = 5,000 objects.
            objects += 5;
        }
    }
    say(QStringLiteral("store: %1 folders, %2 objects").arg(folders).arg(objects));

    // Three walks, each with a fresh SFTPTool. Connect runs before the timer starts, so connecting
    // is never timed.
    for (int run = 1; run <= 3; ++run) {
        SFTPTool sftp(sshd.host(), QString::number(sshd.port()), sshd.user(), sshd.password(),
                      QString());
        sftp.SetHostKeyPin(sshd.hostKeyFingerprint());
        if (!sftp.Connect()) {
            say(QStringLiteral("cannot connect: ") + sftp.GetLastErrorText());
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        const bool walked = sftp.GetRemoteMapS(task, false);
        const qint64 ms = timer.elapsed();
        // The map must hold four of every five objects: 5,000 objects give 4,000 entries. Any
        // other count fails the run with exit code 1.
        if (!walked || sftp.objectStamps.size() != objects * 4 / 5) {
            say(QStringLiteral("walk failed (%1 objects mapped)").arg(sftp.objectStamps.size()));
            return 1;
        }
        // Integer objects per second, for example 5,000 objects in 250 ms gives 20,000. A
        // zero-millisecond walk prints the object count instead of dividing by zero.
        say(QStringLiteral("walk %1: %2 ms, %3 objects/s")
                .arg(run)
                .arg(ms)
                .arg(ms > 0 ? objects * 1000 / ms : objects));
    }
    return 0;
}
