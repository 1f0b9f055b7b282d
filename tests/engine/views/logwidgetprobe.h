#pragma once

#include "engine/views/logdetailwidget.h"

#include <QApplication>
#include <QImage>
#include <QTableWidget>
#include <QTimer>

#include <functional>

/** What the page dialogs opened during an action showed. */
struct ShownPages
{
    int opened = 0;
    int pageCount = -1;
    /** The first page's ids (column 0) of the last dialog. */
    QStringList ids;
    /** The last dialog's picture, when asked for. */
    QImage picture;
};

/**
 * Runs action, which may run page dialogs modally; each is read and closed
 * as soon as it shows.
 */
inline ShownPages whileDialogsRun(const std::function<void()> &action, bool grab = false)
{
    ShownPages shown;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<LogDetailWidget *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        ++shown.opened;
        shown.pageCount = dialog->m_pagecount;
        shown.ids.clear();
        for (int row = 0; row < dialog->m_table->rowCount(); ++row)
            shown.ids << dialog->m_table->item(row, 0)->text();
        if (grab)
            shown.picture = dialog->grab().toImage();
        dialog->accept();
    });
    timer.start();
    action();
    timer.stop();
    return shown;
}
