// Runs one backup task of a configuration file, as the engine would, and
// prints its last-run summary. The engine's data folder is fixed before main,
// so the driver runs itself again with a private XDG_DATA_HOME unless given one.
#include "engineloader.h"

#include "engine/common/configxml.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {
const char CHILD_MARK[] = "PARVOX_TASK_DRIVER_DATA";
} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        QTextStream(stderr) << "usage: parvox-task-driver <configuration file> <task name>\n";
        return 2;
    }
    const int rerun = enginerun::RerunWithPrivateDataFolder(argc, argv, CHILD_MARK, true);
    if (rerun >= 0)
        return rerun;

    QCoreApplication application(argc, argv);
    const QString configPath = QString::fromLocal8Bit(argv[1]);
    const QString task = QString::fromLocal8Bit(argv[2]);
    QTextStream out(stdout);
    QString error;
    if (!enginerun::LoadEngine(configPath, &error)) {
        QTextStream(stderr) << error << '\n';
        return 2;
    }
    const bool ran = enginerun::RunTask(task, 24 * 3600 * 1000);
    LastLogRecord summary;
    if (!ran || !GetConfig()->CopyLastLog(task, summary)) {
        QTextStream(stderr) << "the task " << task << " did not run\n";
        enginerun::UnloadEngine();
        return 1;
    }
    out << "result " << summary.Result << summary.etat << '\n'
        << "files analysed: " << summary.filesAnalysed << '\n'
        << "files to back up: " << summary.filesToBackup << '\n'
        << "files backed up: " << summary.filesBackuped << '\n'
        << "files in error: " << summary.filesError << '\n'
        << "elapsed: " << summary.elapsedTime << '\n';
    enginerun::UnloadEngine();
    return summary.Result == QLatin1String("1") || summary.Result == QLatin1String("2") ? 0 : 1;
}
