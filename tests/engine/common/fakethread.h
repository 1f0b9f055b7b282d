#pragma once

#include "engine/common/enginethread.h"

#include <QAtomicInt>

/** A task thread that is never started: a name, and a count of stop requests. */
class FakeThread : public EngineThread
{
    Q_OBJECT

public:
    explicit FakeThread(const QString &taskName)
        : m_taskName(taskName)
    {
    }

    QString TaskName() const override { return m_taskName; }
    void RequestStop(CallFrom caller) override
    {
        m_lastCaller = caller;
        m_stops.ref();
    }

    int stops() const { return m_stops.loadAcquire(); }
    int lastCaller() const { return m_lastCaller; }

private:
    const QString m_taskName;
    QAtomicInt m_stops{0};
    int m_lastCaller = -1;
};
