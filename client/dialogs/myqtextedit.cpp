/*
 * Makes a QTextEdit that swallows key presses and emits editingFinished when it loses focus. The
 * constructor attaches it only when a parent is given.
 */
#include "myqtextedit.h"

#include <QFocusEvent>

myQTextEdit::myQTextEdit(QWidget *parent)
    : QTextEdit(nullptr)
{
    if (!parent)
        return;
    setParent(parent);
    setEnabled(parent->isEnabled());
    // A widget is hidden after setParent, so it has to be shown again here.
    show();
}

myQTextEdit::~myQTextEdit() = default;

void myQTextEdit::keyPressEvent(QKeyEvent *event)
{
    Q_UNUSED(event)
}

void myQTextEdit::focusOutEvent(QFocusEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        unsetCursor();
        emit editingFinished();
    }
}
