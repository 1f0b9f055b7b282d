// The backup into a destination folder: what the folder holds, the choice of
// the files to copy, the folders of a first save and the copies themselves.
#include "taskthread.h"

void TaskThread::DestTaskS() { }
void TaskThread::AnalyzeDestS() { }
QStringList TaskThread::GetShouldListDestS(const QMap<QString, QString> &,
                                           const QMultiMap<QString, QString> &)
{
    return {};
}
void TaskThread::CreateDestPathsS() { }
void TaskThread::CopyListS(QMultiMap<QString, QString> *, QMultiMap<QString, QString> *) { }
