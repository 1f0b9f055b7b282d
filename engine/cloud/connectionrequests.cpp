/*
 * Posts url-encoded forms to the configured web service and handles the replies. Each Send
 * function starts its body with the login and key from formHead and calls postForm, which blocks
 * in a local event loop until the reply has finished. The matching Read slot is connected directly
 * to the finish signal. So it runs, and schedules the reply for deletion, before the Send call
 * returns.
 */
#include "connection.h"

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

/** Unreserved characters and "/" stay, so plain paths go out unchanged. */
QByteArray formValue(const QString &value)
{
    return QUrl::toPercentEncoding(value, QByteArrayLiteral("/"));
}

/** The reply body up to its first zero byte, as Latin-1. */
QString replyText(QNetworkReply *reply)
{
    QByteArray body = reply->readAll();
    const int nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    return QString::fromLatin1(body);
}

} // namespace

void Connection::postForm(const QString &endpoint, const QByteArray &body,
                          void (Connection::*slot)(QNetworkReply *))
{
    const ConfigXML *config = GetConfig();
    const QString base = config ? config->serviceurl : API_BASE_URL;
    // endpoint is expected to begin with API_BASE_URL. That prefix is cut off and the rest is
    // appended to the configured serviceurl, or to API_BASE_URL itself when there is no config.
    QNetworkRequest request(QUrl(base + endpoint.mid(API_BASE_URL.size())));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // The timeout is in milliseconds, 60000 when there is no config.
    request.setTransferTimeout(config ? config->servicetimeout : 60000);

    // A fresh manager is made per request and is deleted later, once control returns to an event
    // loop.
    auto *manager = new QNetworkAccessManager;
    QEventLoop loop;
    connect(manager, &QNetworkAccessManager::finished, this, slot, Qt::DirectConnection);
    connect(manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply *reply = manager->post(request, body);
    // The check keeps exec from waiting on a finished signal that already fired.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    manager->deleteLater();
}

QByteArray Connection::formHead() const
{
    const ConfigXML *config = GetConfig();
    const QString key = config ? config->servicekey : QString();
    // The trailing & lets callers append their own fields directly.
    return "login=" + formValue(user) + "&key=" + formValue(key) + "&";
}

void Connection::SendRequestCopy(QString strParam1, QString strParam2)
{
    LogTask(QStringLiteral("php-copy"), strParam1 + QStringLiteral("-- to --") + strParam2,
            QString());
    postForm(URL_COPY_FILES,
             formHead() + "source=" + formValue(strParam1) + "&dest=" + formValue(strParam2),
             &Connection::ReadXMLCopy);
}

void Connection::ReadXMLCopy(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        LogDebug(QStringLiteral("copy-error"), tr("cannot copy original file"), QString());
    } else {
        const QString text = replyText(reply);
        // The service answers 1 for a copy made and 0 for none; any other text is logged as it
        // came.
        if (text == QLatin1String("1"))
            LogTask(QStringLiteral("copy"), tr("original file was copied to recycle bin"),
                    QString());
        else if (text == QLatin1String("0"))
            LogDebug(QStringLiteral("copy0"), tr("cannot copy original file"), QString());
        else
            LogDebug(QStringLiteral("copy"), text, QString());
    }
    reply->deleteLater();
}

void Connection::SendRequestSync()
{
    postForm(URL_DELETED_FILES, formHead(), &Connection::ReadXMLSync);
}

void Connection::ReadXMLSync(QNetworkReply *reply)
{
    const bool failed = reply->error() != QNetworkReply::NoError;
    const QString text = failed ? QString() : replyText(reply);
    Util::DebugTrace(QStringLiteral("check_sync=") + text);
    if (failed) {
        LogDebug(QStringLiteral("sync-e2"),
                 tr("cannot changer owners") + QStringLiteral(" : ") + text, QString());
    } else if (text.startsWith(QLatin1String("OK"))) {
        LogTask(QStringLiteral("sync"), tr("files were changed owners : ") + text, QString());
        // An OK reply carries the used space on its second line and the total on its third. A
        // total that is not positive falls back to asking for the quota.
        const QString used = text.section(QLatin1Char('\n'), 1, 1);
        Util::DebugTrace(QStringLiteral("strUse=") + used);
        const QString total = text.section(QLatin1Char('\n'), 2, 2);
        Util::DebugTrace(QStringLiteral("strTotal=") + total);
        if (total.toInt() <= 0)
            SendRequestQuota();
        else
            emit sigUpdateSpace(used, total);
    } else if (text.startsWith(QLatin1String("ERROR"))) {
        LogDebug(QStringLiteral("sync-e1"),
                 tr("cannot changer owners") + QStringLiteral(" : ") + text, QString());
    } else {
        LogDebug(QStringLiteral("sync"), text, QString());
    }
    reply->deleteLater();
}

void Connection::SendRequestQuota()
{
    postForm(URL_CHECK_QUOTA, formHead(), &Connection::ReadXMLQuota);
}

void Connection::ReadXMLQuota(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        LogDebug(QStringLiteral("space"), tr("cannot get quota"), QString());
        reply->deleteLater();
        return;
    }
    const QString text = replyText(reply);
    Util::DebugTrace(QStringLiteral("check_quota=") + text);
    const QString used = text.section(QLatin1Char('\n'), 0, 0);
    const QString total = text.section(QLatin1Char('\n'), 1, 1);
    qint64 totalBytes = total.toLongLong();
    // A zero total becomes 1, so the ratio never divides by zero. Used 500 of 1000 gives 0.5 and
    // updates the shown space. 990 of 1000 gives 0.99 and logs a full account. Anything above the
    // total only writes a trace.
    if (totalBytes == 0)
        totalBytes = 1;
    const double ratio = double(used.toLongLong()) / double(totalBytes);
    if (ratio < 0.99)
        emit sigUpdateSpace(used, total);
    else if (ratio <= 1.0)
        LogDebug(QStringLiteral("space"), tr("account full space %1 / %2").arg(used, total),
                 QString());
    else
        Util::WriteTrace(QStringLiteral("espace error"));
    reply->deleteLater();
}
