#pragma once

#include <QTableWidget>

/** The send list of the main window: one file row per cell of its only column. */
class DropArea : public QTableWidget
{
    Q_OBJECT

public:
    /** `window` is the main window the list reports to; it deletes the list itself. */
    DropArea(QWidget *window, QWidget *parent);

private:
    QWidget *m_window;
};
