#pragma once

#include "tablewidgetwitem.h"

#include <QObject>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;

/** A recipient row of the send page: the address and a delete button. */
class TableWidgetListItem : public TableWidgetWItem
{
    Q_OBJECT

public:
    TableWidgetListItem(const QString &text, QWidget *parent, Qt::WindowFlags flags, int type);
    ~TableWidgetListItem() override;

    const QString &getText() const { return m_text; }
    /** Stores the address and shows it. */
    void setText(const QString &text);
    QLabel *getLabel() const { return m_label; }
    void setLabel(QLabel *label) { m_label = label; }
    QPushButton *getDeleteButton() const { return m_deleteButton; }
    void setDeleteButton(QPushButton *button) { m_deleteButton = button; }

private:
    QString m_text;
    QLabel *m_label = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
};
