/*
 * Gives Item nodes their ownership rules: destroying a node frees its subtree and unlinks it from
 * its parent, and cloning copies a subtree with fresh parent links.
 */
#include "item.h"

Item::Item(const Item &other)
    : id(other.id)
    , nom(other.nom)
    , tailleKo(other.tailleKo)
    , tailleReelleKo(other.tailleReelleKo)
    , expireLe(other.expireLe)
    , coche(other.coche)
    , crypte(other.crypte)
    , typeCryptage(other.typeCryptage)
    , hashPassword(other.hashPassword)
    , motDePasseSaisi(other.motDePasseSaisi)
    , checksum(other.checksum)
    , parent(other.parent)
{
}

Item::~Item()
{
    // Each child removes itself from enfants, so never iterate the live list.
    while (!enfants.isEmpty())
        delete enfants.first();
    // Unlinking lets a node be deleted alone while its parent lives on in the tree.
    if (parent) {
        parent->enfants.removeOne(this);
        parent = nullptr;
    }
}

Item *Item::clone() const
{
    auto *copy = new Item(*this);
    // The copy constructor leaves the children out, so they are cloned here.
    copy->cloneChildrenOf(*this);
    return copy;
}

void Item::cloneChildrenOf(const Item &source)
{
    for (const Item *child : source.enfants) {
        Item *childCopy = child->clone();
        // Each clone still points at the source node, because the copy constructor keeps `parent`;
        // this line makes the copy its owner.
        childCopy->parent = this;
        enfants.append(childCopy);
    }
}
