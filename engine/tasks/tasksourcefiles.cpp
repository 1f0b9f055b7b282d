// Helpers for the files a run transfers: copies of locked files, archives,
// big files, size sums, system files, index rows and re-keyed folder maps.
#include "taskbase.h"

void TaskBase::PrepareSourceFile(QString &, QString &, bool &, bool &, bool &, QString &) { }
bool TaskBase::IsVirtualDiskImage(const QString &) { return false; }
bool TaskBase::CompressForUpload(const QString &, const QString &, int) { return false; }
void TaskBase::MarkBigFile(const QString &, qint64, bool &) const { }
void TaskBase::RemoveSystemFiles(QMap<QString, QString> &) { }
void TaskBase::SumFileSizes(const QMap<QString, QString> &) { }
void TaskBase::SumFileSizes(const QStringList &) { }
bool TaskBase::IndexInsert(const QString &, const QString &, const QString &, qint64) { return false; }
bool TaskBase::IndexDelete(const QString &, bool) { return false; }
bool TaskBase::IndexMarkDeleted(int, const QDate &) { return false; }
QHash<QString, QString> TaskBase::LowerFolderHash(const QMultiMap<QString, QString> &) { return {}; }
QMap<QString, QString> TaskBase::LowerFolderMap(const QMultiMap<QString, QString> &) { return {}; }
