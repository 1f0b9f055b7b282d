#include "debuginfo.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

namespace {
QMutex instanceMutex;
DebugInfo *theInstance = nullptr;
} // namespace

DebugInfo::DebugInfo() = default;

DebugInfo::~DebugInfo() = default;

DebugInfo *DebugInfo::instance()
{
    QMutexLocker locker(&instanceMutex);
    if (!theInstance) {
        theInstance = new DebugInfo;
        if (QCoreApplication *app = QCoreApplication::instance())
            theInstance->moveToThread(app->thread());
    }
    return theInstance;
}

void DebugInfo::release()
{
    QMutexLocker locker(&instanceMutex);
    delete theInstance;
    theInstance = nullptr;
}

void DebugInfo::write_info(QString category, QString subject, QString description)
{
    // The event log is switched off: nothing is opened and nothing is stored.
    Q_UNUSED(category)
    Q_UNUSED(subject)
    Q_UNUSED(description)
}
