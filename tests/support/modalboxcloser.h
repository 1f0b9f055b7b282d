#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

/**
 * Closes modal boxes for a test: a timer looks for the active modal widget,
 * records its title and text, then accepts it, rejects it or clicks the
 * button with a given text.
 *
 *     ModalBoxCloser closer;            // accepts every box
 *     window.doSomethingThatAsks();
 *     QCOMPARE(closer.seen().first().text, "...");
 */
class ModalBoxCloser : public QObject
{
    Q_OBJECT

public:
    enum class Action { Accept, Reject, ClickButton };

    struct Box
    {
        QString className;
        QString title;
        QString text; ///< message box text, or the dialog's label texts joined by "\n"
    };

    explicit ModalBoxCloser(Action action = Action::Accept, QObject *parent = nullptr);

    /**
     * The next box not yet answered gets this answer: `text` typed into its
     * first visible line edit, then the button reading `button` clicked
     * (Escape when `button` is empty). One answer per box, in order; boxes
     * beyond the answers get the action.
     */
    void queueAnswer(const QString &text, const QString &button);

    /** With Action::ClickButton: the text of the button to click. */
    void setButtonText(const QString &text) { m_buttonText = text; }
    void setAction(Action action) { m_action = action; }

    const QList<Box> &seen() const { return m_seen; }
    /** Waits (processing events) until at least `count` boxes were seen. */
    bool waitForBoxes(int count, int timeoutMs = 5000);

private:
    void closeActiveBox();

    struct Answer
    {
        QString text;
        QString button;
    };

    Action m_action;
    QList<Answer> m_answers;
    QString m_buttonText;
    QList<Box> m_seen;
    QTimer m_timer;
};
