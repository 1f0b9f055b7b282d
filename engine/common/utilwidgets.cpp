// Widget set-up, animations, and conversions of languages and colours.

#include "util.h"

#include "configxml.h"
#include "systemglobal.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QString Util::SkinImage()
{
    const ConfigXML *config = GetConfig();
    const QString skin = config ? config->skin : QString();
    // The built-in ":/skin/0_big" is used when there is no config or its skin is empty.
    return skin.isEmpty() ? QStringLiteral(":/skin/0_big") : skin;
}

namespace {

// The module-wide display switch that forces scaled contents off; nothing sets it.
bool forceUnscaledPictures = false;

} // namespace

void Util::SetScaledContents(QLabel *label, bool on)
{
    if (label)
        label->setScaledContents(on && !forceUnscaledPictures);
}

namespace {

// In Qt 5's 0 to 99 weight scale, 75 is bold.
constexpr int BoldWeight = 75;

// This can only add bold: false keeps the current weight and a size of zero or less keeps the
// size, so SetWidgetBold(widget, false) changes nothing. widget must not be null.
void changeFont(QWidget *widget, qreal pointSize, bool bold)
{
    QFont font = widget->font();
    if (bold)
        font.setWeight(BoldWeight);
    if (pointSize > 0.0)
        font.setPointSizeF(pointSize);
    widget->setFont(font);
}

void startAnimation(QPropertyAnimation *animation)
{
    // The animation deletes itself when it stops, so callers keep no pointer to it.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

void Util::SetFontAndStyleSheet(QWidget *widget, const QString &styleSheet, int pointSize,
                                bool bold)
{
    if (!widget)
        return;
    changeFont(widget, pointSize, bold);
    // An empty style sheet leaves the current one in place.
    if (!styleSheet.isEmpty())
        widget->setStyleSheet(styleSheet);
}

void Util::SetFontAndObjectName(QWidget *widget, const QString &objectName, int pointSize,
                                bool bold)
{
    if (!widget)
        return;
    changeFont(widget, pointSize, bold);
    // An empty name falls back to "infoLabel", so style rules for that name apply.
    widget->setObjectName(objectName.isEmpty() ? QStringLiteral("infoLabel") : objectName);
}

void Util::SetSmallButton(QWidget *widget, const QString &objectName)
{
    if (!widget)
        return;
    // The fixed 50 by 25 size stops layouts from resizing the button.
    widget->setFixedSize(50, 25);
    widget->setObjectName(objectName);
    widget->setCursor(Qt::PointingHandCursor);
}

void Util::SetWidgetFontF(QWidget *widget, qreal pointSize, bool bold)
{
    if (widget)
        changeFont(widget, pointSize, bold);
}

void Util::SetWidgetFont(QWidget *widget, int pointSize, bool bold)
{
    if (widget)
        changeFont(widget, pointSize, bold);
}

void Util::SetWidgetBold(QWidget *widget, bool bold)
{
    if (widget)
        changeFont(widget, 0, bold);
}

void Util::SetWidgetItalic(QWidget *widget, bool italic)
{
    // This only sets italic; false leaves the font as it is and does not clear italic.
    // SetWidgetUnderline below behaves the same way.
    if (!widget || !italic)
        return;
    QFont font = widget->font();
    font.setItalic(true);
    widget->setFont(font);
}

void Util::SetWidgetUnderline(QWidget *widget, bool underline)
{
    if (!widget || !underline)
        return;
    QFont font = widget->font();
    font.setUnderline(true);
    widget->setFont(font);
}

void Util::SetWidgetColor(QWidget *widget, const QColor &color)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    const QBrush brush(color, Qt::SolidPattern);
    // The same brush goes on both the background and foreground roles in all three colour groups.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, widget->backgroundRole(), brush);
        palette.setBrush(group, widget->foregroundRole(), brush);
    }
    widget->setPalette(palette);
}

