// The client's start under a private Xvfb: the time from the exec of parvox-desktop to its
// welcome dialog mapped, and its resident memory (VmRSS) one second later. Each run starts
// from fresh settings (no token) against the fake service seeded with the demo account.
// Five runs with QT_XCB_GL_INTEGRATION unset (the client's default: no GL integration) and
// five with it set to "xcb_glx" (Qt's own default, which loads the system's OpenGL driver),
// alternating; the medians of both are printed.
// Usage: bench_startup [runs]

#include "benchfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

using namespace benchfiles;

namespace {

const int WAIT_MS = 20000;

struct Variant
{
    Variant(const QString &title, const QByteArray &glIntegration)
        : title(title)
        , glIntegration(glIntegration)
    {
    }

    QString title;
    QByteArray glIntegration; ///< empty: the variable is left unset
    std::vector<qint64> startMs;
    std::vector<qint64> rssKiB;
    bool glLoaded = false;
    QString windowTitle; ///< of the window seen mapped
};

/** Starts `program` and reads the first line it prints (a display or a port number). */
QString startAndReadLine(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine() && timer.elapsed() < 10000)
        process.waitForReadyRead(100);
    return QString::fromLatin1(process.readLine()).trimmed();
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

/**
 * Whether the process has a GL driver mapped: Mesa's GLX vendor library, a DRI driver or
 * LLVM (libGL.so.1 itself is only the dispatcher that Qt's GUI library links).
 */
bool glDriverMapped(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = maps.readAll();
    return text.contains("libGLX_mesa") || text.contains("_dri.so") || text.contains("libLLVM");
}

/** Watches the display's top-level windows being mapped. */
class MapWatcher
{
public:
    explicit MapWatcher(const QByteArray &display)
        : m_display(XOpenDisplay(display.constData()))
    {
        if (!m_display)
            return;
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~MapWatcher()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    MapWatcher(const MapWatcher &) = delete;
    MapWatcher &operator=(const MapWatcher &) = delete;

    bool isValid() const { return m_display != nullptr; }

    /** Forgets the events of earlier runs. */
    void drain()
    {
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    /**
     * Waits until a top-level window of process `pid` is mapped and gives its title; false
     * after `timeoutMs`.
     */
    bool waitForMap(qint64 pid, int timeoutMs, QString *title)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == MapNotify && windowPid(event.xmap.window) == pid) {
                    *title = windowTitle(event.xmap.window);
                    return true;
                }
            }
            pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
            poll(&descriptor, 1, 50);
        }
        return false;
    }

private:
    QString windowTitle(Window window) const
    {
        char *name = nullptr;
        QString title;
        if (XFetchName(m_display, window, &name) && name)
            title = QString::fromLocal8Bit(name);
        if (name)
            XFree(name);
        return title;
    }

    qint64 windowPid(Window window) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        qint64 pid = -1;
        if (XGetWindowProperty(m_display, window, m_pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data)
                == Success
            && data && format == 32 && count == 1)
            pid = qint64(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return pid;
    }

    Display *m_display;
    Atom m_pidAtom = None;
};

/** A fresh account for one start: private home, settings, data and runtime folders. */
QProcessEnvironment clientEnvironment(const QTemporaryDir &home, const QByteArray &display,
                                      const QString &origin, const QByteArray &glIntegration)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    if (!glIntegration.isEmpty())
        environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"),
                           QString::fromLatin1(glIntegration));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char *variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable).toLower());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    environment.insert(QStringLiteral("PARVOX_API_URL"), origin);
    environment.insert(QStringLiteral("PARVOX_SITE_URL"), origin + QStringLiteral("/site"));
    environment.insert(QStringLiteral("PARVOX_SITE_HOST"), QStringLiteral("127.0.0.1"));
    environment.insert(QStringLiteral("PARVOX_BACKUP_URL"), origin);
    return environment;
}

/** One start of the client: its figures go into `variant`; false when no window came. */
bool measureStart(Variant &variant, MapWatcher &watcher, const QByteArray &display,
                  const QString &origin)
{
    QTemporaryDir home;
    watcher.drain();
    QProcess client;
    client.setProcessEnvironment(clientEnvironment(home, display, origin, variant.glIntegration));
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    client.start(QStringLiteral(PARVOX_DESKTOP_PROGRAM), QStringList());
    const bool mapped = client.waitForStarted(5000)
        && watcher.waitForMap(client.processId(), WAIT_MS, &variant.windowTitle);
    if (mapped) {
        variant.startMs.push_back(timer.elapsed());
        QThread::msleep(1000);
        variant.rssKiB.push_back(residentKiB(client.processId()));
        variant.glLoaded = glDriverMapped(client.processId());
        client.terminate();
    }
    if (!client.waitForFinished(5000)) {
        client.kill();
        client.waitForFinished();
    }
    return mapped;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = qMax(1, app.arguments().value(1, QStringLiteral("5")).toInt());

    QProcess xvfb;
    const QString displayNumber
        = startAndReadLine(xvfb, QStringLiteral("Xvfb"),
                           {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    if (displayNumber.isEmpty()) {
        say(QStringLiteral("Xvfb did not start"));
        return 2;
    }
    const QByteArray display = ':' + displayNumber.toLatin1();
    QProcess service;
    const QString port = startAndReadLine(
        service, QStringLiteral(PARVOX_FAKE_SERVICE_PROGRAM),
        {"--port", "0", "--fixture", QStringLiteral(PARVOX_TEST_FIXTURES "/demo.json")});
    if (port.isEmpty()) {
        say(QStringLiteral("the fake service did not start"));
        return 2;
    }
    const QString origin = QStringLiteral("http://127.0.0.1:") + port;

    Variant variants[] = {
        {QStringLiteral("QT_XCB_GL_INTEGRATION unset (client's default: none)"), {}},
        {QStringLiteral("QT_XCB_GL_INTEGRATION=xcb_glx (Qt's default)"), "xcb_glx"},
    };
    bool complete = true;
    {
        MapWatcher watcher(display);
        if (!watcher.isValid()) {
            say(QStringLiteral("cannot open display ") + QString::fromLatin1(display));
            return 2;
        }
        for (int run = 0; run < runs && complete; ++run) {
            for (Variant &variant : variants) {
                complete = measureStart(variant, watcher, display, origin);
                if (!complete) {
                    say(QStringLiteral("%1: no window within %2 ms")
                            .arg(variant.title)
                            .arg(WAIT_MS));
                    break;
                }
            }
        }
    } // the display closes before its server stops
    xvfb.terminate();
    service.terminate();
    xvfb.waitForFinished();
    service.waitForFinished();
    if (!complete)
        return 1;

    say(QStringLiteral("%1 runs each, fresh settings, demo service on %2, Xvfb %3")
            .arg(runs)
            .arg(origin, QString::fromLatin1(display)));
    for (const Variant &variant : variants) {
        say(variant.title);
        say(QStringLiteral("  welcome dialog mapped after exec: %1 ms median (%2)")
                .arg(median(variant.startMs))
                .arg(joined(variant.startMs)));
        say(QStringLiteral("  VmRSS one second later:          %1 MiB median (%2 KiB)")
                .arg(median(variant.rssKiB) / 1024.0, 0, 'f', 1)
                .arg(joined(variant.rssKiB)));
        say(QStringLiteral("  window: \"%1\"; GL driver mapped: %2")
                .arg(variant.windowTitle, variant.glLoaded ? "yes" : "no"));
    }
    return 0;
}
