/*
 * Forwards the item type to QTableWidgetItem, and the parent and flags to QWidget.
 */
#include "tablewidgetwitem.h"

TableWidgetWItem::TableWidgetWItem(QWidget *parent, Qt::WindowFlags flags, int type)
    : QTableWidgetItem(type)
    , QWidget(parent, flags)
{
}

TableWidgetWItem::~TableWidgetWItem() = default;
