// heldindexrun CONFIG TASK: the process the index durability test kills.
//
// It loads the engine from CONFIG as the start-up does (the data folder is
// XDG_DATA_HOME's), prints "data FOLDER", runs TASK to its end and prints
// "first run over". On a line read from its standard input it takes the
// engine's index lock for writing, prints "index held" and runs TASK again:
// that run stores what changed on the server, but every index row it tries
// to write waits for the lock, so it never records a file it stored. The
// test kills it there, between an upload and its index row.
#include "engineloader.h"

#include "engine/common/databaselocks.h"
#include "engine/common/util.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QWriteLocker>

namespace {

const int RUN_TIMEOUT_MS = 180000;
const int DAY_MS = 24 * 3600 * 1000;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: heldindexrun CONFIG TASK\n";
        return 2;
    }
    const QString task = arguments.at(2);
    QString error;
    if (!enginerun::LoadEngine(arguments.at(1), &error)) {
        QTextStream(stderr) << error << '\n';
        return 2;
    }
    out() << "data " << Util::DataDir() << Qt::endl;
    if (!enginerun::RunTask(task, RUN_TIMEOUT_MS)) {
        out() << "first run failed" << Qt::endl;
        return 1;
    }
    out() << "first run over" << Qt::endl;

    QTextStream(stdin).readLine();
    QWriteLocker held(&INDEX_DB_LOCK);
    out() << "index held" << Qt::endl;
    enginerun::RunTask(task, DAY_MS);
    out() << "second run over" << Qt::endl;
    return 1;
}
