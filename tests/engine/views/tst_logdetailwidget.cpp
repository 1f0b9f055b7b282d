// The paged row dialog of the log browser on rows written by the log tool:
// page counts, the paging buttons, the page statement's bound start id and
// the column widths.
#include "engine/views/logdetailwidget.h"

#include "logrows.h"
#include "testrunner.h"

#include <QComboBox>
#include <QHeaderView>
#include <QMetaMethod>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The rows of a run without its start row, and with it (the browser's
// "upload" statement); "?" is the start id.
const QString RUN_ROWS = QStringLiteral("select * from actif where (ref=?)");
// The same start id is bound twice, once for ref and once for id, so the start row itself is
// selected along with its run; a run of 1000 rows then gives 1001 rows, which is one row more than
// RUN_ROWS gives.
const QString RUN_WITH_START = QStringLiteral("select * from actif where ((ref=?) or (id=?))");

} // namespace

// The tests share one log file written once in initTestCase, and each test builds its own dialog
// on it, so paging state never carries from one test to the next.
class LogDetailWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageCount_data();
    void pageCount();
    void lastPageFromOffset();
    void startRowCounted();
    void buttonsStayWithinPages();
    void showPageFromTheBox();
    void noPages();
    void resizeGivesDescTheRest();
    void severalLinesShowTheFirst();
    void slotSignatures();

private:
    /** The ids shown in the table, as numbers. */
    QList<int> shownIds(const LogDetailWidget &dialog) const;

    QTemporaryDir m_dir;
    TestLogTool m_tool;
    // The counts 0, 1000, 1001 and 2500 sit on the page edges: no page, exactly one full page, one
    // row over a page, and a partial third page.
    QMap<int, int> m_starts; ///< rows of the run -> its start id
};

void LogDetailWidgetTest::initTestCase()
{
    // All runs go into one file in this directory, so the directory must exist before the log is
    // opened.
    QVERIFY(m_dir.isValid());
    m_tool = openLog(m_dir.filePath("paging.dat"));
    for (int count : {0, 1000, 1001, 2500})
        m_starts.insert(count, writeRun(*m_tool, QStringLiteral("docs"), count));
    // A failed write of the largest run would leave later tests comparing against a bad start id,
    // so it is checked once here.
    QVERIFY(m_starts.value(2500) > 0);
}

void LogDetailWidgetTest::cleanupTestCase()
{
    // Closes the log tool at the end of the run, before the temporary directory that holds its
    // file goes away.
    m_tool.reset();
}

QList<int> LogDetailWidgetTest::shownIds(const LogDetailWidget &dialog) const
{
    QList<int> ids;
    // Column 0 holds the row id as text; turning it into a number lets tests compare against start
    // plus an offset.
    for (int row = 0; row < dialog.m_table->rowCount(); ++row)
        ids << dialog.m_table->item(row, 0)->text().toInt();
    return ids;
}

void LogDetailWidgetTest::pageCount_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    // Pages are the row count divided by 1000, rounded up: 1000 gives 1, 1001 gives 2, 2500 gives
    // 3, and 0 rows give 0 pages.
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1000") << 1000 << 1;
    QTest::newRow("1001") << 1001 << 2;
    QTest::newRow("2500") << 2500 << 3;
}

void LogDetailWidgetTest::pageCount()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    LogDetailWidget dialog(m_tool.get());
    // With the fourth-but-one argument true the first page is loaded at once, so the table holds
    // min(rows, 1000) rows straight away.
    dialog.InitPages(RUN_ROWS, m_starts.value(rows), true, QString());
    QCOMPARE(dialog.m_pagecount, pages);
    // The current page starts at 1 even when there are 0 pages; only a page button moves it to 0,
    // as noPages shows.
    QCOMPARE(dialog.m_currentpage, 1);
    QStringList items;
    for (int i = 0; i < dialog.m_pageBox->count(); ++i)
        items << dialog.m_pageBox->itemText(i);
    QStringList expected;
    // The page box lists the numbers 1 to pages as text; for 0 rows both lists are empty.
    for (int page = 1; page <= pages; ++page)
        expected << QString::number(page);
    QCOMPARE(items, expected);
    QCOMPARE(dialog.m_table->rowCount(), qMin(rows, 1000));
}

