/*
 * Checks what a LogTool leaves on disk when it is built on a path: the table and index made for
 * the log kind and for the index kind, the mail database's own layout, and that a file already
 * there keeps its rows. Each case builds a tool and may write rows through WriteLog. It frees the
 * tool with DeleteLogTool before reading the file back through sqlitecli, so the checks see only
 * what the file itself holds. The write-ahead cases also cover a file first made in rollback
 * journal mode. Tests on DATA_DIR paths remove their file before and after, because those paths
 * outlive the temporary directory.
 */
#include "engine/common/databaseconstants.h"
#include "engine/common/databaselocks.h"
#include "engine/common/systemglobal.h"
#include "engine/tools/logtool.h"

#include "sqlitecli.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class LogToolSchemaTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void kinds_data();
    void kinds();
    void emptyNameOpensCurrentLog();
    void existingFileKeepsItsRows();
    void mailingFileIsTheMailPath();
    void filesUseTheWriteAheadLog_data();
    void filesUseTheWriteAheadLog();

private:
    // Made anew by init for each test function; cleanup resets it, so the directory and every file
    // in it go away between tests.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void LogToolSchemaTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void LogToolSchemaTest::cleanup()
{
    m_dir.reset();
}

void LogToolSchemaTest::kinds_data()
{
    // True selects the log layout (desc, state and ref columns), false the index layout (remote
    // file, time and size columns), as the two expected schemas show.
    QTest::addColumn<bool>("logKind");
    QTest::addColumn<QString>("expected");

    // The schema text is compared character for character, so the double space after actif and
    // each trailing newline are part of the check.
    QTest::newRow("log") << true
                         << "CREATE TABLE actif  (id INTEGER PRIMARY KEY, dt date, tm time, "
                            "catalog varchar(30), module varchar(30), action varchar(30), desc "
                            "TEXT, state varchar(100), ref integer);\n"
                            "CREATE INDEX ind1 ON actif (module);\n";
    QTest::newRow("index") << false
                           << "CREATE TABLE actif  (id INTEGER PRIMARY KEY, dt date, tm time, "
                              "catalog varchar(30), module varchar(30), remotefile varchar(560), "
                              "remotefull varchar(2048), filetime varchar(50), filesize "
                              "varchar(50), state date);\n"
                              "CREATE INDEX ind1 ON actif (module);\n";
}

void LogToolSchemaTest::kinds()
{
    QFETCH(bool, logKind);
    QFETCH(QString, expected);

    const QString file = m_dir->filePath(QStringLiteral("kind.dat"));
    // A path other than the mail path gives a tool that is not mailing; dbPath and fileName both
    // keep the given path, and the table is always actif.
    LogTool *tool = new LogTool(file, logKind, nullptr);
    QCOMPARE(tool->dbPath, file);
    QCOMPARE(tool->fileName, file);
    QCOMPARE(tool->tableName, QStringLiteral("actif"));
    QVERIFY(!tool->isMailing);
    // Freed before the schema is read, so sqlitecli reads the file as the tool left it.
    DeleteLogTool(tool);

    QCOMPARE(sqlitecli::schema(file), expected);
}

void LogToolSchemaTest::emptyNameOpensCurrentLog()
{
    // An empty name falls back to LOG_DB_PATH inside DATA_DIR, so the folder must exist; removing
    // the file first makes the row read back the only one.
    QVERIFY(QDir().mkpath(DATA_DIR));
    QFile::remove(LOG_DB_PATH);
    LogTool *tool = new LogTool(QString(), true, nullptr);
    QCOMPARE(tool->dbPath, LOG_DB_PATH);
    // A positive id means the insert worked; ref -2 checks that a negative ref is stored as given.
    const int id = tool->WriteLog("app", "soft", "start", "d", "", -2);
    QVERIFY(id > 0);
    DeleteLogTool(tool);
    // value(0) is the first row, or an empty map when there is none, which then fails the compare.
    QCOMPARE(sqlitecli::rows(LOG_DB_PATH, "select action, ref from actif").value(0),
             (QVariantMap{{"action", "start"}, {"ref", -2}}));
    QFile::remove(LOG_DB_PATH);
}

