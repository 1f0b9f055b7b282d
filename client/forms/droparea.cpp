#include "droparea.h"

DropArea::DropArea(QWidget *window, QWidget *parent)
    : QTableWidget(parent)
    , m_window(window)
{
}
