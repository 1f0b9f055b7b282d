/*
 * Checks the SQL text constants character for character, then runs them on SQLite to show that
 * they create the tables and indexes they describe. It also shows that the mailing index refuses a
 * second row for the same module and day, and that the query pieces combine into working browser
 * queries. init gives every test function a fresh temporary directory. open adds a connection with
 * a unique name and records that name, so cleanup can close and remove each connection before the
 * directory goes away.
 */
#include "engine/common/databaseconstants.h"

#include "testrunner.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class DatabaseConstantsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statements_data();
    void statements();
    void createdTables_data();
    void createdTables();
    void mailingRefusesSecondRowOfADay();
    void browserQueries();

private:
    // Names run "test-0", "test-1" and so on, and restart after cleanup. A failed open only logs a
    // warning; callers check isOpen or the later exec.
    QSqlDatabase open(const QString &fileName);
    // Returns the given field of each row as text. On a failed query it returns a single "error:
    // …" entry, so a comparison fails while showing SQLite's message instead of an empty list.
    QStringList column(QSqlDatabase &db, const QString &sql, int field);

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_connections;
};

void DatabaseConstantsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void DatabaseConstantsTest::cleanup()
{
    // The QSqlDatabase handles held by the test functions are gone by now. database(name, false)
    // fetches the connection without reopening it, and closing it before removeDatabase leaves no
    // open file in the directory reset below.
    for (const QString &name : qAsConst(m_connections)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    m_connections.clear();
    m_dir.reset();
}

QSqlDatabase DatabaseConstantsTest::open(const QString &fileName)
{
    const QString name = QStringLiteral("test-%1").arg(m_connections.size());
    m_connections << name;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_dir->filePath(fileName));
    if (!db.open())
        qWarning() << db.lastError().text();
    return db;
}

QStringList DatabaseConstantsTest::column(QSqlDatabase &db, const QString &sql, int field)
{
    QStringList values;
    QSqlQuery query(db);
    if (!query.exec(sql))
        return {QStringLiteral("error: ") + query.lastError().text()};
    while (query.next())
        values << query.value(field).toString();
    return values;
}

// The exact text matters, trailing spaces included, because callers join these pieces.
// SQL_SELECT_ALL ends in a space before a where clause is added, and the space after "actif" in
// SQL_CREATE_TABLE is why the create statements show two spaces before "(".
void DatabaseConstantsTest::statements_data()
{
    QTest::addColumn<QString>("constant");
    QTest::addColumn<QString>("expected");

    QTest::newRow("LOG_DB_FILE") << LOG_DB_FILE << "log.dat";
    QTest::newRow("INDEX_DB_FILE") << INDEX_DB_FILE << "index.dat";
    QTest::newRow("DB_TABLE") << DB_TABLE << "actif";
    QTest::newRow("SQL_CREATE_TABLE") << SQL_CREATE_TABLE << "create table actif ";
    QTest::newRow("SQL_SELECT_ALL") << SQL_SELECT_ALL << "select * from actif ";
    QTest::newRow("SQL_COUNT_ID") << SQL_COUNT_ID << "select count(id) from actif ";
    QTest::newRow("SQL_SELECT_TASK_MODULES")
        << SQL_SELECT_TASK_MODULES
        << "select distinct(module) as module from actif where (catalog='task')";
    QTest::newRow("SQL_ORDER_BY_ID") << SQL_ORDER_BY_ID << "order by id";
    QTest::newRow("SQL_ORDER_BY_ID_DESC") << SQL_ORDER_BY_ID_DESC << "order by id desc";
    QTest::newRow("SQL_CREATE_LOG_TABLE")
        << SQL_CREATE_LOG_TABLE
        << "create table actif  (id INTEGER PRIMARY KEY, dt date, tm time, catalog varchar(30), "
           "module varchar(30), action varchar(30), desc TEXT, state varchar(100), ref integer)";
    QTest::newRow("SQL_CREATE_INDEX_TABLE")
        << SQL_CREATE_INDEX_TABLE
        << "create table actif  (id INTEGER PRIMARY KEY, dt date, tm time, catalog varchar(30), "
           "module varchar(30), remotefile varchar(560), remotefull varchar(2048), "
           "filetime varchar(50), filesize varchar(50), state date)";
    QTest::newRow("SQL_CREATE_MAIL_TABLE")
        << SQL_CREATE_MAIL_TABLE
        << "create table actif  (dt date, tm time, catalog varchar(30), module varchar(30), "
           "save_date date, nb_saves INTEGER, nb_files INTEGER, sent INTEGER); ";
    QTest::newRow("SQL_CREATE_MAIL_INDEX")
        << SQL_CREATE_MAIL_INDEX << " CREATE UNIQUE INDEX [] ON actif (module, save_date); ";
    QTest::newRow("SQL_CREATE_INDEX_MODULE")
        << SQL_CREATE_INDEX_MODULE << "CREATE INDEX ind1 ON actif (module);";
    QTest::newRow("SQL_CREATE_INDEX_REF")
        << SQL_CREATE_INDEX_REF << "CREATE INDEX ind2 ON actif (ref);";
}

