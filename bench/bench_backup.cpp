// Backs up trees of files to the loopback sshd fixture, first with the engine's
// remote backup task (loaded from a configuration file and started by name, as
// the end-to-end test runs it), then with restic's sftp back-end (OpenSSH with
// the account's password, as bench_upload); each a first run, a run with
// nothing changed, and a run after a day's changes (TreeShape::change: 1 MiB
// in the middle of each big file, and one other file in 50 rewritten). Each
// tree gets its own sshd (a fresh store and a fresh restic repository), and
// is written again, as it was, before restic's first run. Prints, per tree,
// the times, the ratios engine/restic, the bytes each stored, the engine's
// peak resident memory and the peak size of its work folder, then a summary
// table with one line per tree. Run as root, from a Release build.
//
// --rounds N benches every tree N times, round after round (so that a spell
// of load on the machine spreads over the trees), and the summary adds, per
// tree, the median of each column over the rounds and its largest value (for
// the engine's times and the ratios, the worst round). Each ratio is one
// round's engine against the same round's restic; a peak is the largest.
//
// The trees (--tree, repeatable or comma-separated; "default,small:20000"
// without it):
//   default   2000 files, 512 MiB in all, of which 4 big files of 32 to 64 MiB
//             of random bytes; the others, of mixed sizes, half compressible
//             text and half random bytes;
//   small:N   N files of 0 to 8 KiB, half text and half random bytes.
// --files, --total-mib, --big, --big-min-mib and --big-max-mib describe one
// more tree, "custom": the default one with those values changed.
//
// The engine runs in a process of its own for each tree (this program again,
// with a private data folder: engineprocess.h), so that its peak resident
// memory (VmHWM, read by that process after both runs) belongs to that tree
// alone. The work folder's peak is sampled every 20 ms (folderpeaksampler.h).
//
// --delay-ms N puts a relay in front of each tree's sshd that delays each
// direction by N ms (a round trip of 2N ms), for the engine and restic alike
// (sshdlink.h): the engine's configuration names the relay's port, and both
// check the sshd's key under it. The relay runs on a thread of its own, so it
// relays while the bench waits for the engine's process or restic. Each tree
// then prints, per relay connection, the most the delay held each way; the
// summary names the delay above its table. 0, the default, connects directly.

#include "backupfigures.h"
#include "benchfiles.h"
#include "engineprocess.h"
#include "opensshlogin.h"
#include "sshdlink.h"
#include "treeshape.h"

#include "engineloader.h"
#include "sshdfixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <array>
#include <vector>

using benchfiles::folderBytes;
using benchfiles::say;
using benchfiles::timedRun;

