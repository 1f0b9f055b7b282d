/*
 * Sets the button's font to 8-point Tahoma and turns a double click with the left button held into
 * sigDoubleClickPB().
 */
#include "dossierpb.h"

#include "cellstyle.h"

#include <QIcon>
#include <QMouseEvent>

DossierPB::DossierPB(const QIcon &icon, const QString &text, QWidget *parent)
    : QPushButton(icon, text, parent)
{
    setFont(CellStyle::tahoma(8));
}

DossierPB::~DossierPB() = default;

void DossierPB::mouseDoubleClickEvent(QMouseEvent *event)
{
    // buttons() gives the buttons held during the event, so the left one must still be down.
    if (event->buttons() & Qt::LeftButton)
        emit sigDoubleClickPB();
}
