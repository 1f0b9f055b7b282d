/*
 * Checks the plain record types: the defaults of a new TaskBilan, the times it takes from the
 * clock when built, its local-task test, an empty SiteInfo, and that copying a LastLogRecord
 * carries every text field. Default values go through QVariant columns, so each table row reports
 * exactly which default differs.
 */
#include "engine/common/lastlogrecord.h"
#include "engine/common/siteinfo.h"
#include "engine/common/taskbilan.h"

#include "testrunner.h"

#include <QTest>

class RecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void taskDefaults_data();
    void taskDefaults();
    void taskTimes();
    void localTask_data();
    void localTask();
    void siteStartsEmpty();
    void lastLogRecordCopiesEveryText();
};

void RecordsTest::taskDefaults_data()
{
    QTest::addColumn<QVariant>("actual");
    QTest::addColumn<QVariant>("expected");

    // One instance serves all rows. Each value is copied into a QVariant when the table is built,
    // and the expected value keeps the C++ type written here, such as qint64 or bool.
    static const TaskBilan task;
    // Lists and text fields are folded into one row each: the sum of the list sizes is zero, and
    // the joined strings are empty, only if every one of them is.
    const QList<QPair<const char *, QPair<QVariant, QVariant>>> rows = {
        {"remote", {task.remote, 1}},
        {"runstate", {task.runstate, 0}},
        {"restoreonly", {task.restoreonly, 0}},
        {"hidefile", {task.hidefile, 1}},
        {"systemfile", {task.systemfile, 1}},
        {"exclude", {task.exclude, 1}},
        {"analyzefiles", {task.analyzefiles, 0}},
        {"analyzesize", {task.analyzesize, qint64(0)}},
        {"intel_min", {task.intel_min, 0}},
        {"intel_once", {task.intel_once, 0}},
        {"intel_idle", {task.intel_idle, 0}},
        {"intel_cpu", {task.intel_cpu, 0}},
        {"timetype", {task.timetype, 0}},
        {"weeksubday", {task.weeksubday, 0}},
        {"rundate", {task.rundate, 1}},
        {"startup", {task.startup, 0}},
        {"shutdown", {task.shutdown, 0}},
        {"version", {task.version, 1}},
        {"syncdays", {task.syncdays, -1}},
        {"fullsave", {task.fullsave, 0}},
        {"archive", {task.archive, 0}},
        {"bits", {task.bits, 256}},
        {"bloc", {task.bloc, 1}},
        {"maxspeed", {task.maxspeed, 0}},
        {"linkfile", {task.linkfile, 1}},
        {"lastexecstate", {task.lastexecstate, 0}},
        {"exectimesoftoday", {task.exectimesoftoday, 0}},
        {"continueexectimes", {task.continueexectimes, 0}},
        {"continueexecfiles", {task.continueexecfiles, 0}},
        {"lastversion", {task.lastversion, false}},
        {"nversion", {task.nversion, 0}},
        {"usedocker", {task.usedocker, false}},
        {"continuefiles", {task.continuefiles.size(), 0}},
        {"lists",
         {task.includes.size() + task.excludes.size() + task.extlist.size()
              + task.continuefailed.size() + task.attachedbases.size() + task.attachedfiles.size(),
          0}},
        {"texts",
         {task.name + task.sitename + task.cloud + task.bucket + task.mode + task.host + task.port
              + task.destpath + task.user + task.passwd + task.pincode + task.savemode
              + task.savetype + task.savecontent + task.file + task.direct + task.sql + task.vm
              + task.myhome + task.mydoc + task.outlook + task.thunder + task.express + task.firefox
              + task.chrome + task.ie + task.localdir + task.restoredir + task.execmode
              + task.intel_suspend + task.time + task.compensation + task.stoptime
              + task.beforescript + task.afterscript + task.nextexec + task.restoremode
              + task.containerID + task.dbhost + task.dbport + task.dbusername + task.dbpassword,
          QString()}},
    };
    for (const auto &row : rows)
        QTest::newRow(row.first) << row.second.first << row.second.second;

    // The loop bounds 8, 32 and 13 reach indexes 7, 31 and 12, as used for day and month numbers
    // in the schedule tests; any non-zero entry raises the count above 0.
    int flags = 0;
    for (int i = 0; i < 8; ++i)
        flags += task.weekday[i] != 0;
    for (int i = 0; i < 32; ++i)
        flags += task.monthday[i] != 0;
    for (int i = 0; i < 13; ++i)
        flags += task.month[i] != 0;
    QTest::newRow("schedule flags") << QVariant(flags) << QVariant(0);
}

