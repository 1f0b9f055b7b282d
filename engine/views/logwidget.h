#pragma once

#include "engine/tools/logtool.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class LogDetailWidget;
class QComboBox;
class QDateEdit;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

/**
 * Browses one engine log database: a journal (a weekly log of the data
 * folder, "soft.dat" or any ".dat" file) and a date range are chosen, "Find"
 * fills a tree with the runs, definition changes and restores of every task
 * ("task") and the application starts with the rows that followed them
 * ("event"). A run's leaves show its stored environment, configuration and
 * summary texts, or open the paged rows of the run (LogDetailWidget).
 *
 * The browser only reads, through its own tool without database locks; every
 * value a statement compares with (module names, dates, ids) is bound. A
 * search is refused while a task runs.
 *
 * An item key (m_itemkeys) is the row id, a comma and one kind word:
 * "envir", "bilan", "upload", "debug", "config" or "download".
 */
class LogWidget : public QWidget
{
    Q_OBJECT

signals:
    /** Declared for its listeners; the browser never emits it. */
    void addRow(QStringList strRow);

public slots:
    /** Asks for a ".dat" file and makes it the current journal. */
    void GetJournalFile();
    /** Opens the journal the combo box shows; for i >= 0 also sets the dates from its name. */
    void ChangeSelectLog(int i);
    /** The search: rebuilds the tree from the current journal and dates. */
    void GetTreeDataSet();
    /** Does nothing. */
    void GetTableDataSet();
    /** Shows the detail of a clicked leaf; col has no effect. */
    void ItemDetail(QTreeWidgetItem *item, int col);
    /** Runs the page dialog on the stored detail statement. */
    void ShowDetailWidget();
    /** Does nothing. */
    void ShowDetailWidget(QTreeWidgetItem *item);

public:
    explicit LogWidget(QWidget *parent = nullptr);
    ~LogWidget() override;

    /**
     * Sets the date fields to the Monday and Sunday of the week an existing
     * weekly log's name tells; anything else leaves them.
     */
    void SetWeekRange(const QString &path);
    /**
     * The Monday and Sunday of ISO week ww of ISO year yyyy for a name
     * "log" + yyyy + "-" + ww + ...; false (dates untouched) when the name has
     * no such digits or the year has no such week.
     */
    static bool WeekRange(const QString &fileName, QDate &from, QDate &to);

    /**
     * Makes the path the current journal (a file of the data folder by its
     * name), added to the list when missing; its week becomes the range.
     */
    void SelectJournal(const QString &path);
    /** The kind's leaf of the listed run with the highest start id; null when none. */
    QTreeWidgetItem *NewestRunLeaf(const QString &kind) const;
    /** Makes the leaf current and shows its detail as a click does. */
    void OpenLeaf(QTreeWidgetItem *leaf);
    /**
     * For a "debug", "upload" or "download" leaf: stores the statement, start
     * id and catalog that "show records" hands to the page dialog, shows the
     * button; false for any other item.
     */
    bool SetDetailRecords(QTreeWidgetItem *leaf);
    /** The dialog ShowDetailWidget runs, first page shown, not yet shown itself. */
    std::unique_ptr<LogDetailWidget> CreateDetailWidget() const;

    struct LogToolDeleter
    {
        void operator()(LogTool *tool) const { DeleteLogTool(tool); }
    };

    /** Full path of the open log database; empty until one is opened. */
    QString m_logfile;
    /** The tool on m_logfile, locking off; null until a file is opened. */
    std::unique_ptr<LogTool, LogToolDeleter> m_logtool;
    QMap<QTreeWidgetItem *, QString> m_itemkeys;
    QString m_detailsql;
    int m_detailref = 0;
    QString m_detailcatalog;

    QComboBox *m_journalBox = nullptr;
    QPushButton *m_journalButton = nullptr;
    QDateEdit *m_fromEdit = nullptr;
    QDateEdit *m_toEdit = nullptr;
    QPushButton *m_findButton = nullptr;
    QTreeWidget *m_tree = nullptr;
    QPushButton *m_recordsButton = nullptr;
    QTextEdit *m_detailText = nullptr;

protected:
    /** The file dialog of GetJournalFile: the chosen path, empty when cancelled. */
    virtual QString AskJournalFile();

private:
    QWidget *createTopBar();
    QWidget *createTreePanel();
    QWidget *createDetailPanel();
    void fillJournalList();

    /** Rows of a statement on the open journal, values bound in order. */
    QList<QStringList> query(const QString &statement, const QVariantList &values) const;
    void addModule(QTreeWidgetItem *taskRoot, const QString &module, const QVariantList &dates);
    void addEvents(const QVariantList &dates);
    /** A keyed leaf: a click on it shows the detail of kind for the row id. */
    void addLeaf(QTreeWidgetItem *parent, const QString &text, const QString &id,
                 const QString &kind);
    void showStoredText(int id, const QString &action);
};

/**
 * A browser on the log database at logFile, searched over the week its name
 * tells (else today), the newest run's "bilan" open. Not shown; the caller
 * owns it. Meant for the GUI thread while no task runs.
 */
std::unique_ptr<LogWidget> OpenLogBrowser(const QString &logFile);

/**
 * The page dialog on the rows of the newest listed run's leaf of kind
 * ("upload" or "debug"), first page shown, the dialog itself not yet shown;
 * null when no run is listed. It reads through the browser's tool: the
 * browser must outlive it.
 */
std::unique_ptr<LogDetailWidget> NewestRunPages(LogWidget &browser, const QString &kind);
