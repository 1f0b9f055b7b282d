// The log browser on the logs of real runs: a local task run twice with debug
// on (the second missing a source file), once stopped, the engine start-up's
// row and an application error in the program log, plus the rows no program
// writes (definition changes, a restore) from the log tool.
#include "engine/views/logdetailwidget.h"
#include "engine/views/logwidget.h"

#include "engine/common/configxml.h"
#include "engine/common/databaselocks.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tasks/taskthreadindex.h"

#include "configguard.h"
#include "engineloader.h"
#include "logrows.h"
#include "logwidgetprobe.h"
#include "testfiles.h"
#include "testrunner.h"
#include "threadrun.h"
#include "treetext.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFontDatabase>
#include <QPointer>
#include <QPushButton>
#include <QReadLocker>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QWriteLocker>

using testfiles::writeFile;

namespace {

// Runs of TASK are logged under MODULE, the name every query below filters on.
const QString TASK = QStringLiteral("Docs[L]");
const QString MODULE = QStringLiteral("docs[l]");
// Same index in both lists: the leaf text shown, and the kind in that leaf's key "startid,kind";
// only environment differs, stored as envir.
const QStringList RUN_LEAVES{"environment", "bilan", "upload", "debug", "config"};
const QStringList RUN_KINDS{"envir", "bilan", "upload", "debug", "config"};

/** The first column of each row of the select on the log file. */
QStringList values(const QString &file, const QString &select, const QVariantList &bound)
{
    // A tool with locking off, freed when values returns.
    TestLogTool tool = openLog(file);
    QList<QStringList> rows;
    // The bound values fill the select's ? marks in order.
    tool->QueryRows(select, bound, rows);
    QStringList first;
    for (const QStringList &row : rows)
        first << row.value(0);
    return first;
}

/** Pixels darker than mid-grey: the text and lines drawn. */
int darkPixels(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    }
    return dark;
}

QString savePicture(const QImage &image, const QString &name)
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    // An empty path when saving fails, which the callers check.
    return image.save(path) ? path : QString();
}

} // namespace

class LogBrowserRunsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void taskTree();
    void storedTexts_data();
    void storedTexts();
    void runPages();
    void restorePages();
    void applicationEvents();
    void pictures();

private:
    /** A browser on the weekly log, searched. */
    std::unique_ptr<LogWidget> searchedBrowser(const QString &file) const;
    QTreeWidgetItem *runItem(const LogWidget &browser, int run) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
    QString m_weekLog;
    QList<int> m_runs; ///< start ids of the three runs of the task
    // Start id of the notes run that wrote only its start row.
    int m_noEnvirRun = 0;
    // Id of the restore's start row, the one with ref -3.
    int m_restore = 0;
};

