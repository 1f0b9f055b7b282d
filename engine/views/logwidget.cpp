/*
 * Browses a log database as a tree of tasks and events. The constructor builds a top bar, the tree
 * and a detail panel, then lists journal files. Selecting a journal opens a LogTool on it and, for
 * a weekly name, sets the date range. GetTreeDataSet queries each module's runs, definition
 * changes and restores, plus application starts, and stores each clickable leaf's "id,kind" key in
 * m_itemkeys. ItemDetail reads that key to open a paged LogDetailWidget or to show one stored
 * text. OpenLogBrowser and NewestRunPages run the same steps without clicks.
 */
#include "logwidget.h"

#include "logdetailwidget.h"

#include "engine/common/configxml.h"
#include "engine/common/databaseconstants.h"
#include "engine/common/databaselocks.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QReadLocker>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// In this order, dates sort as text in calendar order, which the text comparison of DATE_CONDITION
// relies on.
const QString DATE_PATTERN = QStringLiteral("yyyy-MM-dd");
const QString TWO_BLANKS = QStringLiteral("  ");
// Both bounds inclusive; the dates compare as text. Bound: the From and To dates.
const QString DATE_CONDITION = QStringLiteral(" and (dt>=?) and (dt<=?) ");
// Bound: the row id, twice.
const QString DETAIL_BASE
    = QStringLiteral("select * from ") + DB_TABLE + QStringLiteral(" where ((ref=?) or (id=?))");

// The five leaves of a run, in order: text and kind.
struct RunLeaf
{
    const char *text;
    const char *kind;
};
// Each kind becomes the second half of a leaf's key. ItemDetail and SetDetailRecords dispatch on
// these exact literals, so the two sides must stay in step.
const RunLeaf RUN_LEAVES[] = {
    {QT_TRANSLATE_NOOP("LogWidget", "environment"), "envir"},
    {QT_TRANSLATE_NOOP("LogWidget", "bilan"), "bilan"},
    {QT_TRANSLATE_NOOP("LogWidget", "upload"), "upload"},
    {QT_TRANSLATE_NOOP("LogWidget", "debug"), "debug"},
    {QT_TRANSLATE_NOOP("LogWidget", "config"), "config"},
};

// The words of the definition changes, translated where shown.
const char *const CHANGE_WORDS[] = {
    QT_TRANSLATE_NOOP("LogWidget", "define"),
    QT_TRANSLATE_NOOP("LogWidget", "modify"),
    QT_TRANSLATE_NOOP("LogWidget", "delete"),
};

// Row fields of a statement over all columns (LogTool::QueryRows).
enum Field { Id = 0, Date = 1, Time = 2, Catalog = 3, Module = 4, Action = 5, Desc = 6, State = 7 };

// The new item is appended under parent, and the tree owns it.
QTreeWidgetItem *childItem(QTreeWidgetItem *parent, const QString &text)
{
    return new QTreeWidgetItem(parent, QStringList{text});
}

// The date and time fields joined by two blanks, used as the label of runs, changes and starts.
QString stamp(const QStringList &row)
{
    return row.value(Date) + TWO_BLANKS + row.value(Time);
}

QString eventText(const QStringList &row)
{
    return stamp(row) + TWO_BLANKS + row.value(Desc) + QLatin1Char(' ') + row.value(State);
}

