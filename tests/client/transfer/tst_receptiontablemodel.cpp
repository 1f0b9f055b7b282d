/*
 * Exercises ReceptionTableModel, which shows a list of sendings as a three-level tree: top-level
 * rows are pages, their children are sendings (ItemGroup) and a sending's children are its files
 * (Item). Each test builds sendings with makeSendings under a fresh root, hands them to setGroups
 * and walks page, sending and file with indexOf. init recreates the root, the model and a
 * QAbstractItemModelTester that aborts the test on any breach of the item-model contract, and
 * cleanup destroys them in reverse. The cases cover paging and page-size changes, per-column
 * roles, size text, tooltips, ticking files and the model's independence from the list it was
 * given.
 */
#include "client/transfer/item.h"
#include "client/transfer/itemgroup.h"
#include "client/transfer/receptiontablemodel.h"

#include "testrunner.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class ReceptionTableModelTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void paging_data();
    void paging();
    void refusedPageSizesChangeNothing_data();
    void refusedPageSizesChangeNothing();
    void pageSizeWithoutPagesIsOnlyStored();
    void tickSurvivesRegrouping();
    void rolesOfASendingAndAFile();
    void sizeText_data();
    void sizeText();
    void tooltipFromTwentyOneCharacters();
    void setDataOnlyTicks();
    void copiesAreIndependentOfTheGivenTree();

private:
    /** `count` sendings of two files each under `tree`. */
    QList<Item *> makeSendings(int count);
    /** Sending `row` of page `page`, and its file `file` when file >= 0. */
    QModelIndex indexOf(int page, int row, int file = -1, int column = 0) const;

    // Root that makeSendings hangs sendings under; sizeText reads its children back, and
    // copiesAreIndependentOfTheGivenTree destroys it while the model is still in use.
    std::unique_ptr<Item> tree;
    std::unique_ptr<ReceptionTableModel> model;
    // Created after the model and destroyed before it, since it watches that model.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// Sending s gets id s + 1, sender index s, a send date and an expiry s days later than the first,
// 2048 Ko and two 512 Ko files; file f of sending s gets id 100 × (s + 1) + f, so the second file
// of the fifth sending is 501.
QList<Item *> ReceptionTableModelTest::makeSendings(int count)
{
    for (int s = 0; s < count; ++s) {
        auto *sending = new ItemGroup;
        sending->id = quint32(s + 1);
        sending->envoyePar = QStringLiteral("sender%1@example.org").arg(s);
        sending->typeExpediteur = QStringLiteral("contact");
        sending->date = QDateTime(QDate(2024, 5, 1 + s), QTime(9, 30));
        sending->expireLe = QDateTime(QDate(2024, 6, 1 + s), QTime(9, 30));
        sending->tailleKo = 2048;
        // Only the first sending is password protected, which gives it the lock in
        // rolesOfASendingAndAFile and leaves the second sending without one.
        sending->passwordDownload = s == 0;
        sending->parent = tree.get();
        tree->enfants.append(sending);
        for (int f = 0; f < 2; ++f) {
            auto *file = new Item;
            file->id = quint32(100 * (s + 1) + f);
            file->nom = QStringLiteral("file-%1-%2.bin").arg(s).arg(f);
            file->tailleKo = 512;
            // Only the second file of each sending is encrypted, so file 1 shows a lock and file 0
            // none.
            file->crypte = f == 1;
            file->expireLe = sending->expireLe;
            file->parent = sending;
            sending->enfants.append(file);
        }
    }
    // Returns every child of the root, including sendings added by earlier calls in the same test.
    return tree->enfants;
}

// Only the last level uses `column`; the page and the sending are taken at column 0, where the
// model puts parents. For example indexOf(1, 1, 1, 6) is the tick box of file 1 of the second
// sending on page 1.
QModelIndex ReceptionTableModelTest::indexOf(int page, int row, int file, int column) const
{
    const QModelIndex pageIndex = model->index(page, 0);
    if (file < 0)
        return model->index(row, column, pageIndex);
    return model->index(file, column, model->index(row, 0, pageIndex));
}

