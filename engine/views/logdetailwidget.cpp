/*
 * Pages through the rows of one select statement in a table dialog. InitPages keeps the statement
 * and start id, counts the rows by wrapping the statement in a count query, and fills the page
 * combo box. Each navigation button then goes through showPage, which adds a limit with offset
 * (page - 1) * PAGE_ROWS and refills the table through GetTableDataSet. Every query binds the
 * start id to each "?" of the statement. The description column draws only its first line, and the
 * tooltip carries the full text.
 */
#include "logdetailwidget.h"

#include "engine/tools/logtool.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Columns of the table: header, position in a row of QueryRows, width (0 keeps
// the column out of sight; "desc" takes what is left, see resizeEvent).
struct Column
{
    // A translation key, turned into the shown header by tr() in the constructor.
    const char *header;
    // Field 3 of a row is left out of the table.
    int rowField;
    int width;
};

const Column COLUMNS[] = {
    {QT_TRANSLATE_NOOP("LogDetailWidget", "ID"), 0, 0},
    {QT_TRANSLATE_NOOP("LogDetailWidget", "date"), 1, 80},
    {QT_TRANSLATE_NOOP("LogDetailWidget", "time"), 2, 80},
    {QT_TRANSLATE_NOOP("LogDetailWidget", "module"), 4, 0},
    {QT_TRANSLATE_NOOP("LogDetailWidget", "action"), 5, 0},
    {QT_TRANSLATE_NOOP("LogDetailWidget", "desc"), 6, 0},
    {QT_TRANSLATE_NOOP("LogDetailWidget", "state"), 7, 120},
};
constexpr int COLUMN_COUNT = int(sizeof(COLUMNS) / sizeof(COLUMNS[0]));
// Index of "desc" in COLUMNS. The delegate, the tooltip and resizeEvent all key on it, so it must
// follow that entry if the array is reordered.
constexpr int DESC_COLUMN = 5;

/**
 * Shows a description of several lines (a run's settings, its summary) by its
 * first line in the table's fixed-height rows; the cell keeps the whole text,
 * which its tooltip shows.
 */
class FirstLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Example: "a\nb" shows as "a …". Text without a newline keeps the default, locale-aware
    // formatting.
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        const QString text = value.toString();
        const int end = text.indexOf(QLatin1Char('\n'));
        if (end < 0)
            return QStyledItemDelegate::displayText(value, locale);
        return text.left(end) + QStringLiteral(" …");
    }
};

// One 80×25 size for every navigation button. The object name gives a style sheet something to
// select on.
QPushButton *toolButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("loginGreenButton"));
    button->setFixedSize(80, 25);
    return button;
}

} // namespace

LogDetailWidget::LogDetailWidget(LogTool *logtool)
    : QDialog(nullptr)
    , m_logtool(logtool)
{
    resize(1000, 800);
    // The first call resets to default top-level flags, so the second call removes only the
    // minimize hint from those.
    setWindowFlags(Qt::WindowFlags());
    setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint);

    m_firstButton = toolButton(QStringLiteral("<<"), this);
    m_previousButton = toolButton(QStringLiteral("<"), this);
    auto *pageLabel = new QLabel(tr("current page"), this);
    m_pageBox = new QComboBox(this);
    m_pageBox->setFixedSize(80, 25);
    m_showPageButton = toolButton(tr("show page"), this);
    m_nextButton = toolButton(QStringLiteral(">"), this);
    m_lastButton = toolButton(QStringLiteral(">>"), this);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    toolbar->setContentsMargins(30, 20, 0, 0);
    for (QWidget *widget :
         std::initializer_list<QWidget *>{m_firstButton, m_previousButton, pageLabel, m_pageBox,
                                          m_showPageButton, m_nextButton, m_lastButton})
        toolbar->addWidget(widget);
    toolbar->addStretch();

    m_table = new QTableWidget(0, COLUMN_COUNT, this);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setVisible(true);
    m_table->verticalHeader()->setVisible(true);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->setStyleSheet(QStringLiteral("border: 0px solid blue;"));
    QStringList headers;
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        headers << tr(COLUMNS[column].header);
        // The desc column is skipped here because resizeEvent gives it whatever width remains.
        if (column != DESC_COLUMN)
            m_table->setColumnWidth(column, COLUMNS[column].width);
    }
    m_table->setHorizontalHeaderLabels(headers);
    // The delegate is parented to the table, so the table deletes it.
    m_table->setItemDelegateForColumn(DESC_COLUMN, new FirstLineDelegate(m_table));
    m_table->setFont(QFont(QStringLiteral("Courier"), 11));

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(toolbar);
    layout->addWidget(m_table);

    connect(m_showPageButton, &QPushButton::clicked, this, &LogDetailWidget::GetPage);
    connect(m_firstButton, &QPushButton::clicked, this, &LogDetailWidget::GetFirstPage);
    connect(m_previousButton, &QPushButton::clicked, this, &LogDetailWidget::GetPreviousPage);
    connect(m_nextButton, &QPushButton::clicked, this, &LogDetailWidget::GetNextPage);
    connect(m_lastButton, &QPushButton::clicked, this, &LogDetailWidget::GetLastPage);
}