// Sets the wait cursor for one scope and restores it on every return path.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Accepts only ASCII digits and rejects empty text, so "2a" fails here instead of reaching toInt.
bool isDecimal(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

LogWidget::LogWidget(QWidget *parent)
    : QWidget(parent)
{
    QWidget *topBar = createTopBar();
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setHandleWidth(1);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    splitter->addWidget(createTreePanel());
    splitter->addWidget(createDetailPanel());

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(topBar);
    layout->addWidget(splitter);

    // Filled before the connections: construction opens no file.
    fillJournalList();

    connect(m_findButton, &QPushButton::clicked, this, &LogWidget::GetTreeDataSet);
    connect(m_journalBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &LogWidget::ChangeSelectLog);
    connect(m_journalButton, &QPushButton::clicked, this, &LogWidget::GetJournalFile);
    connect(m_recordsButton, &QPushButton::clicked, this,
            qOverload<>(&LogWidget::ShowDetailWidget));
    connect(m_tree, &QTreeWidget::itemClicked, this, &LogWidget::ItemDetail);
}

LogWidget::~LogWidget() = default;

QWidget *LogWidget::createTopBar()
{
    auto *container = new QWidget(this);
    container->setObjectName(QStringLiteral("myObjectParent"));

    auto *journalLabel = new QLabel(tr("Journal : "), container);
    m_journalBox = new QComboBox(container);
    // The popup is wider than the 200-pixel box so that long paths stay readable.
    m_journalBox->view()->setMinimumWidth(500);
    m_journalBox->setStyleSheet(
        QStringLiteral(" QComboBox {    border: 1px solid gray;   border-radius: 3px;    padding: "
                       "1px 2px 1px 2px;  min-width: 9em;   }"));
    m_journalBox->setFixedSize(200, 25);
    m_journalButton = new QPushButton(QStringLiteral("..."), container);
    m_journalButton->setFixedSize(30, 25);
    m_journalButton->setObjectName(QStringLiteral("skinButton"));
    auto *fromLabel = new QLabel(tr("From : "), container);
    auto *toLabel = new QLabel(tr("To : "), container);
    // Both dates start at today until a weekly journal is selected.
    for (QDateEdit **edit : {&m_fromEdit, &m_toEdit}) {
        *edit = new QDateEdit(QDate::currentDate(), container);
        (*edit)->setCalendarPopup(true);
        (*edit)->setFixedSize(90, 25);
    }
    m_findButton = new QPushButton(tr("Find"), container);
    m_findButton->setFixedSize(80, 25);
    m_findButton->setObjectName(QStringLiteral("loginGreenButton"));
    for (QLabel *label : {journalLabel, fromLabel, toLabel})
        Util::SetWidgetBold(label, true);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->setContentsMargins(20, 20, 0, 0);
    for (QWidget *widget :
         std::initializer_list<QWidget *>{journalLabel, m_journalBox, m_journalButton, fromLabel,
                                          m_fromEdit, toLabel, m_toEdit, m_findButton})
        row->addWidget(widget);
    row->addStretch();

    auto *layout = new QVBoxLayout(container);
    layout->setSpacing(20);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    return container;
}

QWidget *LogWidget::createTreePanel()
{
    auto *panel = new QWidget(this);
    m_tree = new QTreeWidget(panel);
    m_tree->setHeaderLabels(QStringList{tr("tasks and events")});
    auto *layout = new QVBoxLayout(panel);
    layout->setSpacing(20);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    return panel;
}

QWidget *LogWidget::createDetailPanel()
{
    auto *panel = new QWidget(this);
    m_recordsButton = new QPushButton(tr("show records"), panel);
    m_recordsButton->hide();
    m_recordsButton->setFixedHeight(25);
    m_recordsButton->setObjectName(QStringLiteral("loginGreenButton"));
    m_detailText = new QTextEdit(panel);
    QFont font = m_detailText->font();
    font.setPointSize(11);
    m_detailText->setFont(font);
    auto *layout = new QVBoxLayout(panel);
    layout->setSpacing(20);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_recordsButton);
    layout->addWidget(m_detailText);
    return panel;
}