void ReceptionTableModelTest::init()
{
    tree = std::make_unique<Item>();
    model = std::make_unique<ReceptionTableModel>();
    tester = std::make_unique<QAbstractItemModelTester>(
        model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
}

void ReceptionTableModelTest::cleanup()
{
    // The tester goes first because it holds the model; the model goes before the root it was
    // filled from.
    tester.reset();
    model.reset();
    tree.reset();
}

// Each row gives the sending count, the page size and the expected sendings per page: 7 by 3 makes
// ceil(7 / 3) = 3 pages holding 3, 3 and 7 − 6 = 1. No sendings make no pages at all.
void ReceptionTableModelTest::paging_data()
{
    QTest::addColumn<int>("sendings");
    QTest::addColumn<int>("perPage");
    QTest::addColumn<QList<int>>("pages");

    QTest::newRow("7 by 3") << 7 << 3 << QList<int>{3, 3, 1};
    QTest::newRow("7 by 5") << 7 << 5 << QList<int>{5, 2};
    QTest::newRow("6 by 3") << 6 << 3 << QList<int>{3, 3};
    QTest::newRow("none") << 0 << 3 << QList<int>{};
}

void ReceptionTableModelTest::paging()
{
    QFETCH(int, sendings);
    QFETCH(int, perPage);
    QFETCH(QList<int>, pages);

    // The spies start before setGroups, so exactly one view update is expected from filling the
    // model.
    QSignalSpy updates(model.get(), &ReceptionTableModel::update_view_requested);
    QSignalSpy changes(model.get(), &ReceptionTableModel::group_per_page_changed);
    model->setGroups(makeSendings(sendings));
    QCOMPARE(updates.count(), 1);
    model->set_group_per_page(perPage);
    // No change signal when the size equals the default of 3, nor when there are no sendings,
    // since then the size is only stored.
    QCOMPARE(changes.count(), perPage == 3 || sendings == 0 ? 0 : 1);
    QCOMPARE(model->group_per_page(), perPage);

    QCOMPARE(model->rowCount(), pages.size());
    // Ids run from 1 across all pages, so paging keeps the sendings in their given order.
    quint32 expectedId = 1;
    for (int p = 0; p < pages.size(); ++p) {
        const QModelIndex page = model->index(p, 0);
        QVERIFY(!model->parent(page).isValid());
        QCOMPARE(model->rowCount(page), pages.at(p));
        for (int r = 0; r < pages.at(p); ++r) {
            const QModelIndex sending = model->index(r, 0, page);
            QCOMPARE(model->itemFromIndex(sending)->id, expectedId++);
            QCOMPARE(model->parent(sending), page);
            QCOMPARE(model->filesOfGroup(sending).size(), 2);
            // File 1 at column 3 must map back to its sending, which sits at column 0.
            QCOMPARE(model->parent(model->index(1, 3, sending)), sending);
        }
    }
    // Asked with the root index, filesOfGroup gives one entry per page.
    QCOMPARE(model->filesOfGroup(QModelIndex()).size(), pages.size());
}

// Zero and negative sizes are refused, and 3 equals the current default, so no row may change the
// size or the pages, or emit anything.
void ReceptionTableModelTest::refusedPageSizesChangeNothing_data()
{
    QTest::addColumn<int>("perPage");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -2;
    QTest::newRow("same") << 3;
}

void ReceptionTableModelTest::refusedPageSizesChangeNothing()
{
    QFETCH(int, perPage);
    model->setGroups(makeSendings(4));
    // The spies start after setGroups so that only the effects of set_group_per_page are counted.
    QSignalSpy updates(model.get(), &ReceptionTableModel::update_view_requested);
    QSignalSpy changes(model.get(), &ReceptionTableModel::group_per_page_changed);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    model->set_group_per_page(perPage);
    QCOMPARE(model->group_per_page(), 3);
    // Four sendings at the default 3 per page make two pages.
    QCOMPARE(model->rowCount(), 2);
    QVERIFY(updates.isEmpty() && changes.isEmpty() && resets.isEmpty());
}

// A size set before any sending is kept without signals and used by the next setGroups: five
// sendings at 4 per page make two pages.
void ReceptionTableModelTest::pageSizeWithoutPagesIsOnlyStored()
{
    QSignalSpy updates(model.get(), &ReceptionTableModel::update_view_requested);
    QSignalSpy changes(model.get(), &ReceptionTableModel::group_per_page_changed);
    model->set_group_per_page(4);
    QCOMPARE(model->group_per_page(), 4);
    QVERIFY(updates.isEmpty() && changes.isEmpty());
    model->setGroups(makeSendings(5));
    QCOMPARE(model->rowCount(), 2);
}

// With 3 per page the fifth sending is row 1 of page 1; at 2 per page the pages hold 2, 2 and 1,
// and it becomes row 0 of page 2. The tick on its second file, id 501, must follow it there.
void ReceptionTableModelTest::tickSurvivesRegrouping()
{
    model->setGroups(makeSendings(5));
    const QModelIndex check = indexOf(1, 1, 1, 6); // sending 5, its second file
    QVERIFY(model->setData(check, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model->data(check, Qt::CheckStateRole).toInt(), int(Qt::Checked));

    model->set_group_per_page(2);
    QCOMPARE(model->rowCount(), 3);
    QList<Item *> ticked = model->selectedFiles();
    QCOMPARE(ticked.size(), 1);
    QCOMPARE(ticked.first()->id, 501u);
    QCOMPARE(model->data(indexOf(2, 0, 1, 6), Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // deselectAll clears every tick, leaving selectedFiles empty.
    model->deselectAll();
    QVERIFY(model->selectedFiles().isEmpty());
}

// Columns as tested: 0 the send date, 1 the sender, 2 its type, 3 the file name or the sending's
// lock, 4 the size, 5 the expiry and 6 a file's tick box. A sending shows no text in column 3, and
// a file shows none in columns 0, 1 or 6.
void ReceptionTableModelTest::rolesOfASendingAndAFile()
{
    model->setGroups(makeSendings(2));
    const QModelIndex sending = indexOf(0, 0);
    const QModelIndex file = indexOf(0, 0, 1);
    // Reads `role` from another column of the same row.
    auto at = [this](const QModelIndex &i, int column, int role) {
        return model->data(i.sibling(i.row(), column), role);
    };

    QCOMPARE(at(sending, 0, Qt::DisplayRole).userType(), int(QMetaType::QDateTime));
    QCOMPARE(at(sending, 0, Qt::DisplayRole).toDateTime(),
             QDateTime(QDate(2024, 5, 1), QTime(9, 30)));
    QCOMPARE(at(sending, 5, Qt::DisplayRole).userType(), int(QMetaType::QDateTime));
    QCOMPARE(at(file, 5, Qt::DisplayRole).userType(), int(QMetaType::QDateTime));
    QCOMPARE(at(sending, 1, Qt::DisplayRole).toString(), QStringLiteral("sender0@example.org"));
    QCOMPARE(at(sending, 2, Qt::DisplayRole).toString(), QStringLiteral("contact"));
    QVERIFY(!at(sending, 3, Qt::DisplayRole).isValid());
    QVERIFY(!at(file, 0, Qt::DisplayRole).isValid());
    QVERIFY(!at(file, 1, Qt::DisplayRole).isValid());
    QCOMPARE(at(file, 3, Qt::DisplayRole).toString(), QStringLiteral("file-0-1.bin"));
    // The sending's 2048 Ko is shown as 2048 / 1024 = 2.00 Mo, while the file's 512 Ko stays in
    // Ko.
    QCOMPARE(at(sending, 4, Qt::DisplayRole).toString(), QStringLiteral("2.00 Mo"));
    QCOMPARE(at(file, 4, Qt::DisplayRole).toString(), QStringLiteral("512.00 Ko"));
    QVERIFY(!at(file, 6, Qt::DisplayRole).isValid());

    for (int column = 0; column < 7; ++column) {
        // 128 is Qt::AlignVCenter and 132 adds Qt::AlignHCenter (4), so the sender and file-name
        // columns are the only ones not centred horizontally.
        const int alignment = column == 1 || column == 3 ? 128 : 132;
        QCOMPARE(at(sending, column, Qt::TextAlignmentRole).toInt(), alignment);
        QCOMPARE(at(file, column, Qt::TextAlignmentRole).toInt(), alignment);
        // File rows set a font in every column; only sending rows get the grey background.
        QCOMPARE(at(file, column, Qt::FontRole).value<QFont>().family(), QStringLiteral("Tahoma"));
        QCOMPARE(at(sending, column, Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(QStringLiteral("#D8D8D8")));
        QVERIFY(!at(file, column, Qt::BackgroundRole).isValid());
    }
    // Only files carry a check state, and it is unchecked until ticked.
    QVERIFY(!at(sending, 6, Qt::CheckStateRole).isValid());
    QCOMPARE(at(file, 6, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // The lock: a protected sending (no text in that column) and an encrypted file.
    const QPixmap lock = at(sending, 3, Qt::DecorationRole).value<QPixmap>();
    QVERIFY(!lock.isNull());
    // The lock is scaled to 20 pixels high.
    QCOMPARE(lock.height(), 20);
    QVERIFY(!at(file, 3, Qt::DecorationRole).value<QPixmap>().isNull());
    // File 0 is not encrypted and the second sending is not protected, so neither has a lock;
    // column 2 never has one.
    QVERIFY(!at(indexOf(0, 0, 0), 3, Qt::DecorationRole).isValid());
    QVERIFY(!at(indexOf(0, 1), 3, Qt::DecorationRole).isValid());
    QVERIFY(!at(sending, 2, Qt::DecorationRole).isValid());

    // Horizontal headers carry the column titles and the centred alignment, while the vertical
    // header gives nothing.
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Nom fichier"));
    QCOMPARE(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Téléchargement"));
    QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 132);
    QVERIFY(!model->headerData(0, Qt::Vertical).isValid());
    QVERIFY(model->flags(file) & Qt::ItemIsUserCheckable);
    // The root index has no flags and no data.
    QCOMPARE(model->flags(QModelIndex()), Qt::NoItemFlags);
    QVERIFY(!model->data(QModelIndex()).isValid());
}

// The unit is picked from the unrounded value, so 1023.999 Ko stays in Ko and rounds to 1024.00.
// 1024 becomes 1.00 Mo and 1536 / 1024 gives 1.50 Mo. Go is the largest unit, so 2048 Go stays in
// Go.
void ReceptionTableModelTest::sizeText_data()
{
    QTest::addColumn<double>("ko");
    QTest::addColumn<QString>("text");
    QTest::newRow("512") << 512.0 << "512.00 Ko";
    QTest::newRow("1023.999") << 1023.999 << "1024.00 Ko";
    QTest::newRow("1024") << 1024.0 << "1.00 Mo";
    QTest::newRow("1536") << 1536.0 << "1.50 Mo";
    QTest::newRow("1 Go") << 1024.0 * 1024 << "1.00 Go";
    QTest::newRow("2048 Go") << 2048.0 * 1024 * 1024 << "2048.00 Go";
    QTest::newRow("0") << 0.0 << "0.00 Ko";
}

void ReceptionTableModelTest::sizeText()
{
    QFETCH(double, ko);
    QFETCH(QString, text);
    // The expected texts use a decimal point even under a French default locale; the default is
    // set back to C at the end for the other tests.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // Resizes the first file of the single sending, then fills the model from the root's children.
    makeSendings(1).first()->enfants.first()->tailleKo = ko;
    model->setGroups(tree->enfants);
    QCOMPARE(model->data(indexOf(0, 0, 0, 4)).toString(), text);
    QLocale::setDefault(QLocale::c());
}

void ReceptionTableModelTest::tooltipFromTwentyOneCharacters()
{
    QList<Item *> sendings = makeSendings(1);
    sendings.first()->enfants.at(0)->nom = QString(20, QLatin1Char('a'));
    sendings.first()->enfants.at(1)->nom = QString(21, QLatin1Char('b'));
    model->setGroups(sendings);
    // A name of 20 characters gets no tooltip; from 21 characters the tooltip is the whole name.
    QVERIFY(!model->data(indexOf(0, 0, 0, 3), Qt::ToolTipRole).isValid());
    QCOMPARE(model->data(indexOf(0, 0, 1, 3), Qt::ToolTipRole).toString(),
             QString(21, QLatin1Char('b')));
}

// Only a CheckStateRole write on column 6 is accepted: column 5 and EditRole are refused without
// dataChanged. An accepted tick emits dataChanged once, and PartiallyChecked is accepted but does
// not count as selected.
void ReceptionTableModelTest::setDataOnlyTicks()
{
    model->setGroups(makeSendings(1));
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QVERIFY(!model->setData(indexOf(0, 0, 0, 5), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!model->setData(indexOf(0, 0, 0, 6), Qt::Checked, Qt::EditRole));
    QVERIFY(changed.isEmpty());
    QVERIFY(model->selectedFiles().isEmpty());
    QVERIFY(model->setData(indexOf(0, 0, 0, 6), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(changed.count(), 1);
    QVERIFY(model->setData(indexOf(0, 0, 0, 6), Qt::PartiallyChecked, Qt::CheckStateRole));
    QVERIFY(model->selectedFiles().isEmpty());
}

void ReceptionTableModelTest::copiesAreIndependentOfTheGivenTree()
{
    // The model keeps copies, so after the root is destroyed page 0 still has three sendings and
    // file names are still readable; an empty setGroups then leaves no pages.
    model->setGroups(makeSendings(3));
    tree.reset(); // the DAO drops its tree before the next list request
    QCOMPARE(model->rowCount(model->index(0, 0)), 3);
    QCOMPARE(model->data(indexOf(0, 2, 1, 3)).toString(), QStringLiteral("file-2-1.bin"));
    model->setGroups({});
    QCOMPARE(model->rowCount(), 0);
}

PARVOX_TEST_CLASS(ReceptionTableModelTest)
#include "tst_receptiontablemodel.moc"
