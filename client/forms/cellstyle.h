#pragma once

#include <QFont>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

/** What the cell widgets of the tables share: fonts, looks, the row layout and buttons. */
namespace CellStyle {

/** Yellow action button. */
inline const QString styleY = QStringLiteral(
    "color:#727981;background-color:#FFCC00;border-color:#FFCC00;border-radius:2px;");
/** Yellow action button without rounded corners. */
inline const QString styleY0
    = QStringLiteral("color:#727981;background-color:#FFCC00;border-color:#FFCC00");
inline const QString styleN = QStringLiteral("border:none;");

/**
 * A size held in Ko as the cells show it: "%1 Ko", "Mo", "Go" or "To", two
 * decimals and a point; each threshold is compared before the figure is rounded.
 */
QString texteTaille(double sizeKo);

/** Tahoma at `pointSize`, built as the table cells have always built it. */
QFont tahoma(int pointSize, bool bold = false);

/** A horizontal layout on `row` with the cells' margins (left, top, right, bottom). */
QHBoxLayout *rowLayout(QWidget *row, int left, int top, int right, int bottom);

/** A yellow action button of a row, added to `layout`. */
QPushButton *actionButton(const QString &text, QWidget *row, QHBoxLayout *layout,
                          const QString &style, const QFont &font);

/** The delete button of a list row: the red cross, no text, 40 wide. */
QPushButton *deleteButton(QWidget *row);

} // namespace CellStyle
