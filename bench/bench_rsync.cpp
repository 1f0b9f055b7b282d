// FileTool::CreateSign against "rdiff signature" with the store's options
// (BLAKE2, original rollsum, 1 MiB blocks, 32-byte sums) on one 1 GiB file,
// page cache warmed first. Three alternating rounds; the medians are compared.
// Usage: bench_rsync [file] (default: a new 1 GiB file of random bytes).

#include "benchfiles.h"

#include "engine/tools/filetool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

using namespace benchfiles;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = 3;
    QTemporaryDir dir;
    QString file = app.arguments().value(1);
    if (file.isEmpty()) {
        file = dir.filePath(QStringLiteral("basis.bin"));
        if (!writeRandomFile(file, qint64(1) << 30)) {
            say(QStringLiteral("cannot write ") + file);
            return 2;
        }
    }
    warmCache(file);
    const QString ours = dir.filePath(QStringLiteral("ours.sig"));
    const QString theirs = dir.filePath(QStringLiteral("rdiff.sig"));
    const QStringList rdiff{"-H", "blake2", "-R",        "rollsum", "-b",  "1048576",
                            "-S", "32",     "signature", file,      theirs};

    std::vector<qint64> engine;
    std::vector<qint64> program;
    bool ok = true;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        ok = FileTool::CreateSign(file, ours) && ok;
        engine.push_back(timer.elapsed());

        // rdiff never writes over an existing signature.
        QFile::remove(theirs);
        QProcess process;
        timer.restart();
        process.start(QStringLiteral("rdiff"), rdiff);
        process.waitForFinished(-1);
        program.push_back(timer.elapsed());
        ok = process.exitCode() == 0 && ok;
    }
    QFile a(ours), b(theirs);
    const bool equal
        = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
    const qint64 engineMs = median(engine);
    const qint64 programMs = median(program);
    say(QStringLiteral("file: %1 (%2 MiB)").arg(file).arg(QFile(file).size() / 1048576));
    say(QStringLiteral("FileTool::CreateSign: %1 ms median (%2)")
            .arg(engineMs)
            .arg(joined(engine)));
    say(QStringLiteral("rdiff %1: %2 ms median (%3)")
            .arg(rdiff.mid(0, 9).join(' '))
            .arg(programMs)
            .arg(joined(program)));
    say(QStringLiteral("signatures %1").arg(equal ? "equal" : "DIFFER"));
    say(QStringLiteral("ratio (CreateSign time / rdiff time): %1 (target <= 1.05)")
            .arg(double(engineMs) / double(programMs), 0, 'f', 3));
    return ok && equal ? 0 : 1;
}
