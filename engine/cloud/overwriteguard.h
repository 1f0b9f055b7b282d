#pragma once

#include <QString>

class Connection;

/**
 * The guard of local files a restore overwrites: asks the back-end's
 * receivers (sigConfirm) whether a file may be replaced, sets it aside in
 * its folder under a hidden unique name, and drops or puts back the copy
 * once the restore of that file ended. The answers and the set-aside copies
 * live in the back-end (overwriteAnswer, overwriteAside); the back-end makes
 * one guard for each call and forwards to it.
 */
class OverwriteGuard
{
public:
    explicit OverwriteGuard(Connection &connection);

    /** See Connection::ConfirmOverwrite. */
    bool Confirm(const QString &path);
    /** See Connection::FinishOverwrite. */
    bool Finish(const QString &path, bool restored);

private:
    /** The restoring back-end; owned by its task or thread, never here. */
    Connection &m_connection;
};
