/*
 * Checks the Item and ItemGroup tree used for transfers: default values, how deleting a node
 * detaches it from its parent's enfants list, how deleting the root frees every descendant, and
 * how clone copies a group. Each tree is built by hand with sendingWithFiles, which sets both
 * sides of every link (parent and enfants). Destruction and cloning are then expected to keep that
 * two-way link consistent.
 */
#include "client/transfer/item.h"
#include "client/transfer/itemgroup.h"

#include "testrunner.h"

#include <QTest>

#include <memory>

class ItemTest : public QObject
{
    Q_OBJECT

private slots:
    void newNodesAreEmpty();
    void deletingAChildUnlinksIt();
    void deletingTheRootFreesTheTree();
    void cloneCopiesFieldsAndReparentsChildren();
};

namespace {

/** A sending with `files` children, appended to `root` when given. */
ItemGroup *sendingWithFiles(Item *root, int files)
{
    // Every field the helper sets gets a non-default value, so a clone comparison cannot pass just
    // because both sides hold defaults.
    auto *sending = new ItemGroup;
    sending->id = 40;
    sending->envoyePar = QStringLiteral("ana@example.org");
    sending->passwordDownload = true;
    sending->passwordDownloadHash = QStringLiteral("ph");
    sending->date = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
    for (int i = 0; i < files; ++i) {
        auto *file = new Item;
        // Ids start at 100, so three files get 100, 101 and 102; deletingAChildUnlinksIt relies on
        // this order.
        file->id = quint32(100 + i);
        file->nom = QStringLiteral("f%1.txt").arg(i);
        file->crypte = true;
        file->typeCryptage = QStringLiteral("parvox2");
        file->checksum = QStringLiteral("abc");
        file->parent = sending;
        sending->enfants.append(file);
    }
    // Without a root the group has no parent, and the caller owns it.
    if (root) {
        sending->parent = root;
        root->enfants.append(sending);
    }
    return sending;
}

} // namespace

void ItemTest::newNodesAreEmpty()
{
    // Every field the helper sets must start empty, zero, false or invalid.
    const ItemGroup group;
    QCOMPARE(group.id, 0u);
    QVERIFY(group.nom.isEmpty() && group.typeCryptage.isEmpty() && group.checksum.isEmpty());
    QCOMPARE(group.tailleKo, 0.0);
    QVERIFY(!group.coche && !group.crypte && !group.passwordDownload);
    QVERIFY(!group.expireLe.isValid() && !group.date.isValid());
    QVERIFY(!group.parent && group.enfants.isEmpty());
}

void ItemTest::deletingAChildUnlinksIt()
{
    Item root;
    ItemGroup *first = sendingWithFiles(&root, 3);
    ItemGroup *second = sendingWithFiles(&root, 1);
    // Deleting the middle file (id 101) must remove it from its parent's list, leaving ids 100 and
    // 102, so index 1 now holds 102.
    delete first->enfants.at(1);
    QCOMPARE(first->enfants.size(), 2);
    QCOMPARE(first->enfants.at(1)->id, 102u);
    // Deleting a whole group, together with its files, must leave only the second group in root.
    delete first;
    QCOMPARE(root.enfants, QList<Item *>{second});
}

void ItemTest::deletingTheRootFreesTheTree()
{
    // AddressSanitizer reports any node left behind or freed twice.
    auto *root = new Item;
    // One group with four files and one with none, so both a filled and an empty enfants list are
    // freed through the root.
    sendingWithFiles(root, 4);
    sendingWithFiles(root, 0);
    delete root;
}

void ItemTest::cloneCopiesFieldsAndReparentsChildren()
{
    // root lives on the stack. If the copy were also in root.enfants, both root and the unique_ptr
    // would delete it.
    Item root;
    ItemGroup *sending = sendingWithFiles(&root, 2);
    // Only the first file is marked, so the copied coche values show that each child's own state
    // was carried over.
    sending->enfants.at(0)->coche = true;

    std::unique_ptr<Item> copy(sending->clone());
    // clone returns an Item pointer; the cast checks that the dynamic type is still ItemGroup.
    auto *group = dynamic_cast<ItemGroup *>(copy.get());
    QVERIFY(group);
    QCOMPARE(group->parent, &root);
    QCOMPARE(root.enfants.size(), 1); // not joined to the parent's list
    QCOMPARE(group->envoyePar, sending->envoyePar);
    QCOMPARE(group->date, sending->date);
    QVERIFY(group->passwordDownload);
    QCOMPARE(group->passwordDownloadHash, QStringLiteral("ph"));
    QCOMPARE(group->enfants.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const Item *file = group->enfants.at(i);
        // The children are new objects rather than shared pointers, and they stay plain Items.
        QVERIFY(file != sending->enfants.at(i));
        QVERIFY(!dynamic_cast<const ItemGroup *>(file));
        // Each copied child points at the copy, not at the original group.
        QCOMPARE(file->parent, copy.get());
        QCOMPARE(file->nom, sending->enfants.at(i)->nom);
        QCOMPARE(file->typeCryptage, QStringLiteral("parvox2"));
        QCOMPARE(file->coche, i == 0);
    }
    // The copy does not own a place in root: detach before it goes.
    copy->parent = nullptr;
}

PARVOX_TEST_CLASS(ItemTest)
#include "tst_item.moc"
