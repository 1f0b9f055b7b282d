/*
 * Rejects a dialog once its top-level window is hidden, closed or destroyed, by filtering that
 * window's events and listening for its destroyed signal.
 */
#include "finavecfenetre.h"

#include <QDialog>
#include <QEvent>

FinAvecFenetre::FinAvecFenetre(QDialog *dialog)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_fenetre(dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr)
{
    if (!m_fenetre)
        return;
    m_fenetre->installEventFilter(this);
    connect(m_fenetre.data(), &QObject::destroyed, this, &FinAvecFenetre::m_terminer);
}

bool FinAvecFenetre::eventFilter(QObject *watched, QEvent *event)
{
    // The event is still passed on, so the window hides or closes as usual.
    if (watched == m_fenetre && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
        m_terminer();
    return QObject::eventFilter(watched, event);
}

void FinAvecFenetre::m_terminer()
{
    // Only a visible dialog is rejected, so a Hide followed by a Close or a destroy rejects it
    // once.
    if (m_dialog->isVisible())
        m_dialog->reject();
}
