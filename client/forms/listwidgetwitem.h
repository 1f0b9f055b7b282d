#pragma once

#include <QListWidgetItem>
#include <QWidget>

class QListWidget;

/**
 * A list item that is also a widget. Built with a list, the item is appended
 * to it at once and the widget part is a child of the same list.
 */
class ListWidgetWitem : public QListWidgetItem, public QWidget
{
public:
    ListWidgetWitem(QListWidget *parent, int type);
    ~ListWidgetWitem() override;
};