void LogBrowserRunsTest::initTestCase()
{
    // The bundled Tahoma is loaded and set, so text in the pictures is drawn with it rather than a
    // system font.
    for (const char *font : {":/fonts/Tahoma/Tahoma-Regular.ttf", ":/fonts/Tahoma/Tahoma-Bold.ttf"})
        QVERIFY(QFontDatabase::addApplicationFont(font) >= 0);
    QApplication::setFont(QFont("Tahoma", 9));

    // Emptied first so the logs hold only the rows written here.
    enginerun::EmptyDataFolder();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_config = std::make_unique<ConfigGuard>();

    const QString source = m_dir->filePath("Src");
    const QString single = m_dir->filePath("Single/Notes.txt");
    QVERIFY(writeFile(source + "/a.txt", "a\n") && writeFile(source + "/b.txt", "b\n"));
    QVERIFY(writeFile(single, "single\n"));
    // Listening takes a free local port; closing it leaves a port that refuses connections, so the
    // later index rebuild fails to connect.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    enginerun::RemoteTaskSetup setup;
    setup.taskName = TASK;
    setup.sources = QStringList{source, single};
    setup.port = closed.serverPort();
    closed.close();
    setup.user = "ann";
    setup.password = "secret";
    setup.pinCode = "pin-5150";
    setup.workFolder = m_dir->filePath("work");
    setup.signatureFolder = m_dir->filePath("signs");
    setup.index = false;
    setup.localDestination = m_dir->filePath("dest");
    QVERIFY(enginerun::WriteConfiguration(setup));
    QString error;
    QVERIFY2(enginerun::LoadEngine(Util::ConfigFilePath(), &error), qPrintable(error));
    // Debug on, so runs write their debug rows.
    QCOMPARE(GetConfig()->debug, 1);
    {
        QReadLocker locker(&LOG_DB_LOCK);
        // Read under the lock because a rotation can change the path.
        m_weekLog = LOG_DB_PATH;
    }
    // A run that wrote nothing but its start row, older than the task's runs.
    m_noEnvirRun = writeRun(*openLog(m_weekLog), "notes", 0);

    QVERIFY(enginerun::RunTask(TASK, 60000));
    QVERIFY(QFile::remove(single)); // the second run misses it: a "debug" row
    QVERIFY(enginerun::RunTask(TASK, 60000));
    QVERIFY(enginerun::RunStoppedTask(TASK, 60000));
    {
        QReadLocker locker(&LOG_DB_LOCK);
        // No rotation between runs, or their rows would be split across two files.
        QCOMPARE(LOG_DB_PATH, m_weekLog);
    }
    // Start rows are those with ref 0: two full runs and the stopped one make 3.
    for (const QString &id :
         values(m_weekLog, "select id from actif where module=? and ref=0 order by id", {MODULE}))
        m_runs << id.toInt();
    QCOMPARE(m_runs.size(), 3);

    // A restore of the task's store by the restore thread.
    const enginerun::RestoreOutcome restored = enginerun::RestoreThroughThread(
        TASK, {enginerun::TaskStoreFolder(TASK)}, m_dir->filePath("restored"), nullptr, 60000);
    QVERIFY(restored.ended && restored.restoredCount > 0);
    const QStringList restores
        = values(m_weekLog, "select id from actif where module=? and ref=-3", {MODULE});
    QCOMPARE(restores.size(), 1);
    m_restore = restores.first().toInt();

    // An index rebuild against the closed port: its failure to connect, in the program log.
    QPointer<TaskThreadIndex> rebuild = new TaskThreadIndex;
    rebuild->start();
    QTRY_VERIFY_WITH_TIMEOUT(rebuild.isNull(), 30000);

    // What no program writes yet: definition changes (outside any run).
    TestLogTool tool = openLog(m_weekLog);
    // Ref -2 marks rows outside any run; these three fill the module's modify branch.
    for (const char *action : {"define", "modify", "delete"})
        QVERIFY(tool->WriteLog("task", MODULE, action, "task settings", QString(), -2) > 0);
    // notes and plans get define rows; plans has no run at all.
    tool->WriteLog("task", "notes", "define", "new task", QString(), -2);
    tool->WriteLog("task", "plans", "define", "new task", QString(), -2);
}

void LogBrowserRunsTest::cleanupTestCase()
{
    enginerun::UnloadEngineAndTasks(TASK);
    m_config.reset();
    m_dir.reset();
}

std::unique_ptr<LogWidget> LogBrowserRunsTest::searchedBrowser(const QString &file) const
{
    auto browser = std::make_unique<LogWidget>();
    // Choosing the journal by its text, then GetTreeDataSet, builds the tree and the item keys.
    browser->m_journalBox->setCurrentText(file);
    browser->GetTreeDataSet();
    return browser;
}

QTreeWidgetItem *LogBrowserRunsTest::runItem(const LogWidget &browser, int run) const
{
    // Task root, then the module, then its save branch, then the run at that index; null when a
    // branch is missing.
    QTreeWidgetItem *save = childNamed(childNamed(browser.m_tree->topLevelItem(0), MODULE), "save");
    return save ? save->child(run) : nullptr;
}

