#include "tablewidgetfichiers.h"

TableWidgetFichiers::TableWidgetFichiers(QWidget *window, QWidget *parent)
    : QTableWidget(parent)
    , m_window(window)
{
}
