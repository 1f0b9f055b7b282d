/*
 * Construction and destruction of the folder-tree model base only.
 */
#include "dossiertreemodel.h"

DossierTreeModel::DossierTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

DossierTreeModel::~DossierTreeModel() = default;
