#pragma once

#include "fakereply.h"
#include "fakerequest.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>
#include <memory>

class QFile;

/**
 * The service's REST interface, faked on 127.0.0.1 for tests and the demo run.
 *
 * An HTTP/1.1 server (keep-alive, optional TLS) that records every request and
 * answers each one, in this order of precedence:
 *  1. a scripted reply queued for the request's path (scriptReply), used once;
 *  2. a persistent reply set for the path (setReply);
 *  3. the stateful handler registered for the method and path (setHandler),
 *     which reads and changes the service state (state()), a JSON object
 *     seeded from a fixture file;
 *  4. otherwise 404 with {"error":{"message":"..."}}.
 *
 * The endpoints of the service's API are added as handlers area by area
 * (see fakeendpoints.h); installServiceEndpoints() registers them all.
 */
class FakeService : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<FakeReply(const FakeRequest &request, QJsonObject &state)>;

    explicit FakeService(QObject *parent = nullptr);
    ~FakeService() override;

    /** Listens on 127.0.0.1; port 0 picks a free one. */
    bool start(quint16 port = 0);
    /** Same, speaking TLS with this certificate and key. */
    bool startTls(const QSslCertificate &certificate, const QSslKey &key, quint16 port = 0);
    void stop();

    quint16 port() const;
    /** "http://127.0.0.1:<port>" (or https). */
    QString origin() const;

    void scriptReply(const QString &path, const FakeReply &reply, int times = 1);
    void setReply(const QString &path, const FakeReply &reply);
    void clearScripts();

    void setHandler(const QByteArray &method, const QString &path, const Handler &handler);
    /** Registers every stateful endpoint of the service API. */
    void installServiceEndpoints();

    QJsonObject &state() { return m_state; }
    void setState(const QJsonObject &state) { m_state = state; }
    /** Loads the state from a JSON file; false (state unchanged) when unreadable. */
    bool loadFixture(const QString &fileName);

    const QList<FakeRequest> &requests() const { return m_requests; }
    QList<FakeRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    /** Appends one JSON object per request to this file. */
    bool setLogFile(const QString &fileName);

signals:
    void requestReceived(const FakeRequest &request);

private:
    class Server;
    class Connection;

    FakeReply answer(const FakeRequest &request);

    std::unique_ptr<Server> m_server;
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;

    QHash<QString, QList<FakeReply>> m_scripted;
    QHash<QString, FakeReply> m_persistent;
    QHash<QString, Handler> m_handlers; // key: method + ' ' + path
    QJsonObject m_state;
    QList<FakeRequest> m_requests;
    std::unique_ptr<QFile> m_log;
};
