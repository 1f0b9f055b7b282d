/*
 * Builds a table cell that holds a single label in 7-point Tahoma. The label is placed in the row
 * layout that CellStyle::rowLayout builds on the cell, and the text is also stored.
 */
#include "tablewidgetflitem.h"

#include "cellstyle.h"

#include <QHBoxLayout>
#include <QLabel>

TableWidgetFLItem::TableWidgetFLItem(const QString &text, QWidget *parent, Qt::WindowFlags flags,
                                     int type)
    : TableWidgetWItem(parent, flags, type)
    , m_text(text)
{
    m_label = new QLabel(text, this);
    m_label->setFont(CellStyle::tahoma(7));
    m_layout = CellStyle::rowLayout(this, 2, 1, 2, 1);
    m_layout->addWidget(m_label);
}

TableWidgetFLItem::~TableWidgetFLItem() = default;
