/*
 * Tests ConfigXML's task list and its helpers on objects built in memory: unique names, creating,
 * modifying, copying and deleting tasks, sites and last-run records, the analysed sums, the next
 * run time, the status text, and the source folders and files of a task. Each test starts from an
 * empty ConfigXML and adds TaskBilan records made by configfixture::task. The fixed NOW is passed
 * wherever a method takes the current time, so results do not depend on the clock.
 */
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/siteinfo.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"

#include "configfixture.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

/**
 * Editing of tasks, sites and last-run records, the analysed sums, the next
 * run of each kind of schedule, the status text and a task's sources on disk.
 */
class TaskListTest : public QObject
{
    Q_OBJECT

private slots:
    void uniqueNames_data();
    void uniqueNames();
    void createdTaskName_data();
    void createdTaskName();
    void createCopiesTheSettings();
    void modifyAndCopy();
    void deleteTask_data();
    void deleteTask();
    void sitesAndLastLogs();
    void analysedSums();
    void nextExecution_data();
    void nextExecution();
    void statusText_data();
    void statusText();
    void taskSources_data();
    void taskSources();

private:
    // Fixed current time passed to CreateTask and GetNextExecution; at 10:00:20 it falls between
    // times used in the rows, so a row can land before or after it.
    static const QDateTime NOW;
};

// A Saturday.
const QDateTime TaskListTest::NOW(QDate(2026, 3, 14), QTime(10, 0, 20));

// Name checks ignore letter case and try "(1)", "(2)" and so on, so with "ab" and "AB(1)" taken,
// "Ab" becomes "Ab(2)". When the name and all 999 numbered variants are taken, MakeUniqueTaskName
// returns "ErrorName".
void TaskListTest::uniqueNames_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << QStringList{"Other"} << "Ab"
                          << "Ab";
    QTest::newRow("taken in other letter cases") << QStringList{"ab", "AB(1)"} << "Ab"
                                                 << "Ab(2)";
    QStringList all{"x"};
    for (int n = 1; n <= 999; ++n)
        all << QStringLiteral("x(%1)").arg(n);
    QTest::newRow("999 variants taken") << all << "X"
                                        << "ErrorName";
}

void TaskListTest::uniqueNames()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    ConfigXML config;
    for (const QString &existing : taken)
        config.tasks << configfixture::task(existing);
    QCOMPARE(config.MakeUniqueTaskName(name), expected);
}

// The name is trimmed. A local save mode adds "[L]" unless the name already ends with it in upper
// case, and the returned name leaves out any mark that was added. "Taken" clashes with the
// existing "taken" despite the case difference, so it gets "(1)".
void TaskListTest::createdTaskName_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("savemode");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("returned");

    QTest::newRow("remote") << " Docs "
                            << ""
                            << "Docs"
                            << "Docs";
    QTest::newRow("local gets the mark") << "Docs"
                                         << "localsave"
                                         << "Docs[L]"
                                         << "Docs";
    QTest::newRow("local keeps its mark") << "Docs[L]"
                                          << "localsave"
                                          << "Docs[L]"
                                          << "Docs[L]";
    QTest::newRow("lower-case mark is not the mark") << "Docs[l]"
                                                     << "localsave"
                                                     << "Docs[l][L]"
                                                     << "Docs[l]";
    QTest::newRow("taken name") << "Taken"
                                << ""
                                << "Taken(1)"
                                << "Taken(1)";
}

void TaskListTest::createdTaskName()
{
    QFETCH(QString, source);
    QFETCH(QString, savemode);
    QFETCH(QString, stored);
    QFETCH(QString, returned);

    ConfigXML config;
    config.tasks << configfixture::task("taken");
    TaskBilan record;
    record.name = source;
    // The record's own savemode is remote, so the local mark can only come from the savemode
    // argument.
    record.savemode = SAVETYPE_REMOTE;
    QString name;
    QVERIFY(config.CreateTask(record, true, name, savemode, -1, QString(), NOW));
    QCOMPARE(name, returned);
    QCOMPARE(config.tasks.last()->name, stored);
    QCOMPARE(config.lastCreatedTask, returned);
    // Creating a task on a fresh config moves nextname to 2, and modified records the action with
    // the time taken from NOW.
    QCOMPARE(config.nextname, 2);
    QCOMPARE(config.modified, "Create " + returned + " at " + Util::DateTimeText(NOW));
}

