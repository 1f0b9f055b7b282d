#pragma once

#include "engine/tools/logtool.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Databases in the states the engine meets them in: left by a killed process,
// read by another connection meanwhile.

/**
 * Leaves at path a log database whose rows, one per module given, are
 * committed but wait in path + "-wal" only, as a process killed after its
 * commits leaves them: the file and its log are copied while the tool that
 * wrote them is still open, before any checkpoint.
 */
inline bool leaveKilledDatabase(const QString &path, const QStringList &modules)
{
    QTemporaryDir live;
    if (!live.isValid())
        return false;
    const QString file = live.filePath(QStringLiteral("live.dat"));
    LogTool *tool = new LogTool(file, true, nullptr);
    bool written = true;
    for (const QString &module : modules)
        written = tool->WriteLog(QStringLiteral("task"), module, QStringLiteral("a"), QString(),
                                 QString(), 0)
                > 0
            && written;
    const bool copied = written && QFile::copy(file, path)
        && QFile::copy(file + QStringLiteral("-wal"), path + QStringLiteral("-wal"));
    DeleteLogTool(tool);
    return copied;
}

/**
 * A second connection to a database that holds a read transaction open for
 * its lifetime, as a reader of the log browser may: a checkpoint cannot fold
 * the write-ahead log back into the file meanwhile.
 */
class OpenReadTransaction
{
public:
    explicit OpenReadTransaction(const QString &path)
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        database.setDatabaseName(path);
        if (!database.open() || !database.transaction())
            return;
        QSqlQuery query(database);
        m_reading = query.exec(QStringLiteral("select count(*) from actif")) && query.next();
    }
    ~OpenReadTransaction()
    {
        {
            QSqlDatabase database = QSqlDatabase::database(name(), false);
            database.rollback();
            database.close();
        }
        QSqlDatabase::removeDatabase(name());
    }
    OpenReadTransaction(const OpenReadTransaction &) = delete;
    OpenReadTransaction &operator=(const OpenReadTransaction &) = delete;

    bool reading() const { return m_reading; }

private:
    static QString name() { return QStringLiteral("open-read-transaction"); }

    bool m_reading = false;
};
