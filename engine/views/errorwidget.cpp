/*
 * Builds a frameless light-blue banner with three children: an icon label at the top left, a red
 * centred text label and a close button. The children are placed at fixed coordinates worked out
 * from the parent's width when the banner is built. After that, SetText, SetPixmap and SetRect
 * change only those children or the banner's own geometry. Clicking the close button hides the
 * banner.
 */
#include "errorwidget.h"

#include "engine/common/util.h"

#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QToolButton>

ErrorWidget::ErrorWidget(QWidget *parent)
    : QWidget(parent)
{
    // A null parent counts as width 0. The children keep these positions even when SetRect later
    // moves or resizes the banner.
    const int parentWidth = parent ? parent->width() : 0;
    resize(parentWidth - 60, 80);
    setWindowFlags(Qt::FramelessWindowHint);

    QPalette ground = palette();
    ground.setBrush(backgroundRole(), QBrush(QColor(190, 230, 250)));
    setPalette(ground);
    // Without auto-fill, the palette's background brush is not painted, so the light blue would
    // not show.
    setAutoFillBackground(true);

    m_closeButton = new QToolButton(this);
    m_closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_closeButton->setStyleSheet(QStringLiteral("QToolButton{background-color: transparent;}"));
    m_closeButton->setGeometry(parentWidth - 60, 0, 20, 20);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    connect(m_closeButton, &QToolButton::clicked, this, &ErrorWidget::closeWidget);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setGeometry(5, 5, 20, 20);
    m_iconLabel->setStyleSheet(QStringLiteral("background-color: transparent;"));
    Util::SetScaledContents(m_iconLabel, true);

    m_textLabel = new QLabel(this);
    m_textLabel->setStyleSheet(QStringLiteral("background-color: transparent; color: red;"));
    m_textLabel->setGeometry(30, 0, parentWidth - 60, height());
    m_textLabel->setAlignment(Qt::AlignCenter);
    Util::SetWidgetFont(m_textLabel, 10, false);
}

ErrorWidget::~ErrorWidget() = default;

bool ErrorWidget::closeWidget()
{
    hide();
    return true;
}

void ErrorWidget::SetText(const QString &text)
{
    m_textLabel->setText(text);
}

void ErrorWidget::SetPixmap(const QPixmap &pixmap)
{
    m_iconLabel->setPixmap(pixmap);
}

void ErrorWidget::SetRect(const QRect &rect)
{
    setGeometry(rect);
}