void TaskListTest::createCopiesTheSettings()
{
    ConfigXML config;
    TaskBilan source;
    source.name = "Source";
    source.remote = 0;
    source.host = "h";
    source.mode = "modebloc";
    source.includes = QStringList{"/a"};
    source.localdir = "/from/source";
    source.weekday[7] = 1;
    source.month[12] = 1;
    source.bits = 128;
    source.linkfile = 0;
    source.restoreonly = 1;
    source.intel_suspend = "x";
    source.analyzefiles = 5;
    source.firstexecdate = QDate(2026, 1, 1);
    source.dbpassword = "db";
    QString name = "New";
    // The bits and local folder arguments replace the source's 128 and "/from/source".
    QVERIFY(config.CreateTask(source, true, name, SAVETYPE_REMOTE, 64, "/given", NOW));
    const TaskBilan &made = *config.tasks.first();
    QCOMPARE(made.remote, 0);
    QCOMPARE(made.host, QStringLiteral("h"));
    // Settings and counters tied to a run are not copied: mode, restoreonly, intel_suspend,
    // analyzefiles and the first run date start fresh. Connection, lists, schedule and database
    // settings come from the source.
    QCOMPARE(made.mode, QString());
    QCOMPARE(made.includes, QStringList{"/a"});
    QCOMPARE(made.localdir, QStringLiteral("/given"));
    QCOMPARE(made.weekday[7], 1);
    QCOMPARE(made.month[12], 1);
    QCOMPARE(made.bits, 64);
    QCOMPARE(made.linkfile, 0);
    QCOMPARE(made.dbpassword, QStringLiteral("db"));
    QCOMPARE(made.restoreonly, 0);
    QCOMPARE(made.intel_suspend, QString());
    QCOMPARE(made.analyzefiles, 0);
    QVERIFY(!made.firstexecdate.isValid());
    // The creation date and time come from NOW.
    QCOMPARE(made.createdate, NOW.date());
    QCOMPARE(made.createtime, NOW.time());
}

