#pragma once

#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

/**
 * One running instance per user and id, and a channel from later starts to it.
 *
 * The first process to take a per-user lock file (in $XDG_RUNTIME_DIR, else
 * in "parvox-<uid>" of the temporary folder) is the instance; only it listens,
 * on a per-user local socket beside the lock that no other account can open.
 * A lock left by a process that died is taken over; a live holder is never
 * displaced, however old its lock file.
 *
 * The folder must be this account's own with mode 0700, and only a lock held
 * by a live process means another instance runs. Otherwise (a folder another
 * account owns or can write, a lock that cannot be taken at all) the failure
 * is logged and the process runs as an instance without the channel: it
 * neither listens nor sends.
 *
 * A later start sends texts to the instance: each text goes as one frame
 * (32-bit big-endian length, then UTF-8), and the instance answers each
 * complete frame with one acknowledgement byte, then emits messageReceived.
 */
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit InstanceChannel(const QString &id, QObject *parent = nullptr);
    ~InstanceChannel() override;

    /**
     * True when another process is the instance. The first call decides:
     * when this process takes the lock it becomes the instance and listens.
     * False as well when the channel cannot be trusted or locked.
     */
    bool isRunning();

    /**
     * Sends one text to the running instance, retrying the connection while
     * it starts. True once the instance acknowledged it within `timeoutMs`.
     */
    bool sendMessage(const QString &message, int timeoutMs);

    QString lockFileName() const { return m_lockFileName; }
    QString serverName() const { return m_serverName; }

    /** Frames above this size are refused. */
    static constexpr int kMaxFrameBytes = 64 * 1024;

signals:
    void messageReceived(const QString &message);

private:
    void listen();
    void acceptConnections();
    void readFrames(QLocalSocket *socket);

    QString m_runtimeFolder;
    bool m_inSharedFolder = false; // the runtime folder is made in the temporary folder
    QString m_lockFileName;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr; // child of this object
    QHash<QLocalSocket *, QByteArray> m_pending;
    bool m_decided = false;
    bool m_running = false;
};
