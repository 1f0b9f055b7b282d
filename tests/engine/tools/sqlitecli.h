#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

/**
 * Reads a database file with the sqlite3 program, so tests check what is on
 * disk, not what the engine's own connection believes.
 */
namespace sqlitecli {

inline QString run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ")
            + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

/** The ".schema" text of the file. */
inline QString schema(const QString &file)
{
    return run({file, QStringLiteral(".schema")});
}

/** The rows of a select, each a map of column name to value. */
inline QList<QVariantMap> rows(const QString &file, const QString &select)
{
    const QString output = run({QStringLiteral("-json"), file, select});
    QList<QVariantMap> result;
    const QJsonArray array = QJsonDocument::fromJson(output.toUtf8()).array();
    for (const QJsonValue &value : array)
        result << value.toObject().toVariantMap();
    return result;
}

/** The values of one column of rows, in order; a row without it gives its "error" text. */
inline QStringList column(const QList<QVariantMap> &rows, const QString &name)
{
    QStringList values;
    for (const QVariantMap &row : rows)
        values << row.value(name, row.value(QStringLiteral("error"))).toString();
    return values;
}

/** The journal mode the file is in ("wal", "delete"), as a new connection finds it. */
inline QString journalMode(const QString &file)
{
    return run({file, QStringLiteral("pragma journal_mode")}).trimmed();
}

/**
 * The rows of a select on the database file alone, copied without its
 * companions: what a plain copy or an archive of the bare file would hold.
 */
inline QList<QVariantMap> rowsOfFileAlone(const QString &file, const QString &select)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("alone.db"));
    if (!folder.isValid() || !QFile::copy(file, copy))
        return {QVariantMap{{QStringLiteral("error"), QStringLiteral("no copy of ") + file}}};
    return rows(copy, select);
}

} // namespace sqlitecli
