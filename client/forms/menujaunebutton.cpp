/*
 * Bolds the font on a press and on every move, and sets it back to normal on release or leave. The
 * overrides never call QPushButton's handlers, so no click is reported.
 */
#include "menujaunebutton.h"

#include <QFont>

MenujauneButton::MenujauneButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}

MenujauneButton::~MenujauneButton() = default;

// Copies the current font, changes only its weight and sets it back.
void MenujauneButton::m_graisse(int weight)
{
    QFont police = font();
    police.setWeight(weight);
    setFont(police);
}

void MenujauneButton::mousePressEvent(QMouseEvent *)
{
    m_graisse(75);
}

void MenujauneButton::mouseMoveEvent(QMouseEvent *)
{
    m_graisse(75);
}

void MenujauneButton::mouseReleaseEvent(QMouseEvent *)
{
    m_graisse(50);
}

void MenujauneButton::leaveEvent(QEvent *)
{
    m_graisse(50);
}
