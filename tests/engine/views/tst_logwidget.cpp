// The log browser on small log files written by the log tool: the journal
// list, the week a file name tells, statements that keep module names as
// values, files that are no log database, the file dialog and the refusal
// while a task runs.
#include "engine/views/logwidget.h"

#include "engine/common/configxml.h"
#include "engine/common/databaselocks.h"
#include "engine/common/messageboxhost.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/views/mytreewidgetitem.h"

#include "fakethread.h"
#include "logrows.h"
#include "modalboxcloser.h"
#include "testfiles.h"
#include "testrunner.h"
#include "treetext.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QMetaMethod>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWriteLocker>

using testfiles::readFile;
using testfiles::writeFile;

namespace {

// A date no test expects; it is set before a call so the test can see that the call left the date
// untouched.
const QDate SENTINEL(2001, 2, 3);

/** A browser whose file dialog answers what the test sets. */
class ScriptedLogWidget : public LogWidget
{
public:
    // An empty answer stands for a cancelled dialog; the browser never opens a real file dialog.
    QString answer;
    int asked = 0;

protected:
    QString AskJournalFile() override
    {
        // Counts how many times the browser asked for a file.
        ++asked;
        return answer;
    }
};

// Replaces the global message box host: CreateBox gives a plain dialog that ModalBoxCloser can
// close, and SetMessage records "title|message".
class RecordingBoxHost : public MessageBoxHost
{
public:
    std::unique_ptr<QDialog> CreateBox() const override { return std::make_unique<QDialog>(); }
    void SetMessage(QDialog &, const QString &title, const QString &message, const QPixmap &,
                    bool) const override
    {
        m_messages << title + "|" + message;
    }

    // Mutable because SetMessage is const yet must record each message.
    mutable QStringList m_messages;
};

// LOG_DB_NAME is shared state guarded by LOG_DB_LOCK, so it is changed only under the write lock.
void setLogName(const QString &name)
{
    QWriteLocker locker(&LOG_DB_LOCK);
    LOG_DB_NAME = name;
}

} // namespace

// Covers how the browser reads a date range from a weekly file name of the form
// "logYYYY-WW_windows.dat".
class LogWeekRangeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void weekOfTheName_data();
    void weekOfTheName();
    void weekStampsRoundTrip();

private:
    QTemporaryDir m_dir;
};

void LogWeekRangeTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void LogWeekRangeTest::weekOfTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    auto row = [](const char *name, QDate from, QDate to) {
        QTest::newRow(name) << QString::fromLatin1(name) << from << to;
    };
    // Weeks follow ISO numbering: 2017 begins on a Sunday, so its week 1 starts on Monday 2
    // January, and 2020 has 53 weeks, the last of which runs into 2021.
    row("log2017-01_windows.dat", {2017, 1, 2}, {2017, 1, 8});
    row("log2020-10_windows.dat", {2020, 3, 2}, {2020, 3, 8});
    row("log2020-53_windows.dat", {2020, 12, 28}, {2021, 1, 3});
    row("log2024-01_windows.dat", {2024, 1, 1}, {2024, 1, 7});
    row("log2026-25_windows.dat", {2026, 6, 15}, {2026, 6, 21});
    row("log2027-02_windows.dat", {2027, 1, 11}, {2027, 1, 17});
    row("log2028-01_windows.dat", {2028, 1, 3}, {2028, 1, 9});
    // No such week, or no digits at the fixed places: the dates stay.
    row("log2021-53_windows.dat", SENTINEL, SENTINEL);
    row("log2021-00_windows.dat", SENTINEL, SENTINEL);
    row("soft.dat", SENTINEL, SENTINEL);
    row("log20x1-02_windows.dat", SENTINEL, SENTINEL);
    row("log2021- 2_windows.dat", SENTINEL, SENTINEL);
    // 2021 has only 52 weeks, there is no week 00, and year 0000 is refused too; in each case both
    // dates stay at SENTINEL.
    row("log0000-01_windows.dat", SENTINEL, SENTINEL);
}

