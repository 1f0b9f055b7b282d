// The upload of the chosen files of a versioned remote backup.
#include "taskthread.h"

void TaskThread::UploadListS(QMultiMap<QString, QString> *, QMultiMap<QString, QString> *) { }
bool TaskThread::UploadBigFile(QMultiMap<QString, QString> *, QMultiMap<QString, QString> *,
                               const QString &, const QString &, bool, const QString &, qint64,
                               const QString &, const QString &, const QString &, const QString &,
                               const QString &, const QString &, QString &) { return false; }
bool TaskThread::PlainUpload(QMultiMap<QString, QString> *, QMultiMap<QString, QString> *,
                             const QString &, const QString &, qint64, const QString &,
                             const QString &, const QString &, QString &) { return false; }
void TaskThread::SyncFileS(const QMap<QString, QString> &, const QMultiMap<QString, QString> &,
                           const QMultiMap<QString, QString> &) { }
