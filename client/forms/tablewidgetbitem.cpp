#include "tablewidgetbitem.h"

#include "cellstyle.h"

TableWidgetBItem::TableWidgetBItem(MyEnvoi *envoi, QWidget *parent, int type)
    : QTableWidgetItem(type)
    , QPushButton(parent)
    , envoi(envoi)
{
    QPushButton::setFont(CellStyle::tahoma(8));
}

TableWidgetBItem::~TableWidgetBItem() = default;

void TableWidgetBItem::setText(const QString &text)
{
    QPushButton::setText(text);
}

QString TableWidgetBItem::text() const
{
    return QPushButton::text();
}
