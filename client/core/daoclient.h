#pragma once

#include "servicereply.h"

#include <QObject>
#include <QString>

#include <memory>

class MyClient;
class QNetworkAccessManager;
class QNetworkReply;

/**
 * Asks the service for the whole customer account behind a user
 * ("/getClient") and fills a customer record of its own from the reply.
 *
 * The reply holds the account's secrets ("password", "cle_api", "login_api",
 * "password_api"): they go into the record and nowhere else, never into a log
 * line. The request carries "Authorization" once the DAO has been given the
 * session token (setToken); nothing in the client creates this DAO yet.
 */
class DaoClient : public QObject
{
    Q_OBJECT

public slots:
    /** Reads the reply; an empty object (empty or non-JSON body included) changes nothing. */
    void getClientResponse();

public:
    explicit DaoClient(QNetworkAccessManager *manager);
    ~DaoClient() override;

    /** Fills the record from the service and returns it; the DAO keeps owning it. */
    MyClient *getClient(int idUser);

    /** The DAO's record; deleted with the DAO. */
    MyClient *getMonClient() const { return monClient.get(); }
    /** Takes ownership of the record given and deletes the one it replaces (unless the same). */
    void setMonClient(MyClient *value);
    /** The reply being read; valid only while getClientResponse runs, null otherwise. */
    QNetworkReply *getReponse() const { return reponse; }
    void setReponse(QNetworkReply *value) { reponse = value; }

    /** The session token sent as "Authorization"; empty: no such header. Never logged. */
    void setToken(const QString &value) { m_token = value; }
    bool lastRequestNetworkFailure() const { return m_lastNetworkFailure; }

private:
    std::unique_ptr<MyClient> monClient;
    /** Borrowed from the application module. */
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reponse = nullptr;

    QString m_token;
    ServiceReply m_reply;
    bool m_lastNetworkFailure = false;
};