void TaskListTest::modifyAndCopy()
{
    ConfigXML config;
    config.tasks << configfixture::task("Docs");
    config.tasks.first()->bits = 512;
    config.tasks.first()->time = "8:00";

    // Modifying: the record of the source's name takes the source's settings.
    TaskBilan changed;
    changed.name = "docs ";
    changed.savemode = SAVETYPE_REMOTE;
    changed.time = "9:00";
    changed.bits = 7;
    QString name = "ignored";
    // With the create flag false, the record is looked up by its trimmed name regardless of case,
    // so "docs " matches "Docs", and the name parameter is overwritten.
    QVERIFY(config.CreateTask(changed, false, name, QString(), -1, QString(), NOW));
    // The stored name takes the record's spelling, "docs".
    QCOMPARE(name, QStringLiteral("docs"));
    QCOMPARE(config.tasks.size(), 1);
    QCOMPARE(config.tasks.first()->time, QStringLiteral("9:00"));
    // A bits argument of -1 keeps the record's own value, here 7.
    QCOMPARE(config.tasks.first()->bits, 7);
    // Modifying also stamps the creation date with NOW, but leaves nextname at 1.
    QCOMPARE(config.tasks.first()->createdate, NOW.date());
    QCOMPARE(config.nextname, 1);
    QCOMPARE(config.modified, "Modify docs at " + Util::DateTimeText(NOW));

    // Modifying a task that does not exist changes nothing.
    changed.name = "Missing";
    QVERIFY(!config.CreateTask(changed, false, name, QString(), -1, QString(), NOW));
    QCOMPARE(config.tasks.size(), 1);
    // The modified text still names the earlier change, so a failed modify leaves no trace.
    QCOMPARE(config.modified, "Modify docs at " + Util::DateTimeText(NOW));

    QVERIFY(config.DuplicateTask("docs"));
    // DuplicateTask needs the exact case: after "docs" is duplicated as "docs(1)", "Docs" is not
    // found.
    QVERIFY(!config.DuplicateTask("Docs"));
    // CopyTask marks the copy local because of SAVETYPE_LOCAL, which gives "Copy[L]".
    QVERIFY(config.CopyTask("docs", true, "Copy", SAVETYPE_LOCAL, -1, "/l"));
    QVERIFY(!config.CopyTask("none", true, "Copy", QString(), -1, QString()));
    QCOMPARE(config.TaskNames(), (QStringList{"docs", "docs(1)", "Copy[L]"}));
    // The duplicate keeps the source's bits.
    QCOMPARE(config.tasks.at(1)->bits, 7);
    QCOMPARE(config.LocalTaskNames(false), QStringList{"Copy[L]"});
    QCOMPARE(config.RemoteTaskNames(true), (QStringList{"docs", "docs(1)"}));
    QVERIFY(config.DeleteAllTasks());
    QCOMPARE(config.TaskCount(), 0);

    // A record its run still writes is kept; the others go.
    config.tasks << configfixture::task("Running") << configfixture::task("Idle");
    config.tasks.first()->runstate = 1;
    // DeleteAllTasks removes what it can, keeps a task whose runstate is 1 and then returns false;
    // DeleteTask refuses that task too.
    QVERIFY(!config.DeleteAllTasks());
    QCOMPARE(config.TaskNames(), QStringList{"Running"});
    QVERIFY(!config.DeleteTask("Running"));
    config.tasks.first()->runstate = 0;
    QVERIFY(config.DeleteAllTasks());
    QCOMPARE(config.TaskCount(), 0);
}

void TaskListTest::deleteTask_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ran");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("outcome");

    // A found task is kept and switched to restore-only only when its name ends with "[L]", it has
    // a valid first run date and its bits are non-zero; in every other found case it is removed.
    // Names must match exactly, so asking for "r" finds nothing and the task stays untouched.
    QTest::newRow("local task that ran") << "L[L]" << true << 256 << "L[L]" << true << "restore";
    QTest::newRow("remote task that ran") << "R" << true << 256 << "R" << true << "removed";
    QTest::newRow("local task never run") << "L[L]" << false << 256 << "L[L]" << true << "removed";
    QTest::newRow("local task without bits") << "L[L]" << true << 0 << "L[L]" << true << "removed";
    QTest::newRow("other letter case") << "R" << true << 256 << "r" << false << "kept";
}

void TaskListTest::deleteTask()
{
    QFETCH(QString, name);
    QFETCH(bool, ran);
    QFETCH(int, bits);
    QFETCH(QString, asked);
    QFETCH(bool, found);
    QFETCH(QString, outcome);

    ConfigXML config;
    TaskBilan *task = configfixture::task(name);
    task->bits = bits;
    if (ran)
        task->firstexecdate = QDate(2026, 1, 1);
    config.tasks << task;
    QCOMPARE(config.DeleteTask(asked), found);
    QCOMPARE(config.TaskCount(), outcome == "removed" ? 0 : 1);
    // For a kept task, restoreonly shows which path was taken: 1 when it was converted, 0 when it
    // was simply not found.
    if (outcome != "removed")
        QCOMPARE(task->restoreonly, outcome == "restore" ? 1 : 0);
}

