#pragma once

#include "metacloud.h"

/** Opaque connection handle base; no subclass of it is built. */
class MetaConn : public MetaCloud
{
    Q_OBJECT

public:
    MetaConn();
    ~MetaConn() override;
};
