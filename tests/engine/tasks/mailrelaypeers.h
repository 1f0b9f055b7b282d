#pragma once

#include "fakeendpoints.h"
#include "fakeservice.h"
#include "smtpsink.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QThread>
#include <QUrl>

/** A report form as the mail relay received it: the raw body and its six fields decoded. */
struct RelayForm
{
    QByteArray method;
    QByteArray contentType;
    QByteArray raw;
    QString login;
    QString marker;
    QString subject;
    QString message;
    QByteArray key;
    QString details;
};

/**
 * The mail relay's peers on loopback, each on a thread of its own so that a
 * report completes whatever the test's thread does meanwhile: the fake
 * service with its relay endpoint sharing `marker`, and the SMTP sink the
 * relay mails to.
 */
class MailRelayPeers
{
public:
    explicit MailRelayPeers(const QString &marker)
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        onServiceThread([this, marker] {
            m_service = new FakeService;
            installFakeMailRelayEndpoints(*m_service);
            if (m_service->start())
                m_origin = m_service->origin();
        });
        if (m_sink.start())
            onServiceThread([this, marker] {
                m_service->state()[QStringLiteral("mailRelay")]
                    = QJsonObject{{QStringLiteral("marker"), marker},
                                  {QStringLiteral("smtpPort"), int(m_sink.port())}};
            });
        else
            m_origin.clear();
    }
    ~MailRelayPeers()
    {
        onServiceThread([this] { delete m_service; });
        m_thread.quit();
        m_thread.wait();
    }
    MailRelayPeers(const MailRelayPeers &) = delete;
    MailRelayPeers &operator=(const MailRelayPeers &) = delete;

    /** The fake service's origin; empty when a peer did not start. */
    QString origin() const { return m_origin; }
    SmtpSink &sink() { return m_sink; }

    /** The next posts to the relay get this reply instead of the relay's own. */
    void script(const FakeReply &reply, int times = 1)
    {
        onServiceThread(
            [this, reply, times] { m_service->scriptReply(fakeMailRelayPath(), reply, times); });
    }

    /** The posts to the relay so far, oldest first. */
    QList<RelayForm> forms()
    {
        QList<FakeRequest> requests;
        onServiceThread(
            [this, &requests] { requests = m_service->requestsTo(fakeMailRelayPath()); });
        QList<RelayForm> forms;
        for (const FakeRequest &request : requests) {
            RelayForm form;
            form.method = request.method;
            form.contentType = request.header("Content-Type");
            form.raw = request.body;
            form.login = request.formValue(QStringLiteral("login"));
            form.marker = request.formValue(QStringLiteral("tache"));
            form.subject = request.formValue(QStringLiteral("objet"));
            form.message = request.formValue(QStringLiteral("message"));
            form.key = request.formValue(QStringLiteral("key")).toUtf8();
            form.details = request.formValue(QStringLiteral("details"));
            forms << form;
        }
        return forms;
    }

    void clear()
    {
        onServiceThread([this] {
            m_service->clearRequests();
            m_service->clearScripts();
        });
        m_sink.clear();
    }

private:
    template<class Work> void onServiceThread(Work work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;                ///< lives in m_thread: where the service's work is queued
    FakeService *m_service = nullptr; ///< lives in m_thread; deleted there
    QString m_origin;
    SmtpSink m_sink;
};
