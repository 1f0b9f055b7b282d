/*
 * Draws a frameless, translucent dialog: paintEvent fills a white panel 10 pixels in from each
 * edge and outlines ten rings around it as a fading shadow. The three mouse handlers share
 * dragOffset and dragging to move the window while the left button is held. Each fade installs a
 * new opacity effect and animates it. Subclasses call PaintSkinBand after the base paintEvent to
 * lay the skin header over the panel.
 */
#include "dropshadowwidget.h"

#include "engine/common/util.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <cmath>

DropShadowWidget::DropShadowWidget(QWidget *parent)
    : QDialog(parent)
    , ownerWidget(parent)
    , dragOffset(0, 0)
    , dragging(false)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

DropShadowWidget::~DropShadowWidget() = default;

void DropShadowWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    const qreal w = width();
    const qreal h = height();

    QPainterPath panneau;
    panneau.setFillRule(Qt::WindingFill);
    panneau.addRect(10, 10, w - 20, h - 20);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(panneau, QBrush(Qt::white));

    QColor couleur(0, 0, 0, 50);
    // Ring i sits i pixels outside the panel with alpha 150 - 50 x sqrt(i): 150 against the panel,
    // 100 at i = 1, 50 at i = 4, 0 at the outermost ring at offset 1. The outermost pixel row
    // stays unpainted.
    for (int i = 0; i < 10; ++i) {
        QPainterPath anneau;
        anneau.setFillRule(Qt::WindingFill);
        anneau.addRect(10 - i, 10 - i, w - (10 - i) * 2, h - (10 - i) * 2);
        couleur.setAlpha(int(150 - std::sqrt(double(i)) * 50));
        painter.setPen(couleur);
        painter.drawPath(anneau);
    }
}

void DropShadowWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging = true;
    // The offset is stored on any press, but only a left press starts a drag; moving by globalPos
    // - dragOffset keeps the grabbed point under the pointer.
    dragOffset = event->globalPos() - pos();
}

void DropShadowWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging)
        move(event->globalPos() - dragOffset);
}

void DropShadowWidget::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    dragging = false;
}

void DropShadowWidget::animerOpacite(qreal debut, qreal fin, int courbe)
{
    auto *effet = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effet);
    // Child of the effect: a fade still running when the widget goes (or
    // when the next fade replaces the effect) goes with it.
    auto *animation = new QPropertyAnimation(effet, "opacity", effet);
    animation->setDuration(1000);
    animation->setStartValue(debut);
    animation->setEndValue(fin);
    // courbe is an int cast straight to a QEasingCurve::Type.
    animation->setEasingCurve(QEasingCurve::Type(courbe));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DropShadowWidget::FadeIn()
{
    animerOpacite(0, 1, QEasingCurve::InBack);
    show();
}

int DropShadowWidget::FadeInExec()
{
    animerOpacite(0, 1, QEasingCurve::InBack);
    return exec();
}

void DropShadowWidget::FadeOut()
{
    animerOpacite(1, 0, QEasingCurve::OutBack);
    hide();
}

void DropShadowWidget::PaintSkinBand()
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    // The skin is scaled over the whole inner area from 5 to w - 5, then the white fill from y 28
    // covers all but a 23-pixel header band. In a 280 x 160 box the band is 270 wide and the body
    // 270 x 127.
    painter.drawPixmap(QRect(5, 5, w - 10, h - 10), QPixmap(Util::SkinImage()));
    painter.fillRect(QRect(5, 28, w - 10, h - 33), Qt::white);
}
