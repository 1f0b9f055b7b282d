/*
 * Copies, moves and removes an SQLite file together with its -wal, -shm and -journal companions.
 * CopyTo and MoveTo first clear the target and its companions, and they undo what they did if a
 * step fails.
 */
#include "databasefile.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString WAL_SUFFIX = QStringLiteral("-wal");
const QString SHM_SUFFIX = QStringLiteral("-shm");
const QString JOURNAL_SUFFIX = QStringLiteral("-journal");
/** The first 16 bytes of every SQLite database file. */
const QByteArray SQLITE_HEADER("SQLite format 3\0", 16);

/** A connection name of its own per call; the log tools' names never take this form. */
QString temporaryConnectionName()
{
    // The atomic counter gives each call a distinct connection name, even across threads, so
    // concurrent copies do not share an entry in QSqlDatabase's registry of named connections.
    static QAtomicInteger<quint64> next;
    return QStringLiteral("databasefile") + QString::number(next.fetchAndAddRelaxed(1));
}

/** Whether nothing is at path any more (a dangling link counts as something). */
bool removeIfThere(const QString &path)
{
    const QFileInfo info(path);
    // A dangling link fails exists() but passes isSymLink(), so it is removed instead of being
    // reported as already gone.
    return (!info.exists() && !info.isSymLink()) || QFile::remove(path);
}

} // namespace

DatabaseFile::DatabaseFile(const QString &path)
    : m_path(path)
{
}

QStringList DatabaseFile::Companions() const
{
    return {m_path + WAL_SUFFIX, m_path + SHM_SUFFIX, m_path + JOURNAL_SUFFIX};
}

bool DatabaseFile::HoldsDatabase() const
{
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) && file.read(SQLITE_HEADER.size()) == SQLITE_HEADER;
}

bool DatabaseFile::CopyTo(const QString &target) const
{
    const DatabaseFile copy(target);
    // The target must be cleared: VACUUM INTO fails on a non-empty existing file, and QFile::copy
    // does not overwrite.
    if (!copy.Remove())
        return false;
    // A file that opens as SQLite is copied through a connection, so rows still in its write-ahead
    // log reach the copy. Any other file is copied byte for byte.
    const bool copied = HoldsDatabase() ? vacuumInto(target) : QFile::copy(m_path, target);
    if (!copied)
        copy.Remove();
    return copied;
}

bool DatabaseFile::vacuumInto(const QString &target) const
{
    const QString name = temporaryConnectionName();
    bool copied = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(m_path);
        database.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (database.open()) {
            QSqlQuery query(database);
            // The target path is bound as a value, not spliced into the SQL text.
            copied = query.prepare(QStringLiteral("VACUUM INTO ?"));
            query.addBindValue(target);
            copied = copied && query.exec();
            query.finish();
            database.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return copied;
}

bool DatabaseFile::MoveTo(const QString &target) const
{
    const DatabaseFile moved(target);
    if (!moved.Remove())
        return false;
    QStringList movedLogs;
    // The lambda returns false so that each failing step can return its result directly.
    const auto putLogsBack = [&] {
        for (const QString &suffix : qAsConst(movedLogs))
            QFile::rename(target + suffix, m_path + suffix);
        return false;
    };
    // The logs go first: a file that arrived without them would have lost their rows.
    for (const QString &suffix : {WAL_SUFFIX, JOURNAL_SUFFIX}) {
        if (!QFileInfo::exists(m_path + suffix))
            continue;
        if (!QFile::rename(m_path + suffix, target + suffix))
            return putLogsBack();
        movedLogs << suffix;
    }
    if (!QFile::rename(m_path, target))
        return putLogsBack();
    // The -shm index is not moved; SQLite rebuilds it from the log.
    removeIfThere(m_path + SHM_SUFFIX);
    return true;
}

bool DatabaseFile::Remove() const
{
    bool removed = removeIfThere(m_path);
    // Every companion is tried even after a failure, because the call comes before the &&. If the
    // main file fails, the companions are still removed and the result is false.
    for (const QString &companion : Companions())
        removed = removeIfThere(companion) && removed;
    return removed;
}