void TaskListTest::sitesAndLastLogs()
{
    ConfigXML config;
    SiteInfo values;
    values.name = "S";
    values.host = "h";
    values.mode = "m";
    values.beneficiaire = "b";
    // Updating a site that does not exist fails; the true flag adds it instead.
    QVERIFY(!config.SetSite(values, false));
    QVERIFY(config.SetSite(values, true));
    values.host = "h2";
    QVERIFY(config.SetSite(values, false));
    QCOMPARE(config.sites.size(), 1);
    QCOMPARE(config.sites.first()->host, QStringLiteral("h2"));
    // An update copies the host but leaves mode and beneficiaire empty, so not every field of the
    // values is carried over.
    QCOMPARE(config.sites.first()->mode, QString());
    QCOMPARE(config.sites.first()->beneficiaire, QString());
    // Site and last-log removal match names exactly, so the lower-case name finds nothing.
    QVERIFY(!config.RemoveSite("s"));
    QVERIFY(config.RemoveSite("S"));
    QVERIFY(config.sites.isEmpty());

    LastLogRecord record;
    // A record with an empty nom is refused and nothing is stored.
    QVERIFY(!config.ResetLastLog(record));
    QVERIFY(config.lastLogs.isEmpty());
    record.nom = "T";
    record.time = "t1";
    record.edition = "never copied";
    QVERIFY(config.ResetLastLog(record));
    QCOMPARE(config.lastLogs.first()->time, QStringLiteral("t1"));
    // edition is never copied in: the first store leaves it empty, and a later reset keeps
    // whatever the stored record already holds.
    QCOMPARE(config.lastLogs.first()->edition, QString());
    config.lastLogs.first()->edition = "kept";
    record.time = "t2";
    QVERIFY(config.ResetLastLog(record));
    QCOMPARE(config.lastLogs.size(), 1);
    QCOMPARE(config.lastLogs.first()->time, QStringLiteral("t2"));
    QCOMPARE(config.lastLogs.first()->edition, QStringLiteral("kept"));
    QVERIFY(!config.RemoveLastLog("t"));
    QVERIFY(config.RemoveLastLog("T"));
    QVERIFY(config.lastLogs.isEmpty());
}

void TaskListTest::analysedSums()
{
    ConfigXML config;
    const auto add = [&config](const QString &savemode, int files, qint64 size, int restoreonly) {
        TaskBilan *task = configfixture::task(QString::number(config.tasks.size()));
        task->savemode = savemode;
        task->analyzefiles = files;
        task->analyzesize = size;
        task->restoreonly = restoreonly;
        config.tasks << task;
    };
    add(SAVETYPE_REMOTE, 10, Q_INT64_C(4000000000), 0);
    add(SAVETYPE_REMOTE, -3, -5, 0);
    add(SAVETYPE_REMOTE, 2, 3, 1);
    add(SAVETYPE_LOCAL, 7, Q_INT64_C(3000000000), 0);
    add(SAVETYPE_LOCAL, 100, 100, 1);
    add(SAVETYPE_LOCAL, -1, -1, 0);
    // Negative counts and sizes are skipped. Remote sums include the restore-only task, giving 10
    // + 2 files and 4000000000 + 3 bytes, while local sums leave out the restore-only task's 100,
    // giving 7 and 3000000000. The byte totals exceed 32 bits, so they must be summed as qint64.
    QCOMPARE(config.RemoteAnalyzedFiles(), 12);
    QCOMPARE(config.RemoteAnalyzedSize(), Q_INT64_C(4000000003));
    QCOMPARE(config.LocalAnalyzedFiles(), 7);
    QCOMPARE(config.LocalAnalyzedSize(), Q_INT64_C(3000000000));
}

