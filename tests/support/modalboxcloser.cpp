/*
 * Answers modal boxes from inside a test. A 20 ms timer polls for the active modal widget, records
 * its class, title and text, then closes it with the next queued answer or, when none is left, the
 * fixed action. waitForBoxes runs the event loop until enough boxes have been recorded.
 */
#include "modalboxcloser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

QString visibleText(QWidget *box)
{
    if (auto *message = qobject_cast<QMessageBox *>(box))
        return message->text();
    QStringList texts;
    for (QLabel *label : box->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

QAbstractButton *buttonWithText(QWidget *box, const QString &text)
{
    for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
        QString shown = button->text();
        // Mnemonic ampersands are dropped before comparing, so "&Yes" matches "Yes"; the first
        // matching child button is used.
        shown.remove(QLatin1Char('&'));
        if (shown == text)
            return button;
    }
    return nullptr;
}

} // namespace

ModalBoxCloser::ModalBoxCloser(Action action, QObject *parent)
    : QObject(parent)
    , m_action(action)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxCloser::closeActiveBox);
    m_timer.start(20);
}

bool ModalBoxCloser::waitForBoxes(int count, int timeoutMs)
{
    // qWaitFor keeps processing events, so the timer still fires while waiting; false means the
    // timeout passed first.
    return QTest::qWaitFor([&] { return m_seen.size() >= count; }, timeoutMs);
}

void ModalBoxCloser::queueAnswer(const QString &text, const QString &button)
{
    m_answers.append({text, button});
}

void ModalBoxCloser::closeActiveBox()
{
    QWidget *box = QApplication::activeModalWidget();
    // Nothing is recorded when no visible modal is up. A box that survives a tick is recorded
    // again on the next one, so the count is of sightings.
    if (!box || !box->isVisible())
        return;
    m_seen.append({QString::fromLatin1(box->metaObject()->className()), box->windowTitle(),
                   visibleText(box)});

    // Queued answers are used once each, in order, one per box. The text goes into the first
    // visible line edit, and an empty button name presses Escape instead.
    if (!m_answers.isEmpty()) {
        const Answer answer = m_answers.takeFirst();
        for (QLineEdit *edit : box->findChildren<QLineEdit *>())
            if (edit->isVisible()) {
                edit->setText(answer.text);
                break;
            }
        if (answer.button.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        if (QAbstractButton *button = buttonWithText(box, answer.button)) {
            button->click();
            return;
        }
        qWarning("ModalBoxCloser: no button \"%s\"; rejecting", qPrintable(answer.button));
        if (auto *dialog = qobject_cast<QDialog *>(box))
            dialog->reject();
        return;
    }

    if (m_action == Action::ClickButton) {
        if (QAbstractButton *button = buttonWithText(box, m_buttonText)) {
            button->click();
            return;
        }
        // A missing button falls through to the code below, which rejects because the action is
        // not Accept.
        qWarning("ModalBoxCloser: no button \"%s\"; rejecting", qPrintable(m_buttonText));
    }
    auto *dialog = qobject_cast<QDialog *>(box);
    auto *message = qobject_cast<QMessageBox *>(box);
    // Accept clicks a message box's default button when it has one, otherwise accepts a dialog. A
    // modal widget that is not a QDialog is just closed.
    if (m_action == Action::Accept && message && message->defaultButton())
        message->defaultButton()->click();
    else if (dialog)
        m_action == Action::Accept ? dialog->accept() : dialog->reject();
    else
        box->close();
}
