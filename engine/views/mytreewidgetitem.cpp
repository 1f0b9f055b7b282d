/*
 * Builds tree items of the default type, each carrying one freely set text value.
 */
#include "mytreewidgetitem.h"

MyTreeWidgetItem::MyTreeWidgetItem(QTreeWidgetItem *parent)
    : QTreeWidgetItem(parent, QTreeWidgetItem::Type)
{
}

void MyTreeWidgetItem::SetValue(const QString &value)
{
    m_value = value;
}
