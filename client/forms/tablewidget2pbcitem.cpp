/*
 * Builds a contact row's action cell: two CellStyle::styleY buttons in 8-point Tahoma, placed in a
 * CellStyle::rowLayout layout. The contact pointer is only stored for whoever connects the
 * buttons.
 */
#include "tablewidget2pbcitem.h"

#include "cellstyle.h"

#include <QHBoxLayout>
#include <QPushButton>

TableWidget2pbcItem::TableWidget2pbcItem(MyContact *contact, QWidget *parent, Qt::WindowFlags flags,
                                         int type)
    : TableWidgetWItem(parent, flags, type)
    , m_contact(contact)
{
    const QFont font = CellStyle::tahoma(8);
    m_layout = CellStyle::rowLayout(this, 2, 1, 2, 1);
    m_modifyButton
        = CellStyle::actionButton(tr("Modifier"), this, m_layout, CellStyle::styleY, font);
    m_deleteButton
        = CellStyle::actionButton(tr("Supprimer"), this, m_layout, CellStyle::styleY, font);
}

TableWidget2pbcItem::~TableWidget2pbcItem() = default;
