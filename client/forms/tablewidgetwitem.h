#pragma once

#include <QTableWidgetItem>
#include <QWidget>

/**
 * A table item that is also a widget: the base of the composite row widgets
 * that a table shows with setCellWidget. The item part comes first, so code
 * that reaches a row from a child widget casts with dynamic_cast.
 */
class TableWidgetWItem : public QTableWidgetItem, public QWidget
{
public:
    TableWidgetWItem(QWidget *parent, Qt::WindowFlags flags, int type);
    ~TableWidgetWItem() override;
};
