#pragma once

#include <QString>
#include <QThread>

/** Who asks a run to stop. */
enum CallFrom : int {
    FROM_CONFIG = 0, ///< the configuration object, when it stops every running task
    FROM_CALLER = 1, ///< anyone else
};

/**
 * What the configuration object knows of the engine's task threads: the name
 * of the task a thread works for, and a way to ask it to stop. The backup,
 * restore and delete threads derive from it; the configuration's three thread
 * lists hold them without owning them.
 */
class EngineThread : public QThread
{
    Q_OBJECT

public:
    explicit EngineThread(QObject *parent = nullptr);
    ~EngineThread() override;

    /** The name of the thread's task; fixed once the thread is registered. */
    virtual QString TaskName() const = 0;

    /**
     * Asks the thread to stop and returns without waiting for it. Called on the
     * thread that owns the configuration's lists, without any of its locks.
     */
    virtual void RequestStop(CallFrom caller) = 0;
};
