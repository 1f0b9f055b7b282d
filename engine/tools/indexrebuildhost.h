#pragma once

#include <memory>

class StoreWalker;

/**
 * The thread an index rebuild runs on, as IndexTool::Rebuild uses it: it
 * builds the back-end the rebuild walks (and relays that back-end's progress
 * to its own listeners), and says when the rebuild should stop. The index
 * thread of engine/tasks implements it (TaskThreadIndex).
 */
class IndexRebuildHost
{
public:
    virtual ~IndexRebuildHost() = default;

    /**
     * A new back-end of the engine configuration, not yet connected, whose
     * walk progress reaches this host's listeners; null when none can be
     * built. Called on the rebuilding thread, which then owns it.
     */
    virtual std::unique_ptr<StoreWalker> CreateStoreWalker() = 0;
    /** Read before each task folder. Any thread. */
    virtual bool RebuildStopRequested() const = 0;
};