void LogWidget::fillJournalList()
{
    // Longer names than "index.dat", "mail.dat" or "log.dat": the weekly logs.
    constexpr int ShortNameLength = 13;
    QStringList names = Util::ListDir(Util::DataDir(), DAT_EXT, false, false);
    // Sorted, so weekly names that share a prefix appear in stamp order.
    names.sort(Qt::CaseSensitive);
    for (const QString &name : qAsConst(names)) {
        if (name.size() > ShortNameLength)
            m_journalBox->addItem(name);
    }
    // The SOFT_DB_FILE entry is always listed last, whatever the folder holds.
    m_journalBox->addItem(SOFT_DB_FILE);
    QString current;
    {
        // LOG_DB_NAME is read under LOG_DB_LOCK because other threads may change it.
        QReadLocker locker(&LOG_DB_LOCK);
        current = LOG_DB_NAME;
    }
    // The signals are not connected yet, so no LogTool is opened here. GetTreeDataSet opens one
    // later through ChangeSelectLog(-1).
    m_journalBox->setCurrentText(current);
}

QString LogWidget::AskJournalFile()
{
    return QFileDialog::getOpenFileName(this, tr("open file"), Util::DataDir(),
                                        tr("Log Files(*.dat)"));
}

void LogWidget::GetJournalFile()
{
    // The wait cursor stays on while the file dialog is open.
    const WaitCursor wait;
    const QString path = AskJournalFile();
    if (path.isEmpty())
        return;
    // The full path is listed as chosen. Making it current fires ChangeSelectLog when the index
    // changes.
    m_journalBox->addItem(path);
    m_journalBox->setCurrentIndex(m_journalBox->count() - 1);
}

void LogWidget::ChangeSelectLog(int i)
{
    const QString text = m_journalBox->currentText();
    if (text.isEmpty())
        return;
    // Text containing '/' is used as a path as it stands. Any other text names a file in the data
    // folder.
    const QString path
        = text.contains(QLatin1Char('/')) ? text : Util::JoinPath(Util::DataDir(), text, QString());
    // Reselecting the same file keeps the existing LogTool and its connection.
    if (path != m_logfile) {
        m_logtool.reset(); // its connection is freed before the next one is named
        m_logtool.reset(new LogTool(path, true, nullptr));
        // Task threads may write the same file meanwhile: the browser never waits for them.
        m_logtool->SetLocking(false);
        m_logfile = path;
    }
    // GetTreeDataSet passes −1 to keep the user's dates. Only a real selection resets them to the
    // journal's week.
    if (i >= 0)
        SetWeekRange(path);
}

void LogWidget::SetWeekRange(const QString &path)
{
    const QFileInfo file(path);
    QDate from;
    QDate to;
    // Missing files and names that do not carry a week stamp leave both dates unchanged.
    if (!file.exists() || !WeekRange(file.fileName(), from, to))
        return;
    m_fromEdit->setDate(from);
    m_toEdit->setDate(to);
}

bool LogWidget::WeekRange(const QString &fileName, QDate &from, QDate &to)
{
    // "log" + yyyy + "-" + ww + ...: the stamp of Util::WeekStamp, an ISO year and week.
    if (fileName.size() < 10)
        return false;
    // Characters 3–6 hold the year and 8–9 the week. Character 7 is skipped unchecked.
    const QString yearText = fileName.mid(3, 4);
    const QString weekText = fileName.mid(8, 2);
    if (!isDecimal(yearText) || !isDecimal(weekText))
        return false;
    const int year = yearText.toInt();
    const int week = weekText.toInt();
    const QDate january4(year, 1, 4);     // always in week 1
    const QDate december28(year, 12, 28); // always in the last week
    // Rejects week 0 and any week past the year's last week (52 or 53).
    if (!january4.isValid() || week < 1 || week > december28.weekNumber())
        return false;
    // If January 4 falls on a Thursday (dayOfWeek 4), week 10 starts 1 − 4 + 63 = 60 days later,
    // on a Monday.
    from = january4.addDays(1 - january4.dayOfWeek() + 7 * (week - 1));
    to = from.addDays(6);
    return true;
}