void TaskListTest::nextExecution_data()
{
    QTest::addColumn<QString>("execmode");
    QTest::addColumn<int>("timetype");
    QTest::addColumn<QString>("time");
    // "w6" sets weekday 6, "m31" monthday 31, "y3" month 3, "r29" rundate 29.
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("expected");

    const QStringList none;
    // timetype 0 to 4 selects manual, daily, weekly, monthly or yearly; any other value gives an
    // empty string. A run time earlier than NOW, even by seconds as 10:00 is against 10:00:20,
    // moves to the next occurrence. Times are compared as times, so "9:30" counts as earlier than
    // 10:00 although it sorts later as text. Results read day/month/year, with the hour written
    // without a leading zero.
    QTest::newRow("manual kind") << "normal" << 0 << "9:00" << none << "manual";
    QTest::newRow("daily, before") << "normal" << 1 << "10:15" << none << "14/03/2026 10:15";
    QTest::newRow("daily, 9:30 is earlier than 10:00")
        << "normal" << 1 << "9:30" << none << "15/03/2026 9:30";
    QTest::newRow("daily, at the time") << "normal" << 1 << "10:00" << none << "15/03/2026 10:00";
    QTest::newRow("weekly without flag") << "normal" << 2 << "9:00" << none << "";
    // Weekday flags count Monday as 1, so w6 is NOW's own day, a Saturday; because the time has
    // passed, the next run is a week later.
    QTest::newRow("weekly, today, after")
        << "normal" << 2 << "9:00" << QStringList{"w6"} << "21/03/2026 9:00";
    QTest::newRow("weekly, today, before")
        << "normal" << 2 << "11:00" << QStringList{"w6"} << "14/03/2026 11:00";
    // From Saturday, Monday (w1) comes before Friday (w5), two days ahead.
    QTest::newRow("weekly, Monday")
        << "normal" << 2 << "11:00" << QStringList{"w1", "w5"} << "16/03/2026 11:00";
    // Monthly runs count from NOW's day, the 14th: flag 31 falls later in the same month, while
    // flag 14 with its time passed moves to the next month.
    QTest::newRow("monthly, 31st")
        << "normal" << 3 << "8:00" << QStringList{"m31"} << "31/03/2026 8:00";
    QTest::newRow("monthly, today, after")
        << "normal" << 3 << "8:00" << QStringList{"m14"} << "14/04/2026 8:00";
    QTest::newRow("monthly without flag") << "normal" << 3 << "8:00" << none << "";
    // Yearly runs use the month flags with rundate as the day; with the time passed on that very
    // day, the run moves a full year ahead.
    QTest::newRow("yearly, today, before")
        << "normal" << 4 << "23:00" << QStringList{"y3", "r14"} << "14/03/2026 23:00";
    QTest::newRow("yearly, today, after")
        << "normal" << 4 << "8:00" << QStringList{"y3", "r14"} << "14/03/2027 8:00";
    QTest::newRow("yearly, later this month")
        << "normal" << 4 << "8:00" << QStringList{"y3", "r20"} << "20/03/2026 8:00";
    // A 29th of February waits for the next leap year.
    QTest::newRow("yearly, 29 February")
        << "normal" << 4 << "8:00" << QStringList{"y2", "r29"} << "29/02/2028 8:00";
    // Months too short for the day are skipped; when every flagged month is too short, the result
    // is empty.
    QTest::newRow("yearly, day missing from its months")
        << "normal" << 4 << "8:00" << QStringList{"y4", "y6", "r31"} << "";
    QTest::newRow("yearly, another month skipped")
        << "normal" << 4 << "8:00" << QStringList{"y4", "y5", "r31"} << "31/05/2026 8:00";
    QTest::newRow("yearly without month") << "normal" << 4 << "8:00" << QStringList{"r14"} << "";
    QTest::newRow("unknown kind") << "normal" << 7 << "8:00" << none << "";
    QTest::newRow("negative kind") << "normal" << -1 << "8:00" << none << "";
    // The intelligent mode ignores timetype and adds intel_min minutes to NOW, seconds included:
    // 10:00:20 plus 90 minutes is 11:30:20.
    QTest::newRow("intelligent") << "intel" << 0 << "" << QStringList{"i90"}
                                 << "14/03/2026 11:30:20";
    // Mode names are matched regardless of case. MAN gives "manual" whatever the timetype, and an
    // unknown mode gives an empty string.
    QTest::newRow("MAN") << "MAN" << 1 << "8:00" << none << "manual";
    QTest::newRow("capital NORMAL") << "NORMAL" << 1 << "10:15" << none << "14/03/2026 10:15";
    QTest::newRow("other mode") << "sometimes" << 1 << "8:00" << none << "";
}

