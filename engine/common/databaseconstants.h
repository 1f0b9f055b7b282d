#pragma once

#include <QString>

// Names and statements of the engine's SQLite databases (log, index and
// mailing), each one table "actif". One copy per including source file, like
// the engine constants; a composed statement follows its parts.
//
// The statements go to SQLite character for character: the double blanks
// after the table name, the trailing "; " of the mailing table and the blanks
// around the mailing index are part of them.

const QString LOG_DB_FILE = QStringLiteral("log.dat");
const QString INDEX_DB_FILE = QStringLiteral("index.dat");
const QString DB_TABLE = QStringLiteral("actif");
const QString SQL_CREATE_TABLE = QStringLiteral("create table ") + DB_TABLE + QStringLiteral(" ");
const QString SQL_SELECT_ALL = QStringLiteral("select * from ") + DB_TABLE + QStringLiteral(" ");
const QString SQL_COUNT_ID
    = QStringLiteral("select count(id) from ") + DB_TABLE + QStringLiteral(" ");
const QString SQL_SELECT_TASK_MODULES = QStringLiteral("select distinct(module) as module from ")
    + DB_TABLE + QStringLiteral(" where (catalog='task')");
const QString SQL_ORDER_BY_ID = QStringLiteral("order by id");
const QString SQL_ORDER_BY_ID_DESC = QStringLiteral("order by id desc");
const QString SQL_CREATE_LOG_TABLE = SQL_CREATE_TABLE
    + QStringLiteral(" (id INTEGER PRIMARY KEY, dt date, tm time, catalog varchar(30), "
                     "module varchar(30), action varchar(30), desc TEXT, state varchar(100), "
                     "ref integer)");
const QString SQL_CREATE_INDEX_TABLE = SQL_CREATE_TABLE
    + QStringLiteral(" (id INTEGER PRIMARY KEY, dt date, tm time, catalog varchar(30), "
                     "module varchar(30), remotefile varchar(560), remotefull varchar(2048), "
                     "filetime varchar(50), filesize varchar(50), state date)");
const QString SQL_CREATE_MAIL_TABLE = SQL_CREATE_TABLE
    + QStringLiteral(" (dt date, tm time, catalog varchar(30), module varchar(30), "
                     "save_date date, nb_saves INTEGER, nb_files INTEGER, sent INTEGER); ");
// A literal of its own: it names the table without DB_TABLE.
const QString SQL_CREATE_MAIL_INDEX
    = QStringLiteral(" CREATE UNIQUE INDEX [] ON actif (module, save_date); ");
const QString SQL_CREATE_INDEX_MODULE
    = QStringLiteral("CREATE INDEX ind1 ON ") + DB_TABLE + QStringLiteral(" (module);");
const QString SQL_CREATE_INDEX_REF
    = QStringLiteral("CREATE INDEX ind2 ON ") + DB_TABLE + QStringLiteral(" (ref);");
