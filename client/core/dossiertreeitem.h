#pragma once

#include "mydossier.h"

#include <QList>
#include <QString>

/**
 * One node of a folder tree: a copy of a folder record and the child nodes,
 * which the node owns. Deleting a node, or removing it from its parent,
 * deletes its whole subtree.
 */
class DossierTreeItem
{
public:
    /** Copies the folder record; the node is not added to the parent's children. */
    explicit DossierTreeItem(const MyDossier &dossier, DossierTreeItem *parent = nullptr);
    ~DossierTreeItem();

    DossierTreeItem(const DossierTreeItem &) = delete;
    DossierTreeItem &operator=(const DossierTreeItem &) = delete;

    /** The child at that position, or null when there is none. */
    DossierTreeItem *child(int position) const;
    int childCount() const;
    /** Position in the parent's children; 0 without parent, -1 when the parent does not hold it. */
    int childNumber() const;
    DossierTreeItem *parentItem() const;

    MyDossier *dossier();
    const MyDossier *dossier() const;
    void setDossier(const MyDossier &dossier);

    int getIdDossier() const;
    void setIdDossier(int idDossier);
    int getDossierParent() const;
    void setDossierParent(int dossierParent);
    QString getNom() const;
    void setNom(const QString &nom);

    /**
     * Inserts count new nodes at position, each a folder with start values
     * whose parent is this node's folder; each new node goes in front of the
     * one inserted before it. False, with nothing changed, when position is
     * outside 0..childCount(); a count of 0 or less inserts nothing.
     */
    bool insertChildren(int position, int count);
    /**
     * Deletes count nodes from position on, with their subtrees. False, with
     * nothing changed, when that range leaves the children; a count of 0 or
     * less removes nothing.
     */
    bool removeChildren(int position, int count);

private:
    QList<DossierTreeItem *> childItems;
    MyDossier m_dossier;
    /** Not owned; null for a root. */
    DossierTreeItem *m_parentItem = nullptr;
};