void LogDetailWidgetTest::lastPageFromOffset()
{
    const int start = m_starts.value(2500);
    LogDetailWidget dialog(m_tool.get());
    dialog.InitPages(RUN_ROWS, start, true, QString());
    // The last button goes to page 3, whose offset is (3 - 1) * 1000 = 2000.
    dialog.m_lastButton->click();
    QCOMPARE(dialog.m_currentpage, 3);
    QCOMPARE(dialog.m_pageBox->currentText(), QStringLiteral("3"));
    const QList<int> ids = shownIds(dialog);
    // The last page holds what is left after two full pages: 2500 - 2000 = 500 rows.
    QCOMPARE(ids.size(), 500);
    // Rows 2001 .. 2500 of the run: offset 2000.
    QCOMPARE(ids.first(), start + 2001);
    QCOMPARE(ids.last(), start + 2500);
    // The nth row written has id start + n; column 5 is its description, column 4 its action and
    // column 3 its module.
    QCOMPARE(dialog.m_table->item(0, 5)->text(), QStringLiteral("file 2001"));
    QCOMPARE(dialog.m_table->item(0, 4)->text(), QStringLiteral("upload"));
    QCOMPARE(dialog.m_table->item(0, 3)->text(), QStringLiteral("docs"));
}

void LogDetailWidgetTest::severalLinesShowTheFirst()
{
    // A run's summary is one row of several lines: its fixed-height row shows the first,
    // the cell and its tooltip keep them all.
    const int start = m_tool->WriteLog("task", "notes", "start", "manual run", QString(), 0);
    const QString summary = QStringLiteral("Last save : 15/12/2026\nElapsed Time : 0s");
    QVERIFY(m_tool->WriteLog("task", "notes", "bilan", summary, QString(), start) > 0);
    LogDetailWidget dialog(m_tool.get());
    // The start row (id = start) and the summary row (ref = start) are both selected, which makes
    // two rows.
    dialog.InitPages(RUN_WITH_START, start, true, QString());
    QCOMPARE(dialog.m_table->rowCount(), 2);
    const QModelIndex cell = dialog.m_table->model()->index(1, 5);
    QCOMPARE(cell.data().toString(), summary);
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), summary);
    auto *delegate
        = qobject_cast<QStyledItemDelegate *>(dialog.m_table->itemDelegateForColumn(cell.column()));
    QVERIFY(delegate);
    // The fixed-height row shows only the first line followed by " …", while the cell data keeps
    // the full text.
    QCOMPARE(delegate->displayText(cell.data(), QLocale()),
             QStringLiteral("Last save : 15/12/2026 …"));
    // A one-line description is shown unchanged, with no mark added.
    QCOMPARE(delegate->displayText(dialog.m_table->model()->index(0, 5).data(), QLocale()),
             QStringLiteral("manual run"));
}

void LogDetailWidgetTest::startRowCounted()
{
    // The start row and its 1000 rows: two pages, the run's last row on the second.
    const int start = m_starts.value(1000);
    LogDetailWidget dialog(m_tool.get());
    dialog.InitPages(RUN_WITH_START, start, true, QString());
    // The start row has the lowest id, so it comes first on page 1, and its 1000 rows spill one
    // row onto page 2.
    QCOMPARE(dialog.m_pagecount, 2);
    QCOMPARE(shownIds(dialog).first(), start);
    dialog.m_nextButton->click();
    // Page 2 holds only the run's last row, whose id is start + 1000.
    QCOMPARE(shownIds(dialog), QList<int>{start + 1000});
}

void LogDetailWidgetTest::buttonsStayWithinPages()
{
    const int start = m_starts.value(1001);
    LogDetailWidget dialog(m_tool.get());
    dialog.InitPages(RUN_ROWS, start, true, QString());
    const QList<int> first = shownIds(dialog);
    // Previous on page 1 stays on page 1 and reloads the same rows.
    dialog.m_previousButton->click();
    QCOMPARE(dialog.m_currentpage, 1);
    QCOMPARE(dialog.m_pageBox->currentText(), QStringLiteral("1"));
    QCOMPARE(shownIds(dialog), first);

    // The 1001-row run leaves its last row, id start + 1001, alone on page 2.
    dialog.m_nextButton->click();
    QCOMPARE(dialog.m_currentpage, 2);
    QCOMPARE(shownIds(dialog), QList<int>{start + 1001});
    // Next on the last page stays within m_pagecount and shows the same single row.
    dialog.m_nextButton->click();
    QCOMPARE(dialog.m_currentpage, 2);
    QCOMPARE(dialog.m_pageBox->currentText(), QStringLiteral("2"));
    QCOMPARE(shownIds(dialog), QList<int>{start + 1001});

    // First goes back to page 1 and shows the same ids as the first load.
    dialog.m_firstButton->click();
    QCOMPARE(dialog.m_currentpage, 1);
    QCOMPARE(shownIds(dialog), first);
}

