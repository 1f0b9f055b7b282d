/*
 * Runs the engine's start-up and teardown around process-wide globals. InitApplication opens the
 * trace, names the weekly log database under LOG_DB_LOCK, then creates the week, soft, index and
 * mail tools that the configuration asks for. FreeApplication undoes this in a fixed order. A
 * tool's global is always cleared before its object is deleted, so nothing reaching the global
 * during the delete finds a dying tool. The soft tool records the other deletions, so it is freed
 * after the week tool and the configuration, and FreeEngineGlobals runs last.
 */
#include "enginestartup.h"

#include "localmessages.h"
#include "systemglobal.h"
#include "systeminfo.h"

#include "engine/cloud/servicefiles.h"
#include "engine/common/configxml.h"
#include "engine/common/databaselocks.h"
#include "engine/common/engineconstants.h"
#include "engine/common/platformsuffix.h"
#include "engine/common/systemglobal.h"
#include "engine/common/tracefile.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"
#include "platform/ipc/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWriteLocker>

namespace {

// The free functions here belong to no QObject, so their texts are translated in SystemGlobal's
// context.
QString tr(const char *text)
{
    return SystemGlobal::tr(text);
}

/** Clears the global first, then frees the tool (which takes LOG_DB_LOCK itself). */
void freeLogTool(LogWriter *&global, bool clearUnderLock)
{
    LogWriter *tool = global;
    if (!tool)
        return;
    // clearUnderLock decides whether the null is stored under the write lock. That scope ends
    // before the delete, because the tool takes LOG_DB_LOCK itself.
    if (clearUnderLock) {
        QWriteLocker locker(&LOG_DB_LOCK);
        global = nullptr;
    } else {
        global = nullptr;
    }
    // LogTool objects go through DeleteLogTool; any other LogWriter is deleted directly.
    if (LogTool *logTool = dynamic_cast<LogTool *>(tool))
        DeleteLogTool(logTool);
    else
        delete tool;
}

// Both the week tool and the soft tool are built with locking off; the mail tool keeps the
// constructor's setting.
LogTool *newUnlockedLogTool(const QString &path)
{
    auto *tool = new LogTool(path, true, nullptr);
    tool->SetLocking(false);
    return tool;
}

} // namespace

void InitApplication(bool isApp)
{
    SystemInfo::installQueries();

    // The trace's folder is the data folder, made owner-only on the way.
    const bool dataDirReady = OpenTraceFile(isApp);
    Util::WriteTrace(QStringLiteral("------------------------------ ")
                     + (isApp ? tr("start app") : tr("start service"))
                     + QStringLiteral(" -------------------------------------"));
    Util::WriteTrace(PRODUCT_FULL_NAME + QLatin1Char(' ') + PRODUCT_VERSION + QStringLiteral(" (")
                     + SystemInfo::GetProgramBitsText() + QLatin1Char(')'));
    Util::WriteTrace(SystemInfo::IsElevated() ? QStringLiteral("has admin")
                                              : QStringLiteral(" has no admin"));
    Util::WriteTrace(QStringLiteral("current work path = ") + QDir::currentPath());

    // A missing data folder only adds a trace line; start-up goes on with the same paths.
    if (!dataDirReady)
        Util::WriteTrace(QStringLiteral("fail to create config path = ") + Util::DataDir());

    {
        // The name and the path change together inside one write lock, so a reader under the read
        // lock never pairs a new name with an old path. For stamp S, the name is
        // AddPlatformSuffix("logS", true) + DAT_EXT.
        QWriteLocker locker(&LOG_DB_LOCK);
        LOG_DB_NAME = AddPlatformSuffix(QStringLiteral("log") + Util::WeekStamp(), true) + DAT_EXT;
        LOG_DB_PATH = Util::LogDbPath();
    }

    ConfigXML *config = GetConfig();
    // A null configuration turns both logging and the index off, so runRef below is written only
    // when config is non-null.
    LOGGING_ENABLED = config && config->logToolsEnabled != 0;
    if (LOGGING_ENABLED) {
        LogTool *week = newUnlockedLogTool(QString());
        {
            QWriteLocker locker(&LOG_DB_LOCK);
            // The week tool is published under LOG_DB_LOCK, while SOFT_LOG_TOOL below is assigned
            // without it.
            WEEK_LOG_TOOL = week;
        }
        Util::WriteTrace(QStringLiteral("soft log = ") + SOFT_DB_PATH);
        LogTool *soft = newUnlockedLogTool(SOFT_DB_PATH);
        SOFT_LOG_TOOL = soft;
        // Equal connection names are only traced; both tools stay in use.
        if (soft->connectionName == week->connectionName)
            Util::WriteTrace(QStringLiteral("lite and monthlog error : ") + soft->connectionName);
        // The id returned for the start record is kept in config->runRef.
        const int runRef = soft->WriteLog(
            QStringLiteral("app"), isApp ? QStringLiteral("soft") : QStringLiteral("service"),
            QStringLiteral("start"), isApp ? tr("start app") : tr("start service"), QString(), -2);
        config->runRef = runRef;
    }

    INDEX_ENABLED = config && config->index != 0;
    if (INDEX_ENABLED) {
        // A missing index file is fetched first. IndexTool is then built on the path either way,
        // even if the download left no file.
        if (!QFileInfo::exists(INDEX_DB_PATH))
            DownloadIndexFile();
        INDEX_TOOL = new IndexTool(INDEX_DB_PATH);
    }

    // The mail tool is created whatever the configuration says.
    MAIL_LOG_TOOL = new LogTool(MAIL_DB_PATH, true, nullptr);
}

