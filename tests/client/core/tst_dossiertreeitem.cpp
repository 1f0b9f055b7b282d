/*
 * Tests DossierTreeItem, a folder-tree node that holds its own copy of a MyDossier and owns its
 * children, and checks that DossierTreeModel stays an abstract QAbstractItemModel subclass.
 * Helpers build a folder record, a root for folder 7 with children named c0, c1 and so on, and a
 * list of child names. With these, each case compares one QStringList. Data-driven slots pair a
 * _data function of rows with a slot that QFETCHes each row, mostly to probe the range rules of
 * insertChildren, removeChildren and child.
 */
#include "client/core/dossiertreeitem.h"
#include "client/core/dossiertreemodel.h"

#include "testrunner.h"

#include <QTest>

#include <memory>
#include <type_traits>

namespace {

// Only id and name are set; every other field keeps MyDossier's default.
MyDossier dossier(int id, const QString &nom)
{
    MyDossier d;
    d.setIdDossier(id);
    d.setNom(nom);
    return d;
}

/** Folder 7 with children named "c0", "c1", ... in position order. */
std::unique_ptr<DossierTreeItem> treeWithChildren(int count)
{
    // The root is folder 7 so that the inserted children can be checked to take 7 as their parent
    // folder.
    auto root = std::make_unique<DossierTreeItem>(dossier(7, "racine"));
    // Children are made blank and only named afterwards, so childNames shows their order.
    root->insertChildren(0, count);
    for (int i = 0; i < count; ++i)
        root->child(i)->setNom("c" + QString::number(i));
    return root;
}

// Walks positions 0 to childCount-1 through child(i), so the list follows the node's child order.
QStringList childNames(const DossierTreeItem &node)
{
    QStringList names;
    for (int i = 0; i < node.childCount(); ++i)
        names << node.child(i)->getNom();
    return names;
}

} // namespace

class DossierTreeItemTest : public QObject
{
    Q_OBJECT

private slots:
    void insertChildren_data();
    void insertChildren();
    void laterInsertsGoFirst();
    void removeChildren_data();
    void removeChildren();
    void removeDeletesSubtree();
    void childOutOfRange_data();
    void childOutOfRange();
    void childNumber();
    void folderRecordIsACopy();
    void modelBase();
};

void DossierTreeItemTest::insertChildren_data()
{
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("names"); // "" for a new node

    // Existing children are c0, c1 and so on, and new ones are blank. A position from 0 to
    // childCount inclusive is accepted. Outside that, the call returns false and changes nothing.
    // A count of 0 or below returns true and adds nothing.
    QTest::newRow("(0,2) on none") << 0 << 0 << 2 << true << QStringList{"", ""};
    QTest::newRow("(3,1) on two") << 2 << 3 << 1 << false << QStringList{"c0", "c1"};
    QTest::newRow("(-1,1) on two") << 2 << -1 << 1 << false << QStringList{"c0", "c1"};
    QTest::newRow("(2,1) at the end") << 2 << 2 << 1 << true << QStringList{"c0", "c1", ""};
    QTest::newRow("(1,1) in between") << 2 << 1 << 1 << true << QStringList{"c0", "", "c1"};
    QTest::newRow("(0,0)") << 2 << 0 << 0 << true << QStringList{"c0", "c1"};
    QTest::newRow("(1,-3)") << 2 << 1 << -3 << true << QStringList{"c0", "c1"};
}

void DossierTreeItemTest::insertChildren()
{
    QFETCH(int, existing);
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(bool, result);
    QFETCH(QStringList, names);

    auto root = treeWithChildren(existing);
    QCOMPARE(root->insertChildren(position, count), result);
    QCOMPARE(childNames(*root), names);
    // Old and new children alike came from insertChildren, so each must point back to root, name
    // folder 7 as parent, have id 0 and be a leaf.
    for (int i = 0; i < root->childCount(); ++i) {
        DossierTreeItem *child = root->child(i);
        QCOMPARE(child->parentItem(), root.get());
        QCOMPARE(child->getDossierParent(), 7);
        QCOMPARE(child->getIdDossier(), 0);
        QCOMPARE(child->childCount(), 0);
    }
}

void DossierTreeItemTest::laterInsertsGoFirst()
{
    auto root = treeWithChildren(0);
    // Inserting at 0 pushes earlier nodes back: after one node and then two more at 0, the first
    // sits at index 2 and childNumber follows it.
    root->insertChildren(0, 1);
    DossierTreeItem *earlier = root->child(0);
    root->insertChildren(0, 2);
    QCOMPARE(root->childCount(), 3);
    QCOMPARE(root->child(2), earlier);
    QCOMPARE(earlier->childNumber(), 2);
}

