/*
 * Presents the received sendings as a tree of Items under the owned root racine. The tree has
 * three levels: pages, then sendings (clones of the ones handed in), then their files. Each index
 * carries its Item as the internal pointer. nodeOf maps an invalid index to racine, so top-level
 * calls address the pages. setGroups rebuilds the whole tree inside a model reset, and
 * set_group_per_page regroups the current sendings through it. Ticks are kept on the file nodes
 * and edited through column 6.
 */
#include "receptiontablemodel.h"

#include "client/core/textetaille.h"

#include "item.h"
#include "itemgroup.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QPixmap>

namespace {

constexpr int fileNameTooltipLength = 20;
constexpr int lockHeight = 20;

// The icon is loaded and scaled once, on first use.
QPixmap lockImage()
{
    static const QPixmap image = QPixmap(QStringLiteral(":/icones/icones/lockclose.png"))
                                     .scaledToHeight(lockHeight, Qt::FastTransformation);
    return image;
}

} // namespace

ReceptionTableModel::ReceptionTableModel(QObject *parent)
    : QAbstractItemModel(parent)
    , entetes{tr("Envoyé le"), tr("Envoyé par"), tr("Statut"),        tr("Nom fichier"),
              tr("Taille"),    tr("Expire le"),  tr("Téléchargement")}
    , racine(new Item)
    , police(QStringLiteral("Tahoma"), 9)
{
}

ReceptionTableModel::~ReceptionTableModel()
{
    delete racine;
}

Item *ReceptionTableModel::nodeOf(const QModelIndex &index) const
{
    if (index.isValid() && index.internalPointer())
        return static_cast<Item *>(index.internalPointer());
    return racine;
}

QModelIndex ReceptionTableModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    // Only column 0 has children.
    if (parent.isValid() && parent.column() != 0)
        return {};
    return createIndex(row, column, nodeOf(parent)->enfants.at(row));
}

QModelIndex ReceptionTableModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    // Pages have racine as their parent, so they get the invalid index. Any other node's row is
    // looked up in its grandparent. For example, a file of the sending at row 2 of its page gets
    // createIndex(2, 0, sending).
    Item *up = nodeOf(index)->parent;
    if (!up || up == racine || !up->parent)
        return {};
    return createIndex(up->parent->enfants.indexOf(up), 0, up);
}

int ReceptionTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return nodeOf(parent)->enfants.size();
}

int ReceptionTableModel::columnCount(const QModelIndex &) const
{
    return entetes.size();
}

bool ReceptionTableModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant ReceptionTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Item *node = nodeOf(index);
    if (node == racine)
        return {};
    // The cast decides the kind of row. A sending shows its date, sender and status; any other row
    // shows its name in column 3.
    const auto *group = dynamic_cast<const ItemGroup *>(node);
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case 0: return group ? QVariant(group->date) : QVariant();
        case 1: return group ? QVariant(group->envoyePar) : QVariant();
        case 2: return group ? QVariant(group->typeExpediteur) : QVariant();
        case 3: return group ? QVariant() : QVariant(node->nom);
        case 4: return texteTailleKo(node->tailleKo);
        case 5: return node->expireLe;
        default: return {};
        }
    case Qt::DecorationRole:
        // The lock marks a sending that needs a download password, or an encrypted file.
        if (column == 3 && (group ? group->passwordDownload : node->crypte))
            return lockImage();
        return {};
    case Qt::ToolTipRole:
        // Only names longer than 20 characters get a tooltip.
        if (column == 3 && node->nom.size() > fileNameTooltipLength)
            return node->nom;
        return {};
    case Qt::FontRole: return police;
    case Qt::TextAlignmentRole:
        if (column == 1 || column == 3)
            return int(Qt::AlignVCenter);
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return group ? QVariant(QBrush(QColor(QStringLiteral("#D8D8D8")))) : QVariant();
    case Qt::CheckStateRole:
        // Only rows that are not sendings get a check box.
        if (column == 6 && !group)
            return node->coche ? Qt::Checked : Qt::Unchecked;
        return {};
    default: return {};
    }
}

