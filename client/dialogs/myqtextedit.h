#pragma once

#include <QTextEdit>

/**
 * A text field that reports the end of an edit when it loses the focus and
 * ignores the keyboard: only the program changes its text.
 */
class myQTextEdit : public QTextEdit
{
    Q_OBJECT

signals:
    void editingFinished();

public:
    /**
     * Placed in parent, enabled exactly when parent is, and shown. Without a
     * parent it stays a hidden, parentless widget.
     */
    explicit myQTextEdit(QWidget *parent);
    ~myQTextEdit() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
