#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Loads the engine as its start-up would, from a configuration file, and runs
// a task to its end. For tests, the task driver and benchmarks, not the product.
namespace enginerun {

/** One remote backup task and the configuration around it. */
struct RemoteTaskSetup
{
    QString taskName = QStringLiteral("Docs");
    /** The folders and files the task saves. */
    QStringList sources;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 22;
    QString user;
    QString password;
    QString pinCode;
    /** known_hosts holding the server's key at host and port. */
    QString knownHosts;
    /** Both made when missing. */
    QString workFolder;
    QString signatureFolder;
    bool index = true;
    int versionsKept = 1;
    /** Days a deleted file's copies stay; -1: for ever. */
    int syncDays = -1;
    /** Removed copies go to the recycle folder. */
    bool recycle = true;
    /** Big files travel as signatures and deltas. */
    bool blockMode = true;
    /** The backup service's address (the deleted-files request); empty: the default. */
    QString serviceUrl;
    /** Not empty: a local task ("cool") saving into this folder instead of the server. */
    QString localDestination;
};

/**
 * Writes the default configuration file (Util::ConfigFilePath) with that one
 * task (a remote one, or a local one into localDestination), by the configuration's own writer; the
 * settings stay in the global configuration, the task list is left empty for LoadEngine to fill.
 */
bool WriteConfiguration(const RemoteTaskSetup &setup);

/**
 * The same with several tasks: the settings of the first, each setup's own
 * task (name, sources, kept versions, days, block mode, destination).
 */
bool WriteConfiguration(const QList<RemoteTaskSetup> &tasks);

/**
 * Loads the configuration file (with the load fix-ups), the last-run
 * summaries of the data folder, then runs the engine's start-up. False with
 * error set when the configuration cannot be read.
 */
bool LoadEngine(const QString &configPath, QString *error);

/**
 * Starts the task by name as the engine does and turns the caller's event
 * loop until its run has finished and its thread object is gone. False when
 * no run was registered or the run outlived timeoutMs.
 */
bool RunTask(const QString &name, int timeoutMs);

/** RunTask with a stop asked for as soon as the run is registered: a stopped run. */
bool RunStoppedTask(const QString &name, int timeoutMs);

/** The engine's teardown after LoadEngine. */
void UnloadEngine();

/** Removes the files of the engine's data folder: no log, configuration or summary of an
 *  earlier test. */
void EmptyDataFolder();

/**
 * What a test that loaded the engine leaves behind, undone: UnloadEngine, the log and
 * index switches off, the configuration's tasks deleted and taskName's summary dropped.
 */
void UnloadEngineAndTasks(const QString &taskName);

/**
 * The engine fixes its data folder before main. Unless mark is set in the
 * environment (or, with keepGivenDataFolder, XDG_DATA_HOME is, and not empty:
 * an empty one means none), runs this program again with a private
 * XDG_DATA_HOME and mark set, and returns its exit code; -1 when the caller
 * is to go on itself.
 */
int RerunWithPrivateDataFolder(int argc, char *argv[], const char *mark, bool keepGivenDataFolder);

} // namespace enginerun
