#pragma once

#include "engine/tools/indexrebuildhost.h"

#include <QMetaType>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

/**
 * What an index rebuild ended with, taken by its run as it returns
 * (sigRunEnded): a copy that outlives the thread object.
 */
struct IndexRunOutcome
{
    /** The store answered; its task folders replaced the configuration's list. */
    bool connected = false;
    /** IndexTool::Rebuild returned true: the walk and the writing of the rows went through. */
    bool rebuilt = false;
    /** A stop was asked before the run ended: the rebuild may have left folders out. */
    bool stopped = false;
};
Q_DECLARE_METATYPE(IndexRunOutcome)

/**
 * Rebuilds the index database from what the store really holds, on its own
 * thread: connects with the configuration's server settings, replaces the
 * configuration's list of task folders with the account's, then lets
 * IndexTool::Rebuild refill the index task folder by task folder with an
 * index tool of its own (the engine-wide one is left alone: a tool serves
 * the thread that made it). A started thread deletes itself when it ends,
 * possibly while it still emits finished(): a caller takes the outcome from
 * sigRunEnded, never from a slot of finished().
 *
 * The progress dialog is reached by signature (AttachDialog); it must outlive
 * the thread or be disconnected.
 */
class TaskThreadIndex : public QThread, public IndexRebuildHost
{
    Q_OBJECT

signals:
    void sigUpdateProgress(qlonglong, QString);
    /** The rebuild has ended without a stop. */
    void sigUpdateFinished();
    /** The last act of run, on every path, on the rebuilding thread. */
    void sigRunEnded(const IndexRunOutcome &outcome);

public slots:
    /** Sets m_stop; the rebuild stops before its next task folder. Any thread. */
    void StopThread();
    /** Does nothing. */
    void MyUpdateProgress(qlonglong a, QString text);

public:
    /** Connects finished() to deleteLater(): a started thread deletes itself. Makes the
     *  outcome's type known to queued receivers. */
    explicit TaskThreadIndex(QObject *parent = nullptr);
    ~TaskThreadIndex() override;

    /** Progress to the dialog's UpdateProgress, the end to its close, its sigStopThread here. */
    void AttachDialog(QObject *dialog);

    /** CreateConnectionFromConfig, its sigUpdateProgress relayed directly to this one's. */
    std::unique_ptr<StoreWalker> CreateStoreWalker() override;
    bool RebuildStopRequested() const override;

    QObject *m_dialog = nullptr;
    std::atomic<bool> m_stop{false};

protected:
    void run() override;
};
