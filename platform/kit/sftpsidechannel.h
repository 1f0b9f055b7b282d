#pragma once

#include "cksftpw.h"
#include "sftpwire.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

#include <libssh2.h>

/**
 * A second SFTP subsystem on the client's SSH connection, spoken here rather
 * than through libssh2's SFTP layer so that several requests are in flight at
 * once: the server answers them in the order they were sent.
 *
 * It runs on the client's thread, between the client's own libssh2 calls, and
 * every call hands libssh2 all the bytes posted before it returns: the two
 * channels never leave a half-sent SSH packet for each other.
 *
 * Failures answer a libssh2 code or an SshLink outcome, with the reason. A
 * reply that breaks the protocol breaks the link, as a lost connection does.
 */
class SftpSideChannel
{
public:
    explicit SftpSideChannel(CkSFtpW::Private &session);
    SftpSideChannel(const SftpSideChannel &) = delete;
    SftpSideChannel &operator=(const SftpSideChannel &) = delete;

    /** The channel, the "sftp" subsystem and the version 3 handshake. */
    long long open(QString *error);
    bool isOpen() const { return m_channel != nullptr && m_version != 0; }
    /** Frees the channel; the session's goodbye bounds how long that may take. */
    void close();

    /** The id for the next request. */
    quint32 nextId() { return m_nextId++; }
    /** Queues one request; the next wait sends it. */
    void post(const QByteArray &packet) { m_outbound.append(packet); }
    /**
     * Queues one request that the next wait sends behind every request posted
     * until then: what may wait goes out with, not before, what is awaited.
     */
    void postBehind(const QByteArray &packet) { m_behind.append(packet); }
    /** Hands libssh2 everything queued, without waiting for replies. */
    long long flush(QString *error);
    /**
     * Hands libssh2 everything queued and reads the replies that have
     * arrived, without waiting for any.
     */
    long long poll(QString *error);
    /** The reply to `id` if it has arrived, still kept for await; null otherwise. */
    const kit::sftpwire::Reply *answered(quint32 id) const;
    /** Takes the reply to `id` if it has arrived; false otherwise. */
    bool take(quint32 id, kit::sftpwire::Reply *reply);
    /** Sends what is queued and waits until the reply to `id` has arrived; it is kept. */
    long long wait(quint32 id, QString *error);
    /** Sends what is queued and waits for the reply to `id`; other replies are kept. */
    long long await(quint32 id, kit::sftpwire::Reply *reply, QString *error);

private:
    /** Sends and reads until done() holds and libssh2 holds nothing half-sent. */
    long long pump(const std::function<bool()> &done, QString *error);
    /** Hands libssh2 what is queued; false on a failure, *stalled when it must wait. */
    bool send(bool *progressed, bool *stalled, long long *rc, QString *error);
    bool receive(bool *progressed, long long *rc, QString *error);
    long long broken(const QString &why, QString *error);

    CkSFtpW::Private &m_session;
    LIBSSH2_CHANNEL *m_channel = nullptr;
    quint32 m_version = 0;
    quint32 m_nextId = 1;
    QByteArray m_outbound;
    QByteArray m_behind;
    QByteArray m_inbound;
    /** Where a read lands first; kept, as every wait reads, most of them nothing. */
    QByteArray m_readChunk;
    QHash<quint32, kit::sftpwire::Reply> m_replies;
};
