/*
 * Deletes stored paths on a thread of its own: run registers the thread with the configuration,
 * builds a back-end from the configuration's settings, and DeleteWith either deletes one folder
 * tree (single-path mode) or each listed file in turn. Before any deletion, each back-end gets the
 * task's fence from StoreFenceOfTask, and NoteFailure records why a path was not deleted. m_mutex
 * guards m_connection between run and StopThread, which may be called from any thread. On every
 * path, run ends by leaving the delete-thread list and emitting sigRunEnded with a copy of the
 * result and reasons.
 */
#include "taskthreaddelete.h"

#include "progressdialoglink.h"

#include "engine/cloud/connection.h"
#include "engine/cloud/connectionfactory.h"
#include "engine/cloud/cooltool.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"
#include "engine/tools/storednames.h"

#include <QMutexLocker>
#include <QReadLocker>

// Single-path mode: m_path keeps the lowered stored form of path, and m_paths stays empty.
TaskThreadDelete::TaskThreadDelete(const QString &path, int mode, bool notifyFinish)
    : m_path(LowerStoredPart(path))
    , m_singlePath(true)
    , m_notifyFinish(notifyFinish)
{
    Q_UNUSED(mode)
    PrepareEnd();
}

// List mode: m_singlePath keeps its default false and m_path stays empty; paths are used as given,
// duplicates included.
TaskThreadDelete::TaskThreadDelete(const QList<QString> &paths, int mode, bool notifyFinish)
    : m_notifyFinish(notifyFinish)
    , m_paths(paths)
{
    Q_UNUSED(mode)
    PrepareEnd();
}

TaskThreadDelete::~TaskThreadDelete()
{
    delete m_connection;
}

