#pragma once

#include "metacloud.h"

/** Opaque folder handle base; no subclass of it is built. */
class AbstractDir : public MetaCloud
{
    Q_OBJECT

public:
    AbstractDir();
    ~AbstractDir() override;
};
