#pragma once

#include <QTableWidget>

class QMimeData;

/**
 * The send list of the main window, one file row per cell of its only column,
 * and the target of files and folders dragged from the desktop. Each dropped
 * local file becomes a record handed to the window; a dropped folder is
 * handed over as a path and a name.
 */
class DropArea : public QTableWidget
{
    Q_OBJECT

signals:
    void changed(const QMimeData *mimeData = nullptr);

public slots:
    /** Emits changed() with null; it leaves the rows (use clearContents() to empty them). */
    void clear();

public:
    /** `window` is the main window the list reports to; it deletes the list itself. */
    DropArea(QWidget *window, QWidget *parent);
    ~DropArea() override;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *m_window; // the main window, owner of this table; not owned
};
