#pragma once

#include <QReadWriteLock>
#include <QStringList>

// Shared state of the engine's database connections. The log tools live in a
// library above this one; these objects live here so that every engine
// library reaches them.

/**
 * Names of the open database connections of the log tools. Read and changed
 * only under LOG_DB_LOCK, by the code that names, opens and removes a
 * connection.
 */
extern QStringList DB_CONNECTION_NAMES;

/** The log and mailing databases, the opening, naming and removal of every
 *  connection, the weekly log switch and DB_CONNECTION_NAMES. Non-recursive. */
extern QReadWriteLock LOG_DB_LOCK;
/** The index database and the index update. Non-recursive. */
extern QReadWriteLock INDEX_DB_LOCK;
/** Reserved; nothing takes it. */
extern QReadWriteLock SPARE_DB_LOCK;