void RecordsTest::taskDefaults()
{
    QFETCH(QVariant, actual);
    QFETCH(QVariant, expected);
    QCOMPARE(actual, expected);
}

void RecordsTest::taskTimes()
{
    // Taking a clock reading on each side of the constructor checks that the date and times it
    // sets come from the current time, without depending on exactly when the test runs.
    const QDateTime before = QDateTime::currentDateTime();
    const TaskBilan task;
    const QDateTime after = QDateTime::currentDateTime();

    QVERIFY(task.continueday >= before.date() && task.continueday <= after.date());
    QVERIFY(task.fdebut >= before && task.fdebut <= after);
    QVERIFY(task.ffin >= before && task.ffin <= after);
    // Every other date and time must start null.
    for (const QDate &date : {task.createdate, task.firstexecdate, task.startexecdate,
                              task.lastexecdate, task.lastsuccdate, task.endexecdate})
        QVERIFY(!date.isValid());
    for (const QTime &time :
         {task.intel_du, task.intel_au, task.createtime, task.firstexectime, task.startexectime,
          task.lastexectime, task.lastsucctime, task.endexectime})
        QVERIFY(!time.isValid());
    // TaskBilan is a QObject; its meta-object must carry this class name, and a new one has no
    // parent.
    QCOMPARE(task.metaObject()->className(), "TaskBilan");
    QVERIFY(!task.parent());
}

void RecordsTest::localTask_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("local");

    // Only a name ending in exactly "[L]", upper case, marks a local task. The mark alone counts;
    // a lower-case mark or one at the start does not.
    QTest::newRow("x[L]") << "x[L]" << true;
    QTest::newRow("[L] alone") << "[L]" << true;
    QTest::newRow("x[l]") << "x[l]" << false;
    QTest::newRow("[L]x") << "[L]x" << false;
    QTest::newRow("ab") << "ab" << false;
    QTest::newRow("empty") << "" << false;
}

void RecordsTest::localTask()
{
    QFETCH(QString, name);
    QFETCH(bool, local);
    TaskBilan task;
    task.name = name;
    QCOMPARE(task.IsLocalTask(), local);
}

void RecordsTest::siteStartsEmpty()
{
    const SiteInfo site;
    const QStringList fields
        = {site.name,     site.cloud, site.bucket, site.host,    site.port,        site.mode,
           site.destpath, site.user,  site.passwd, site.pincode, site.beneficiaire};
    // The count pins the list to eleven fields.
    QCOMPARE(fields.size(), 11);
    for (const QString &field : fields)
        QVERIFY(field.isEmpty());
}

void RecordsTest::lastLogRecordCopiesEveryText()
{
    const QList<QString LastLogRecord::*> fields = {
        &LastLogRecord::nom,
        &LastLogRecord::Periodicite,
        &LastLogRecord::time,
        &LastLogRecord::etat,
        &LastLogRecord::nextexec,
        &LastLogRecord::elapsedTime,
        &LastLogRecord::totalFiles,
        &LastLogRecord::filesAnalysed,
        &LastLogRecord::filesToBackup,
        &LastLogRecord::filesBackuped,
        &LastLogRecord::filesNotAnalysed,
        &LastLogRecord::filesMissing,
        &LastLogRecord::filesError,
        &LastLogRecord::filesSynced,
        &LastLogRecord::syncedSize,
        &LastLogRecord::Result,
        &LastLogRecord::systemversion,
        &LastLogRecord::extraText,
        &LastLogRecord::ProdVersion,
        &LastLogRecord::edition,
        &LastLogRecord::LibVersion,
    };
    QCOMPARE(fields.size(), 21);
    // The size check ties the list to the struct: if LastLogRecord gains or loses a member, sizeof
    // changes and this fails, so no field can slip out of the copy check.
    QCOMPARE(int(sizeof(LastLogRecord)), 21 * int(sizeof(QString)));

    LastLogRecord record;
    for (int i = 0; i < fields.size(); ++i) {
        QVERIFY((record.*fields.at(i)).isEmpty());
        // Every field gets a distinct text, so a copy that swaps or skips a field fails below.
        record.*fields.at(i) = QStringLiteral("field %1").arg(i);
    }
    // Both the copy constructor and copy assignment are checked.
    const LastLogRecord copy = record;
    LastLogRecord assigned;
    assigned = record;
    for (int i = 0; i < fields.size(); ++i) {
        QCOMPARE(copy.*fields.at(i), QStringLiteral("field %1").arg(i));
        QCOMPARE(assigned.*fields.at(i), QStringLiteral("field %1").arg(i));
    }
}

PARVOX_TEST_CLASS(RecordsTest)
#include "tst_records.moc"
