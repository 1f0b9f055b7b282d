#include "taskthreadindex.h"

#include "progressdialoglink.h"

#include "engine/cloud/connection.h"
#include "engine/cloud/connectionfactory.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/tools/indextool.h"

TaskThreadIndex::TaskThreadIndex(QObject *parent)
    : QThread(parent)
{
    // A receiver on another thread gets the outcome queued: its type must be known by name.
    qRegisterMetaType<IndexRunOutcome>();
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TaskThreadIndex::~TaskThreadIndex() = default;

void TaskThreadIndex::StopThread()
{
    m_stop = true;
}

std::unique_ptr<StoreWalker> TaskThreadIndex::CreateStoreWalker()
{
    std::unique_ptr<Connection> connection(CreateConnectionFromConfig());
    if (!connection)
        return nullptr;
    // Direct: the back-end lives on the rebuilding thread, whose loop is busy walking.
    connect(connection.get(), qOverload<qlonglong, QString>(&Connection::sigUpdateProgress), this,
            &TaskThreadIndex::sigUpdateProgress, Qt::DirectConnection);
    return connection;
}

bool TaskThreadIndex::RebuildStopRequested() const
{
    return m_stop.load();
}

void TaskThreadIndex::run()
{
    IndexRunOutcome outcome;
    ConfigXML *config = GetConfig();
    std::unique_ptr<Connection> connection(CreateConnectionFromConfig());
    if (connection && connection->Connect()) {
        outcome.connected = true;
        config->SetRemoteTaskFolders(connection->ListSubDirs(ACCOUNT_DIR));
        connection.reset();
        config->LogAppEvent(QStringLiteral("update"), tr("Update Index"), QString());
        // A stop asked meanwhile leaves the index as it is.
        if (!m_stop.load()) {
            // A tool of its own: an index tool serves the thread that made it.
            IndexTool *index = new IndexTool(QString());
            outcome.rebuilt = index->Rebuild(config->RemoteTaskFolders(false), this);
            DeleteIndexTool(index);
        }
    } else {
        connection.reset();
        config->LogAppEvent(QStringLiteral("connect"), tr("connect fail"), tr("error"));
    }
    outcome.stopped = m_stop.load();
    if (!outcome.stopped)
        emit sigUpdateFinished();
    emit sigRunEnded(outcome);
}

void TaskThreadIndex::MyUpdateProgress(qlonglong, QString) { }

void TaskThreadIndex::AttachDialog(QObject *dialog)
{
    m_dialog = dialog;
    LinkProgressDialog(this, dialog, true);
}
