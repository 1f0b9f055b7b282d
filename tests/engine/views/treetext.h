#pragma once

#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

/** The texts of an item's children, in order. */
inline QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; item && i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

/** The texts of the tree's roots, in order. */
inline QStringList rootTexts(const QTreeWidget &tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << tree.topLevelItem(i)->text(0);
    return texts;
}

/** The child of item with that text; null when none. */
inline QTreeWidgetItem *childNamed(const QTreeWidgetItem *item, const QString &text)
{
    for (int i = 0; item && i < item->childCount(); ++i) {
        if (item->child(i)->text(0) == text)
            return item->child(i);
    }
    return nullptr;
}