void LogWeekRangeTest::weekOfTheName()
{
    QFETCH(QString, name);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    const QString path = m_dir.filePath(name);
    // A fresh browser for each data row, so dates never carry over from one row to the next.
    LogWidget browser;
    browser.m_fromEdit->setDate(SENTINEL);
    browser.m_toEdit->setDate(SENTINEL);
    // A missing file tells nothing.
    browser.SetWeekRange(path);
    QCOMPARE(browser.m_fromEdit->date(), SENTINEL);
    // An empty file is enough: the week comes from the name, and the file only has to exist.
    QVERIFY(writeFile(path, QByteArray()));
    browser.SetWeekRange(path);
    QCOMPARE(browser.m_fromEdit->date(), from);
    QCOMPARE(browser.m_toEdit->date(), to);
}

void LogWeekRangeTest::weekStampsRoundTrip()
{
    // The weekly file of any day (Util::WeekStamp names it) lists that day.
    for (QDate day(2015, 12, 20); day < QDate(2029, 1, 10); day = day.addDays(1)) {
        QDate from;
        QDate to;
        const QString name = "log" + Util::WeekStamp(day) + "_windows.dat";
        QVERIFY2(LogWidget::WeekRange(name, from, to), qPrintable(name));
        QVERIFY2(from <= day && day <= to, qPrintable(name + " " + day.toString(Qt::ISODate)));
        // Each range starts on a Monday and ends six days later.
        QCOMPARE(from.dayOfWeek(), 1);
        QCOMPARE(from.daysTo(to), 6);
    }
}

class LogWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void journalList();
    void moduleNamesAreValues_data();
    void moduleNamesAreValues();
    void notALogDatabase();
    void fileDialog();
    void searchRefusedWhileTaskRuns();
    void slotSignatures();
    void treeItemValue();

private:
    // The weekly log name in use before the tests ran; cleanup puts it back after each test
    // changes it.
    QString m_savedLogName;
    QTemporaryDir m_dir;
};

void LogWidgetTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A read lock is enough to copy the name.
    QReadLocker locker(&LOG_DB_LOCK);
    m_savedLogName = LOG_DB_NAME;
}

void LogWidgetTest::init()
{
    // The data directory is emptied before each test, so the journal list shows only the files
    // that test writes.
    const QDir data(Util::DataDir());
    QVERIFY(Util::EnsureDataDir());
    for (const QString &name : data.entryList(QDir::Files))
        QFile::remove(data.filePath(name));
}

void LogWidgetTest::cleanup()
{
    setLogName(m_savedLogName);
}

void LogWidgetTest::journalList()
{
    const QDir data(Util::DataDir());
    // Of these nine files only the four in expected are listed; log.dat, index.dat, mail.dat, the
    // text file and the backup are left out.
    for (const char *name : {"log.dat", "index.dat", "mail.dat", "soft.dat",
                             "log2026-51_windows.dat", "log2026-50_windows.dat",
                             "Log2025-02_windows.dat", "notes.txt", "log2025-03_windows.dat.bak"})
        QVERIFY(writeFile(data.filePath(name), QByteArray()));
    const QStringList expected{"Log2025-02_windows.dat", "log2026-50_windows.dat",
                               "log2026-51_windows.dat", "soft.dat"};

    setLogName("log2026-50_windows.dat");
    {
        LogWidget browser;
        QStringList items;
        for (int i = 0; i < browser.m_journalBox->count(); ++i)
            items << browser.m_journalBox->itemText(i);
        QCOMPARE(items, expected);
        QCOMPARE(browser.m_journalBox->currentText(), QStringLiteral("log2026-50_windows.dat"));
        // Construction opens no file.
        QVERIFY(!browser.m_logtool);
        QVERIFY(browser.m_logfile.isEmpty());
        QCOMPARE(browser.m_fromEdit->date(), QDate::currentDate());
    }
    // The files are still empty, which shows that listing them neither opened nor wrote them.
    for (const QString &name : expected)
        QCOMPARE(QFileInfo(data.filePath(name)).size(), 0);

    // The weekly log in use not yet written: the first journal stays current.
    setLogName("log2030-01_windows.dat");
    LogWidget browser;
    QCOMPARE(browser.m_journalBox->currentIndex(), 0);

    // Choosing a journal opens it and takes its week; "soft.dat" keeps the dates.
    browser.m_journalBox->setCurrentText("log2026-51_windows.dat");
    QCOMPARE(browser.m_logfile, data.filePath("log2026-51_windows.dat"));
    // Week 51 of 2026 runs from Monday 14 to Sunday 20 December.
    QCOMPARE(browser.m_fromEdit->date(), QDate(2026, 12, 14));
    QCOMPARE(browser.m_toEdit->date(), QDate(2026, 12, 20));
    LogTool *tool = browser.m_logtool.get();
    browser.ChangeSelectLog(0);
    // Calling the slot directly leaves the open tool in place; the pointer compares equal.
    QCOMPARE(browser.m_logtool.get(), tool);
    browser.m_journalBox->setCurrentText("soft.dat");
    QCOMPARE(browser.m_logfile, data.filePath("soft.dat"));
    // "soft.dat" has no week in its name, so the dates of week 51 remain.
    QCOMPARE(browser.m_fromEdit->date(), QDate(2026, 12, 14));
}

