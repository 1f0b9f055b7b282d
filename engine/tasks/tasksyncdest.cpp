// The propagation of deletions into a destination folder.
#include "taskthread.h"

void TaskThread::SyncDestS(const QMap<QString, QString> &, const QMultiMap<QString, QString> &,
                           const QMultiMap<QString, QString> &)
{
}
