#pragma once

#include <QString>
#include <QTreeWidgetItem>

/** A tree item of the default item type that carries one text value. */
class MyTreeWidgetItem : public QTreeWidgetItem
{
public:
    /** An item under parent, with an empty value. */
    explicit MyTreeWidgetItem(QTreeWidgetItem *parent);

    void SetValue(const QString &value);

    QString m_value;
};
