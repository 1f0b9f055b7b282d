/*
 * Implements the shared cell helpers: the size text, the Tahoma font, and the row layout and
 * buttons that each table row uses.
 */
#include "cellstyle.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>

namespace CellStyle {

QString texteTaille(double size)
{
    // For example, 1536 Ko is below 1048576 and at least 1024, so it reads 1536 / 1024 = "1.50
    // Mo".
    if (size >= 1073741824.0)
        return QStringLiteral("%1 To").arg(size / 1073741824.0, 0, 'f', 2);
    if (size >= 1048576.0)
        return QStringLiteral("%1 Go").arg(size / 1048576.0, 0, 'f', 2);
    if (size >= 1024.0)
        return QStringLiteral("%1 Mo").arg(size / 1024.0, 0, 'f', 2);
    return QStringLiteral("%1 Ko").arg(size, 0, 'f', 2);
}

QFont tahoma(int pointSize, bool bold)
{
    // A weight of -1 keeps the default weight when bold is false; the point size is set again
    // after construction.
    QFont font(QStringLiteral("Tahoma"), pointSize, bold ? QFont::Bold : -1, false);
    font.setPointSize(pointSize);
    return font;
}

QHBoxLayout *rowLayout(QWidget *row, int left, int top, int right, int bottom)
{
    // Passing row installs the layout on that widget.
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(left, top, right, bottom);
    return layout;
}

QPushButton *actionButton(const QString &text, QWidget *row, QHBoxLayout *layout,
                          const QString &style, const QFont &font)
{
    // The row is the parent, so the button is deleted together with the row.
    auto *button = new QPushButton(text, row);
    button->setFont(font);
    button->setFixedHeight(20);
    button->setStyleSheet(style);
    button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(button);
    return button;
}

QPushButton *deleteButton(QWidget *row)
{
    const QIcon icon(QPixmap(QStringLiteral(":/icones/icones/delete.png")));
    auto *button = new QPushButton(icon, QString(), row);
    button->setStyleSheet(styleN);
    button->setFixedWidth(40);
    return button;
}

} // namespace CellStyle
