#pragma once

#include <QAbstractItemModel>
#include <QFont>
#include <QList>
#include <QStringList>

class Item;

/**
 * The received sendings cut into pages: the top rows are the pages, each
 * page's rows its sendings, each sending's rows its files. The reception view
 * takes one page as its root. The model works on copies of the sendings it is
 * given and owns them; it also keeps each file's tick.
 */
class ReceptionTableModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit ReceptionTableModel(QObject *parent = nullptr);
    ~ReceptionTableModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    /** Rebuilds the pages from copies of these sending nodes (ItemGroup), in order. */
    void setGroups(const QList<Item *> &groups);
    int group_per_page() const { return groupesParPage; }
    /** Every ticked file, page by page, sending by sending. */
    QList<Item *> selectedFiles() const;
    /** The child nodes of the index's node when it has children, else none. */
    QList<Item *> filesOfGroup(const QModelIndex &index) const;
    /** Unticks every file without telling the view. */
    void deselectAll();
    Item *itemFromIndex(const QModelIndex &index) const;

signals:
    void update_view_requested();
    void group_per_page_changed(int __nb);

public slots:
    void set_group_per_page(int __group_per_page);

private:
    Item *nodeOf(const QModelIndex &index) const;
    /** Every file node under the pages, in order. */
    QList<Item *> allFiles() const;

    QStringList entetes;
    Item *racine; // owned, never null
    int groupesParPage = 3;
    QFont police;
};