bool ReceptionTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 6 || role != Qt::CheckStateRole)
        return QAbstractItemModel::setData(index, value, role);
    // Only Qt::Checked ticks the node; Qt::PartiallyChecked unticks it.
    nodeOf(index)->coche = value == QVariant(int(Qt::Checked));
    // An empty role list tells views that every role may have changed.
    emit dataChanged(index, index, {});
    return true;
}

QVariant ReceptionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return section >= 0 && section < entetes.size() ? QVariant(entetes.at(section))
                                                        : QVariant();
    case Qt::FontRole: return police;
    case Qt::TextAlignmentRole: return int(Qt::AlignHCenter | Qt::AlignVCenter);
    case Qt::BackgroundRole: return QBrush(Qt::white);
    default: return {};
    }
}

Qt::ItemFlags ReceptionTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid index is flagged checkable, but a box shows only where data returns a check
    // state.
    return QAbstractItemModel::flags(index) | Qt::ItemIsUserCheckable;
}

void ReceptionTableModel::setGroups(const QList<Item *> &groups)
{
    beginResetModel();
    // The copies are made before the old pages go: set_group_per_page hands
    // over sendings of those pages.
    Item *oldRoot = racine;
    racine = new Item;
    // The sendings are cut in order into pages of groupesParPage. For example, 7 sendings at 3 per
    // page make pages of 3, 3 and 1.
    for (int first = 0; first < groups.size(); first += groupesParPage) {
        auto *page = new Item;
        const int end = qMin(first + groupesParPage, groups.size());
        for (int i = first; i < end; ++i) {
            Item *copy = groups.at(i)->clone();
            copy->parent = page;
            page->enfants.append(copy);
        }
        page->parent = racine;
        racine->enfants.append(page);
    }
    // The old tree is deleted between beginResetModel and endResetModel, so no view keeps an index
    // into it.
    delete oldRoot;
    endResetModel();
    emit update_view_requested();
}

void ReceptionTableModel::set_group_per_page(int __group_per_page)
{
    // A size that is not positive, or that is unchanged, is ignored. With no pages, only the size
    // is kept and no signal is emitted.
    if (__group_per_page <= 0 || __group_per_page == groupesParPage)
        return;
    groupesParPage = __group_per_page;
    if (racine->enfants.isEmpty())
        return;
    QList<Item *> groups;
    // These are the old pages' sendings. They stay alive until setGroups has cloned them.
    for (const Item *page : qAsConst(racine->enfants))
        groups += page->enfants;
    setGroups(groups); // copies them, ticks included, then deletes the old pages
    emit group_per_page_changed(__group_per_page);
}

QList<Item *> ReceptionTableModel::allFiles() const
{
    QList<Item *> files;
    // The depth is fixed: page, then sending, then file.
    for (const Item *page : qAsConst(racine->enfants)) {
        for (const Item *sending : page->enfants)
            files += sending->enfants;
    }
    return files;
}

QList<Item *> ReceptionTableModel::selectedFiles() const
{
    QList<Item *> ticked;
    for (Item *file : allFiles()) {
        if (file->coche)
            ticked.append(file);
    }
    return ticked;
}

QList<Item *> ReceptionTableModel::filesOfGroup(const QModelIndex &index) const
{
    // hasChildren goes through rowCount, which returns 0 for any column above 0.
    if (!hasChildren(index))
        return {};
    return nodeOf(index)->enfants;
}

void ReceptionTableModel::deselectAll()
{
    for (Item *file : allFiles())
        file->coche = false;
}

Item *ReceptionTableModel::itemFromIndex(const QModelIndex &index) const
{
    // An invalid index gives racine.
    return nodeOf(index);
}
