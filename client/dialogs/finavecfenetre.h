#pragma once

#include <QObject>
#include <QPointer>

class QDialog;

/**
 * Ends a modal dialog (rejects it) when the window it sits on is hidden,
 * closed or destroyed: a logout from the tray closes the main window while
 * one of its dialogs may still be running, and nothing must be sent then.
 * A child of the dialog; it watches the dialog's parent window.
 */
class FinAvecFenetre : public QObject
{
    Q_OBJECT

public:
    explicit FinAvecFenetre(QDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void m_terminer();

    QDialog *m_dialog; // the parent of this object
    QPointer<QWidget> m_fenetre;
};
