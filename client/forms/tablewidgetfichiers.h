#pragma once

#include <QTableWidget>

class QMouseEvent;

/**
 * The table of the user's personal files. A right click opens a menu with
 * the one entry "Envoyer les fichiers"; a press never selects anything.
 */
class TableWidgetFichiers : public QTableWidget
{
    Q_OBJECT

public:
    /**
     * `window` is the main window the table reports to (a MenuFichiers); it
     * owns the table through `parent`.
     */
    TableWidgetFichiers(QWidget *window, QWidget *parent);
    ~TableWidgetFichiers() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWidget *m_window;
};
