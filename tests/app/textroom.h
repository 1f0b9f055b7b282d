#pragma once

// Checks that every text a window shows has the room to be seen whole: labels,
// buttons, check boxes, radio buttons, group box titles, tabs, header sections,
// combo boxes, line edit placeholders and the cells of item views.

#include <QList>
#include <QString>

class QWidget;

namespace textroom {

/** One text that does not fit: where, what, and its size against its room (pixels). */
struct Overflow
{
    QString where;
    QString text;
    int needed = 0;
    int room = 0;
    bool height = false; // the lines do not fit in the height (word-wrapped or multi-line)
    QString font;

    QString describe() const;
};

/** What the walk found under one window. */
struct Report
{
    QList<Overflow> overflows;
    /** Cells whose text the model shortened itself (ends with an ellipsis): not checked. */
    QStringList elidedCells;
    /** The largest needed-to-room ratio of any text checked across its width. */
    double widestRatio = 0.0;
    QString widest;
};

/** Walks every widget of the window (shown and polished first) that is visible in it. */
Report walk(QWidget *window);

} // namespace textroom
