/*
 * Draws and toggles the check box of column 6 for file rows of a reception model. paint centres
 * the box in the cell; editorEvent flips Qt::CheckStateRole on a mouse release inside a centred
 * box of decoration size, or on Space or Select. Group rows, other columns and other models are
 * painted by the base delegate.
 */
#include "customstyleditemdelegate.h"

#include "client/transfer/itemgroup.h"
#include "client/transfer/receptiontablemodel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

namespace {

constexpr int kColonneCoche = 6;
constexpr int kHauteurLigne = 30;

/** The style's focus-frame margin plus one. */
int marge(const QStyleOptionViewItem &option)
{
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
}

bool estFichier(const QModelIndex &index)
{
    const auto *modele = qobject_cast<const ReceptionTableModel *>(index.model());
    const Item *noeud = modele ? modele->itemFromIndex(index) : nullptr;
    // A file row is a node of a ReceptionTableModel that is not an ItemGroup; any other model
    // yields false.
    return noeud && !dynamic_cast<const ItemGroup *>(noeud);
}

} // namespace

CustomStyledItemDelegate::~CustomStyledItemDelegate() = default;

void CustomStyledItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    if (index.column() != kColonneCoche || !estFichier(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const int m = marge(option);
    const QSize decoration = option.decorationSize;
    QStyleOptionViewItem centree(option);
    const QRect cellule(option.rect.x() + m, option.rect.y(), option.rect.width() - 2 * m,
                        option.rect.height());
    // The box is the decoration plus 10 wide and plus m high, centred in the cell narrowed by m on
    // each side. For example, with m = 2 and a 16×16 decoration in a 100-pixel cell at x 0, a
    // 26×18 box is centred between x 2 and 98.
    centree.rect
        = QStyle::alignedRect(option.direction, Qt::AlignCenter,
                              QSize(decoration.width() + 10, decoration.height() + m), cellule);
    QStyledItemDelegate::paint(painter, centree, index);
}

QSize CustomStyledItemDelegate::sizeHint(const QStyleOptionViewItem &option,
                                         const QModelIndex &) const
{
    // Every row gets the same fixed height whatever its content; the width is only the
    // decoration's.
    return QSize(option.decorationSize.width(), kHauteurLigne);
}

bool CustomStyledItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                           const QStyleOptionViewItem &option,
                                           const QModelIndex &index)
{
    if (!event || !model)
        return false;
    const Qt::ItemFlags flags = model->flags(index);
    // Only enabled, checkable items that hold a check state are handled; anything else is left
    // unconsumed.
    if (!flags.testFlag(Qt::ItemIsUserCheckable) || !flags.testFlag(Qt::ItemIsEnabled))
        return false;
    const QVariant valeur = index.data(Qt::CheckStateRole);
    if (!valeur.isValid())
        return false;

    if (event->type() == QEvent::MouseButtonRelease) {
        const int m = marge(option);
        // The hit cell starts 2·m in and is width − 2·m wide, and the box is exactly the
        // decoration size. For example, with m = 2 and a 100-pixel cell at x 0, a 16-pixel box
        // spans x 44 to 59.
        const QRect cellule(option.rect.x() + 2 * m, option.rect.y(), option.rect.width() - 2 * m,
                            option.rect.height());
        const QRect boite = QStyle::alignedRect(option.direction, Qt::AlignCenter,
                                                option.decorationSize, cellule);
        const QPoint point = static_cast<QMouseEvent *>(event)->localPos().toPoint();
        if (!boite.contains(point))
            return false;
    } else if (event->type() == QEvent::KeyPress) {
        const int touche = static_cast<QKeyEvent *>(event)->key();
        if (touche != Qt::Key_Space && touche != Qt::Key_Select)
            return false;
    } else {
        return false;
    }
    // Any state other than Checked, PartiallyChecked included, becomes Checked.
    const Qt::CheckState etat = valeur.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    return model->setData(index, etat, Qt::CheckStateRole);
}