void LogWidget::GetTreeDataSet()
{
    // The whole search is refused while tasks run. A null config does not block it.
    if (const ConfigXML *config = GetConfig(); config && config->RunningTaskCount() != 0) {
        Util::ShowMessage(tr("You can not research the whole log when there are running tasks"),
                          QStringLiteral("warning"), QString());
        return;
    }
    // Makes m_logtool match the combo text without touching the dates.
    ChangeSelectLog(-1);
    const WaitCursor wait;
    // Bound in this order to the two placeholders of DATE_CONDITION: from, then to.
    const QVariantList dates{m_fromEdit->date().toString(DATE_PATTERN),
                             m_toEdit->date().toString(DATE_PATTERN)};

    // Clearing the tree deletes its items, so m_itemkeys, whose keys are those pointers, must be
    // cleared with it.
    m_tree->clear();
    m_itemkeys.clear();
    auto *taskRoot = new QTreeWidgetItem(m_tree, QStringList{tr("task")});
    const QList<QStringList> modules = query(
        SQL_SELECT_TASK_MODULES + DATE_CONDITION + QStringLiteral(" order by module "), dates);
    for (const QStringList &row : modules) {
        // Rows with an empty module name get no branch.
        if (!row.value(0).isEmpty())
            addModule(taskRoot, row.value(0), dates);
    }
    taskRoot->setExpanded(true);
    addEvents(dates);
}

void LogWidget::addModule(QTreeWidgetItem *taskRoot, const QString &module,
                          const QVariantList &dates)
{
    // Each module gets three branches: save, modify and restore. Only save is expanded.
    QTreeWidgetItem *moduleItem = childItem(taskRoot, module);
    moduleItem->setExpanded(true);
    QTreeWidgetItem *saveItem = childItem(moduleItem, tr("save"));
    saveItem->setExpanded(true);
    QTreeWidgetItem *modifyItem = childItem(moduleItem, tr("modify"));
    QTreeWidgetItem *restoreItem = childItem(moduleItem, tr("restore"));
    // The module's rows meeting condition within the dates, in id order.
    const auto moduleRows = [this, &module, &dates](const QString &condition) {
        return query(SQL_SELECT_ALL + QStringLiteral(" where (module=?) and ") + condition
                         + DATE_CONDITION + SQL_ORDER_BY_ID,
                     QVariantList{module} + dates);
    };

    // Runs: their start rows.
    for (const QStringList &row : moduleRows(QStringLiteral("(ref=0) "))) {
        // Each run gets the five leaves, all keyed with the run's start-row id, for example
        // "42,bilan".
        QTreeWidgetItem *runItem = childItem(saveItem, stamp(row));
        for (const RunLeaf &leaf : RUN_LEAVES)
            addLeaf(runItem, tr(leaf.text), row.value(Id), QLatin1String(leaf.kind));
    }

    for (const QStringList &row : moduleRows(
             QStringLiteral("((action='define') or (action='modify') or (action='delete')) "))) {
        // Action words outside the three keep their stored text. These items get no key, so
        // clicking them shows nothing.
        QString word = row.value(Action);
        for (const char *change : CHANGE_WORDS) {
            if (word == QLatin1String(change))
                word = tr(change);
        }
        childItem(modifyItem, stamp(row) + TWO_BLANKS + word);
    }

    // Restores: their start rows.
    for (const QStringList &row : moduleRows(QStringLiteral("(ref=-3) "))) {
        QTreeWidgetItem *restore
            = childItem(restoreItem, stamp(row) + TWO_BLANKS + row.value(Action));
        // Keyed as "download", which SetDetailRecords handles like "upload": a paged view of the
        // restore's rows.
        m_itemkeys.insert(restore, row.value(Id) + QStringLiteral(",download"));
    }
}

