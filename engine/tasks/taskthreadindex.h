#pragma once

#include "engine/tools/indexrebuildhost.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

/**
 * Rebuilds the index database from what the store really holds, on its own
 * thread: connects with the configuration's server settings, replaces the
 * configuration's list of task folders with the account's, then lets
 * IndexTool::Rebuild refill the index task folder by task folder with an
 * index tool of its own (the engine-wide one is left alone: a tool serves
 * the thread that made it). A started thread deletes itself when it ends.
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

public slots:
    /** Sets m_stop; the rebuild stops before its next task folder. Any thread. */
    void StopThread();
    /** Does nothing. */
    void MyUpdateProgress(qlonglong a, QString text);

public:
    /** Connects finished() to deleteLater(): a started thread deletes itself. */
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