LogDetailWidget::~LogDetailWidget() = default;

void LogDetailWidget::InitPages(const QString &strSQL, int start_id, bool nShowFist,
                                const QString &strCatalog)
{
    Q_UNUSED(strCatalog)
    m_sql = strSQL;
    m_startid = start_id;

    // Counted over the page statement itself, so every row it shows (the
    // start row of an upload or a download too) lies on some page.
    int rowCount = 0;
    if (m_logtool) {
        QList<QStringList> rows;
        // Example: "select * from t where ref=?" becomes "select count(*) from (select * from t
        // where ref=?)". boundValues supplies one start id for its single "?".
        const QString count = QStringLiteral("select count(*) from (") + strSQL + QLatin1Char(')');
        m_logtool->QueryRows(count, boundValues(strSQL), rows);
        if (!rows.isEmpty() && !rows.first().isEmpty()) {
            bool ok = false;
            rowCount = rows.first().first().toInt(&ok);
            if (!ok)
                rowCount = 0;
        }
    }
    // Ceiling division: 2500 rows give 2 + 1 = 3 pages. Zero rows give 0 pages and no combo
    // entries.
    const int pages = rowCount / PAGE_ROWS + (rowCount % PAGE_ROWS > 0 ? 1 : 0);
    for (int page = 1; page <= pages; ++page)
        m_pageBox->addItem(QString::number(page));
    // Stays 1 even with no pages. GetNextPage and GetLastPage then go to page 0.
    m_currentpage = 1;
    m_pagecount = pages;
    if (nShowFist)
        GetTableDataSet(strSQL, 0, PAGE_ROWS);
}

void LogDetailWidget::GetTableDataSet(const QString &strSQL, int nOffset, int nLimit)
{
    // Uses the "limit offset,count" form. Page 3 appends " limit 2000,1000".
    const QString statement = strSQL + QStringLiteral(" limit ") + QString::number(nOffset)
        + QLatin1Char(',') + QString::number(nLimit != 0 ? nLimit : PAGE_ROWS);
    QList<QStringList> rows;
    if (m_logtool)
        m_logtool->QueryRows(statement, boundValues(strSQL), rows);

    // Old rows go before the refill, so an empty result leaves an empty table.
    m_table->setRowCount(0);
    QFont cellFont;
    cellFont.setPointSize(9);
    for (int row = 0; row < rows.size(); ++row) {
        m_table->insertRow(row);
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            // value() yields an empty string for a field the row lacks, so short rows give blank
            // cells.
            auto *cell = new QTableWidgetItem(rows.at(row).value(COLUMNS[column].rowField));
            cell->setData(Qt::TextAlignmentRole, int(Qt::AlignLeft));
            cell->setData(Qt::FontRole, cellFont);
            // Only multi-line descriptions get a tooltip, matching what FirstLineDelegate
            // shortens.
            if (column == DESC_COLUMN && cell->text().contains(QLatin1Char('\n')))
                cell->setToolTip(cell->text());
            m_table->setItem(row, column, cell);
        }
    }
}

void LogDetailWidget::GetPage()
{
    // The combo box is already the source of the number, so it is not written back.
    showPage(m_pageBox->currentText().toInt(), false);
}

void LogDetailWidget::GetFirstPage()
{
    showPage(1, true);
}

void LogDetailWidget::GetPreviousPage()
{
    // Clamped at 1, so page 1 stays on page 1.
    showPage(qMax(1, m_currentpage - 1), true);
}

void LogDetailWidget::GetNextPage()
{
    // Clamped to m_pagecount. Page 3 of 3 stays 3, and with no pages the result is 0.
    showPage(m_currentpage + 1 < m_pagecount ? m_currentpage + 1 : m_pagecount, true);
}

void LogDetailWidget::GetLastPage()
{
    showPage(m_pagecount, true);
}

void LogDetailWidget::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Subtracts the scroll bar and the fixed columns. At width 1000 with a bar of, say, 17 and
    // fixed widths 80 + 80 + 120, desc gets 1000 − 297 = 703.
    int others = m_table->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        if (column != DESC_COLUMN)
            others += m_table->columnWidth(column);
    }
    m_table->setColumnWidth(DESC_COLUMN, width() - others);
}

void LogDetailWidget::showPage(int page, bool setBox)
{
    // Set first, because the offset below is derived from it.
    m_currentpage = page;
    if (setBox)
        m_pageBox->setCurrentText(QString::number(page));
    // Page 0 (no pages) gives the offset -PAGE_ROWS, which SQLite reads as 0.
    GetTableDataSet(m_sql, (m_currentpage - 1) * PAGE_ROWS, PAGE_ROWS);
}

QVariantList LogDetailWidget::boundValues(const QString &statement) const
{
    QVariantList values;
    // One value per "?" in the text. DETAIL_BASE's two placeholders receive the start id twice.
    for (int i = statement.count(QLatin1Char('?')); i > 0; --i)
        values << m_startid;
    return values;
}
