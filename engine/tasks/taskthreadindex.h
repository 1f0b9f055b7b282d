#pragma once

#include "engine/tools/indexrebuildhost.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

/**
 * The index rebuild thread, as far as IndexTool::Rebuild uses it: its stop
 * flag, the back-end it builds from the engine configuration, and the
 * progress of that back-end's walk relayed through sigUpdateProgress (emitted
 * on the rebuilding thread). Its run, which makes the index tool and calls
 * the rebuild with the account's task folders, comes with the task engine;
 * until then run() does nothing.
 */
class TaskThreadIndex : public QThread, public IndexRebuildHost
{
    Q_OBJECT

signals:
    void sigUpdateProgress(qlonglong, QString);

public slots:
    /** Sets m_stop; the rebuild stops before its next task folder. Any thread. */
    void StopThread();

public:
    explicit TaskThreadIndex(QObject *parent = nullptr);
    ~TaskThreadIndex() override;

    /** CreateConnectionFromConfig, its sigUpdateProgress relayed directly to this one's. */
    std::unique_ptr<StoreWalker> CreateStoreWalker() override;
    bool RebuildStopRequested() const override;

    std::atomic<bool> m_stop{false};

protected:
    void run() override;
};