void LogToolSchemaTest::existingFileKeepsItsRows()
{
    const QString file = m_dir->filePath(QStringLiteral("again.dat"));
    LogTool *first = new LogTool(file, true, nullptr);
    QVERIFY(first->WriteLog("task", "docs", "a", "b", "c", 0) > 0);
    DeleteLogTool(first);

    // A second tool on the same file must not make the table again: a count of 2 shows the first
    // tool's row survived.
    LogTool *second = new LogTool(file, true, nullptr);
    QVERIFY(second->WriteLog("task", "docs", "a", "b", "c", 0) > 0);
    DeleteLogTool(second);
    QCOMPARE(sqlitecli::rows(file, "select count(*) as n from actif").value(0).value("n"),
             QVariant(2));
}

void LogToolSchemaTest::mailingFileIsTheMailPath()
{
    QVERIFY(QDir().mkpath(DATA_DIR));
    QFile::remove(MAIL_DB_PATH);
    // Being mailing follows the path alone, even with the log kind asked for; the mail layout has
    // no id column and a unique index on module and save_date.
    LogTool *tool = new LogTool(MAIL_DB_PATH, true, nullptr);
    QVERIFY(tool->isMailing);
    DeleteLogTool(tool);
    QCOMPARE(sqlitecli::schema(MAIL_DB_PATH),
             QStringLiteral("CREATE TABLE actif  (dt date, tm time, catalog varchar(30), module "
                            "varchar(30), save_date date, nb_saves INTEGER, nb_files INTEGER, "
                            "sent INTEGER);\n"
                            "CREATE UNIQUE INDEX [] ON actif (module, save_date);\n"));
    QFile::remove(MAIL_DB_PATH);
}

void LogToolSchemaTest::filesUseTheWriteAheadLog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("olderFile");

    QTest::newRow("new log") << "log" << false;
    QTest::newRow("new index") << "index" << false;
    QTest::newRow("new mailing") << "mailing" << false;
    QTest::newRow("older log in rollback mode") << "log" << true;
    QTest::newRow("older index in rollback mode") << "index" << true;
}

void LogToolSchemaTest::filesUseTheWriteAheadLog()
{
    QFETCH(QString, kind);
    QFETCH(bool, olderFile);
    // The mailing case must use MAIL_DB_PATH, since that path is what makes a tool mailing; the
    // other kinds get a file in the temporary directory named after the kind.
    const QString file = kind == "mailing" ? MAIL_DB_PATH : m_dir->filePath(kind + ".dat");
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QFile::remove(file);
    if (olderFile) {
        // The older file is made with the program's own create statement in delete journal mode,
        // with one row (id 7, module older) that the tool must keep while it moves the file to
        // wal.
        const QString create = kind == "log" ? SQL_CREATE_LOG_TABLE : SQL_CREATE_INDEX_TABLE;
        sqlitecli::run({file,
                        "pragma journal_mode=delete; " + create
                            + "; insert into actif (id, module) values (7, 'older');"});
        QCOMPARE(sqlitecli::journalMode(file), QString("delete"));
    }

    // kind != "index" asks for the log kind for both log and mailing.
    LogTool *tool = new LogTool(file, kind != "index", nullptr);
    // Checked while the tool is open and again after it is freed, so wal is shown to stay in the
    // file itself.
    QCOMPARE(sqlitecli::journalMode(file), QString("wal"));
    // Commits sync only at checkpoints.
    QList<QStringList> synchronous;
    tool->QueryRows("PRAGMA synchronous", synchronous);
    QCOMPARE(synchronous, QList<QStringList>{{"1"}});
    DeleteLogTool(tool);

    QCOMPARE(sqlitecli::journalMode(file), QString("wal"));
    // New files have no rows; an older file has only the row it was made with.
    QList<QVariantMap> expected;
    if (olderFile)
        expected << QVariantMap{{"module", "older"}};
    QCOMPARE(sqlitecli::rows(file, "select module from actif"), expected);
    // Only the mail file lives outside the temporary directory, so it alone is removed by hand.
    if (kind == "mailing")
        QFile::remove(file);
}

PARVOX_TEST_CLASS(LogToolSchemaTest)
#include "tst_logtoolschema.moc"