void LogBrowserRunsTest::taskTree()
{
    LogWidget browser;
    // The weekly log in use is the current journal; opening it sets its week.
    QCOMPARE(browser.m_journalBox->currentText(), QFileInfo(m_weekLog).fileName());
    QCOMPARE(browser.m_journalBox->itemText(browser.m_journalBox->count() - 1),
             QStringLiteral("soft.dat"));
    // Selecting the journal sets the date range to its week, which must include today.
    browser.ChangeSelectLog(browser.m_journalBox->currentIndex());
    QVERIFY(browser.m_fromEdit->date() <= QDate::currentDate());
    QVERIFY(QDate::currentDate() <= browser.m_toEdit->date());
    browser.GetTreeDataSet();

    QCOMPARE(rootTexts(*browser.m_tree), (QStringList{"task", "event"}));
    QTreeWidgetItem *taskRoot = browser.m_tree->topLevelItem(0);
    QVERIFY(taskRoot->isExpanded());
    QCOMPARE(childTexts(taskRoot), (QStringList{MODULE, "notes", "plans"}));
    QTreeWidgetItem *module = taskRoot->child(0);
    QVERIFY(module->isExpanded());
    QCOMPARE(childTexts(module), (QStringList{"save", "modify", "restore"}));

    const QStringList runRows = values(
        m_weekLog, "select dt || '  ' || tm from actif where module=? and ref=0 order by id",
        {MODULE});
    // Run items read date, two spaces, time, in id order.
    QCOMPARE(childTexts(module->child(0)), runRows);
    QVERIFY(module->child(0)->isExpanded());
    for (int run = 0; run < m_runs.size(); ++run) {
        QTreeWidgetItem *item = module->child(0)->child(run);
        QVERIFY(!item->isExpanded());
        QCOMPARE(childTexts(item), RUN_LEAVES);
        // Each leaf's key is its run's start id, a comma, and the leaf's kind.
        for (int leaf = 0; leaf < RUN_KINDS.size(); ++leaf)
            QCOMPARE(browser.m_itemkeys.value(item->child(leaf)),
                     QString::number(m_runs[run]) + "," + RUN_KINDS[leaf]);
    }

    QCOMPARE(childTexts(module->child(1)),
             values(m_weekLog,
                    "select dt || '  ' || tm || '  ' || action from actif where module=? and "
                    "action in ('define', 'modify', 'delete') order by id",
                    {MODULE}));
    QCOMPARE(module->child(1)->childCount(), 3);
    QVERIFY(!module->child(1)->isExpanded());

    QTreeWidgetItem *restores = module->child(2);
    QCOMPARE(restores->childCount(), 1);
    QVERIFY(restores->child(0)->text(0).endsWith("  restore"));
    QCOMPARE(browser.m_itemkeys.value(restores->child(0)),
             QString::number(m_restore) + ",download");

    // The run that wrote only its start row has its five leaves too.
    QCOMPARE(childTexts(childNamed(taskRoot->child(1), "save")->child(0)), RUN_LEAVES);
    // A task with rows but no run: its three branches, no run.
    QCOMPARE(childTexts(taskRoot->child(2)), (QStringList{"save", "modify", "restore"}));
    QCOMPARE(taskRoot->child(2)->child(0)->childCount(), 0);
    // 4 runs times 5 leaves, plus 1 restore, makes 21 keys; modify rows and event branches carry
    // none.
    QCOMPARE(browser.m_itemkeys.size(), 4 * 5 + 1);

    // The weekly log holds no program rows.
    QTreeWidgetItem *events = browser.m_tree->topLevelItem(1);
    QVERIFY(events->isExpanded());
    QCOMPARE(childTexts(events), (QStringList{"start", "other"}));
    QCOMPARE(events->child(0)->childCount(), 0);

    // Each search rebuilds the tree and the keys.
    browser.m_findButton->click();
    QCOMPARE(browser.m_itemkeys.size(), 4 * 5 + 1);
    QCOMPARE(browser.m_tree->topLevelItemCount(), 2);

    // A range that ends before today lists nothing.
    browser.m_fromEdit->setDate(QDate::currentDate().addDays(-20));
    browser.m_toEdit->setDate(QDate::currentDate().addDays(-1));
    browser.GetTreeDataSet();
    // The search keeps the chosen end date rather than moving it back to today.
    QCOMPARE(browser.m_toEdit->date(), QDate::currentDate().addDays(-1));
    QCOMPARE(browser.m_tree->topLevelItem(0)->childCount(), 0);
    QVERIFY(browser.m_itemkeys.isEmpty());
}

void LogBrowserRunsTest::storedTexts_data()
{
    QTest::addColumn<int>("run");
    QTest::addColumn<QString>("leaf");
    QTest::addColumn<QString>("action");
    for (int run = 0; run < 3; ++run) {
        for (const char *leaf : {"environment", "bilan", "config"}) {
            // The environment leaf reads rows whose action is envir.
            const QString action = leaf == QByteArray("environment") ? "envir" : leaf;
            QTest::addRow("run %d %s", run + 1, leaf) << run << QString(leaf) << action;
        }
    }
}

