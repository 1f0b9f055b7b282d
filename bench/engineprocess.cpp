/*
 * Runs the engine's backups in a second process of this same program and brings their figures
 * back. measure writes the task's set-up and a figures path into a JSON job file, relaunches the
 * program with a private data folder and an environment mark, samples the work folder's size
 * meanwhile, then reads the figures back. In the child, isEngineProcess finds that mark. runJob
 * then configures and loads the engine, times three runs of the task, reads its own resident
 * memory and writes the figures file. The two sides share only the two JSON files and the child's
 * exit code.
 */
#include "engineprocess.h"

#include "benchfiles.h"
#include "folderpeaksampler.h"
#include "treeshape.h"

#include "engine/common/configxml.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "platform/os/processtable.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using benchfiles::say;

namespace {

// Name of the environment variable isEngineProcess checks; the same name is passed to
// RerunWithPrivateDataFolder when the child is started.
const char ENGINE_MARK[] = "PARVOX_BENCH_BACKUP_ENGINE";
// One day in milliseconds (24 × 3600 × 1000 = 86,400,000), the time limit given to each RunTask
// call.
const int DAY_MS = 24 * 3600 * 1000;

// Truncates any earlier file so a stale job or figures file keeps no old keys; false when the file
// cannot be opened or write returns -1.
bool writeJson(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(object).toJson()) >= 0;
}

// An unreadable file, or one that is not a JSON object, gives an empty object: setupFromJob then
// yields no sources and figuresFromJson returns false.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

qint64 integer(const QJsonObject &object, const QString &key)
{
    return qint64(object.value(key).toDouble());
}

// The whole job file: what the child needs to configure the task, plus the path it must write its
// figures to.
QJsonObject jobToJson(const enginerun::RemoteTaskSetup &setup, const QString &figuresPath)
{
    return QJsonObject{{QStringLiteral("sources"), QJsonArray::fromStringList(setup.sources)},
                       {QStringLiteral("port"), setup.port},
                       {QStringLiteral("user"), setup.user},
                       {QStringLiteral("password"), setup.password},
                       {QStringLiteral("pinCode"), setup.pinCode},
                       {QStringLiteral("knownHosts"), setup.knownHosts},
                       {QStringLiteral("workFolder"), setup.workFolder},
                       {QStringLiteral("signatureFolder"), setup.signatureFolder},
                       {QStringLiteral("figures"), figuresPath}};
}

// Reads back the keys jobToJson writes; fields absent from the file keep RemoteTaskSetup's
// defaults, and the port is narrowed to quint16.
enginerun::RemoteTaskSetup setupFromJob(const QJsonObject &job)
{
    enginerun::RemoteTaskSetup setup;
    for (const QJsonValue source : job.value(QStringLiteral("sources")).toArray())
        setup.sources << source.toString();
    setup.port = quint16(job.value(QStringLiteral("port")).toInt());
    setup.user = job.value(QStringLiteral("user")).toString();
    setup.password = job.value(QStringLiteral("password")).toString();
    setup.pinCode = job.value(QStringLiteral("pinCode")).toString();
    setup.knownHosts = job.value(QStringLiteral("knownHosts")).toString();
    setup.workFolder = job.value(QStringLiteral("workFolder")).toString();
    setup.signatureFolder = job.value(QStringLiteral("signatureFolder")).toString();
    return setup;
}

// What the engine's process measures itself: the work folder and the store are measured
// from outside.
QJsonObject figuresToJson(const EngineFigures &figures)
{
    // Keys must match those figuresFromJson reads; the two memory keys drop the Bytes suffix of
    // their fields.
    return QJsonObject{{QStringLiteral("firstMs"), figures.runs.firstMs},
                       {QStringLiteral("noChangeMs"), figures.runs.noChangeMs},
                       {QStringLiteral("changedMs"), figures.runs.changedMs},
                       {QStringLiteral("firstResult"), figures.firstResult},
                       {QStringLiteral("noChangeResult"), figures.noChangeResult},
                       {QStringLiteral("changedResult"), figures.changedResult},
                       {QStringLiteral("residentBefore"), figures.residentBeforeBytes},
                       {QStringLiteral("peakResident"), figures.peakResidentBytes}};
}

/** False when the engine's process wrote no figures. */
bool figuresFromJson(const QJsonObject &object, EngineFigures *figures)
{
    // figuresToJson writes every key at once, so this one key stands for a complete file; the
    // empty object from a missing file fails here.
    if (!object.contains(QStringLiteral("peakResident")))
        return false;
    figures->runs.firstMs = integer(object, QStringLiteral("firstMs"));
    figures->runs.noChangeMs = integer(object, QStringLiteral("noChangeMs"));
    figures->firstResult = object.value(QStringLiteral("firstResult")).toString();
    figures->runs.changedMs = integer(object, QStringLiteral("changedMs"));
    figures->noChangeResult = object.value(QStringLiteral("noChangeResult")).toString();
    figures->changedResult = object.value(QStringLiteral("changedResult")).toString();
    figures->residentBeforeBytes = integer(object, QStringLiteral("residentBefore"));
    figures->peakResidentBytes = integer(object, QStringLiteral("peakResident"));
    return true;
}

