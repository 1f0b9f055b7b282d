#include "engineloader.h"

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/system/enginestartup.h"
#include "engine/tasks/taskthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFileInfo>
#include <QThread>

namespace enginerun {

bool LoadEngine(const QString &configPath, QString *error)
{
    ConfigXML *config = GetConfig();
    if (!config->LoadConfig(configPath, true)) {
        if (error)
            *error = QStringLiteral("cannot read the configuration file %1").arg(configPath);
        return false;
    }
    if (QFileInfo::exists(Util::LastLogPath()))
        config->LoadLastLog(Util::LastLogPath());
    InitApplication(true);
    return true;
}

bool RunTask(const QString &name, int timeoutMs)
{
    TaskThread::StartTask(name, 0, QString(), 0);
    const ConfigXML *config = GetConfig();
    QDeadlineTimer deadline(timeoutMs);
    if (!config->FindRunningTask(name))
        return false;
    while (config->FindRunningTask(name)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    // FinishTask has run; its deleteLater comes next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

void UnloadEngine()
{
    FreeApplication(false);
}

} // namespace enginerun
