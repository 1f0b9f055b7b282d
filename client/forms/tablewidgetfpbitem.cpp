/*
 * Builds the actions cell of a file line: a row layout holding one 120-pixel-wide button for
 * resending the file. The sending and the file are kept so that a handler can reach them through
 * the getters.
 */
#include "tablewidgetfpbitem.h"

#include "cellstyle.h"

#include <QHBoxLayout>
#include <QPushButton>

TableWidgetFPbItem::TableWidgetFPbItem(MyEnvoi *envoi, MyFichier *fichier, QWidget *parent,
                                       Qt::WindowFlags flags, int type)
    : TableWidgetWItem(parent, flags, type)
    , m_envoi(envoi)
    , m_fichier(fichier)
{
    m_layout = CellStyle::rowLayout(this, 2, 1, 2, 1);
    m_resendButton = CellStyle::actionButton(tr("Renvoyer le fichier"), this, m_layout,
                                             CellStyle::styleY0, CellStyle::tahoma(8));
    m_resendButton->setFixedWidth(120);
}

TableWidgetFPbItem::~TableWidgetFPbItem() = default;