namespace {

const qint64 MIB = 1024 * 1024;
const QString PIN_CODE = QStringLiteral("bench-pin");

struct TreeResult
{
    TreeShape shape;
    qint64 treeBytes = 0;
    EngineFigures engine;
    BackupRuns restic;
    /** Each tool's connections through the delay relay; none when direct. */
    QList<CuttingRelay::Connection> engineLinks;
    QList<CuttingRelay::Connection> resticLinks;
};

// --- Both tools on one tree ------------------------------------------------------------------

/** The engine's backups of the tree into the account's folder on the sshd. */
bool measureEngine(const SshdFixture &sshd, const SshdLink &link, const QTemporaryDir &dir,
                   const QString &tree, EngineFigures *figures)
{
    enginerun::RemoteTaskSetup setup;
    setup.sources = QStringList{tree};
    setup.port = link.port();
    setup.user = sshd.user();
    setup.password = sshd.password();
    setup.pinCode = PIN_CODE;
    setup.knownHosts = link.knownHostsFile();
    setup.workFolder = dir.filePath(QStringLiteral("work"));
    setup.signatureFolder = dir.filePath(QStringLiteral("signs"));
    const QString account = sshd.serverPath(QStringLiteral("votrecompte"));
    if (!QDir().mkpath(account) || !sshd.giveToAccount(account)) {
        say(QStringLiteral("engine set-up failed"));
        return false;
    }
    if (!EngineProcess::measure(setup, dir.path(), figures))
        return false;
    figures->runs.storedBytes = folderBytes(QDir(account).filePath(setup.taskName.toLower()));
    return true;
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

/**
 * restic over OpenSSH, logged in with the account's password, into a new
 * repository: a first run, one with nothing changed, one after the changes.
 */
bool measureRestic(const SshdFixture &sshd, const SshdLink &link, const QTemporaryDir &dir,
                   const QString &tree, BackupRuns *runs)
{
    QStringList loginOptions;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!passwordLogin(dir.filePath(QStringLiteral("askpass")), sshd.password(), &loginOptions,
                       &environment)) {
        say(QStringLiteral("cannot write the password program"));
        return false;
    }
    environment.insert(QStringLiteral("RESTIC_PASSWORD"), PIN_CODE);
    environment.insert(QStringLiteral("RESTIC_CACHE_DIR"), dir.filePath(QStringLiteral("cache")));
    const QString sshCommand = QStringLiteral("ssh ")
        + (loginOptions + link.opensshOptions()).join(' ') + QStringLiteral(" ") + sshd.host()
        + QStringLiteral(" -s sftp");
    const QStringList repository{
        QStringLiteral("-r"),
        QStringLiteral("sftp:%1@%2:/data/restic").arg(sshd.user(), sshd.host()),
        QStringLiteral("-o"), QStringLiteral("sftp.command=") + sshCommand};
    const QStringList backup
        = repository + QStringList{QStringLiteral("backup"), QStringLiteral("--quiet"), tree};
    QString log;
    const auto resticBackup = [&] {
        return runRestic(backup, environment, &log);
    };
    if (!runRestic(repository + QStringList{QStringLiteral("init")}, environment, &log)
        || !timedRun(resticBackup, &runs->firstMs) || !timedRun(resticBackup, &runs->noChangeMs)
        || !TreeShape::change(tree) || !timedRun(resticBackup, &runs->changedMs)) {
        say(QStringLiteral("restic failed:\n") + log);
        return false;
    }
    runs->storedBytes = folderBytes(sshd.serverPath(QStringLiteral("/data/restic")));
    return true;
}

// --- Printing --------------------------------------------------------------------------------

QString seconds(qint64 ms)
{
    return QString::number(ms / 1000.0, 'f', 2);
}

QString mebibytes(qint64 bytes, int decimals = 1)
{
    return QString::number(bytes / double(MIB), 'f', decimals);
}

/** In KiB below 1 MiB: the work folder of a tree of small files holds a few KiB. */
QString sizeText(qint64 bytes)
{
    return bytes < MIB ? QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KiB")
                       : mebibytes(bytes) + QStringLiteral(" MiB");
}

double ratioOf(qint64 engineMs, qint64 resticMs)
{
    return double(engineMs) / qMax<qint64>(1, resticMs);
}

QString ratioText(double ratio)
{
    return QString::number(ratio, 'f', 2);
}

QString ratio(qint64 engineMs, qint64 resticMs)
{
    return ratioText(ratioOf(engineMs, resticMs));
}

QString describeRuns(const BackupRuns &runs, const QStringList &results)
{
    return QStringLiteral("first run: %1 s%2, no-change run: %3 s%4, changed run: %5 s%6, "
                          "stored %7")
        .arg(seconds(runs.firstMs), results.value(0), seconds(runs.noChangeMs), results.value(1),
             seconds(runs.changedMs), results.value(2), sizeText(runs.storedBytes));
}

void printTreeResult(const TreeResult &result)
{
    const EngineFigures &engine = result.engine;
    QStringList results;
    for (const QString &result : {engine.firstResult, engine.noChangeResult, engine.changedResult})
        results << QStringLiteral(" (%1)").arg(result);
    say(QStringLiteral("engine  ") + describeRuns(engine.runs, results));
    say(QStringLiteral("        peak RSS %1 (%2 before the first run), work folder peak %3")
            .arg(sizeText(engine.peakResidentBytes), sizeText(engine.residentBeforeBytes),
                 sizeText(engine.workFolderPeakBytes)));
    say(QStringLiteral("restic  ") + describeRuns(result.restic, QStringList()));
    say(QStringLiteral("ratio engine/restic: first run %1, no-change run %2, changed run %3")
            .arg(ratio(engine.runs.firstMs, result.restic.firstMs),
                 ratio(engine.runs.noChangeMs, result.restic.noChangeMs),
                 ratio(engine.runs.changedMs, result.restic.changedMs)));
    for (const CuttingRelay::Connection &link : result.engineLinks)
        say(QStringLiteral("engine  ") + SshdLink::peakQueueText(link));
    for (const CuttingRelay::Connection &link : result.resticLinks)
        say(QStringLiteral("restic  ") + SshdLink::peakQueueText(link));
}

/** Rows as columns padded to their widest cell: the first to the left, the others right. */
void printTable(const QList<QStringList> &rows)
{
    QVector<int> widths;
    for (const QStringList &row : rows)
        for (int column = 0; column < row.size(); ++column) {
            widths.resize(qMax(widths.size(), column + 1));
            widths[column] = qMax(widths[column], row.at(column).size());
        }
    for (const QStringList &row : rows) {
        QStringList cells;
        for (int column = 0; column < row.size(); ++column)
            cells << (column == 0 ? row.at(column).leftJustified(widths[column])
                                  : row.at(column).rightJustified(widths[column]));
        say(cells.join(QStringLiteral("  ")));
    }
}

/** The summary's figures, column by column after the tree's name, files and size. */
enum Column {
    EngineFirst,
    ResticFirst,
    FirstRatio,
    EngineNoChange,
    ResticNoChange,
    NoChangeRatio,
    EngineChanged,
    ResticChanged,
    ChangedRatio,
    PeakResident,
    WorkFolderPeak,
    ColumnCount
};
/** Times in ms, ratios engine/restic, peaks in bytes. */
using SummaryFigures = std::array<double, ColumnCount>;

SummaryFigures figuresOf(const TreeResult &result)
{
    const BackupRuns &engine = result.engine.runs;
    const BackupRuns &restic = result.restic;
    return {double(engine.firstMs),
            double(restic.firstMs),
            ratioOf(engine.firstMs, restic.firstMs),
            double(engine.noChangeMs),
            double(restic.noChangeMs),
            ratioOf(engine.noChangeMs, restic.noChangeMs),
            double(engine.changedMs),
            double(restic.changedMs),
            ratioOf(engine.changedMs, restic.changedMs),
            double(result.engine.peakResidentBytes),
            double(result.engine.workFolderPeakBytes)};
}

/**
 * The rounds of one tree, column by column: the median (the mean of the two
 * middle values for an even count), or the largest; a peak is always the
 * largest.
 */
SummaryFigures reduced(const QVector<SummaryFigures> &rounds, bool worst)
{
    SummaryFigures figures{};
    for (int column = 0; column < ColumnCount; ++column) {
        std::vector<double> values;
        for (const SummaryFigures &round : rounds)
            values.push_back(round[column]);
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        if (worst || column == PeakResident || column == WorkFolderPeak)
            figures[column] = values.back();
        else if (values.size() % 2)
            figures[column] = values[middle];
        else
            figures[column] = (values[middle - 1] + values[middle]) / 2;
    }
    return figures;
}

QStringList summaryRow(const QString &label, const TreeResult &tree, const SummaryFigures &figures)
{
    QStringList row{label, QString::number(tree.shape.files), mebibytes(tree.treeBytes)};
    for (int column = 0; column < ColumnCount; ++column) {
        const double value = figures[column];
        if (column == FirstRatio || column == NoChangeRatio || column == ChangedRatio)
            row << ratioText(value);
        else if (column == PeakResident)
            row << mebibytes(qint64(value));
        else if (column == WorkFolderPeak)
            row << mebibytes(qint64(value), 2);
        else
            row << seconds(qint64(value));
    }
    return row;
}

/** results holds every tree's result of the first round, then of the next, and so on. */
void printSummary(const QList<TreeResult> &results, int rounds, int delayMs)
{
    QList<QStringList> rows{{QStringLiteral("tree"), QStringLiteral("files"), QStringLiteral("MiB"),
                             QStringLiteral("engine 1st s"), QStringLiteral("restic 1st s"),
                             QStringLiteral("ratio"), QStringLiteral("engine no-change s"),
                             QStringLiteral("restic no-change s"), QStringLiteral("ratio"),
                             QStringLiteral("engine changed s"), QStringLiteral("restic changed s"),
                             QStringLiteral("ratio"), QStringLiteral("peak RSS MiB"),
                             QStringLiteral("work peak MiB")}};
    const int trees = results.size() / rounds;
    for (int t = 0; t < trees; ++t) {
        QVector<SummaryFigures> figures;
        for (int round = 0; round < rounds; ++round) {
            const TreeResult &result = results.at(round * trees + t);
            figures << figuresOf(result);
            const QString label = rounds == 1
                ? result.shape.label
                : QStringLiteral("%1 #%2").arg(result.shape.label).arg(round + 1);
            rows << summaryRow(label, result, figures.last());
        }
        if (rounds > 1) {
            const TreeResult &first = results.at(t);
            rows << summaryRow(first.shape.label + QStringLiteral(" median"), first,
                               reduced(figures, false))
                 << summaryRow(first.shape.label + QStringLiteral(" worst"), first,
                               reduced(figures, true));
        }
    }
    say(QString());
    say(QStringLiteral("link: ") + SshdLink::describeDelay(delayMs));
    printTable(rows);
}

// --- The run ---------------------------------------------------------------------------------

/**
 * Writes the tree, then the engine and restic back it up to a new sshd of its
 * own, through a relay of its own when delayMs is above 0.
 */
bool benchTree(const TreeShape &shape, int delayMs, TreeResult *result)
{
    result->shape = shape;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        say(QStringLiteral("cannot make a temporary folder"));
        return false;
    }
    const QString tree = dir.filePath(QStringLiteral("tree"));
    say(QStringLiteral("\n== tree %1: writing %2 files to %3")
            .arg(shape.label)
            .arg(shape.files)
            .arg(tree));
    if (!shape.write(tree, &result->treeBytes)) {
        say(QStringLiteral("cannot write the tree"));
        return false;
    }
    say(QStringLiteral("tree: %1 files, %2").arg(shape.files).arg(sizeText(result->treeBytes)));
    SshdFixture sshd;
    if (!sshd.start()) {
        say(QStringLiteral("sshd fixture: ") + sshd.errorString());
        return false;
    }
    SshdLink link(sshd, delayMs);
    if (!link.open(dir.filePath(QStringLiteral("known_hosts")))) {
        say(link.errorString());
        return false;
    }
    say(QStringLiteral("link: %1, port %2").arg(SshdLink::describeDelay(delayMs)).arg(link.port()));
    if (!measureEngine(sshd, link, dir, tree, &result->engine))
        return false;
    result->engineLinks = link.connections();
    // The engine's runs changed the tree: restic starts from the tree as it was.
    qint64 rewritten = 0;
    if (!shape.write(tree, &rewritten) || !measureRestic(sshd, link, dir, tree, &result->restic))
        return false;
    result->resticLinks = link.connections().mid(result->engineLinks.size());
    printTreeResult(*result);
    return true;
}

