/*
 * Keeps a folder tree in memory: each node holds its own copy of a folder record and owns its
 * child nodes. Freeing a root therefore frees the whole tree through the destructor.
 */
#include "dossiertreeitem.h"

DossierTreeItem::DossierTreeItem(const MyDossier &dossier, DossierTreeItem *parent)
    : m_dossier(dossier)
    , m_parentItem(parent)
{
}

DossierTreeItem::~DossierTreeItem()
{
    qDeleteAll(childItems);
}

DossierTreeItem *DossierTreeItem::child(int position) const
{
    if (position < 0 || position >= childItems.size())
        return nullptr;
    return childItems.at(position);
}

int DossierTreeItem::childCount() const
{
    return childItems.size();
}

int DossierTreeItem::childNumber() const
{
    if (!m_parentItem)
        return 0;
    // The const_cast is needed because the parent's list holds non-const pointers. indexOf gives
    // -1 when the parent does not list this node.
    return m_parentItem->childItems.indexOf(const_cast<DossierTreeItem *>(this));
}

DossierTreeItem *DossierTreeItem::parentItem() const
{
    return m_parentItem;
}

MyDossier *DossierTreeItem::dossier()
{
    return &m_dossier;
}

const MyDossier *DossierTreeItem::dossier() const
{
    return &m_dossier;
}

void DossierTreeItem::setDossier(const MyDossier &dossier)
{
    m_dossier = dossier;
}

int DossierTreeItem::getIdDossier() const
{
    return m_dossier.getIdDossier();
}

void DossierTreeItem::setIdDossier(int idDossier)
{
    m_dossier.setIdDossier(idDossier);
}

int DossierTreeItem::getDossierParent() const
{
    return m_dossier.getDossierParent();
}

void DossierTreeItem::setDossierParent(int dossierParent)
{
    m_dossier.setDossierParent(dossierParent);
}

QString DossierTreeItem::getNom() const
{
    return m_dossier.getNom();
}

void DossierTreeItem::setNom(const QString &nom)
{
    m_dossier.setNom(nom);
}

bool DossierTreeItem::insertChildren(int position, int count)
{
    if (position < 0 || position > childItems.size())
        return false;
    for (int i = 0; i < count; ++i) {
        MyDossier dossier;
        dossier.setDossierParent(m_dossier.getIdDossier());
        // Each node is inserted at the same position, so the last one created ends up first:
        // inserting 2 at position 1 into [A, B] gives [A, n2, n1, B].
        childItems.insert(position, new DossierTreeItem(dossier, this));
    }
    return true;
}

bool DossierTreeItem::removeChildren(int position, int count)
{
    // The sum is taken in qint64 so that a huge count cannot overflow int and pass the range test.
    // For example, position 1 with count INT_MAX is rejected.
    if (position < 0 || qint64(position) + count > childItems.size())
        return false;
    for (int i = 0; i < count; ++i)
        delete childItems.takeAt(position);
    return true;
}