void LogWidgetTest::moduleNamesAreValues_data()
{
    QTest::addColumn<QString>("module");
    QTest::newRow("double quote") << QStringLiteral("a\"b");
    QTest::newRow("quote") << QStringLiteral("x'y");
    QTest::newRow("condition") << QStringLiteral(") or (1=1");
    QTest::newRow("column name") << QStringLiteral("module");
    QTest::newRow("quoted column") << QStringLiteral("\"id\"");
}

void LogWidgetTest::moduleNamesAreValues()
{
    QFETCH(QString, module);
    // Every module has one run, one definition change and one restore.
    const QStringList modules{"a\"b", "x'y", ") or (1=1", "module", "\"id\"", "plain"};
    const QString path = m_dir.filePath("modules.dat");
    QFile::remove(path);
    QMap<QString, QString> runs;
    QMap<QString, QString> restores;
    {
        TestLogTool tool = openLog(path);
        for (const QString &name : modules) {
            // Each module gets a run of 2 rows; its start id, as text, is the key the tree should
            // carry.
            runs[name] = QString::number(writeRun(*tool, name, 2));
            tool->WriteLog("task", name, "modify", "changed", QString(), -2);
            restores[name] = QString::number(
                tool->WriteLog("task", name, "restore", "start restore", QString(), -3));
        }
    }

    // Module names with quotes, brackets or column names must come back as their own tree nodes,
    // neither breaking the statement nor matching other rows.
    LogWidget browser;
    browser.SelectJournal(path);
    browser.GetTreeDataSet();
    QTreeWidgetItem *moduleItem = childNamed(browser.m_tree->topLevelItem(0), module);
    QVERIFY(moduleItem);
    QCOMPARE(childTexts(moduleItem), (QStringList{"save", "modify", "restore"}));
    QTreeWidgetItem *save = moduleItem->child(0);
    QCOMPARE(save->childCount(), 1);
    // A run's entry under "save" carries its start id followed by ",envir", and a restore carries
    // its own id followed by ",download".
    QCOMPARE(browser.m_itemkeys.value(save->child(0)->child(0)), runs[module] + ",envir");
    QCOMPARE(moduleItem->child(1)->childCount(), 1);
    QVERIFY(moduleItem->child(1)->child(0)->text(0).endsWith("  modify"));
    QCOMPARE(moduleItem->child(2)->childCount(), 1);
    QCOMPARE(browser.m_itemkeys.value(moduleItem->child(2)->child(0)),
             restores[module] + ",download");
}

void LogWidgetTest::notALogDatabase()
{
    const QByteArray junk = "this is no database, only some text\n";
    const QString path = m_dir.filePath("junk.dat");
    QVERIFY(writeFile(path, junk));
    {
        LogWidget browser;
        browser.m_fromEdit->setDate(SENTINEL);
        browser.SelectJournal(path);
        // A file whose name has no week leaves the dates as they were.
        QCOMPARE(browser.m_fromEdit->date(), SENTINEL);
        browser.GetTreeDataSet();
        // Even an unreadable file still gives the fixed roots "task" and "event" with event's
        // "start" and "other" children, all of them empty and with no keys.
        QCOMPARE(rootTexts(*browser.m_tree), (QStringList{"task", "event"}));
        QCOMPARE(browser.m_tree->topLevelItem(0)->childCount(), 0);
        QCOMPARE(childTexts(browser.m_tree->topLevelItem(1)), (QStringList{"start", "other"}));
        QCOMPARE(browser.m_tree->topLevelItem(1)->child(0)->childCount(), 0);
        QVERIFY(browser.m_itemkeys.isEmpty());
    }
    // The junk file is left byte for byte as it was.
    QCOMPARE(readFile(path), junk);
}

