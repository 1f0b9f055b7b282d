#include "writeaheadlog.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

bool UseWriteAheadLog(QSqlDatabase &database)
{
    QSqlQuery query(database);
    // The answer is the mode the file is in afterwards.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next()
        || query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return false;
    query.finish();
    // Without the log, NORMAL would weaken the rollback journal: only set once in WAL mode.
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}