void LogWidget::addEvents(const QVariantList &dates)
{
    auto *eventRoot = new QTreeWidgetItem(m_tree, QStringList{tr("event")});
    QTreeWidgetItem *startItem = childItem(eventRoot, tr("start"));
    childItem(eventRoot, tr("other"));
    for (const QStringList &start :
         query(SQL_SELECT_ALL
                   + QStringLiteral(
                       " where (catalog='app') and ((module='soft') or (module='service'))")
                   + DATE_CONDITION,
               dates)) {
        // Rows of these modules that are not starts are skipped. Their later rows are found
        // through ref below.
        if (start.value(Action) != QLatin1String("start"))
            continue;
        QTreeWidgetItem *run = childItem(startItem, stamp(start));
        // The start row itself is listed first, followed by its rows in id order.
        childItem(run, eventText(start));
        // The rows of that start, whatever their dates.
        for (const QStringList &row : query(
                 SQL_SELECT_ALL
                     + QStringLiteral(" where ((module='soft') or (module='service')) and (ref=?) ")
                     + SQL_ORDER_BY_ID,
                 QVariantList{start.value(Id).toLongLong()}))
            childItem(run, eventText(row));
    }
    eventRoot->setExpanded(true);
}

void LogWidget::addLeaf(QTreeWidgetItem *parent, const QString &text, const QString &id,
                        const QString &kind)
{
    // Records the leaf's "id,kind" key, which is what ItemDetail later reads.
    m_itemkeys.insert(childItem(parent, text), id + QLatin1Char(',') + kind);
}

// Without a LogTool, returns no rows, so every branch simply stays empty.
QList<QStringList> LogWidget::query(const QString &statement, const QVariantList &values) const
{
    QList<QStringList> rows;
    if (m_logtool)
        m_logtool->QueryRows(statement, values, rows);
    return rows;
}

void LogWidget::GetTableDataSet() { }

void LogWidget::ItemDetail(QTreeWidgetItem *item, int col)
{
    Q_UNUSED(col)
    m_detailText->clear();
    const auto key = m_itemkeys.constFind(item);
    if (key == m_itemkeys.cend())
        return;
    // Shows the raw key until one of the cases below replaces it.
    m_detailText->setText(*key);
    const QString id = key->section(QLatin1Char(','), 0, 0);
    const QString kind = key->section(QLatin1Char(','), 1);
    if (id.isEmpty() || kind.isEmpty())
        return;
    // Debug, upload and download leaves open the modal dialog at once. The button stays visible so
    // it can be opened again.
    if (SetDetailRecords(item)) {
        m_detailText->setText(tr("please click the button to show records"));
        ShowDetailWidget();
        return;
    }
    // Bilan, config and envir leaves show the Desc of the row whose action equals the kind.
    for (const char *action : {"envir", "config", "bilan"}) {
        if (kind == QLatin1String(action)) {
            m_recordsButton->hide();
            showStoredText(id.toInt(), kind);
        }
    }
}

// A null or unkeyed leaf gives an empty key, and a non-numeric id returns false. Example:
// "42,debug" selects DETAIL_BASE restricted to debug rows, with ref 42.
bool LogWidget::SetDetailRecords(QTreeWidgetItem *leaf)
{
    const QString key = m_itemkeys.value(leaf);
    const QString kind = key.section(QLatin1Char(','), 1);
    bool isId = false;
    const int id = key.section(QLatin1Char(','), 0, 0).toInt(&isId);
    if (!isId)
        return false;
    if (kind == QLatin1String("debug")) {
        m_detailsql = DETAIL_BASE + QStringLiteral(" and catalog='debug'");
        m_detailcatalog = QStringLiteral("debug");
    } else if (kind == QLatin1String("upload") || kind == QLatin1String("download")) {
        m_detailsql = DETAIL_BASE;
        m_detailcatalog.clear();
    } else {
        return false;
    }
    // Read by CreateDetailWidget and bound to both placeholders of DETAIL_BASE.
    m_detailref = id;
    m_recordsButton->show();
    return true;
}

