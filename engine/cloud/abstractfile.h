#pragma once

#include "metacloud.h"

/** Opaque file handle base; no subclass of it is built. */
class AbstractFile : public MetaCloud
{
    Q_OBJECT

public:
    AbstractFile();
    ~AbstractFile() override;
};
