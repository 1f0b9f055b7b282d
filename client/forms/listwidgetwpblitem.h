#pragma once

#include "listwidgetwitem.h"

#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;

/** A list row with a text and a delete button. */
class ListWidgetWPbLItem : public ListWidgetWitem
{
public:
    ListWidgetWPbLItem(const QString &text, QListWidget *parent, int type);
    ~ListWidgetWPbLItem() override;

    const QString &getText() const { return m_text; }
    /** Stores the text and shows it. */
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
