#pragma once

#include <QNetworkAccessManager>
#include <QUrl>

/**
 * A network access manager that sends every request aimed at one origin (the
 * client's built-in service address) to another one (the fake service on
 * 127.0.0.1), keeping path and query. Tests hand it to the DAOs in place of
 * the application's manager, so requests built from the endpoint constants
 * reach the fake without touching the constants.
 */
class LoopbackNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    LoopbackNetworkManager(const QString &fromOrigin, const QString &toOrigin,
                           QObject *parent = nullptr);

    void setTarget(const QString &toOrigin) { m_to = QUrl(toOrigin); }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QUrl m_from;
    QUrl m_to;
};