void TaskThreadDelete::PrepareEnd()
{
    // A receiver on another thread gets the outcome queued: its type must be known by name.
    qRegisterMetaType<DeleteRunOutcome>();
    // Every constructed thread deletes itself after finished(), so a creator must not delete it
    // once started.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TaskThreadDelete::AttachDialog(QObject *dialog, bool closeOnFinish)
{
    m_dialog = dialog;
    LinkProgressDialog(this, dialog, closeOnFinish);
}

void TaskThreadDelete::RequestStop(CallFrom caller)
{
    Q_UNUSED(caller)
    StopThread();
}

void TaskThreadDelete::StopThread()
{
    // m_stop is set before the lock is taken, and run checks it under that same lock after storing
    // the back-end, so a stop that comes before the back-end exists is not lost.
    m_stop = true;
    m_result = false;
    {
        QMutexLocker locker(&m_mutex);
        if (m_connection)
            m_connection->SetStop(true);
    }
    emit sigStopThread();
}

void TaskThreadDelete::run()
{
    // Registered for the whole run; Unregister removes it on both branches below.
    GetConfig()->AddDeleteThread(this);
    Connection *connection = CreateConnectionFromConfig();
    {
        QMutexLocker locker(&m_mutex);
        m_connection = connection;
        // A stop asked before the back-end existed reaches it now.
        if (m_connection && m_stop.load())
            m_connection->SetStop(true);
    }
    if (connection) {
        DeleteWith(*connection);
        // The back-end is deleted under m_mutex so a StopThread arriving at the end never calls
        // SetStop on a freed object.
        QMutexLocker locker(&m_mutex);
        delete m_connection;
        m_connection = nullptr;
    } else {
        // An unknown protocol: nothing can be deleted.
        m_result = false;
        // Without a back-end, list mode still gives the creator one false flag per path, so its
        // list matches m_paths in length.
        if (m_results && !m_singlePath)
            for (int i = 0; i < m_paths.size(); ++i)
                m_results->append(false);
    }
    // A stopped run emits no sigUpdateFinished, but it still emits sigRunEnded.
    if (m_notifyFinish && !m_stop.load())
        emit sigUpdateFinished();
    Unregister();
    // The outcome is a copy taken here, before finished() lets deleteLater free this object.
    emit sigRunEnded(DeleteRunOutcome{m_result.load(), m_notDeleted});
}

void TaskThreadDelete::DeleteWith(Connection &connection)
{
    // The fence is set on the back-end before any deletion can reach it.
    PrepareBackEnd(connection);
    // A failed connection shows as failed deletions: the back-end reconnects or fails.
    connection.Connect();
    // Each deleted file, straight from the back-end (queued: the dialog lives elsewhere).
    if (m_dialog)
        LinkBySignature(&connection, SIGNAL(sigUpdateProgress(qlonglong, QString)), m_dialog,
                        SLOT(DeleteProgress(qlonglong, QString)));
    IndexTool *index = OpenIndex();
    if (m_singlePath) {
        // A single call removes the whole tree; no flag is appended to m_results in this mode.
        m_result = connection.DeleteDirFiles(m_path, 0, true, index, this);
        if (!m_result)
            NoteFailure(connection, m_path, true);
    } else {
        // List mode starts true, and any failed file or a stop turns it false. A stop breaks the
        // loop, so m_results may hold fewer flags than m_paths: with three paths and a stop after
        // the first, it holds one flag.
        m_result = true;
        for (const QString &path : qAsConst(m_paths)) {
            if (m_stop.load()) {
                m_result = false;
                break;
            }
            const bool deleted = connection.DeleteFile(path, true, true, index);
            if (m_results)
                m_results->append(deleted);
            if (!deleted) {
                m_result = false;
                NoteFailure(connection, path, false);
            }
        }
    }
    if (m_index) {
        DeleteIndexTool(m_index);
        m_index = nullptr;
    }
    // The back-end's pointer is cleared before the log tool is freed, so it never refers to a
    // freed tool.
    connection.logTool = nullptr;
    DeleteLogTool(m_log);
    m_log = nullptr;
}

void TaskThreadDelete::PrepareBackEnd(Connection &connection)
{
    connection.taskName = m_taskName;
    // The module is the lowered task name, e.g. task "Docs" gives module "docs".
    connection.taskModule = m_taskName.toLower();
    // A CoolTool back-end gets a fence over a folder of the file system; any other back-end gets a
    // remote path fence.
    connection.m_deletionFence = StoreFenceOfTask(qobject_cast<CoolTool *>(&connection) != nullptr);
    if (!LOGGING_ENABLED)
        return;
    m_log = new LogTool(QString(), true, nullptr);
    connection.logTool = m_log;
    connection.logEnabled = true;
}

StoreFence TaskThreadDelete::StoreFenceOfTask(bool folderStore) const
{
    const ConfigXML *config = GetConfig();
    const TaskBilan *task = config ? config->FindTask(m_taskName) : nullptr;
    // Without a configuration or a matching task, the fence is closed, and the task name is part
    // of its reason.
    if (!task)
        return StoreFence::Closed(tr("no task named") + QLatin1Char(' ') + m_taskName);
    // The task's fields are read under the settings read lock.
    QReadLocker locker(&config->settingsLock);
    const QString store = Util::JoinPath(ACCOUNT_DIR, task->name.toLower());
    if (!folderStore)
        return StoreFence::Remote(store);
    return StoreFence::FileSystem(
        Util::JoinPath(task->remote != 0 ? task->destpath : task->localdir, store));
}

void TaskThreadDelete::NoteFailure(Connection &connection, const QString &path, bool isFolder)
{
    // After a stop, no reason is recorded.
    if (m_stop.load())
        return;
    QString why;
    // When Admit returns a non-null value, the reason is looked up in the store; otherwise the
    // reason Admit wrote into why stands.
    if (!connection.m_deletionFence.Admit(path, &why).isNull()) {
        const bool stored = isFolder ? connection.DirExists(path) : connection.FileExists(path);
        // Checked in order: absence from the store first, then the back-end's last error text,
        // then a generic reason.
        why = !stored                                  ? tr("not in the store")
            : !connection.GetLastErrorText().isEmpty() ? connection.GetLastErrorText()
                                                       : tr("cannot be deleted");
    }
    // A path listed twice keeps the later reason.
    m_notDeleted.insert(path, why);
}

IndexTool *TaskThreadDelete::OpenIndex()
{
    if (!m_updateIndex)
        return nullptr;
    m_index = new IndexTool(QString());
    m_index->connection = m_connection;
    QStringList modules;
    // Each module is the last part of a path's task folder, lowered, with empty names and
    // duplicates skipped: two paths in one task folder give one module.
    for (const QString &path : m_singlePath ? QList<QString>{m_path} : m_paths) {
        const QString module = LastPathPart(TaskFolderOf(path)).toLower();
        if (!module.isEmpty() && !modules.contains(module))
            modules << module;
    }
    // Each load replaces the ids of the one before: keep them all.
    QMap<QString, int> ids;
    for (const QString &module : qAsConst(modules)) {
        m_index->LoadModule(module);
        ids.insert(m_index->entryIds);
    }
    m_index->entryIds = ids;
    return m_index;
}

void TaskThreadDelete::Unregister()
{
    GetConfig()->RemoveDeleteThread(this);
}
