#include "pagebutton.h"

PageButton::PageButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}
