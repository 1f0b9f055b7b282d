#pragma once

#include <QAbstractItemModel>

/**
 * Base of a folder-tree model. It answers none of the model operations: a
 * folder-tree view would derive from it and answer them from DossierTreeItem
 * nodes. Nothing creates one yet.
 */
class DossierTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit DossierTreeModel(QObject *parent = nullptr);
    ~DossierTreeModel() override;
};
