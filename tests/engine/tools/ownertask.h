#pragma once

#include "engine/tasks/taskbase.h"

/** A task that never runs: what the log tools and back-ends need of an owner. */
class OwnerTask : public TaskBase
{
    Q_OBJECT

protected:
    void run() override { }
};
