#pragma once

#include <QByteArray>
#include <QString>

class Connection;
class QNetworkReply;

/**
 * The back-end's three requests to the backup service: copy a file to the
 * recycle bin, move deleted files to their new owner, and read the quota.
 * Each posts a form and waits in a local loop until the back-end's slot
 * (ReadXMLCopy, ReadXMLSync, ReadXMLQuota) has read the reply; the slots
 * forward the reading here. Answers reach the window through the back-end's
 * sigUpdateSpace. The form's values keep "/" as it is, so a path goes out
 * byte for byte.
 */
class BackupServiceRequests
{
public:
    explicit BackupServiceRequests(Connection &connection);

    void SendCopy(const QString &source, const QString &destination);
    void ReadCopy(QNetworkReply *reply);
    void SendSync();
    void ReadSync(QNetworkReply *reply);
    void SendQuota();
    void ReadQuota(QNetworkReply *reply);

private:
    /** POSTs body to the endpoint and runs a local loop until slot has read the reply. */
    void postForm(const QString &endpoint, const QByteArray &body,
                  void (Connection::*slot)(QNetworkReply *));
    /** "login=" + user + "&key=" + key + "&", values percent-encoded. */
    QByteArray formHead() const;

    /** The asking back-end; owned by its task or thread, never here. */
    Connection &m_connection;
};
