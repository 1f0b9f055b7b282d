// The steps around a run's main work: log, commands, back-end, connection,
// destination folders, sources, index update, remote task folders, mail.
#include "taskbase.h"

#include "engine/cloud/connection.h"

void TaskBase::InitLog() { }
void TaskBase::RunTaskCommand(const QString &) { }
void TaskBase::WaitUnlessStopped(unsigned) { }
Connection *TaskBase::CreateTaskConnection(bool) { return nullptr; }
void TaskBase::ConfigureConnection(Connection *) { }
bool TaskBase::ConnectIfRemote() { return false; }
bool TaskBase::ConnectRemote() { return false; }
bool TaskBase::CreateRemoteRoots() { return false; }
bool TaskBase::CheckLocalDestination() { return false; }
void TaskBase::CollectSourcesS() { }
QStringList TaskBase::RemoveContaining(const QStringList &list, const QString &) { return list; }
void TaskBase::RunIndexUpdate() { }
void TaskBase::ListRemoteTaskDirs() { }
void TaskBase::CheckMail() { }
