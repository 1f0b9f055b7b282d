#pragma once

#include <QStyledItemDelegate>

/**
 * The reception view's delegate: the check box of a file row is drawn in the
 * middle of its cell and toggles on a click inside its centred box, or on
 * Space / Select. Rows are 30 pixels high.
 */
class CustomStyledItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~CustomStyledItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
