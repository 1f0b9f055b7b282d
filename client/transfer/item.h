#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

/**
 * A node of the received-files tree: a plain root, a page of the reception
 * model, or one file of a received sending (ItemGroup is the sending).
 *
 * A node owns its children. Deleting a node deletes its children and takes it
 * out of its parent's list, so any node of a tree may be deleted on its own.
 */
class Item
{
public:
    Item() = default;
    virtual ~Item();

    /**
     * A deep copy of the same class. The copy keeps `parent` but is not in
     * the parent's list: the caller appends it where it belongs and re-parents it.
     */
    virtual Item *clone() const;

    quint32 id = 0;
    QString nom;
    double tailleKo = 0;
    double tailleReelleKo = 0;
    QDateTime expireLe;
    bool coche = false;
    bool crypte = false;
    QString typeCryptage;
    QString hashPassword;
    QString motDePasseSaisi;
    QString checksum;
    Item *parent = nullptr; // the owner of this node, or null for a root
    QList<Item *> enfants;  // owned

protected:
    /** Copies the fields and `parent`, not the children. */
    Item(const Item &other);
    Item &operator=(const Item &) = delete;

    /** Appends a clone of each child of `source`, re-parented to this node. */
    void cloneChildrenOf(const Item &source);
};