void DatabaseConstantsTest::statements()
{
    QFETCH(QString, constant);
    QFETCH(QString, expected);
    QCOMPARE(constant, expected);
}

// Each row gives the create statements, the expected column names in order, the indexed columns in
// index order, and whether the index is unique. The log and index tables both take
// SQL_CREATE_INDEX_MODULE.
void DatabaseConstantsTest::createdTables_data()
{
    QTest::addColumn<QString>("createTable");
    QTest::addColumn<QString>("createIndex");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("indexedColumns");
    QTest::addColumn<bool>("unique");

    QTest::newRow("log") << SQL_CREATE_LOG_TABLE << SQL_CREATE_INDEX_MODULE
                         << QStringList{"id",     "dt",   "tm",    "catalog", "module",
                                        "action", "desc", "state", "ref"}
                         << QStringList{"module"} << false;
    QTest::newRow("index") << SQL_CREATE_INDEX_TABLE << SQL_CREATE_INDEX_MODULE
                           << QStringList{"id",       "dt",         "tm",         "catalog",
                                          "module",   "remotefile", "remotefull", "filetime",
                                          "filesize", "state"}
                           << QStringList{"module"} << false;
    QTest::newRow("mailing") << SQL_CREATE_MAIL_TABLE << SQL_CREATE_MAIL_INDEX
                             << QStringList{"dt",        "tm",       "catalog",  "module",
                                            "save_date", "nb_saves", "nb_files", "sent"}
                             << QStringList{"module", "save_date"} << true;
}

void DatabaseConstantsTest::createdTables()
{
    QFETCH(QString, createTable);
    QFETCH(QString, createIndex);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, indexedColumns);
    QFETCH(bool, unique);

    QSqlDatabase db = open(QStringLiteral("created.dat"));
    QVERIFY(db.isOpen());
    QSqlQuery query(db);
    // The statements go to SQLite exactly as they stand.
    QVERIFY2(query.exec(createTable), qPrintable(query.lastError().text()));
    QVERIFY2(query.exec(createIndex), qPrintable(query.lastError().text()));

    // In table_info, field 1 is the column name.
    QCOMPARE(column(db, QStringLiteral("PRAGMA table_info(actif)"), 1), columns);

    // Exactly one index is expected. An INTEGER PRIMARY KEY is SQLite's rowid and adds no index,
    // and SQL_CREATE_INDEX_REF is never run, so "ind2" must be absent.
    const QStringList indexes = column(db, QStringLiteral("PRAGMA index_list(actif)"), 1);
    QCOMPARE(indexes.size(), 1);
    QVERIFY(!indexes.contains(QStringLiteral("ind2")));
    // The mailing index's name is not compared, only its uniqueness and its columns.
    if (!unique)
        QCOMPARE(indexes.first(), QStringLiteral("ind1"));
    // In index_list, field 2 is the unique flag ("1" or "0"); in index_info, field 2 is the column
    // name.
    QCOMPARE(column(db, QStringLiteral("PRAGMA index_list(actif)"), 2),
             QStringList{unique ? QStringLiteral("1") : QStringLiteral("0")});
    QCOMPARE(column(db, QStringLiteral("PRAGMA index_info('%1')").arg(indexes.first()), 2),
             indexedColumns);
}

