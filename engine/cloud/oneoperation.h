#pragma once

#include <QString>
#include <QStringList>

// Back-ends built for one operation: each makes its back-end, runs the
// operation and deletes the back-end again on every path.

/** UploadForce(remote, local, no delete, no retry) on the configured server; false when
 *  it cannot connect. */
bool UploadForceFromConfig(const QString &remotePath, const QString &localPath);
/** 1 downloaded (SecureDownloadFileS), 0 failed or no connection, -1 no such remote file. */
int DownloadFileFromConfig(const QString &remotePath, const QString &localPath);
/** The sub-folders of the configured account folder but the service folder "_log";
 *  empty when the server cannot be reached. */
QStringList ListAccountFolders();
/** Whether the file exists at the task's destination; false without such a task or link. */
bool FileExistsForTask(const QString &taskName, const QString &path);
/** Whether the folder exists at the task's destination; false without such a task or link. */
bool DirExistsForTask(const QString &taskName, const QString &path);
