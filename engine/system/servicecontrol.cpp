/*
 * Builds RunScCommand lines for the service SERVICE_NAME and gives a translated not-installed
 * text. Each command is started with elevation and is not awaited.
 */
#include "servicecontrol.h"

#include "engine/common/systemglobal.h"
#include "engine/system/programlaunch.h"

#include <QCoreApplication>

void EnableService()
{
    // The two lines run only while SERVICE_NAME matches RunScCommand's unit-name pattern.
    RunScCommand(QStringLiteral("start ") + SERVICE_NAME, true);
    RunScCommand(QStringLiteral("config ") + SERVICE_NAME + QStringLiteral(" start= auto"), true);
}

void RemoveService()
{
    RunScCommand(QStringLiteral("delete ") + SERVICE_NAME, true);
}

QString ServiceNotInstalledText()
{
    return SERVICE_NAME + QLatin1Char(' ')
        + QCoreApplication::translate("ServiceControl", "not installed");
}
