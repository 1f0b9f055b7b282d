// HashTool::FileHash(file, "SHA1") against sha1sum on one 1 GiB file, page
// cache warmed first. Three alternating rounds; the medians are compared.
// Usage: bench_hash [file] (default: a new 1 GiB file of random bytes).

#include "benchfiles.h"

#include "engine/tools/hashtool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
const qint64 FILE_SIZE = qint64(1) << 30;
const int ROUNDS = 3;
} // namespace

using namespace benchfiles;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString file = app.arguments().value(1);
    if (file.isEmpty()) {
        file = dir.filePath(QStringLiteral("hash.bin"));
        if (!writeRandomFile(file, FILE_SIZE)) {
            say(QStringLiteral("cannot write ") + file);
            return 2;
        }
    }
    // Reads the file once before any timing, so that no round pays for disk reads the others skip.
    warmCache(file);
    const double mib = QFile(file).size() / (1024.0 * 1024.0);

    std::vector<qint64> engine;
    std::vector<qint64> coreutils;
    QString engineDigest;
    QString coreutilsDigest;
    QElapsedTimer timer;
    // Each round times HashTool and then sha1sum, so a spell of load on the machine falls on both
    // tools rather than on one.
    for (int round = 0; round < ROUNDS; ++round) {
        timer.start();
        engineDigest = HashTool::FileHash(file, QStringLiteral("SHA1"));
        engine.push_back(timer.elapsed());

        QProcess process;
        timer.restart();
        // sha1sum's time also covers starting its process.
        process.start(QStringLiteral("sha1sum"), {file});
        process.waitForFinished(-1);
        coreutils.push_back(timer.elapsed());
        // sha1sum prints the hex digest, then spaces and the file name; the first space-separated
        // field is the digest. Only the last round's digests are compared.
        coreutilsDigest = QString::fromLatin1(process.readAllStandardOutput()).section(' ', 0, 0);
    }
    // With three rounds the median is the middle time, so one slow round does not move it.
    const qint64 engineMs = median(engine);
    const qint64 coreutilsMs = median(coreutils);
    say(QStringLiteral("file: %1 (%2 MiB), read in pieces of 1 MiB").arg(file).arg(mib));
    // Throughput is MiB times 1000 over milliseconds: 1024 MiB hashed in 2000 ms prints 512 MiB/s.
    say(QStringLiteral("HashTool SHA1: %1 ms median (%2), %3 MiB/s")
            .arg(engineMs)
            .arg(joined(engine))
            .arg(mib * 1000.0 / engineMs, 0, 'f', 0));
    say(QStringLiteral("sha1sum:       %1 ms median (%2), %3 MiB/s")
            .arg(coreutilsMs)
            .arg(joined(coreutils))
            .arg(mib * 1000.0 / coreutilsMs, 0, 'f', 0));
    say(QStringLiteral("digests %1")
            .arg(engineDigest == coreutilsDigest ? QStringLiteral("equal: ") + engineDigest
                                                 : QStringLiteral("DIFFER")));
    say(QStringLiteral("ratio (HashTool time / sha1sum time): %1 (target <= 0.8)")
            .arg(double(engineMs) / double(coreutilsMs), 0, 'f', 2));
    // Only differing digests fail the run; a ratio above the target is printed but does not change
    // the exit code.
    return engineDigest == coreutilsDigest ? 0 : 1;
}
