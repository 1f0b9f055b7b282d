// The versioned remote backup: what the store holds, what the sources hold,
// the exclusions, the sizes, the choice of the files to send and the folders
// of a first save.
#include "taskthread.h"

void TaskThread::VersionTaskS() { }
void TaskThread::AnalyzeRemoteS() { }
void TaskThread::AnalyzeLocal() { }
void TaskThread::ExcludeFilesS(QMap<QString, QString> &) { }
void TaskThread::CalcFileSizesS(const QMap<QString, QString> &) { }
void TaskThread::CalcFileSizesS(const QStringList &) { }
QStringList TaskThread::GetShouldListS(const QMap<QString, QString> &, const QMultiMap<QString, QString> &) { return {}; }
void TaskThread::CreateRemotePathsS() { }
