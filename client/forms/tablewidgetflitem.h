/*
 * Declares a widget-backed table cell with one label. The constructor fills the label and layout
 * pointers; the class adds no accessors.
 */
#pragma once

#include "tablewidgetwitem.h"

#include <QObject>
#include <QString>

class QHBoxLayout;
class QLabel;

/** A cell with one small label. */
class TableWidgetFLItem : public TableWidgetWItem
{
    Q_OBJECT

public:
    TableWidgetFLItem(const QString &text, QWidget *parent, Qt::WindowFlags flags, int type);
    ~TableWidgetFLItem() override;

private:
    QString m_text;
    QLabel *m_label = nullptr;
    QHBoxLayout *m_layout = nullptr;
};
