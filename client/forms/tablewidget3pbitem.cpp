#include "tablewidget3pbitem.h"

#include "cellstyle.h"

#include <QHBoxLayout>
#include <QPushButton>

// Builds a sending row's action cell of three CellStyle::styleY buttons in the order details,
// resend, delete. Each is a child of the cell and is placed in the CellStyle::rowLayout layout;
// the sending pointer is only stored.
tablewidget3pbitem::tablewidget3pbitem(MyEnvoi *envoi, QWidget *parent, Qt::WindowFlags flags,
                                       int type)
    : TableWidgetWItem(parent, flags, type)
    , m_envoi(envoi)
{
    const QFont font = CellStyle::tahoma(8);
    m_layout = CellStyle::rowLayout(this, 2, 1, 2, 1);
    m_detailsButton
        = CellStyle::actionButton(tr("Détails"), this, m_layout, CellStyle::styleY, font);
    m_resendButton
        = CellStyle::actionButton(tr("Renvoyer"), this, m_layout, CellStyle::styleY, font);
    m_deleteButton
        = CellStyle::actionButton(tr("Supprimer"), this, m_layout, CellStyle::styleY, font);
}

tablewidget3pbitem::~tablewidget3pbitem() = default;