void DatabaseConstantsTest::mailingRefusesSecondRowOfADay()
{
    QSqlDatabase db = open(QStringLiteral("mail.dat"));
    QSqlQuery query(db);
    QVERIFY(query.exec(SQL_CREATE_MAIL_TABLE));
    QVERIFY(query.exec(SQL_CREATE_MAIL_INDEX));

    const QString insert = QStringLiteral(
        "insert into actif (dt, tm, catalog, module, save_date, nb_saves, nb_files, sent) "
        "values ('2026-06-15', '10:00:00', 'task', '%1', '%2', %3, 10, 0)");
    // The two-argument arg fills %1 and %2, and the next arg fills %3, the lowest placeholder
    // left, with nb_saves.
    QVERIFY(query.exec(insert.arg("docs", "2026-06-15").arg(1)));
    // The same module and day break the unique index, so the second insert fails; another day or
    // another module is accepted.
    QVERIFY(!query.exec(insert.arg("docs", "2026-06-15").arg(2)));
    QVERIFY(query.exec(insert.arg("docs", "2026-06-16").arg(1)));
    QVERIFY(query.exec(insert.arg("photos", "2026-06-15").arg(1)));
    // Only a replacement takes the place of the day's row.
    QVERIFY(query.exec(QString(insert)
                           .replace("insert into", "insert or replace into")
                           .arg("docs", "2026-06-15")
                           .arg(3)));
    QCOMPARE(column(db,
                    QStringLiteral("select nb_saves from actif where module='docs' "
                                   "and save_date='2026-06-15'"),
                    0),
             QStringList{"3"});
    QCOMPARE(column(db, QStringLiteral("select count(*) from actif"), 0), QStringList{"3"});
}

void DatabaseConstantsTest::browserQueries()
{
    QSqlDatabase db = open(QStringLiteral("log.dat"));
    QSqlQuery query(db);
    QVERIFY(query.exec(SQL_CREATE_LOG_TABLE));
    QVERIFY(query.exec(SQL_CREATE_INDEX_MODULE));
    const QString insert = QStringLiteral(
        "insert into actif (id, dt, tm, catalog, module, action, desc, state, ref) "
        "values (NULL, '2026-06-15', '10:00:00', '%1', '%2', 'run', 'd', 's', 1)");
    // A NULL id in an INTEGER PRIMARY KEY column gets the next rowid, so the rows take ids 1 to 4
    // and the "app" row is id 2.
    for (const auto &row : {QPair<QString, QString>{"task", "docs"},
                            {"app", "soft"},
                            {"task", "photos"},
                            {"task", "docs"}})
        QVERIFY(query.exec(insert.arg(row.first, row.second)));

    // The where piece carries its own trailing space because SQL_ORDER_BY_ID starts without one.
    const QString where = QStringLiteral(" where (catalog='task') ");
    // Field 0 of "select *" is the id; the filter leaves 1, 3 and 4.
    QCOMPARE(column(db, SQL_SELECT_ALL + where + SQL_ORDER_BY_ID, 0), (QStringList{"1", "3", "4"}));
    QCOMPARE(column(db, SQL_COUNT_ID + where, 0), QStringList{"3"});
    QStringList modules = column(db, SQL_SELECT_TASK_MODULES, 0);
    // distinct collapses the two "docs" rows but promises no order, so the list is sorted before
    // the comparison.
    modules.sort();
    QCOMPARE(modules, (QStringList{"docs", "photos"}));
}

PARVOX_TEST_CLASS(DatabaseConstantsTest)
#include "tst_databaseconstants.moc"
