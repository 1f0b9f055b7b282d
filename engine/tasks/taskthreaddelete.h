#pragma once

#include "engine/cloud/storefence.h"
#include "engine/common/enginethread.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QString>

#include <atomic>

class Connection;
class IndexTool;
class LogTool;

/**
 * What a deletion ended with, taken by its run as it returns (sigRunEnded):
 * a copy that outlives the thread object. List mode's flags per file go to
 * the creator's own list (m_results).
 */
struct DeleteRunOutcome
{
    /** Everything asked was deleted, without a stop (m_result). */
    bool result = false;
    /** Why each path (as given) that was not deleted was not (m_notDeleted). */
    QHash<QString, QString> notDeleted;
};
Q_DECLARE_METATYPE(DeleteRunOutcome)

/**
 * Deletes from the store either one stored folder with everything below it
 * or a list of stored files, one by one, on its own thread with its own
 * back-end (the configuration's server settings). The back-end reports each
 * deleted file straight to the progress dialog's DeleteProgress.
 *
 * It deletes only what lies strictly below its task's own store folder
 * (StoreFenceOfTask): a path elsewhere is refused, with an error row and its
 * reason in m_notDeleted.
 *
 * Life: created without parent, started with start(); run registers it in the
 * configuration's delete-thread list, and it leaves that list as run ends,
 * before finished() deletes it later. The deletion may run while the thread
 * still emits finished(): a caller takes the outcome from sigRunEnded, never
 * from a slot of finished().
 *
 * Threads: m_mutex is held while run creates or deletes the back-end and by
 * StopThread while it sets the back-end's flag. Flags and m_result are atomics.
 */
class TaskThreadDelete : public EngineThread
{
    Q_OBJECT

signals:
    void sigStopThread();
    void sigUpdateFinished();
    void sigUpdateProgress(qlonglong, QString);
    /** The last act of run, after it left the delete-thread list; on the deleting thread. */
    void sigRunEnded(const DeleteRunOutcome &outcome);

public slots:
    /** m_stop, m_result false, the back-end's stop flag; emits sigStopThread. Any thread. */
    void StopThread();

public:
    /**
     * One stored folder and everything below it; its stored part is
     * lower-cased (LowerStoredPart), a local store's own folder kept. mode is
     * not used.
     */
    TaskThreadDelete(const QString &path, int mode, bool notifyFinish);
    /** The listed stored files, as given. mode is not used. */
    TaskThreadDelete(const QList<QString> &paths, int mode, bool notifyFinish);
    ~TaskThreadDelete() override;

    /** Connects the progress relay, optionally the close at the end, and the dialog's stop. */
    void AttachDialog(QObject *dialog, bool closeOnFinish);

    QString TaskName() const override { return m_taskName; }
    /** StopThread. */
    void RequestStop(CallFrom caller) override;

    Connection *m_connection = nullptr;
    /** Set by the creator: the name the dialog looks the thread up by. */
    QString m_taskName;
    QString m_path;
    bool m_singlePath = false;
    bool m_notifyFinish = false;
    QList<QString> m_paths;
    /** Set by the creator to get one flag per handled file; not owned. */
    QList<bool> *m_results = nullptr;
    /**
     * Set by the creator to keep the index database in step: run then opens
     * its own index tool on the back-end, loads the modules of the paths
     * (the folder after "votrecompte/") and hands it to the deletions.
     */
    bool m_updateIndex = false;
    std::atomic<bool> m_result{false};
    std::atomic<bool> m_stop{false};
    QObject *m_dialog = nullptr;
    QMutex m_mutex;
    /**
     * Why each path (as given) that was not deleted was not: refused outside
     * the store, not stored, or the back-end's error. Complete when run ends
     * (sigRunEnded carries a copy).
     */
    QHash<QString, QString> m_notDeleted;

    /**
     * Where the deletion may act: below "votrecompte/<task>" on a server; on
     * a folder store ("cool"), below that folder of the task's destination
     * (the local folder of a local task). Closed when m_taskName names no task.
     */
    StoreFence StoreFenceOfTask(bool folderStore) const;

protected:
    void run() override;

private:
    /** The outcome's type known to queued receivers; finished() to deleteLater(). */
    void PrepareEnd();
    /** The deletion proper, through the connected back-end; the index tool freed after. */
    void DeleteWith(Connection &connection);
    void Unregister();
    /** The private index tool of run, modules loaded; null without m_updateIndex. */
    IndexTool *OpenIndex();
    /** The back-end's task, fence and log rows (this week's log, while logging is on). */
    void PrepareBackEnd(Connection &connection);
    /** After a failed deletion of path (a folder with isFolder): why, into m_notDeleted. */
    void NoteFailure(Connection &connection, const QString &path, bool isFolder);

    /** Owned by run, between OpenIndex and its end. */
    IndexTool *m_index = nullptr;
    /** Owned by run, between PrepareBackEnd and its end. */
    LogTool *m_log = nullptr;
};
