/*
 * Runs single remote operations, each on a fresh back-end built from the configuration or from a
 * named task. The back-end is connected, used once and freed by its unique_ptr when the function
 * returns. runConnected holds the common path for operations whose result is a plain bool.
 * DownloadFileFromConfig writes the path out itself, because it needs three outcomes.
 */
#include "oneoperation.h"

#include "connection.h"
#include "connectionfactory.h"

#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"

#include <functional>
#include <memory>

namespace {

using Operation = std::function<bool(Connection &)>;

/** Connects a new back-end and runs the operation; false when either is missing. */
bool runConnected(std::unique_ptr<Connection> connection, const Operation &operation)
{
    // Short-circuits: a null back-end or a failed Connect skips the operation and yields false.
    return connection && connection->Connect() && operation(*connection);
}

} // namespace

bool UploadForceFromConfig(const QString &remotePath, const QString &localPath)
{
    return runConnected(
        std::unique_ptr<Connection>(CreateConnectionFromConfig()), [&](Connection &connection) {
            return connection.UploadForce(remotePath, localPath, false, false, 0, false);
        });
}

int DownloadFileFromConfig(const QString &remotePath, const QString &localPath)
{
    std::unique_ptr<Connection> connection(CreateConnectionFromConfig());
    // FileExists is asked first, so a missing remote file gives -1 rather than the 0 of a failed
    // download.
    if (!connection || !connection->Connect())
        return 0;
    if (!connection->FileExists(remotePath))
        return -1;
    return connection->SecureDownloadFileS(remotePath, localPath) ? 1 : 0;
}

QStringList ListAccountFolders()
{
    QStringList folders;
    runConnected(std::unique_ptr<Connection>(CreateConnectionFromConfig()),
                 [&](Connection &connection) {
                     // The lambda always succeeds, so folders stays empty only when no connection
                     // was made.
                     folders = connection.ListSubDirs(ACCOUNT_DIR);
                     return true;
                 });
    // The log folder is dropped after the walk; on an empty list this does nothing.
    folders.removeAll(LOG_DIR_NAME);
    return folders;
}

bool FileExistsForTask(const QString &taskName, const QString &path)
{
    return runConnected(std::unique_ptr<Connection>(CreateConnectionForTask(taskName)),
                        [&](Connection &connection) { return connection.FileExists(path); });
}

bool DirExistsForTask(const QString &taskName, const QString &path)
{
    return runConnected(std::unique_ptr<Connection>(CreateConnectionForTask(taskName)),
                        [&](Connection &connection) { return connection.DirExists(path); });
}