void DossierTreeItemTest::removeChildren_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("names");

    // On a node with the two children c0 and c1.
    QTest::newRow("(1,2)") << 1 << 2 << false << QStringList{"c0", "c1"};
    QTest::newRow("(0,0)") << 0 << 0 << true << QStringList{"c0", "c1"};
    QTest::newRow("(-1,1)") << -1 << 1 << false << QStringList{"c0", "c1"};
    QTest::newRow("(0,1)") << 0 << 1 << true << QStringList{"c1"};
    QTest::newRow("(1,1)") << 1 << 1 << true << QStringList{"c0"};
    QTest::newRow("(0,2)") << 0 << 2 << true << QStringList();
    QTest::newRow("(2,0)") << 2 << 0 << true << QStringList{"c0", "c1"};
    QTest::newRow("(3,0)") << 3 << 0 << false << QStringList{"c0", "c1"};
    QTest::newRow("(1,int max)") << 1 << std::numeric_limits<int>::max() << false
                                 << QStringList{"c0", "c1"};
}

void DossierTreeItemTest::removeChildren()
{
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(bool, result);
    QFETCH(QStringList, names);

    auto root = treeWithChildren(2);
    QCOMPARE(root->removeChildren(position, count), result);
    QCOMPARE(childNames(*root), names);
}

void DossierTreeItemTest::removeDeletesSubtree()
{
    // Grandchildren go with their parent: LeakSanitizer checks that they are
    // freed, AddressSanitizer that nothing is freed twice.
    auto root = treeWithChildren(2);
    // Gives c0 three children and one of those two more, so removing c0 has to free three levels.
    root->child(0)->insertChildren(0, 3);
    root->child(0)->child(1)->insertChildren(0, 2);
    QVERIFY(root->removeChildren(0, 1));
    QCOMPARE(childNames(*root), QStringList{"c1"});
    // The remaining child, now at index 0, must still be usable after the removal.
    root->child(0)->insertChildren(0, 2);
}

void DossierTreeItemTest::childOutOfRange_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("exists");

    // Only positions 0 to childCount-1 give a node; -1 and childCount give nullptr.
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("0") << 0 << true;
    QTest::newRow("last") << 1 << true;
    QTest::newRow("childCount") << 2 << false;
}

void DossierTreeItemTest::childOutOfRange()
{
    QFETCH(int, position);
    QFETCH(bool, exists);

    auto root = treeWithChildren(2);
    QCOMPARE(root->child(position) != nullptr, exists);
}

void DossierTreeItemTest::childNumber()
{
    auto root = treeWithChildren(3);
    // A node without a parent reports 0.
    QCOMPARE(root->childNumber(), 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(root->child(i)->childNumber(), i);

    // Names a parent that does not hold it.
    const DossierTreeItem detached(dossier(9, "seul"), root.get());
    QCOMPARE(detached.childNumber(), -1);
    QCOMPARE(detached.parentItem(), root.get());
    QCOMPARE(root->childCount(), 3);
}

void DossierTreeItemTest::folderRecordIsACopy()
{
    MyDossier folder = dossier(7, "Factures");
    folder.setDossierParent(2);
    // The node copies the record when built, so the later rename of folder does not reach it.
    DossierTreeItem node(folder);
    folder.setNom("changed");
    QCOMPARE(node.getNom(), QString("Factures"));
    QCOMPARE(node.getDossierParent(), 2);
    QCOMPARE(node.dossier()->getIdDossier(), 7);

    // These setters write through to the record that dossier() returns.
    node.setNom("Archives");
    node.setIdDossier(8);
    node.setDossierParent(3);
    QCOMPARE(node.dossier()->getNom(), QString("Archives"));
    QCOMPARE(node.dossier()->getIdDossier(), 8);
    QCOMPARE(node.dossier()->getDossierParent(), 3);

    // setDossier copies again, so the node now carries the renamed record and its id 7.
    node.setDossier(folder);
    QCOMPARE(node.getNom(), QString("changed"));
    QCOMPARE(node.getIdDossier(), 7);
}

void DossierTreeItemTest::modelBase()
{
    // A base for a folder-tree model: a view's model must answer its operations.
    static_assert(std::is_abstract_v<DossierTreeModel>);
    const QMetaObject &meta = DossierTreeModel::staticMetaObject;
    QCOMPARE(QByteArray(meta.className()), QByteArray("DossierTreeModel"));
    QCOMPARE(meta.superClass(), &QAbstractItemModel::staticMetaObject);
}

PARVOX_TEST_CLASS(DossierTreeItemTest)
#include "tst_dossiertreeitem.moc"
