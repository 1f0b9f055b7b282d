/*
 * Draws a button only from pictures: enter, leave, press and release set buttonState, and
 * paintEvent picks the plain, hover or pressed picture from it. SetPicName fixes the size to the
 * plain picture's size. The mouse handlers do not call QPushButton's, so clicked is emitted here
 * by hand.
 */
#include "pushbutton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

PushButton::PushButton(QWidget *parent)
    : QPushButton(parent)
    , buttonState(0)
    , mouseDown(false)
{
}

PushButton::~PushButton() = default;

void PushButton::SetPicName(const QString &name)
{
    picName = name;
    const QPixmap image(name);
    setFixedSize(image.size());
}

void PushButton::enterEvent(QEvent *event)
{
    Q_UNUSED(event)
    buttonState = 1;
    update();
}

void PushButton::leaveEvent(QEvent *event)
{
    Q_UNUSED(event)
    buttonState = 0;
    update();
}

void PushButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    mouseDown = true;
    buttonState = 2;
    update();
}

void PushButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!mouseDown)
        return;
    // A release outside keeps mouseDown set and the pressed state; only leaving the button resets
    // the state to 0.
    if (QRect(0, 0, width(), height()).contains(event->pos())) {
        mouseDown = false;
        buttonState = 1;
        update();
        emit clicked(false);
    }
}

void PushButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QString nom = picName;
    if (buttonState == 1)
        nom += QStringLiteral("_hover");
    else if (buttonState == 2)
        nom += QStringLiteral("_pressed");
    const QPixmap image(nom);
    // A missing picture for the current state leaves the button undrawn.
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), image);
}
