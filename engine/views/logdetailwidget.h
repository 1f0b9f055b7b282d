#pragma once

#include <QDialog>
#include <QString>
#include <QVariantList>

class LogTool;
class QComboBox;
class QPushButton;
class QTableWidget;

/**
 * A modal dialog listing the rows of one select statement on a log database,
 * in pages of PAGE_ROWS rows, with buttons to move between pages and a combo
 * box to jump to one. It only reads, through a tool it borrows.
 *
 * The page statement may hold "?" placeholders: each is bound to the start id
 * given to InitPages, in the count and in every page.
 */
class LogDetailWidget : public QDialog
{
    Q_OBJECT

public slots:
    /**
     * Keeps strSQL as the page statement, counts its rows, appends the page
     * numbers to the page combo box (a second call appends a second run) and,
     * with nShowFist, shows page 1. strCatalog is accepted for its callers:
     * the count follows the page statement, which carries its own catalog
     * condition.
     */
    void InitPages(const QString &strSQL, int start_id = 0, bool nShowFist = false,
                   const QString &strCatalog = QString());
    /** Fills the table with the rows of strSQL from nOffset, nLimit of them (0: PAGE_ROWS). */
    void GetTableDataSet(const QString &strSQL, int nOffset = 0, int nLimit = 0);
    /** The page whose number the combo box shows. */
    void GetPage();
    void GetFirstPage();
    void GetPreviousPage();
    void GetNextPage();
    void GetLastPage();

public:
    static constexpr int PAGE_ROWS = 1000;

    /** Reads through logtool, which stays its owner's. */
    explicit LogDetailWidget(LogTool *logtool);
    ~LogDetailWidget() override;

    /** Borrowed from the log browser, which owns it and outlives the dialog. */
    LogTool *m_logtool = nullptr;
    QString m_sql;
    int m_pagecount = 0;
    int m_currentpage = 1;

    QPushButton *m_firstButton = nullptr;
    QPushButton *m_previousButton = nullptr;
    QPushButton *m_showPageButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_lastButton = nullptr;
    QComboBox *m_pageBox = nullptr;
    QTableWidget *m_table = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    /** Makes page the current one and shows its rows; the combo box follows when setBox. */
    void showPage(int page, bool setBox);
    /** The start id once for each "?" of the statement. */
    QVariantList boundValues(const QString &statement) const;

    int m_startid = 0;
};
