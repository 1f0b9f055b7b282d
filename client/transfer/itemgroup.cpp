/*
 * Copies a sending node, then calls cloneChildrenOf on the copy with the source, so the copy gets
 * the source's children.
 */
#include "itemgroup.h"

ItemGroup::~ItemGroup() = default;

Item *ItemGroup::clone() const
{
    auto *copy = new ItemGroup(*this);
    copy->cloneChildrenOf(*this);
    return copy;
}
