#include "taskthreadindex.h"

#include "engine/cloud/connection.h"
#include "engine/cloud/connectionfactory.h"

TaskThreadIndex::TaskThreadIndex(QObject *parent)
    : QThread(parent)
{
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

void TaskThreadIndex::run() { }

void TaskThreadIndex::MyUpdateProgress(qlonglong, QString) { }

void TaskThreadIndex::AttachDialog(QObject *dialog)
{
    m_dialog = dialog;
}
