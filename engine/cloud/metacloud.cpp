/*
 * Builds a MetaCloud with no parent; its three texts start empty.
 */
#include "metacloud.h"

MetaCloud::MetaCloud()
    : QObject(nullptr)
{
}

MetaCloud::~MetaCloud() = default;
