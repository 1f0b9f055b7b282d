/*
 * Builds a 22-pixel-high row: a frameless, 270-pixel, 8-point label, then a stretch, then
 * CellStyle's delete button, which the stretch pushes to the right edge. setText keeps the stored
 * text and the label's text in step. Callers reach the button through getDeleteButton to connect
 * it.
 */
#include "tablewidgetlistitem.h"

#include "cellstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TableWidgetListItem::TableWidgetListItem(const QString &text, QWidget *parent,
                                         Qt::WindowFlags flags, int type)
    : TableWidgetWItem(parent, flags, type)
    , m_text(text)
{
    m_label = new QLabel(text, this);
    m_label->setFont(CellStyle::tahoma(8));
    m_label->setFixedWidth(270);
    m_label->setFrameShape(QFrame::NoFrame);
    m_label->setStyleSheet(CellStyle::styleN);
    m_deleteButton = CellStyle::deleteButton(this);
    m_layout = CellStyle::rowLayout(this, 2, 1, 24, 1);
    m_layout->addWidget(m_label);
    m_layout->addStretch();
    m_layout->addWidget(m_deleteButton);
    setFixedHeight(22);
    setStyleSheet(CellStyle::styleN);
}

TableWidgetListItem::~TableWidgetListItem() = default;

void TableWidgetListItem::setText(const QString &text)
{
    m_text = text;
    m_label->setText(text);
}