/** An option that changes the default tree into the custom one. */
struct CustomTreeOption
{
    const char *name;
    const char *valueName;
    const char *description;
    void (*apply)(TreeShape &shape, qint64 value);
};

const CustomTreeOption CUSTOM_TREE_OPTIONS[] = {
    {"files", "N", "Custom tree: files in it (2000).",
     [](TreeShape &shape, qint64 value) {
         shape.files = int(value);
     }},
    {"total-mib", "M", "Custom tree: its size in MiB (512).",
     [](TreeShape &shape, qint64 value) {
         shape.totalBytes = value * MIB;
     }},
    {"big", "N", "Custom tree: big files in it (4).",
     [](TreeShape &shape, qint64 value) {
         shape.bigFiles = int(value);
     }},
    {"big-min-mib", "M", "Custom tree: smallest big file in MiB (32).",
     [](TreeShape &shape, qint64 value) {
         shape.bigMin = value * MIB;
     }},
    {"big-max-mib", "M", "Custom tree: largest big file in MiB (64).",
     [](TreeShape &shape, qint64 value) {
         shape.bigMax = value * MIB;
     }},
};

/** The default tree with the values of the custom options given; false when none is. */
bool customTree(const QCommandLineParser &parser, TreeShape *shape)
{
    *shape = TreeShape();
    shape->label = QStringLiteral("custom");
    bool given = false;
    for (const CustomTreeOption &option : CUSTOM_TREE_OPTIONS) {
        const QString name = QString::fromLatin1(option.name);
        if (parser.isSet(name)) {
            option.apply(*shape, parser.value(name).toLongLong());
            given = true;
        }
    }
    return given;
}

