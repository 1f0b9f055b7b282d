// killedcopy WORK TARGET SOURCE: copies SOURCE over TARGET as a run stores a
// file into a local destination, its staging file recorded in the work folder
// WORK. The clean-up test feeds SOURCE through a pipe and kills the copy half
// way, so the leftover and its record are the ones a killed run leaves.
#include "engine/cloud/cooltool.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        QTextStream(stderr) << "usage: killedcopy WORK TARGET SOURCE\n";
        return 2;
    }
    CoolTool store;
    store.workPath = arguments.at(1);
    const QString &source = arguments.at(3);
    return store.CopyLocalFile(arguments.at(2), source, false, false, source, false, false) ? 0 : 1;
}