void TaskListTest::nextExecution()
{
    QFETCH(QString, execmode);
    QFETCH(int, timetype);
    QFETCH(QString, time);
    QFETCH(QStringList, flags);
    QFETCH(QString, expected);

    TaskBilan task;
    task.execmode = execmode;
    task.timetype = timetype;
    task.time = time;
    for (const QString &flag : flags) {
        // Each flag is a letter that selects the field, followed by a number used as the array
        // index or the value.
        const int value = flag.mid(1).toInt();
        switch (flag.at(0).toLatin1()) {
        case 'w': task.weekday[value] = 1; break;
        case 'm': task.monthday[value] = 1; break;
        case 'y': task.month[value] = 1; break;
        case 'r': task.rundate = value; break;
        case 'i': task.intel_min = value; break;
        }
    }
    ConfigXML config;
    QCOMPARE(config.GetNextExecution(task, NOW), expected);
}

void TaskListTest::statusText_data()
{
    QTest::addColumn<QString>("savetype");
    QTest::addColumn<bool>("withTask");
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<QString>("expected");

    const QString lines = "Elapsed Time : 1s\n%1 : 3\n%2 : 4\nFiles to backup : 5\n"
                          "Files backuped : 6\nFiles not analysed : 7\nFiles error : 8\n"
                          "Files synced : 9\nOS : Linux\nVersion : 2.12\nNext Execution : soon\n";
    const QString files = lines.arg("Total files", "Files analysed");
    // Without a last-run record the text is only "Never executed". With one, the header is "Last
    // save : " plus the record's time, followed by one line per counter. A task whose savetype is
    // dbsavetype gets base labels instead of file labels. With no task at all the header stays
    // "Never executed", but the record's lines still follow with file labels.
    QTest::newRow("never run") << "filesavetype" << true << false << "Never executed\n";
    QTest::newRow("unknown task") << "filesavetype" << false << false << "Never executed\n";
    QTest::newRow("files") << "filesavetype" << true << true << "Last save : t\n" + files;
    QTest::newRow("bases") << "dbsavetype" << true << true
                           << "Last save : t\n" + lines.arg("Total bases", "Bases analysed");
    QTest::newRow("record without task")
        << "dbsavetype" << false << true << "Never executed\n" + files;
}

void TaskListTest::statusText()
{
    QFETCH(QString, savetype);
    QFETCH(bool, withTask);
    QFETCH(bool, withRecord);
    QFETCH(QString, expected);

    ConfigXML config;
    if (withTask) {
        config.tasks << configfixture::task("Docs");
        config.tasks.first()->savetype = savetype;
    }
    if (withRecord) {
        auto *record = new LastLogRecord;
        // The record is tied to the task only through nom.
        record->nom = "Docs";
        record->time = "t";
        record->elapsedTime = "1s";
        record->totalFiles = "3";
        record->filesAnalysed = "4";
        record->filesToBackup = "5";
        record->filesBackuped = "6";
        record->filesNotAnalysed = "7";
        record->filesError = "8";
        record->filesSynced = "9";
        record->systemversion = "Linux";
        record->ProdVersion = "2.12";
        record->nextexec = "soon";
        config.lastLogs << record;
    }
    QCOMPARE(config.GetTaskStatusText("Docs"), expected);
}