void LogBrowserRunsTest::storedTexts()
{
    QFETCH(int, run);
    QFETCH(QString, leaf);
    QFETCH(QString, action);
    const std::unique_ptr<LogWidget> browser = searchedBrowser(QFileInfo(m_weekLog).fileName());
    QTreeWidgetItem *item = childNamed(runItem(*browser, run), leaf);
    QVERIFY(item);
    const QStringList stored
        = values(m_weekLog, "select desc from actif where ref=? and action=? order by id",
                 {m_runs[run], action});
    // One row per run for each action, so the detail text must be exactly that row's desc.
    QCOMPARE(stored.size(), 1);
    QVERIFY(!stored.first().isEmpty());
    // Shown first, so hiding it afterwards can only come from ItemDetail.
    browser->m_recordsButton->show();
    browser->ItemDetail(item, 0);
    QCOMPARE(browser->m_detailText->toPlainText(), stored.first());
    QVERIFY(browser->m_recordsButton->isHidden());
    if (action == "envir")
        QVERIFY2(stored.first().startsWith("version "), qPrintable(stored.first()));
}

void LogBrowserRunsTest::runPages()
{
    const std::unique_ptr<LogWidget> browser = searchedBrowser(QFileInfo(m_weekLog).fileName());
    // The second run missed a source: its "debug" rows, at once in a page dialog.
    QTreeWidgetItem *debug = childNamed(runItem(*browser, 1), "debug");
    // The run's debug rows: its start row or rows referring to it, with catalog debug.
    const QStringList debugRows
        = values(m_weekLog, "select id from actif where (ref=? or id=?) and catalog='debug'",
                 {m_runs[1], m_runs[1]});
    QVERIFY(!debugRows.isEmpty());
    // ItemDetail opens the page dialog modally; the probe reads its first page and accepts it.
    ShownPages shown = whileDialogsRun([&] { browser->ItemDetail(debug, 0); });
    QCOMPARE(shown.opened, 1);
    QCOMPARE(shown.pageCount, 1);
    QCOMPARE(shown.ids, debugRows);
    QVERIFY(!browser->m_recordsButton->isHidden());
    QCOMPARE(browser->m_detailText->toPlainText(),
             QStringLiteral("please click the button to show records"));
    QCOMPARE(browser->m_detailcatalog, QStringLiteral("debug"));

    // "show records" opens it again on the same rows.
    shown = whileDialogsRun([&] { browser->m_recordsButton->click(); });
    QCOMPARE(shown.opened, 1);
    QCOMPARE(shown.ids, debugRows);

    // "upload": the start row and every row of the run.
    QTreeWidgetItem *upload = childNamed(runItem(*browser, 0), "upload");
    const QStringList runRows
        = values(m_weekLog, "select id from actif where ref=? or id=?", {m_runs[0], m_runs[0]});
    shown = whileDialogsRun([&] { browser->ItemDetail(upload, 0); });
    QCOMPARE(shown.opened, 1);
    QCOMPARE(shown.ids, runRows);
    QCOMPARE(shown.ids.first(), QString::number(m_runs[0]));
    QVERIFY(browser->m_detailcatalog.isEmpty());

    // A leaf that shows a text hides the button; a run without rows shows its key.
    QTreeWidgetItem *envir = childNamed(
        childNamed(childNamed(browser->m_tree->topLevelItem(0), "notes"), "save")->child(0),
        "environment");
    // The notes run has no envir row, so the leaf shows its key as the text.
    QCOMPARE(browser->m_itemkeys.value(envir), QString::number(m_noEnvirRun) + ",envir");
    browser->ItemDetail(envir, 0);
    QVERIFY(browser->m_recordsButton->isHidden());
    QCOMPARE(browser->m_detailText->toPlainText(), QString::number(m_noEnvirRun) + ",envir");

    // Items without a key empty the text area and open nothing.
    for (QTreeWidgetItem *item : {browser->m_tree->topLevelItem(0), runItem(*browser, 0),
                                  browser->m_tree->topLevelItem(1)}) {
        // Items without a key: the task root, a run item and the event root.
        shown = whileDialogsRun([&] { browser->ItemDetail(item, 0); });
        QCOMPARE(shown.opened, 0);
        QVERIFY(browser->m_detailText->toPlainText().isEmpty());
    }
}

void LogBrowserRunsTest::restorePages()
{
    const std::unique_ptr<LogWidget> browser = searchedBrowser(QFileInfo(m_weekLog).fileName());
    QTreeWidgetItem *restore
        = childNamed(childNamed(browser->m_tree->topLevelItem(0), MODULE), "restore")->child(0);
    const ShownPages shown = whileDialogsRun([&] { browser->ItemDetail(restore, 0); });
    QCOMPARE(shown.opened, 1);
    QCOMPARE(shown.pageCount, 1);
    // The restore's start row and the rows referring to it; more than one.
    const QStringList rows = values(
        m_weekLog, "select id from actif where id=? or ref=? order by id", {m_restore, m_restore});
    QVERIFY(rows.size() > 1);
    QCOMPARE(shown.ids, rows);
}

