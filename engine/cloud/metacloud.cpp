#include "metacloud.h"

MetaCloud::MetaCloud()
    : QObject(nullptr)
{
}

MetaCloud::~MetaCloud() = default;

MetaConn::MetaConn() = default;

MetaConn::~MetaConn() = default;

AbstractFile::AbstractFile() = default;

AbstractFile::~AbstractFile() = default;

AbstractDir::AbstractDir() = default;

AbstractDir::~AbstractDir() = default;
