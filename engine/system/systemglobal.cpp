/*
 * Sends the version and server checks to the backup service as form posts, and stores their
 * answers in global state: the VERSION_REPLY_* values and the configuration's server fields.
 * SendVersionCheck and SendServerCheck build the bodies and pass ReadSoftVersion or ReadSoftServer
 * to PostServiceForm as the reply handler. CheckServerNow reads config->server again after
 * SendServerCheck returns, to log a change. StartServerCheckTimer creates one repeating timer that
 * calls CheckServerNow.
 */
#include "systemglobal.h"

#include "systeminfo.h"

#include "engine/cloud/connection.h"
#include "engine/cloud/connectionfactory.h"
#include "engine/common/configxml.h"
#include "engine/common/replyparser.h"
#include "engine/common/serviceform.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include <QDesktopServices>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// 12 × 60 × 60 × 1000 = 43,200,000 ms, which fits in an int.
constexpr int kServerCheckIntervalMs = 12 * 60 * 60 * 1000;

QString configKey()
{
    const ConfigXML *config = GetConfig();
    // Without a configuration the key is empty, and the post still goes out.
    return config ? config->servicekey : QString();
}

/** Letters, digits, "-" and "." only, at most 253 characters. */
bool isHostName(const QString &text)
{
    // Slashes, colons, "@" and spaces are rejected, so a reply cannot add a path, port or
    // credentials to the host. "backup7" passes and "a:80" fails; an empty text fails the {1,253}
    // bound.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9.-]{1,253}$"));
    return hostName.match(text).hasMatch();
}

} // namespace

SystemGlobal::SystemGlobal() = default;

void SystemGlobal::GetSoftVersion()
{
    const ConfigXML *config = GetConfig();
    SendVersionCheck(config ? config->login : QString());
}

void SystemGlobal::ReadSoftVersion(QNetworkReply *reply)
{
    // A failed request counts as current (OK true), and TEXT and URL keep their values from any
    // earlier reply.
    if (reply->error() != QNetworkReply::NoError) {
        VERSION_REPLY_OK = true;
        VERSION_REPLY_MESSAGE = tr("error of connection");
        reply->deleteLater();
        return;
    }
    QString rest = ServiceReplyText(reply);
    // Each call takes one line off rest. With no line feed left, it returns the whole remainder
    // and empties rest, so a short reply leaves the later fields empty. Example: "OK\n2.1\nu"
    // gives status "OK", text "2.1", URL "u" and message "".
    auto nextLine = [&rest]() {
        const int end = rest.indexOf(QLatin1Char('\n'));
        const QString line = end < 0 ? rest : rest.left(end);
        rest = end < 0 ? QString() : rest.mid(end + 1);
        return line;
    };
    const QString status = nextLine();
    VERSION_REPLY_TEXT = nextLine();
    VERSION_REPLY_URL = nextLine();
    VERSION_REPLY_MESSAGE = rest;
    Util::WriteTrace(QStringLiteral("test version=") + status);
    Util::WriteTrace(QStringLiteral("test str=") + VERSION_REPLY_TEXT);
    Util::WriteTrace(QStringLiteral("test url=") + VERSION_REPLY_URL);
    // Only an exact "OK" counts, so "OK\r" or "ok" gives false.
    VERSION_REPLY_OK = status == QLatin1String("OK");
    reply->deleteLater();
}

void SystemGlobal::ReadSoftServer(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        reply->deleteLater();
        return;
    }
    const QString text = ServiceReplyText(reply);
    reply->deleteLater();
    const ReplyParser parser;
    const QString server = parser.GetServer(text);
    ConfigXML *config = GetConfig();
    // Without a configuration, the parsed reply is dropped.
    if (!config)
        return;
    // The row is written before validation, so empty and refused names also appear in the
    // developer log.
    config->LogDevEvent(QStringLiteral("server"), QStringLiteral("get server : ") + server,
                        QString());
    if (server.isEmpty())
        return;
    if (!isHostName(server)) {
        Util::WriteTrace(QStringLiteral("server name refused: not a host name"));
        return;
    }
    config->server = server;
    config->beneficiaire = parser.GetBeneficiary(text);
    // A name without a dot gets the suffix: "backup7" becomes "backup7" + SERVER_DOMAIN_SUFFIX,
    // while "b.example.org" is kept as is.
    config->fullHost = server;
    if (!server.contains(QLatin1Char('.')))
        config->fullHost += SERVER_DOMAIN_SUFFIX;
}

void SendVersionCheck(const QString &login)
{
    // Each text value goes through FormValue; bits comes from Is64BitProgram, and source is fixed.
    const QByteArray body = "login=" + FormValue(login) + "&version=" + FormValue(PRODUCT_VERSION)
        + "&os=" + FormValue(OS_WINDOWS.toLower()) + "&key=" + FormValue(configKey())
        + "&bits=" + QByteArray::number(SystemInfo::Is64BitProgram() ? 64 : 32)
        + "&oem=" + QByteArray::number(int(OEM_FLAG)) + "&source=logiciel";
    PostServiceForm(URL_CHECK_VERSION, body, &SystemGlobal::ReadSoftVersion);
}

void OpenUpdatePage()
{
    const QUrl url(VERSION_REPLY_URL, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // Other schemes, such as file, and addresses without a host are only traced, never opened.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty()) {
        QDesktopServices::openUrl(url);
        return;
    }
    Util::WriteTrace(QStringLiteral("update page refused: ") + VERSION_REPLY_URL);
}

void SendServerCheck(const QString &login)
{
    const QByteArray body
        = "login=" + FormValue(login) + "&key=" + FormValue(configKey()) + "&source=logiciel";
    PostServiceForm(URL_CHECK_SERVER, body, &SystemGlobal::ReadSoftServer);
}

void CheckServerNow()
{
    ConfigXML *config = GetConfig();
    if (!config)
        return;
    // While any task is running the check is skipped, so the server cannot change under a running
    // backup.
    if (config->RunningTaskCount() != 0) {
        Util::WriteTrace(QStringLiteral("Task is running, cannot changer server now!"));
        return;
    }
    const QString before = config->server;
    SendServerCheck(config->login);
    Util::WriteTrace(QStringLiteral("server=") + config->server);
    if (config->server != before)
        config->LogAppEvent(QStringLiteral("server"),
                            before + SystemGlobal::tr(" was change server to ") + config->server,
                            QString());
}

void StartServerCheckTimer()
{
    // This guard keeps a second call from creating another timer.
    if (SERVER_CHECK_TIMER)
        return;
    SERVER_CHECK_TIMER = new QTimer;
    SERVER_CHECK_TIMER->setInterval(kServerCheckIntervalMs);
    SERVER_CHECK_TIMER->setSingleShot(false);
    // The timer has no parent object, and its first timeout comes only after a full interval.
    QObject::connect(SERVER_CHECK_TIMER, &QTimer::timeout, &CheckServerNow);
    SERVER_CHECK_TIMER->start();
}

bool TestServerConnection()
{
    // The unique_ptr deletes the connection after the attempt; a null result from the factory
    // gives false.
    const std::unique_ptr<Connection> connection(CreateConnectionFromConfig());
    return connection && connection->OpenConnection();
}
