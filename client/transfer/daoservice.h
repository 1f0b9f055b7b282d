#pragma once

#include "client/core/servicereply.h"
#include "client/core/servicerequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>

class DaoUser;
class DaoWindow;
class QNetworkAccessManager;
class QNetworkReply;

/**
 * What the contact, group and sending DAOs share: the network manager, the
 * main window they report to, the session token and the reply being read.
 *
 * A request method names its endpoint, headers and parameters and sends
 * through ServiceRequest with replyTo(slot): the call waits in a nested loop
 * (60 s at most; a time-out reads as an empty reply) and the reply slot runs
 * with this request's own reply before the call returns. The slots keep their
 * argument-less signatures and read the reply through replyObject(), valid
 * only while they run:
 *
 *     ServiceRequest(URL_DELETE_GROUP)
 *         .withToken(token)
 *         .withQuery({{"idUser", ...}, {"idGroup", ...}})
 *         .deleteResource(manager, replyTo(&DaoGroupe::OnReponseSuppressionGroupe));
 *
 * The window is reached as a DaoWindow (qobject_cast) for the signed-in user,
 * the user DAO and the groups dialog; its slots are connected by signature
 * text, each connection checked. GUI thread only.
 */
class DaoService : public QObject
{
    Q_OBJECT

public:
    ~DaoService() override;

    QNetworkAccessManager *getManager() const { return manager; }
    void setManager(QNetworkAccessManager *value) { manager = value; }
    /** The session token sent as "Authorization"; never logged. */
    QString getToken() const { return token; }
    void setToken(const QString &value) { token = value; }

protected:
    DaoService(QObject *window, QNetworkAccessManager *manager, QObject *parent);

    /** The window's services; null when there is no window or it offers none. */
    DaoWindow *fenetre() const;
    /** The user DAO of the window; null without one. */
    DaoUser *daoUser() const;
    /** The signed-in user's id; 0 without a window or a user. */
    int idUtilisateur() const;

    /**
     * Connects `signal` of this DAO to `slot` of `receiver` (SIGNAL / SLOT
     * texts). Checked first, so that a receiver without the slot gives one
     * clear warning and an invalid connection.
     */
    QMetaObject::Connection connecterParSignature(const char *signal, QObject *receiver,
                                                  const char *slot);
    /** The same towards the window; false when it failed. */
    bool connecterFenetre(const char *signal, const char *slot);

    /**
     * A reply handler that runs `slot` with this request's reply held in
     * m_reply and `reply`; what they held before comes back afterwards, so a
     * request sent from inside a slot does not disturb it.
     */
    template<typename Dao, typename Result>
    ServiceRequest::ReplyHandler replyTo(Result (Dao::*slot)())
    {
        return [this, slot](const ServiceReply &received) {
            const ServiceReply previous = std::exchange(m_reply, received);
            QNetworkReply *const previousReply = std::exchange(reply, received.reply);
            (static_cast<Dao *>(this)->*slot)();
            reply = previousReply;
            m_reply = previous;
        };
    }

    /** The body of the reply being read as a JSON object (empty when unusable). */
    QJsonObject replyObject() const { return m_reply.object(); }

    /** The application's network manager; owned by the application module. */
    QNetworkAccessManager *manager = nullptr;
    /** The main window; it outlives this DAO or owns it. */
    QPointer<QObject> window;
    QString token;
    /** The reply being read; valid only while its reply slot runs, null otherwise. */
    QNetworkReply *reply = nullptr;
    ServiceReply m_reply;
};