/** A timed backup by the task; its last-run result code in *result. */
qint64 timedEngineRun(const QString &taskName, QString *result)
{
    // Stays 0 if timedRun does not set it.
    qint64 ms = 0;
    const bool ran
        = benchfiles::timedRun([&] { return enginerun::RunTask(taskName, DAY_MS); }, &ms);
    // The result text is the last-log record's Result followed by its etat; a run that failed or
    // left no record gives "did not run".
    LastLogRecord summary;
    *result = ran && GetConfig()->CopyLastLog(taskName, summary) ? summary.Result + summary.etat
                                                                 : QStringLiteral("did not run");
    return ms;
}

qint64 statusBytes(const QString &field)
{
    // Widened before multiplying so a large KiB count cannot overflow: 2,000,000 KiB gives
    // 2,048,000,000 bytes.
    return qint64(ProcessTable::selfStatusKb(field)) * 1024;
}

/** This program again, as the engine's process with a private data folder; its exit code. */
int startEngineProcess(const QString &jobPath)
{
    // The byte arrays must live through the call, since arguments points into their buffers; the
    // child gets two arguments, the program and the job path.
    QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    QByteArray job = jobPath.toLocal8Bit();
    char *arguments[] = {program.data(), job.data()};
    return enginerun::RerunWithPrivateDataFolder(2, arguments, ENGINE_MARK, false);
}

} // namespace

bool EngineProcess::isEngineProcess()
{
    return qEnvironmentVariableIsSet(ENGINE_MARK);
}

// VmHWM rather than getrusage's ru_maxrss: the high-water mark of this address space alone,
// where ru_maxrss also counts the bench's own pages, copied into this process by the fork
// that came before its exec.
int EngineProcess::runJob(const QString &jobPath)
{
    // A missing or unreadable job file gives no sources, which the check below reports as a set-up
    // failure.
    const QJsonObject job = readJson(jobPath);
    const enginerun::RemoteTaskSetup setup = setupFromJob(job);
    QString error;
    // Checked in order: sources, then the configuration written, then the engine loaded from that
    // file; only LoadEngine fills error.
    if (setup.sources.isEmpty() || !enginerun::WriteConfiguration(setup)
        || !enginerun::LoadEngine(Util::ConfigFilePath(), &error)) {
        say(QStringLiteral("engine set-up failed ") + error);
        // Every failure exits with 2; measure treats any non-zero code as failure.
        return 2;
    }
    EngineFigures figures;
    // Taken after the engine is loaded, so its load is in the before figure and not only in the
    // peak.
    figures.residentBeforeBytes = statusBytes(QStringLiteral("VmRSS"));
    // First run on the fresh tree, the second on the same tree unchanged; their results are kept
    // apart.
    figures.runs.firstMs = timedEngineRun(setup.taskName, &figures.firstResult);
    figures.runs.noChangeMs = timedEngineRun(setup.taskName, &figures.noChangeResult);
    // Only the first source is changed; a failure stops before the third run and no figures are
    // written.
    if (!TreeShape::change(setup.sources.first())) {
        say(QStringLiteral("cannot change the tree"));
        return 2;
    }
    figures.runs.changedMs = timedEngineRun(setup.taskName, &figures.changedResult);
    // Read after all three runs, so the high-water mark covers the changed run too.
    figures.peakResidentBytes = statusBytes(QStringLiteral("VmHWM"));
    enginerun::UnloadEngine();
    // A figures file that cannot be written also gives exit code 2.
    return writeJson(job.value(QStringLiteral("figures")).toString(), figuresToJson(figures)) ? 0
                                                                                              : 2;
}

bool EngineProcess::measure(const enginerun::RemoteTaskSetup &setup, const QString &folder,
                            EngineFigures *figures)
{
    const QDir jobFolder(folder);
    // Fixed names, so a second measure into the same folder overwrites the first job's files.
    const QString jobPath = jobFolder.filePath(QStringLiteral("engine-job.json"));
    const QString figuresPath = jobFolder.filePath(QStringLiteral("engine-figures.json"));
    if (!writeJson(jobPath, jobToJson(setup, figuresPath))) {
        say(QStringLiteral("cannot write ") + jobPath);
        return false;
    }
    // The task's own work folder, where its archives wait for their upload, lies below the
    // configuration's.
    FolderPeakSampler workFolder(setup.workFolder);
    // Blocks until the child exits while the sampler thread keeps polling.
    const int exitCode = startEngineProcess(jobPath);
    // stop joins the sampler thread, so the peak covers the child's whole run.
    figures->workFolderPeakBytes = workFolder.stop();
    // Exit code 0 with no figures file still fails, because readJson then gives an empty object.
    if (exitCode != 0 || !figuresFromJson(readJson(figuresPath), figures)) {
        say(QStringLiteral("the engine's process failed (exit code %1)").arg(exitCode));
        return false;
    }
    return true;
}
