#include "threadrun.h"

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/tasks/taskthreaddelete.h"
#include "engine/tasks/taskthreadrestore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <functional>

namespace enginerun {

namespace {

/**
 * Turns the event loop until the object is gone. At the deadline stop() is
 * called once and the thread is waited for, so that nothing it reports to
 * outlives the caller's frame.
 */
bool WaitUntilGone(QPointer<QThread> thread, int timeoutMs, const std::function<void()> &stop)
{
    QDeadlineTimer deadline(timeoutMs);
    bool inTime = true;
    while (thread) {
        if (inTime && deadline.hasExpired()) {
            inTime = false;
            stop();
            thread->wait();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // finished() has queued deleteLater; a nested loop does not run it by itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (thread)
            QThread::msleep(5);
    }
    return inTime;
}

DeleteOutcome RunDelete(TaskThreadDelete *thread, const QString &taskName, QObject *dialog,
                        int timeoutMs, bool listMode)
{
    DeleteOutcome outcome;
    thread->m_taskName = taskName;
    thread->m_updateIndex = INDEX_ENABLED;
    if (listMode)
        thread->m_results = &outcome.results;
    if (dialog)
        thread->AttachDialog(dialog, false);
    // Read on the thread during its run: a direct slot of finished() may meet the object
    // being deleted, a queued one (received by the thread) be dropped with it.
    QObject::connect(
        thread, &TaskThreadDelete::sigUpdateFinished, thread,
        [&outcome] { outcome.finishedSignal = true; }, Qt::DirectConnection);
    QObject::connect(
        thread, &TaskThreadDelete::sigRunEnded, thread,
        [&outcome](const DeleteRunOutcome &ended) {
            outcome.result = ended.result;
            outcome.notDeleted = ended.notDeleted;
        },
        Qt::DirectConnection);
    thread->start();
    outcome.ended = WaitUntilGone(thread, timeoutMs, [thread] { thread->StopThread(); });
    return outcome;
}

} // namespace

QString TaskStoreFolder(const QString &taskName)
{
    const TaskBilan *task = GetConfig()->FindTask(taskName);
    if (!task)
        return QString();
    const QString folder = QStringLiteral("votrecompte/") + task->name.toLower();
    return IsLocalTask(taskName) ? task->localdir + QLatin1Char('/') + folder : folder;
}

bool IsLocalTask(const QString &taskName)
{
    const TaskBilan *task = GetConfig()->FindTask(taskName);
    return task && task->remote == 0 && !task->localdir.isEmpty();
}

RestoreOutcome RestoreThroughThread(const QString &taskName, const QStringList &selection,
                                    const QString &target, QObject *dialog, int timeoutMs)
{
    RestoreOutcome outcome;
    // Made here rather than by StartRestore: the outcome is read as the run
    // ends, so the connections must come before it starts. Both on the thread
    // during its run, as for a deletion.
    auto *thread = new TaskThreadRestore(taskName, selection, target, RestoreOptions(), dialog);
    QObject::connect(
        thread, &TaskThreadRestore::sigRestoreFinished, thread,
        [&outcome] { outcome.finishedSignal = true; }, Qt::DirectConnection);
    QObject::connect(
        thread, &TaskThreadRestore::sigRunEnded, thread,
        [&outcome](const RestoreRunOutcome &ended) {
            outcome.restoredCount = ended.restoredCount;
            outcome.restoredSize = ended.restoredSize;
            outcome.restoredText = ended.restoredText;
            outcome.failedLines = ended.failedFiles;
            outcome.keptFiles = ended.keptFiles;
            outcome.endTime = ended.endTime;
        },
        Qt::DirectConnection);
    QPointer<QThread> watched(thread);
    thread->RunTask();
    outcome.ended = WaitUntilGone(watched, timeoutMs, [thread] { thread->StopRestore(); })
        && outcome.endTime.isValid();
    return outcome;
}

DeleteOutcome DeleteFilesThroughThread(const QString &taskName, const QStringList &paths,
                                       QObject *dialog, int timeoutMs)
{
    return RunDelete(new TaskThreadDelete(paths, 0, true), taskName, dialog, timeoutMs, true);
}

DeleteOutcome DeleteFolderThroughThread(const QString &taskName, const QString &folder,
                                        QObject *dialog, int timeoutMs)
{
    return RunDelete(new TaskThreadDelete(folder, 0, true), taskName, dialog, timeoutMs, false);
}

} // namespace enginerun