void LogWidgetTest::fileDialog()
{
    const QString path = m_dir.filePath("log2024-01_windows.dat");
    // The returned tool is dropped at once, so the file exists but is closed.
    openLog(path);
    ScriptedLogWidget browser;
    const int items = browser.m_journalBox->count();
    const QString current = browser.m_journalBox->currentText();

    // An empty answer changes nothing: the box, the file, the dates, and no busy cursor is left
    // behind.
    browser.m_journalButton->click();
    QCOMPARE(browser.asked, 1);
    QCOMPARE(browser.m_journalBox->count(), items);
    QCOMPARE(browser.m_journalBox->currentText(), current);
    QVERIFY(browser.m_logfile.isEmpty());
    QCOMPARE(browser.m_fromEdit->date(), QDate::currentDate());
    QVERIFY(!QApplication::overrideCursor());

    browser.answer = path;
    browser.m_journalButton->click();
    // The chosen path is added to the box as a full path, made current, opened, and its week
    // 2024-01 is taken.
    QCOMPARE(browser.m_journalBox->count(), items + 1);
    QCOMPARE(browser.m_journalBox->currentText(), path);
    QCOMPARE(browser.m_logfile, path);
    QCOMPARE(browser.m_fromEdit->date(), QDate(2024, 1, 1));
    QCOMPARE(browser.m_toEdit->date(), QDate(2024, 1, 7));
    QVERIFY(!QApplication::overrideCursor());
}

void LogWidgetTest::searchRefusedWhileTaskRuns()
{
    const QString path = m_dir.filePath("refused.dat");
    {
        TestLogTool tool = openLog(path);
        writeRun(*tool, "docs", 1);
    }
    LogWidget browser;
    browser.SelectJournal(path);
    browser.GetTreeDataSet();
    const QTreeWidgetItem *taskRoot = browser.m_tree->topLevelItem(0);
    const QMap<QTreeWidgetItem *, QString> keys = browser.m_itemkeys;
    // A one-row run gives five keyed items in the tree.
    QCOMPARE(keys.size(), 5);

    RecordingBoxHost host;
    MESSAGE_BOX_HOST = &host;
    FakeThread running("Docs");
    // A fake task named "Docs" is registered as running, so the search must refuse.
    GetConfig()->AddRunningTask(&running);
    {
        // The closer shuts the single modal box that the refusal raises.
        ModalBoxCloser closer;
        browser.m_findButton->click();
        QCOMPARE(closer.seen().size(), 1);
    }
    // Global state is restored so that later tests see no running task and no recording host.
    GetConfig()->RemoveRunningTask("Docs");
    MESSAGE_BOX_HOST = nullptr;
    Util::FreeMessageBox();

    QCOMPARE(host.m_messages,
             QStringList{"|You can not research the whole log when there are running tasks"});
    // The tree and its keys are unchanged, which shows the refusal came before any reload.
    QCOMPARE(browser.m_tree->topLevelItem(0), taskRoot);
    QCOMPARE(browser.m_itemkeys, keys);
}

void LogWidgetTest::slotSignatures()
{
    // The faces other code may reach by name.
    const QMetaObject &meta = LogWidget::staticMetaObject;
    for (const char *slot : {"GetJournalFile()", "ChangeSelectLog(int)", "GetTreeDataSet()",
                             "GetTableDataSet()", "ItemDetail(QTreeWidgetItem*,int)",
                             "ShowDetailWidget()", "ShowDetailWidget(QTreeWidgetItem*)"})
        QVERIFY2(meta.indexOfSlot(slot) >= 0, slot);
    // addRow(QStringList) must also be reachable by name, as a signal.
    QVERIFY(meta.indexOfSignal("addRow(QStringList)") >= 0);
}

void LogWidgetTest::treeItemValue()
{
    // The parent on the stack owns the item and deletes it with its children.
    QTreeWidgetItem parent;
    auto *item = new MyTreeWidgetItem(&parent);
    // Type 0 is QTreeWidgetItem::Type, the plain item type.
    QCOMPARE(item->type(), 0);
    QCOMPARE(parent.child(0), item);
    QVERIFY(item->m_value.isEmpty());
    item->SetValue("12,envir");
    QCOMPARE(item->m_value, QStringLiteral("12,envir"));
}

PARVOX_TEST_CLASS(LogWeekRangeTest)
PARVOX_TEST_CLASS(LogWidgetTest)
#include "tst_logwidget.moc"