void LogBrowserRunsTest::applicationEvents()
{
    LogWidget browser;
    browser.m_fromEdit->setDate(QDate::currentDate());
    browser.m_toEdit->setDate(QDate::currentDate());
    browser.m_journalBox->setCurrentText("soft.dat");
    QCOMPARE(browser.m_fromEdit->date(), QDate::currentDate());
    browser.GetTreeDataSet();
    // soft.dat is resolved inside the data folder.
    QCOMPARE(browser.m_logfile, QDir(Util::DataDir()).filePath("soft.dat"));

    const QString softLog = browser.m_logfile;
    const QStringList starts
        = values(softLog, "select id from actif where catalog='app' and action='start'", {});
    QCOMPARE(starts.size(), 1);
    // The first child of the event root is the start branch.
    QTreeWidgetItem *startRoot = browser.m_tree->topLevelItem(1)->child(0);
    QCOMPARE(startRoot->childCount(), 1);
    QTreeWidgetItem *start = startRoot->child(0);
    const QStringList expected
        = values(softLog,
                 "select dt || '  ' || tm || '  ' || desc || ' ' || state from actif "
                 "where id=? or (ref=? and module in ('soft', 'service')) order by id",
                 {starts.first().toInt(), starts.first().toInt()});
    QCOMPARE(childTexts(start), expected);
    QVERIFY(childTexts(start).last().endsWith("  connect fail error"));
    // The start item's label is the first 20 characters of its first line.
    QCOMPARE(start->text(0), expected.first().left(20));
    // The other branch is empty.
    QVERIFY(browser.m_tree->topLevelItem(1)->child(1)->childCount() == 0);
}

void LogBrowserRunsTest::pictures()
{
    // The browser as a user first sees it: the weekly log searched, the newest run's summary.
    const std::unique_ptr<LogWidget> browser = OpenLogBrowser(m_weekLog);
    QCOMPARE(browser->m_journalBox->currentText(), QFileInfo(m_weekLog).fileName());
    // The browser opens with the newest run's bilan leaf current and its summary shown.
    QTreeWidgetItem *bilan = browser->m_tree->currentItem();
    QCOMPARE(browser->m_itemkeys.value(bilan), QString::number(m_runs[2]) + ",bilan");
    QCOMPARE(browser->m_detailText->toPlainText(),
             values(m_weekLog, "select desc from actif where ref=? and action='bilan'", {m_runs[2]})
                 .value(0));
    browser->resize(1100, 700);
    browser->show();
    QVERIFY(QTest::qWaitForWindowExposed(browser.get()));
    const QImage picture = browser->grab().toImage();
    // More than 2000 dark pixels shows text and lines were drawn, not a blank window.
    QVERIFY(darkPixels(picture) > 2000);
    const QString browserPath = savePicture(picture, "logbrowser.png");
    QVERIFY(!browserPath.isEmpty());
    qInfo("log browser picture: %s", qPrintable(browserPath));

    // That run's "upload" rows.
    const std::unique_ptr<LogDetailWidget> pages = NewestRunPages(*browser, "upload");
    QVERIFY(pages);
    QCOMPARE(pages->m_table->item(0, 0)->text(), QString::number(m_runs[2]));
    QCOMPARE(pages->m_table->rowCount(),
             values(m_weekLog, "select id from actif where ref=? or id=?", {m_runs[2], m_runs[2]})
                 .size());
    pages->show();
    QVERIFY(QTest::qWaitForWindowExposed(pages.get()));
    const QImage pagesPicture = pages->grab().toImage();
    QVERIFY(darkPixels(pagesPicture) > 2000);
    const QString pagesPath = savePicture(pagesPicture, "logpages.png");
    QVERIFY(!pagesPath.isEmpty());
    qInfo("page dialog picture: %s", qPrintable(pagesPath));

    // Nothing listed: no run to show.
    LogWidget empty;
    // With nothing listed there is no newest run, so no dialog is returned.
    QVERIFY(!NewestRunPages(empty, "upload"));
}

PARVOX_TEST_CLASS(LogBrowserRunsTest)
#include "tst_logbrowserruns.moc"
