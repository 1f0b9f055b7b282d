// FileTool's librsync calls against rdiff with the store's options (BLAKE2,
// original rollsum, 1 MiB blocks, 32-byte sums) on one 1 GiB file: CreateSign
// against "rdiff signature", CreateDelta against "rdiff delta" (a changed copy
// of the file against the signature) and MergeDelta against "rdiff patch". Page
// cache warmed first, dirty pages written out before each timed call; three
// alternating rounds per operation, the medians are compared and every output
// must be byte-identical to rdiff's.
// Usage: bench_rsync [file] (default: a new 1 GiB file of random bytes).

#include "benchfiles.h"

#include "engine/tools/filetool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <unistd.h>

using namespace benchfiles;

namespace {

const QStringList RDIFF_OPTIONS{"-H", "blake2", "-R", "rollsum", "-b", "1048576", "-S", "32"};

/**
 * Writes a changed copy of basis: every 64 MiB a 100-byte insertion (which
 * shifts the block boundaries) and a 4 KiB overwrite, then 3 MiB more at the
 * end, so the delta both matches blocks and carries literal data.
 */
bool writeChangedCopy(const QString &basis, const QString &path)
{
    QFile in(basis), out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator generator(11);
    auto randomBytes = [&generator](int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
    };
    const qint64 step = 64 * 1024 * 1024;
    const int overwrite = 4096;
    for (QByteArray piece = in.read(step); !piece.isEmpty(); piece = in.read(step)) {
        const int middle = piece.size() / 2;
        QByteArray changed = randomBytes(100) + piece.left(middle);
        if (piece.size() > middle + overwrite)
            changed += randomBytes(overwrite) + piece.mid(middle + overwrite);
        if (out.write(changed) != changed.size())
            return false;
    }
    const QByteArray tail = randomBytes(3 * 1024 * 1024);
    return out.write(tail) == tail.size();
}

bool sameBytes(const QString &first, const QString &second)
{
    QFile a(first), b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    const qint64 chunk = 4 * 1024 * 1024;
    while (!a.atEnd()) {
        if (a.read(chunk) != b.read(chunk))
            return false;
    }
    return true;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

/** One librsync operation done both ways: the engine's call and rdiff's command. */
struct Operation
{
    QString engineName;
    std::function<bool()> engine;
    QString engineOutput;
    QStringList rdiffArguments; // after the common options; the last one is the output
    std::function<bool()> prepare = [] {
        return true;
    }; // untimed, before the engine's call
};

struct Outcome
{
    qint64 engineMs = 0;
    qint64 rdiffMs = 0;
    bool ok = true;
    bool equal = false;
};

Outcome measure(const Operation &operation, int rounds)
{
    Outcome outcome;
    std::vector<qint64> engine;
    std::vector<qint64> program;
    const QString rdiffOutput = operation.rdiffArguments.last();
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        QFile::remove(operation.engineOutput);
        outcome.ok = operation.prepare() && outcome.ok;
        ::sync();
        timer.start();
        outcome.ok = operation.engine() && outcome.ok;
        engine.push_back(timer.elapsed());

        // rdiff never writes over an existing output.
        QFile::remove(rdiffOutput);
        ::sync();
        QProcess process;
        timer.restart();
        process.start(QStringLiteral("rdiff"), RDIFF_OPTIONS + operation.rdiffArguments);
        process.waitForFinished(-1);
        program.push_back(timer.elapsed());
        outcome.ok
            = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && outcome.ok;
    }
    outcome.engineMs = median(engine);
    outcome.rdiffMs = median(program);
    outcome.equal = sameBytes(operation.engineOutput, rdiffOutput);
    say(QStringLiteral("%1: %2 ms median (%3)")
            .arg(operation.engineName)
            .arg(outcome.engineMs)
            .arg(joined(engine)));
    say(QStringLiteral("rdiff %1: %2 ms median (%3)")
            .arg((RDIFF_OPTIONS + operation.rdiffArguments.mid(0, 1)).join(QLatin1Char(' ')))
            .arg(outcome.rdiffMs)
            .arg(joined(program)));
    say(QStringLiteral("outputs %1; ratio (%2 time / rdiff time): %3 (target <= 1.05)")
            .arg(outcome.equal ? "equal" : "DIFFER")
            .arg(operation.engineName.section(QLatin1String("::"), 1))
            .arg(double(outcome.engineMs) / double(outcome.rdiffMs), 0, 'f', 3));
    return outcome;
}

/** A name for basis's content inside dir without copying it when the file system allows. */
bool linkOrCopy(const QString &basis, const QString &name)
{
    QFile::remove(name);
    return ::link(QFile::encodeName(basis).constData(), QFile::encodeName(name).constData()) == 0
        || QFile::copy(basis, name);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = 3;
    QTemporaryDir dir;
    auto inDir = [&dir](const char *name) {
        return dir.filePath(QLatin1String(name));
    };
    QString basis = app.arguments().value(1);
    if (basis.isEmpty()) {
        basis = inDir("basis.bin");
        if (!writeRandomFile(basis, qint64(1) << 30)) {
            say(QStringLiteral("cannot write ") + basis);
            return 2;
        }
    }
    const QString newFile = inDir("new.bin");
    if (!writeChangedCopy(basis, newFile)) {
        say(QStringLiteral("cannot write ") + newFile);
        return 2;
    }
    warmCache(basis);
    warmCache(newFile);
    say(QStringLiteral("file: %1 (%2 MiB), changed copy %3 MiB; load average %4")
            .arg(basis)
            .arg(QFile(basis).size() / 1048576)
            .arg(QFile(newFile).size() / 1048576)
            .arg(loadAverage()));

    // The engine's delta and patch read rdiff's signature and delta, which
    // must equal the engine's own for the run to pass.
    const QString rdiffSignature = inDir("rdiff.sig");
    const QString rdiffDelta = inDir("rdiff.delta");
    const QString ourSignature = inDir("ours.sig");
    const QString ourDelta = inDir("ours.delta");
    // MergeDelta renames its output onto the basis it removes: it works on a
    // second name of the basis.
    const QString ourBasis = inDir("ours.bin");
    const QList<Operation> operations{
        {QStringLiteral("FileTool::CreateSign"),
         [&] { return FileTool::CreateSign(basis, ourSignature); },
         ourSignature,
         {QStringLiteral("signature"), basis, rdiffSignature}},
        {QStringLiteral("FileTool::CreateDelta"),
         [&] { return FileTool::CreateDelta(rdiffSignature, newFile, ourDelta); },
         ourDelta,
         {QStringLiteral("delta"), rdiffSignature, newFile, rdiffDelta}},
        {QStringLiteral("FileTool::MergeDelta"),
         [&] {
             return FileTool::MergeDelta(ourBasis, rdiffDelta, ourBasis + QLatin1String("_final"),
                                         true, true, false);
         },
         ourBasis,
         {QStringLiteral("patch"), basis, rdiffDelta, inDir("rdiff.bin")},
         [&] {
             return linkOrCopy(basis, ourBasis);
         }},
    };

    bool ok = true;
    for (const Operation &operation : operations) {
        const Outcome outcome = measure(operation, rounds);
        ok = ok && outcome.ok && outcome.equal;
    }
    say(QStringLiteral("load average at the end %1").arg(loadAverage()));
    return ok ? 0 : 1;
}
