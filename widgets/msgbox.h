#pragma once

#include "dropshadowwidget.h"

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>

class PushButton;
class QLabel;
class QPushButton;

/**
 * The engine's modal message box: a frameless DropShadowWidget with a title
 * strip (product picture, title, close button), a picture beside a
 * word-wrapped message, two buttons ("OK" / "Cancel", or "yes" / "no") and
 * an optional count-down that closes the box by itself.
 *
 * Callers construct it, fill it with SetContent or SetMessage (after
 * SetYesNoMode where wanted) and run it modally: accepted after the
 * accepting button, rejected after the close button, the rejecting button
 * or the end of a count-down.
 */
class MsgBox : public DropShadowWidget
{
    Q_OBJECT

signals:
    void okMessageHidden(bool is_checked);
    void msgChecked(bool is_checked, bool is_ok);

public slots:
    void okOperate();
    void cancelOperate();
    /** Ends the count-down and hides the box (a modal run ends with the result so far). */
    void AutoClose();
    /** One second of the count-down: the remaining seconds in parentheses. */
    void ShowTimer();

public:
    /** A box of 280 x 160 with empty button texts until a message is set. */
    explicit MsgBox(QWidget *parent = nullptr);
    /**
     * A box sized for the lines (not shown by it: see SetContent): with L the
     * longest line's length counted as at least 30 and N the line count, the
     * width is `width` when above 0, else max(280, 9 x L), the height
     * 18 x N + 120. No lines: the dialog's default size.
     */
    MsgBox(const QStringList &lines, int width, bool yesNo, bool okLeft, QWidget *parent = nullptr);
    ~MsgBox() override;

    /** Title, text and picture (36 x 36); okHidden leaves one button reading the accepting text. */
    void SetMessage(const QString &title, const QString &text, const QPixmap &picture,
                    bool okHidden);
    /** SetMessage with the lines joined by "\n". */
    void SetContent(const QString &title, const QStringList &lines, const QPixmap &picture,
                    bool okHidden);
    void SetYesNoMode(bool yesNo);
    /**
     * Shows the remaining seconds once a second and closes the box after
     * `seconds`; a new call starts the count-down again.
     */
    void StartCountDown(int seconds);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void BuildUi();
    void RetranslateTexts();

    bool yesNoMode;
    bool okLeft;
    QLabel *titleLabel = nullptr;
    QLabel *logoLabel = nullptr;
    QLabel *iconLabel = nullptr;
    QLabel *messageLabel = nullptr;
    PushButton *closeButton = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QString okText;
    QString cancelText;
    QLabel *countDownLabel = nullptr;
    QTimer countDownTimer;
    int countDownSeconds = 30;
    int countDownTicks = 0;
    /** Fires once at the end of a count-down. */
    QTimer m_closeTimer;
};
