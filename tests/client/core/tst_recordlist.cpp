/*
 * Tests the RecordList helpers that free lists of owned record pointers. Counted logs its id when
 * destroyed, so the log shows which records were freed, in what order, and how often. replace must
 * free only the records missing from the new contents, whether the list is held by value or in a
 * unique_ptr.
 */
#include "client/core/recordlist.h"

#include "testrunner.h"

#include <QTest>

namespace {

/** A record that writes its id into a shared log when deleted. */
struct Counted
{
    Counted(int id, QList<int> *log)
        : id(id)
        , log(log)
    {
    }
    // The destructor logs the id, so the log lists deletions in order and shows any double delete.
    ~Counted() { log->append(id); }

    int id;
    QList<int> *log;
};

} // namespace

class RecordListTest : public QObject
{
    Q_OBJECT

private slots:
    void deleteAllDeletesEachRecordOnce();
    void replaceDeletesOnlyTheOrphans();
    void replaceHeldListTakesOwnership();
};

void RecordListTest::deleteAllDeletesEachRecordOnce()
{
    QList<int> deleted;
    auto *a = new Counted(1, &deleted);
    auto *b = new Counted(2, &deleted);
    // The null entry and the duplicate a must still free each record once, in order of first
    // appearance, and leave the list empty.
    QList<Counted *> list{a, nullptr, b, a};
    RecordList::deleteAll(list);
    QVERIFY(list.isEmpty());
    QCOMPARE(deleted, (QList<int>{1, 2}));
}

void RecordListTest::replaceDeletesOnlyTheOrphans()
{
    QList<int> deleted;
    auto *a = new Counted(1, &deleted);
    auto *b = new Counted(2, &deleted);
    auto *c = new Counted(3, &deleted);
    QList<Counted *> list{a, b, a};

    // Replacing a list with itself or with an equal copy frees nothing.
    RecordList::replace(list, list);
    const QList<Counted *> copy = list;
    RecordList::replace(list, copy);
    QVERIFY(deleted.isEmpty());

    // Only a is absent from the new contents, so only it is freed.
    RecordList::replace(list, {b, c});
    QCOMPARE(deleted, QList<int>{1});
    QCOMPARE(list, (QList<Counted *>{b, c}));

    RecordList::deleteAll(list);
    QCOMPARE(deleted, (QList<int>{1, 2, 3}));
}

void RecordListTest::replaceHeldListTakesOwnership()
{
    QList<int> deleted;
    auto *a = new Counted(1, &deleted);
    auto *b = new Counted(2, &deleted);
    auto held = std::make_unique<QList<Counted *>>(QList<Counted *>{a, b});

    QList<Counted *> *same = held.get();
    // The unique_ptr form keeps the held list when it is given the same pointer.
    RecordList::replace(held, same);
    QVERIFY(held.get() == same);
    QVERIFY(deleted.isEmpty());

    auto *kept = new QList<Counted *>{b};
    // The held list becomes kept; a is freed and b, still listed, survives.
    RecordList::replace(held, kept);
    QVERIFY(held.get() == kept);
    QCOMPARE(deleted, QList<int>{1});

    // A null list leaves an empty held list and frees b.
    RecordList::replace(held, static_cast<QList<Counted *> *>(nullptr));
    QVERIFY(held && held->isEmpty());
    QCOMPARE(deleted, (QList<int>{1, 2}));
}

PARVOX_TEST_CLASS(RecordListTest)
#include "tst_recordlist.moc"
