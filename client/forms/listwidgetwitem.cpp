/*
 * Gives both bases the same list as their parent.
 */
#include "listwidgetwitem.h"

#include <QListWidget>

ListWidgetWitem::ListWidgetWitem(QListWidget *parent, int type)
    : QListWidgetItem(parent, type)
    , QWidget(parent)
{
}

ListWidgetWitem::~ListWidgetWitem() = default;
