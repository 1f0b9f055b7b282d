#include "instancechannel.h"

#include "platform/logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <functional>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFrameHeaderBytes = 4;
constexpr int kFrameTimeoutMs = 5000;
constexpr int kConnectRetryMs = 50;
constexpr char kAcknowledgement = '\x06';

// The session's runtime folder when there is one, else a folder of this
// account's own inside the shared temporary folder.
QString runtimeFolder(bool *inSharedFolder)
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    *inSharedFolder = folder.isEmpty() || !QDir(folder).exists();
    if (!*inSharedFolder)
        return folder;
    return QDir::tempPath() + QStringLiteral("/parvox-") + QString::number(::getuid());
}

/**
 * True when only this account can reach `folder`: a folder it owns that grants
 * nothing to group or others. In the shared temporary folder another account
 * may have taken the name first, so the folder is made there when missing and
 * a link is refused rather than followed.
 */
bool privateFolder(const QString &folder, bool inSharedFolder, QString *problem)
{
    const QByteArray path = QFile::encodeName(folder);
    if (inSharedFolder && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *problem = QStringLiteral("cannot create %1: %2").arg(folder, qt_error_string(errno));
        return false;
    }
    struct stat info
    {
    };
    const int result
        = inSharedFolder ? ::lstat(path.constData(), &info) : ::stat(path.constData(), &info);
    if (result != 0) {
        *problem = QStringLiteral("cannot read %1: %2").arg(folder, qt_error_string(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
        *problem
            = QStringLiteral("%1 is not a folder of this account's own with mode 0700").arg(folder);
        return false;
    }
    return true;
}

QString safeName(QString id)
{
    for (QChar &c : id)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return id;
}

QByteArray frame(const QString &message)
{
    const QByteArray text = message.toUtf8();
    QByteArray data(kFrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(text.size()), data.data());
    return data + text;
}

// Waits, processing events, until `done` holds or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    while (!done() && clock.elapsed() < timeoutMs) {
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

} // namespace

InstanceChannel::InstanceChannel(const QString &id, QObject *parent)
    : QObject(parent)
{
    m_runtimeFolder = runtimeFolder(&m_inSharedFolder);
    const QString base = m_runtimeFolder + QLatin1Char('/') + safeName(id) + QLatin1Char('-')
        + QString::number(::getuid());
    m_lockFileName = base + QStringLiteral(".lock");
    m_serverName = base + QStringLiteral(".socket");
}

InstanceChannel::~InstanceChannel()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

bool InstanceChannel::isRunning()
{
    if (m_decided)
        return m_running;
    m_decided = true;
    m_running = false;

    // Without a channel of its own the client runs alone: that beats handing
    // its file paths to whoever listens in a folder others can reach.
    QString problem;
    if (!privateFolder(m_runtimeFolder, m_inSharedFolder, &problem)) {
        qCWarning(lcPlatform) << "starting without the single-instance channel:" << problem;
        return false;
    }

    m_lock = std::make_unique<QLockFile>(m_lockFileName);
    // Only a dead holder makes a lock stale, never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return false;
    }
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    if (error == QLockFile::LockFailedError) {
        m_running = true; // held by a live process
        return true;
    }
    qCWarning(lcPlatform) << "starting without the single-instance channel: cannot lock"
                          << m_lockFileName << "error" << error;
    return false;
}

void InstanceChannel::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a holder that died would make listen() fail.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        qCWarning(lcPlatform) << "cannot listen for later starts:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_pending.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrames(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // A sender that never completes its frame is dropped.
        QTimer::singleShot(kFrameTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readFrames(socket);
    }
}

void InstanceChannel::readFrames(QLocalSocket *socket)
{
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    while (buffer.size() >= kFrameHeaderBytes) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData());
        if (length > quint32(kMaxFrameBytes)) {
            qCWarning(lcPlatform) << "dropping an oversized message from a later start";
            buffer.clear();
            socket->abort();
            return;
        }
        if (buffer.size() < kFrameHeaderBytes + int(length))
            return;
        const QString message = QString::fromUtf8(buffer.mid(kFrameHeaderBytes, int(length)));
        buffer.remove(0, kFrameHeaderBytes + int(length));
        socket->write(&kAcknowledgement, 1);
        socket->flush();
        emit messageReceived(message);
    }
}

bool InstanceChannel::sendMessage(const QString &message, int timeoutMs)
{
    if (!isRunning())
        return false;

    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    // The instance may hold the lock but not listen yet: retry until it does.
    while (true) {
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(kConnectRetryMs))
            break;
        if (clock.elapsed() >= timeoutMs)
            return false;
        socket.abort();
        QThread::msleep(kConnectRetryMs);
    }

    const QByteArray data = frame(message);
    if (data.size() - kFrameHeaderBytes > kMaxFrameBytes)
        return false;
    socket.write(data);
    const int left = qMax(1, timeoutMs - int(clock.elapsed()));
    bool acknowledged = false;
    connect(&socket, &QLocalSocket::readyRead, &socket,
            [&] { acknowledged = socket.read(1) == QByteArray(1, kAcknowledgement); });
    waitUntil([&] { return acknowledged || socket.state() != QLocalSocket::ConnectedState; }, left);
    socket.disconnectFromServer();
    return acknowledged;
}
