#pragma once

#include <QString>

struct RemoteMaps;

/**
 * What the index rebuild uses of a back-end: connect it, walk one folder of
 * the store into its remote maps, read the maps, and ask whether the link
 * still stands. The back-ends of engine/cloud implement it (Connection); the
 * rebuild owns the one it is given for its run.
 */
class StoreWalker
{
public:
    virtual ~StoreWalker() = default;

    /** Connects with the back-end's stored settings. */
    virtual bool OpenStore() = 0;
    /** Empties the remote maps, then walks folder and its sub-folders into them. True when
     *  the whole tree was walked. */
    virtual bool WalkStoreFolder(const QString &folder) = 0;
    /** The maps the last walk filled. */
    virtual const RemoteMaps &StoreMaps() const = 0;
    virtual bool StoreConnected() = 0;
};
