/*
 * Gives each navigation button a bold 9-point Tahoma, a pointing cursor, a minimum height of 26
 * and the normal style sheet. A mouse move switches it to the highlighted sheet, and leaving
 * restores the normal one unless the button is selected.
 */
#include "pagebutton.h"

#include <QFont>

const QString PageButton::styleNormal
    = QStringLiteral("color:rgb(130,135,142);background-color:#f2f2f2;border-radius:4px;");
const QString PageButton::styleSurligne
    = QStringLiteral("color:#FFF;background-color:rgb(130,135,142);border-radius:4px;");

PageButton::PageButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setFont(QFont(QStringLiteral("Tahoma"), 9, 75, false));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(styleNormal);
    setMinimumHeight(26);
}

PageButton::~PageButton() = default;

void PageButton::mouseMoveEvent(QMouseEvent *)
{
    setStyleSheet(styleSurligne);
}

void PageButton::leaveEvent(QEvent *)
{
    // A selected button keeps whatever sheet it has when the pointer leaves.
    if (!m_selected)
        setStyleSheet(styleNormal);
}