void FreeApplication(bool isApp)
{
    Util::WriteTrace(QStringLiteral("FreeApplication"));
    // The quit and index-delete events are logged while every tool still exists.
    if (ConfigXML *config = GetConfig()) {
        config->LogAppEvent(QStringLiteral("quit"), tr("quit soft"), QString());
        config->LogDevEvent(QStringLiteral("delete"), tr("delete index"), QString());
    }
    if (INDEX_TOOL) {
        IndexTool *index = INDEX_TOOL;
        // INDEX_TOOL is cleared before DeleteIndexTool runs.
        INDEX_TOOL = nullptr;
        DeleteIndexTool(index);
    }
    freeLogTool(MAIL_LOG_TOOL, false);
    // Only the application deletes CONFIG_INSTANCE; the service leaves it in place.
    if (isApp && CONFIG_INSTANCE) {
        CONFIG_INSTANCE->LogDevEvent(QStringLiteral("delete"), tr("delete m_app"), QString());
        // Its destructor still writes through CONFIG_INSTANCE: clear it afterwards.
        delete CONFIG_INSTANCE;
        CONFIG_INSTANCE = nullptr;
    }
    // The soft tool records the week tool's deletion before it happens, then its own, and goes
    // last among the tools.
    if (SOFT_LOG_TOOL)
        SOFT_LOG_TOOL->WriteLog(QStringLiteral("dev"), QStringLiteral("soft"),
                                QStringLiteral("delete"), QStringLiteral("delete monthlog"),
                                QString(), -1);
    // The week tool is cleared under LOG_DB_LOCK, matching its locked assignment in
    // InitApplication.
    freeLogTool(WEEK_LOG_TOOL, true);
    if (SOFT_LOG_TOOL) {
        SOFT_LOG_TOOL->WriteLog(QStringLiteral("dev"), QStringLiteral("soft"),
                                QStringLiteral("delete"), tr("delete lite"), QString(), -1);
        freeLogTool(SOFT_LOG_TOOL, false);
    }
    ReleaseInstanceLock();
    DeleteLocalSockets();
    // The trace closes only after the lock and the sockets are released, and FreeEngineGlobals
    // follows it.
    CloseTraceFile();
    FreeEngineGlobals();
}

void FreeEngineGlobals()
{
    if (SERVER_CHECK_TIMER) {
        SERVER_CHECK_TIMER->stop();
        delete SERVER_CHECK_TIMER;
        // Clearing the pointer makes a later call skip the timer.
        SERVER_CHECK_TIMER = nullptr;
    }
    Util::FreeMessageBox();
}

void EnsureWorkFolders()
{
    Util::EnsureDataDir();

    // The folder is TempDir + "/" + PRODUCT_FULL_NAME. A refusal by MakeOwnPrivateFolder is traced
    // with its reason, and the call still returns normally.
    const QString temp = Util::TempDir() + QLatin1Char('/') + PRODUCT_FULL_NAME;
    QString error;
    if (!MakeOwnPrivateFolder(temp, error))
        Util::WriteTrace(QStringLiteral("work folder left alone: ") + error);
}