void LogWidget::showStoredText(int id, const QString &action)
{
    // The three values fill ref=?, id=? and action=?, in that order.
    const QList<QStringList> rows
        = query(DETAIL_BASE + QStringLiteral(" and action=?"), QVariantList{id, id, action});
    if (!rows.isEmpty())
        m_detailText->setText(rows.first().value(Desc));
}

void LogWidget::ShowDetailWidget()
{
    // The dialog is modal and is deleted when exec() returns.
    const std::unique_ptr<LogDetailWidget> dialog = CreateDetailWidget();
    dialog->exec();
}

void LogWidget::ShowDetailWidget(QTreeWidgetItem *item)
{
    Q_UNUSED(item)
}

std::unique_ptr<LogDetailWidget> LogWidget::CreateDetailWidget() const
{
    // The dialog reads through the browser's LogTool without owning it.
    auto dialog = std::make_unique<LogDetailWidget>(m_logtool.get());
    // Passing true makes page 1 show at once.
    dialog->InitPages(m_detailsql, m_detailref, true, m_detailcatalog);
    return dialog;
}

void LogWidget::SelectJournal(const QString &path)
{
    // A file of the data folder is listed by its name.
    const QFileInfo file(path);
    // Both sides are compared as absolute directory paths.
    const bool inDataFolder = file.absolutePath() == QFileInfo(Util::DataDir()).absoluteFilePath();
    const QString text = inDataFolder ? file.fileName() : path;
    int index = m_journalBox->findText(text);
    if (index < 0) {
        m_journalBox->addItem(text);
        index = m_journalBox->count() - 1;
    }
    // Reselecting the current index emits no currentIndexChanged, so ChangeSelectLog is called
    // directly to still open the file and set its week.
    if (index == m_journalBox->currentIndex())
        ChangeSelectLog(index);
    else
        m_journalBox->setCurrentIndex(index);
}

// Returns the leaf with the largest id among those of the given kind, or null when there is none.
QTreeWidgetItem *LogWidget::NewestRunLeaf(const QString &kind) const
{
    const QString suffix = QLatin1Char(',') + kind;
    QTreeWidgetItem *newest = nullptr;
    qint64 newestId = -1;
    for (auto it = m_itemkeys.cbegin(); it != m_itemkeys.cend(); ++it) {
        if (!it.value().endsWith(suffix))
            continue;
        // A non-numeric id counts as 0.
        const qint64 id = it.value().section(QLatin1Char(','), 0, 0).toLongLong();
        if (id > newestId) {
            newestId = id;
            newest = it.key();
        }
    }
    return newest;
}

void LogWidget::OpenLeaf(QTreeWidgetItem *leaf)
{
    if (!leaf)
        return;
    // Expands every ancestor so the leaf can be seen and scrolled to.
    for (QTreeWidgetItem *parent = leaf->parent(); parent; parent = parent->parent())
        parent->setExpanded(true);
    m_tree->setCurrentItem(leaf);
    m_tree->scrollToItem(leaf);
    // Behaves as if the leaf had been clicked.
    ItemDetail(leaf, 0);
}

std::unique_ptr<LogWidget> OpenLogBrowser(const QString &logFile)
{
    auto browser = std::make_unique<LogWidget>();
    // The journal is selected first, so its week sets the dates and the search runs on that file.
    // If the search is refused, no leaf exists and OpenLeaf does nothing.
    browser->SelectJournal(logFile);
    browser->GetTreeDataSet();
    browser->OpenLeaf(browser->NewestRunLeaf(QStringLiteral("bilan")));
    return browser;
}

std::unique_ptr<LogDetailWidget> NewestRunPages(LogWidget &browser, const QString &kind)
{
    // Returns null when no leaf of that kind exists or when the kind has no paged records.
    if (!browser.SetDetailRecords(browser.NewestRunLeaf(kind)))
        return nullptr;
    return browser.CreateDetailWidget();
}
