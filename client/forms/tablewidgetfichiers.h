#pragma once

#include <QTableWidget>

/** The table of the user's personal files. */
class TableWidgetFichiers : public QTableWidget
{
    Q_OBJECT

public:
    /** `window` is the main window the table reports to; it owns the table through `parent`. */
    TableWidgetFichiers(QWidget *window, QWidget *parent);

private:
    QWidget *m_window;
};