void TaskListTest::taskSources_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QStringList>("includes");
    QTest::addColumn<QStringList>("mail");
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<QStringList>("files");

    // "@" is the tree: home/ (with sub/ and a.txt), homeby/, outside/, docs/
    // (with x/), mail.pst, thunder/, link-dir -> outside, broken-link.
    const QStringList noMail{"", "", "", "", "", ""};
    // Home is listed first. Includes inside it are dropped, as is an include equal to it, but
    // "homeby" shares only a text prefix with home and stays. Includes are not deduplicated, so
    // "outside" appears twice. In rows where home or documents is given, the mail path is not
    // listed.
    QTest::newRow("home with includes")
        << "@/home"
        << "" << QStringList{"@/home/sub", "@/homeby", "@/outside", "@/outside", "@/home"}
        << QStringList{"@/mail.pst", "", "", "", "", ""}
        << QStringList{"@/home", "@/homeby", "@/outside", "@/outside"} << QStringList{};
    // A missing home is left out, so includes under the real home folder are listed, split into
    // folders and files.
    QTest::newRow("missing home") << "@/gone"
                                  << "" << QStringList{"@/home/sub", "@/home/a.txt"} << noMail
                                  << QStringList{"@/home/sub"} << QStringList{"@/home/a.txt"};
    QTest::newRow("documents") << ""
                               << "@/docs" << QStringList{"@/docs/x", "@/outside"}
                               << QStringList{"@/mail.pst", "", "", "", "", ""}
                               << QStringList{"@/docs", "@/outside"} << QStringList{};
    // With neither home nor documents set, each mail and browser path is checked. Empty and
    // missing entries and the broken link are dropped, and the link to a folder is listed among
    // the files.
    QTest::newRow("mail and browsers")
        << ""
        << "" << QStringList{}
        << QStringList{"@/mail.pst", "@/thunder", "", "@/nothing", "@/link-dir", "@/broken-link"}
        << QStringList{"@/thunder"} << QStringList{"@/mail.pst", "@/link-dir"};
    // Empty includes are skipped, and includes come before the mail paths in both lists.
    QTest::newRow("includes then mail")
        << ""
        << "" << QStringList{"@/home/a.txt", "", "@/home"}
        << QStringList{"", "", "@/thunder", "", "", ""} << QStringList{"@/home", "@/thunder"}
        << QStringList{"@/home/a.txt"};
}

void TaskListTest::taskSources()
{
    QFETCH(QString, home);
    QFETCH(QString, documents);
    QFETCH(QStringList, includes);
    QFETCH(QStringList, mail);
    QFETCH(QStringList, dirs);
    QFETCH(QStringList, files);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    for (const char *folder : {"home/sub", "homeby", "outside", "docs/x", "thunder"})
        QVERIFY(QDir(root).mkpath(folder));
    QVERIFY(testfiles::writeFile(root + "/home/a.txt", "a"));
    QVERIFY(testfiles::writeFile(root + "/mail.pst", "m"));
    // QFile::link creates a link; broken-link points at a path that never exists.
    QVERIFY(QFile::link(root + "/outside", root + "/link-dir"));
    QVERIFY(QFile::link(root + "/gone", root + "/broken-link"));
    // Replaces the "@" placeholder with the real temporary root in every entry.
    const auto place = [&root](QStringList list) {
        list.replaceInStrings("@", root);
        return list;
    };

    ConfigXML config;
    TaskBilan *task = configfixture::task("Docs");
    task->myhome = place({home}).first();
    task->mydoc = place({documents}).first();
    task->includes = place(includes);
    const QStringList paths = place(mail);
    // The six mail entries map, in order, to outlook, thunder, express, ie, chrome and firefox.
    task->outlook = paths.at(0);
    task->thunder = paths.at(1);
    task->express = paths.at(2);
    task->ie = paths.at(3);
    task->chrome = paths.at(4);
    task->firefox = paths.at(5);
    config.tasks << task;
    const QStringList taskIncludes = task->includes;

    // The lists start non-empty to show that GetTaskSources appends rather than replaces, and that
    // an unknown task leaves them untouched.
    QStringList foundDirs{"before"};
    QStringList foundFiles{"before"};
    QVERIFY(!config.GetTaskSources("Nobody", foundDirs, foundFiles));
    QCOMPARE(foundDirs, QStringList{"before"});
    // The task is found even though the letter case differs.
    QVERIFY(config.GetTaskSources("docs", foundDirs, foundFiles));
    QCOMPARE(foundDirs, QStringList{"before"} + place(dirs));
    QCOMPARE(foundFiles, QStringList{"before"} + place(files));
    // Finding the sources must not change the task's includes.
    QCOMPARE(task->includes, taskIncludes);
}

PARVOX_TEST_CLASS(TaskListTest)
#include "tst_tasklist.moc"