/** The trees the options name, in their order, the custom one last; false on a bad one. */
bool treesOfOptions(const QCommandLineParser &parser, const QCommandLineOption &treeOption,
                    QList<TreeShape> *trees)
{
    for (const QString &value : parser.values(treeOption))
        for (const QString &spec : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            TreeShape shape;
            if (!TreeShape::parse(spec.trimmed(), &shape) || !shape.isValid()) {
                say(QStringLiteral("--tree: default or small:N (N >= 1), not ") + spec);
                return false;
            }
            *trees << shape;
        }
    TreeShape custom;
    if (customTree(parser, &custom)) {
        if (!custom.isValid()) {
            say(QStringLiteral("--files >= 1, 0 <= --big <= --files, 0 < --big-min-mib <= "
                               "--big-max-mib"));
            return false;
        }
        *trees << custom;
    }
    if (trees->isEmpty())
        *trees << TreeShape() << TreeShape::small(20000);
    return true;
}

/** Empty when this machine can run the bench; else why not. */
QString missingPrerequisite()
{
    const QString reason = SshdFixture::unavailableReason();
    if (!reason.isEmpty())
        return reason;
    if (QStandardPaths::findExecutable(QStringLiteral("restic")).isEmpty())
        return QStringLiteral("it needs restic (scripts/install-deps.sh installs it)");
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (EngineProcess::isEngineProcess())
        return EngineProcess::runJob(app.arguments().value(1));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The engine's remote backup task against restic, on the loopback sshd."));
    parser.addHelpOption();
    const QCommandLineOption treeOption(
        QStringLiteral("tree"),
        QStringLiteral("A tree to back up: default or small:N (repeatable, or comma-separated; "
                       "default,small:20000 without it)."),
        QStringLiteral("tree"));
    parser.addOption(treeOption);
    const QCommandLineOption roundsOption(
        QStringLiteral("rounds"),
        QStringLiteral("Bench every tree this many times, round after round; the summary adds "
                       "each tree's median and worst (1)."),
        QStringLiteral("N"), QStringLiteral("1"));
    parser.addOption(roundsOption);
    const QCommandLineOption delayOption(
        QStringLiteral("delay-ms"),
        QStringLiteral("Delays each direction by N ms, for the engine and restic, through a relay "
                       "in front of the sshd (0: direct)."),
        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(delayOption);
    for (const CustomTreeOption &option : CUSTOM_TREE_OPTIONS)
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name),
                                            QString::fromLatin1(option.description),
                                            QString::fromLatin1(option.valueName)));
    parser.process(app);
    QList<TreeShape> trees;
    if (!treesOfOptions(parser, treeOption, &trees))
        return 2;
    bool roundsOk = false;
    const int rounds = parser.value(roundsOption).toInt(&roundsOk);
    if (!roundsOk || rounds < 1) {
        say(QStringLiteral("--rounds: a count of 1 or more, not ") + parser.value(roundsOption));
        return 2;
    }
    bool delayOk = false;
    const int delayMs = parser.value(delayOption).toInt(&delayOk);
    if (!delayOk || delayMs < 0) {
        say(QStringLiteral("--delay-ms: 0 or more ms, not ") + parser.value(delayOption));
        return 2;
    }
    const QString missing = missingPrerequisite();
    if (!missing.isEmpty()) {
        say(QStringLiteral("bench_backup cannot run: ") + missing);
        return 2;
    }

    QList<TreeResult> results;
    for (int round = 0; round < rounds; ++round)
        for (const TreeShape &shape : trees) {
            TreeResult result;
            if (!benchTree(shape, delayMs, &result))
                return 1;
            results << result;
        }
    printSummary(results, rounds, delayMs);
    return 0;
}
