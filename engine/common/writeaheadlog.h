#pragma once

class QSqlDatabase;

/**
 * Puts an open SQLite database in write-ahead-log mode, which the file keeps,
 * and then lets this connection's commits sync only at checkpoints
 * (synchronous=NORMAL): a commit costs no fsync any more, and a crash or a
 * power cut loses at most the last commits, never the file. SQLite folds the
 * log back into the file every 1000 pages (its default autocheckpoint) and
 * when the last connection closes, so the log stays bounded.
 *
 * A file whose mode cannot change now (another connection inside a
 * transaction past the busy timeout, a read-only file) stays in rollback
 * mode with full syncs and switches at a later opening. True when the
 * database is in write-ahead-log mode.
 */
bool UseWriteAheadLog(QSqlDatabase &database);
