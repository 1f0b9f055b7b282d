#include "tablewidget2pbitem.h"

#include "cellstyle.h"

#include <QHBoxLayout>
#include <QPushButton>

// Builds a group row of two CellStyle::styleY buttons labelled through tr() in a
// CellStyle::rowLayout layout. Unlike the contact cell, it asks CellStyle::tahoma for its font
// with a second argument of true.
TableWidget2pbItem::TableWidget2pbItem(MyGroupe *groupe, QWidget *parent, Qt::WindowFlags flags,
                                       int type)
    : TableWidgetWItem(parent, flags, type)
    , m_groupe(groupe)
{
    const QFont font = CellStyle::tahoma(8, true);
    m_layout = CellStyle::rowLayout(this, 2, 1, 2, 1);
    m_renameButton
        = CellStyle::actionButton(tr("Renommer"), this, m_layout, CellStyle::styleY, font);
    m_deleteButton
        = CellStyle::actionButton(tr("Supprimer"), this, m_layout, CellStyle::styleY, font);
}

TableWidget2pbItem::~TableWidget2pbItem() = default;
