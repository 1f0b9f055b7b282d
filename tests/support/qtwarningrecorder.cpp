#include "qtwarningrecorder.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

// Guards g_recorder and what it records: messages come from any thread.
QMutex g_mutex;
QtWarningRecorder *g_recorder = nullptr;
// Kept beyond the recorder: a message on its way while the recorder goes still reaches it.
std::atomic<QtMessageHandler> g_previous{nullptr};

// The offscreen platform of the tests has no window manager hints and no tray
// window signal; a desktop session's platform has both.
const char *const kTestPlatformGaps[] = {
    "This plugin does not support propagateSizeHints()",
    "QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)",
};

bool isQtWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtWarningMsg && type != QtCriticalMsg)
        return false;
    const char *category = context.category ? context.category : "default";
    if (qstrncmp(category, "parvox.", 7) == 0)
        return false;
    for (const char *gap : kTestPlatformGaps)
        if (message == QLatin1String(gap))
            return false;
    return true;
}

} // namespace

QtWarningRecorder::QtWarningRecorder()
{
    {
        QMutexLocker lock(&g_mutex);
        Q_ASSERT(!g_recorder);
        g_recorder = this;
    }
    g_previous.store(qInstallMessageHandler(&QtWarningRecorder::handle));
}

QtWarningRecorder::~QtWarningRecorder()
{
    {
        QMutexLocker lock(&g_mutex);
        g_recorder = nullptr;
    }
    qInstallMessageHandler(g_previous.load());
}

QStringList QtWarningRecorder::warnings() const
{
    QMutexLocker lock(&g_mutex);
    return m_warnings;
}

void QtWarningRecorder::handle(QtMsgType type, const QMessageLogContext &context,
                               const QString &message)
{
    if (isQtWarning(type, context, message)) {
        QMutexLocker lock(&g_mutex);
        if (g_recorder)
            g_recorder->m_warnings << message;
    }
    if (const QtMessageHandler previous = g_previous.load())
        previous(type, context, message);
}