void LogDetailWidgetTest::showPageFromTheBox()
{
    const int start = m_starts.value(2500);
    LogDetailWidget dialog(m_tool.get());
    // With false, the pages are counted but no rows are loaded until a page is asked for.
    dialog.InitPages(RUN_ROWS, start, false, QString());
    QCOMPARE(dialog.m_table->rowCount(), 0);
    // The show-page button reads the page number from the box's current text.
    dialog.m_pageBox->setCurrentText(QStringLiteral("2"));
    dialog.m_showPageButton->click();
    QCOMPARE(dialog.m_currentpage, 2);
    // Page 2 starts at row 1001 of the run, so its first id is start + 1001.
    QCOMPARE(shownIds(dialog).first(), start + 1001);

    // A second call appends a second run of page numbers.
    dialog.InitPages(RUN_ROWS, start, false, QString());
    // Three page numbers from each call make six entries, because the box is not cleared between
    // calls.
    QCOMPARE(dialog.m_pageBox->count(), 6);
}

void LogDetailWidgetTest::noPages()
{
    // No row: no page numbers; "last" and "show page" go to page 0 and show nothing.
    LogDetailWidget empty(m_tool.get());
    empty.InitPages(RUN_ROWS, m_starts.value(0), true, QString());
    QCOMPARE(empty.m_pagecount, 0);
    QCOMPARE(empty.m_pageBox->count(), 0);
    // Both buttons act on the same dialog, so the second click starts from the page 0 that the
    // first click left.
    for (QPushButton *button : {empty.m_lastButton, empty.m_showPageButton}) {
        button->click();
        QCOMPARE(empty.m_currentpage, 0);
        QCOMPARE(empty.m_table->rowCount(), 0);
    }
}

void LogDetailWidgetTest::resizeGivesDescTheRest()
{
    LogDetailWidget dialog(m_tool.get());
    dialog.InitPages(RUN_ROWS, m_starts.value(1000), true, QString());
    // The column widths are only checked once the dialog is shown and laid out, so the window must
    // be exposed first.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const QSize &size : {QSize(1000, 800), QSize(1300, 600), QSize(700, 500)}) {
        dialog.resize(size);
        // The window system may apply a resize later, so the test waits until the width takes
        // effect.
        QTRY_COMPARE(dialog.width(), size.width());
        const QTableWidget &table = *dialog.m_table;
        // Columns 1 and 2 are fixed at 80 and column 6 at 120, which is 280 in all.
        QCOMPARE(table.columnWidth(1), 80);
        QCOMPARE(table.columnWidth(2), 80);
        QCOMPARE(table.columnWidth(6), 120);
        for (int hidden : {0, 3, 4})
            QCOMPARE(table.columnWidth(hidden), 0);
        // The description column takes the rest: at width 1000 with a scroll bar hint of w, it
        // gets 720 - w.
        QCOMPARE(table.columnWidth(5),
                 size.width() - 280 - table.verticalScrollBar()->sizeHint().width());
    }
}

void LogDetailWidgetTest::slotSignatures()
{
    // moc lists each shorter argument list of a slot with default arguments as its own entry, so
    // every form a caller may name is checked.
    const QMetaObject &meta = LogDetailWidget::staticMetaObject;
    for (const char *slot :
         {"InitPages(QString,int,bool,QString)", "InitPages(QString,int,bool)",
          "InitPages(QString,int)", "InitPages(QString)", "GetTableDataSet(QString,int,int)",
          "GetTableDataSet(QString,int)", "GetTableDataSet(QString)", "GetPage()", "GetFirstPage()",
          "GetPreviousPage()", "GetNextPage()", "GetLastPage()"})
        QVERIFY2(meta.indexOfSlot(slot) >= 0, slot);
    const QMetaMethod initPages
        = meta.method(meta.indexOfSlot("InitPages(QString,int,bool,QString)"));
    // The parameter names are checked exactly as declared, including "nShowFist" as it stands.
    QCOMPARE(initPages.parameterNames(),
             (QList<QByteArray>{"strSQL", "start_id", "nShowFist", "strCatalog"}));
}

PARVOX_TEST_CLASS(LogDetailWidgetTest)
#include "tst_logdetailwidget.moc"
