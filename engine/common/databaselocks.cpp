/*
 * Defines the shared connection-name list and the three database locks that databaselocks.h
 * declares, each lock built non-recursive.
 */
#include "databaselocks.h"

QStringList DB_CONNECTION_NAMES;
QReadWriteLock LOG_DB_LOCK(QReadWriteLock::NonRecursive);
QReadWriteLock INDEX_DB_LOCK(QReadWriteLock::NonRecursive);
QReadWriteLock SPARE_DB_LOCK(QReadWriteLock::NonRecursive);