void Util::SetWidgetPaletteColor(QWidget *widget, const QColor &color)
{
    // Same as SetWidgetColor.
    SetWidgetColor(widget, color);
}

void Util::AnimateDropIn(QWidget *widget)
{
    if (!widget)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const int width = widget->width();
    const int height = widget->height();
    // Absolute coordinates: the available area's own origin is not added.
    const int x = (available.width() - width) / 2;
    // With an available area of 1920 by 1040 and a widget of 400 by 300, x is 760 and y is 370.
    // The widget falls from the top edge to that point over one second with an elastic ease.
    const int y = (available.height() - height) / 2;
    auto *animation = new QPropertyAnimation(widget, "geometry"); // deletes itself when stopped
    animation->setDuration(1000);
    animation->setStartValue(QRect(x, 0, width, height));
    animation->setEndValue(QRect(x, y, width, height));
    animation->setEasingCurve(QEasingCurve::OutElastic);
    startAnimation(animation);
}

void Util::AnimateShake(QWidget *widget)
{
    if (!widget)
        return;
    static const QPoint offsets[] = {{-3, -3}, {6, 6},  {-6, 6},  {6, -6}, {-6, -6}, {6, 6},
                                     {-6, 6},  {6, -6}, {-6, -6}, {6, 6},  {-3, -3}};
    const QPoint origin = widget->geometry().topLeft();
    auto *animation = new QPropertyAnimation(widget, "pos"); // deletes itself when stopped
    animation->setDuration(500);
    // Two loops of 500 ms shake for one second in all.
    animation->setLoopCount(2);
    for (int step = 0; step < 11; ++step)
        animation->setKeyValueAt(step / 10.0, origin + offsets[step]);
    startAnimation(animation);
}

void Util::AnimateBlink(QWidget *widget)
{
    if (!widget)
        return;
    auto *animation
        = new QPropertyAnimation(widget, "windowOpacity"); // deletes itself when stopped
    animation->setDuration(1000);
    // Opacity goes 1, then 0, then 1 over one second.
    animation->setKeyValueAt(0, 1);
    animation->setKeyValueAt(0.5, 0);
    animation->setKeyValueAt(1, 1);
    startAnimation(animation);
}

QString Util::LanguageName(int index)
{
    // Only index 1 gives "French"; every other index, including 2, gives "English".
    return index == 1 ? QStringLiteral("French") : QStringLiteral("English");
}

int Util::LanguageIndex(const QString &name)
{
    // The match is case-sensitive, and any name not listed maps to 0.
    if (name == QLatin1String("French"))
        return 1;
    if (name == QLatin1String("Chinese"))
        return 2;
    return 0;
}

QString Util::ColorToText(const QColor &color)
{
    // Alpha is not written, so opaque red gives "255,0,0".
    return QStringLiteral("%1,%2,%3").arg(color.red()).arg(color.green()).arg(color.blue());
}

QColor Util::TextToColor(const QString &text)
{
    // At least three parts are needed. A fourth part is alpha and defaults to 255, and parts past
    // the fourth are ignored. "10,20,30" gives opaque (10,20,30), while "a,b,c" reads as black.
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return QColor();
    int components[4] = {0, 0, 0, 255};
    for (int i = 0; i < std::min(4, int(parts.size())); ++i) {
        components[i] = parts.at(i).toInt(); // 0 when it does not read
        if (components[i] < 0 || components[i] > 255)
            return QColor();
    }
    return QColor(components[0], components[1], components[2], components[3]);
}

QStringList Util::SortByLength(const QStringList &texts, bool longestFirst)
{
    QStringList sorted = texts;
    // std::sort is not stable, so texts of equal length may not keep their order.
    std::sort(sorted.begin(), sorted.end(), [longestFirst](const QString &a, const QString &b) {
        return longestFirst ? a.size() > b.size() : a.size() < b.size();
    });
    return sorted;
}
