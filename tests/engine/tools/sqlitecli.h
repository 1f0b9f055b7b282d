#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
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

} // namespace sqlitecli
