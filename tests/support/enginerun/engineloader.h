#pragma once

#include <QString>

// Loads the engine as its start-up would, from a configuration file, and runs
// a task to its end. For tests, the task driver and benchmarks, not the product.
namespace enginerun {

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

/** The engine's teardown after LoadEngine. */
void UnloadEngine();

} // namespace enginerun
