#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QObject;

// Restores and deletions of a loaded engine through its restore and delete
// threads, each waited for until its thread object is gone. For the round-trip
// tests and the demo driver, not the product.
namespace enginerun {

/** What a restore thread kept of its run, read as its run ended. */
struct RestoreOutcome
{
    /** The thread ran and was gone in time. */
    bool ended = false;
    /** sigRestoreFinished came (the restore was not stopped). */
    bool finishedSignal = false;
    qint64 restoredCount = 0;
    qint64 restoredSize = 0;
    QString restoredText;
    QStringList failedLines;
    /** Local files left as they were (the overwrite declined). */
    QStringList keptFiles;
    QDateTime endTime;
};

/** What a delete thread did. */
struct DeleteOutcome
{
    bool ended = false;
    bool result = false;
    /** List mode: one flag per handled file. */
    QList<bool> results;
    /** sigUpdateFinished came. */
    bool finishedSignal = false;
    /** Why each path the thread did not delete was not (refused, not stored, an error). */
    QHash<QString, QString> notDeleted;
};

/**
 * The task's store folder as its restore names it: "votrecompte/" + the
 * name lower-cased, below the destination folder for a local task. Empty
 * without such a task in the configuration.
 */
QString TaskStoreFolder(const QString &taskName);

/** Whether the configuration's task saves into a destination folder. */
bool IsLocalTask(const QString &taskName);

/**
 * Restores selection of the task into target with a restore thread whose
 * progress goes to dialog (may be null); turns the caller's event loop until
 * the thread object is gone. A run longer than timeoutMs is stopped.
 */
RestoreOutcome RestoreThroughThread(const QString &taskName, const QStringList &selection,
                                    const QString &target, QObject *dialog, int timeoutMs);

/**
 * Deletes the stored files one by one (list mode) with a delete thread found
 * under taskName, its back-end built from the configuration's protocol; the
 * index kept in step when the engine's index is on.
 */
DeleteOutcome DeleteFilesThroughThread(const QString &taskName, const QStringList &paths,
                                       QObject *dialog, int timeoutMs);

/** The same for one stored folder and everything below it. */
DeleteOutcome DeleteFolderThroughThread(const QString &taskName, const QString &folder,
                                        QObject *dialog, int timeoutMs);

} // namespace enginerun
