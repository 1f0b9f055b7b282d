/*
 * Sends the backup service's three form posts (copy to recycle bin, sync, quota) and reads their
 * replies on behalf of a Connection. Each Send method builds a body that starts with formHead and
 * posts it through postForm, whose callback calls the named Connection slot. That slot builds a
 * new BackupServiceRequests and hands the reply to the matching Read method here. Each Read method
 * turns the reply text into log rows or, for sync and quota, a space update, and always schedules
 * the reply's deletion. The object holds only a reference to its Connection, so Connection builds
 * a fresh one for each call.
 */
#include "backupservicerequests.h"

#include "connection.h"

#include "engine/common/configxml.h"
#include "engine/common/serviceform.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include <QNetworkReply>

BackupServiceRequests::BackupServiceRequests(Connection &connection)
    : m_connection(connection)
{
}

void BackupServiceRequests::postForm(const QString &endpoint, const QByteArray &body,
                                     void (Connection::*slot)(QNetworkReply *))
{
    // The lambda captures this, so this object has to stay alive until the slot has run; the
    // temporaries Connection builds rely on postForm not returning before then.
    PostServiceForm(endpoint, body,
                    [this, slot](QNetworkReply *reply) { (m_connection.*slot)(reply); });
}

QByteArray BackupServiceRequests::formHead() const
{
    const ConfigXML *config = GetConfig();
    // With no loaded config the form still goes out, with an empty key, rather than the request
    // being skipped.
    const QString key = config ? config->servicekey : QString();
    // Example: user "ann" and key "k1" give "login=ann&key=k1&"; the trailing "&" lets each caller
    // append its own fields directly.
    return "login=" + FormValue(m_connection.user) + "&key=" + FormValue(key) + "&";
}

void BackupServiceRequests::SendCopy(const QString &source, const QString &destination)
{
    // Logged before the post, so the row exists even when the request then fails.
    m_connection.LogTask(QStringLiteral("php-copy"),
                         source + QStringLiteral("-- to --") + destination, QString());
    postForm(URL_COPY_FILES,
             formHead() + "source=" + FormValue(source) + "&dest=" + FormValue(destination),
             &Connection::ReadXMLCopy);
}

void BackupServiceRequests::ReadCopy(QNetworkReply *reply)
{
    // A network error and a "0" answer log the same message, under different action names
    // ("copy-error" and "copy0"), so the two cases stay apart in the log.
    if (reply->error() != QNetworkReply::NoError) {
        m_connection.LogDebug(QStringLiteral("copy-error"),
                              Connection::tr("cannot copy original file"), QString());
    } else {
        const QString text = ServiceReplyText(reply);
        // "1" means copied and "0" refused; any other text is logged verbatim as a debug row.
        if (text == QLatin1String("1"))
            m_connection.LogTask(QStringLiteral("copy"),
                                 Connection::tr("original file was copied to recycle bin"),
                                 QString());
        else if (text == QLatin1String("0"))
            m_connection.LogDebug(QStringLiteral("copy0"),
                                  Connection::tr("cannot copy original file"), QString());
        else
            m_connection.LogDebug(QStringLiteral("copy"), text, QString());
    }
    reply->deleteLater();
}

void BackupServiceRequests::SendSync()
{
    postForm(URL_DELETED_FILES, formHead(), &Connection::ReadXMLSync);
}

void BackupServiceRequests::ReadSync(QNetworkReply *reply)
{
    const bool failed = reply->error() != QNetworkReply::NoError;
    // On a network error the text stays empty, so both the trace and the error row end with an
    // empty tail.
    const QString text = failed ? QString() : ServiceReplyText(reply);
    Util::DebugTrace(QStringLiteral("check_sync=") + text);
    if (failed) {
        m_connection.LogDebug(
            QStringLiteral("sync-e2"),
            Connection::tr("cannot changer owners") + QStringLiteral(" : ") + text, QString());
    } else if (text.startsWith(QLatin1String("OK"))) {
        m_connection.LogTask(QStringLiteral("sync"),
                             Connection::tr("files were changed owners : ") + text, QString());
        const QString used = text.section(QLatin1Char('\n'), 1, 1);
        Util::DebugTrace(QStringLiteral("strUse=") + used);
        const QString total = text.section(QLatin1Char('\n'), 2, 2);
        Util::DebugTrace(QStringLiteral("strTotal=") + total);
        // A missing or non-numeric total parses to 0, so a quota request is sent instead of a
        // space update.
        if (total.toInt() <= 0)
            m_connection.SendRequestQuota();
        else
            emit m_connection.sigUpdateSpace(used, total);
    } else if (text.startsWith(QLatin1String("ERROR"))) {
        m_connection.LogDebug(
            QStringLiteral("sync-e1"),
            Connection::tr("cannot changer owners") + QStringLiteral(" : ") + text, QString());
    } else {
        m_connection.LogDebug(QStringLiteral("sync"), text, QString());
    }
    reply->deleteLater();
}

void BackupServiceRequests::SendQuota()
{
    postForm(URL_CHECK_QUOTA, formHead(), &Connection::ReadXMLQuota);
}

void BackupServiceRequests::ReadQuota(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        m_connection.LogDebug(QStringLiteral("space"), Connection::tr("cannot get quota"),
                              QString());
        reply->deleteLater();
        return;
    }
    const QString text = ServiceReplyText(reply);
    Util::DebugTrace(QStringLiteral("check_quota=") + text);
    const QString used = text.section(QLatin1Char('\n'), 0, 0);
    const QString total = text.section(QLatin1Char('\n'), 1, 1);
    qint64 totalBytes = total.toLongLong();
    // Guards the division: a zero or unparsable total makes the ratio equal to the used byte
    // count.
    if (totalBytes == 0)
        totalBytes = 1;
    const double ratio = double(used.toLongLong()) / double(totalBytes);
    // Example: used 990 of total 1000 gives 0.99, which is not below 0.99, so it logs "account
    // full"; 989 would emit sigUpdateSpace instead. Above 1.0 only a trace is written and the
    // window is not told.
    if (ratio < 0.99)
        emit m_connection.sigUpdateSpace(used, total);
    else if (ratio <= 1.0)
        m_connection.LogDebug(QStringLiteral("space"),
                              Connection::tr("account full space %1 / %2").arg(used, total),
                              QString());
    else
        Util::WriteTrace(QStringLiteral("espace error"));
    reply->deleteLater();
}
