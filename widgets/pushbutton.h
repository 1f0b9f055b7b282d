#pragma once

#include <QPushButton>
#include <QString>

/**
 * A button drawn only from pictures: picName, picName + "_hover" while the
 * pointer is over it, picName + "_pressed" while pressed. It takes the size
 * of its picture (0 x 0 when the picture is missing) and emits clicked(false)
 * when a left press ends with a release inside it.
 */
class PushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit PushButton(QWidget *parent = nullptr);
    ~PushButton() override;

    void SetPicName(const QString &name);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    /** 0 normal, 1 hovered, 2 pressed. */
    int buttonState;
    QString picName;
    /** A left press began here and no release inside has followed. */
    bool mouseDown;
};
