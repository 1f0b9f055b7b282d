#pragma once

// The engine's own start-up and teardown, for the desktop program (isApp
// true) and for its service. Both run on the thread of the event loop, the
// start-up before any task thread starts, the teardown after the last ends.

/**
 * Opens the weekly trace ("soft" or "service" + week), writes the banner,
 * makes the data folder, names the weekly log database and opens the log
 * tools the configuration asks for (the mail tool always), the index tool
 * when the index is on (fetching "index.dat" from the account when it is
 * missing). Failures are traced and the start-up goes on.
 */
void InitApplication(bool isApp);
/**
 * Records the quit, frees the index and log tools and (application only) the
 * configuration, releases the single-run lock, deletes the local sockets,
 * closes the trace and frees the remaining globals. Every step tests its
 * object, so it may follow a partial start-up or none.
 */
void FreeApplication(bool isApp);
/** Stops and frees SERVER_CHECK_TIMER, then the engine's message box. */
void FreeEngineGlobals();
/**
 * Makes the data folder and the temporary "Korbu Backup" folder, each with
 * mode 0700. An existing temporary entry that is a link or not this
 * account's own is left alone and traced.
 */
void EnsureWorkFolders();
