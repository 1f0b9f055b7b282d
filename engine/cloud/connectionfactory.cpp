/*
 * Builds connection back-ends from a protocol word and five settings. The settings come from the
 * caller, from the global configuration or from a named task. Every route ends in
 * CreateConnection, which picks the class and stamps the lower-cased word on the result; the other
 * functions only gather settings. The caller owns what is returned, and null means no back-end was
 * made.
 */
#include "connectionfactory.h"

#include "connection.h"
#include "cooltool.h"
#include "sftptool.h"

#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"

#include <QReadLocker>

namespace {
QString configuredProtocol()
{
    const ConfigXML *config = GetConfig();
    // Without a loaded configuration the protocol falls back to PROTOCOL_SFTP.
    return config ? config->protocol : PROTOCOL_SFTP;
}

QString orConfigured(const QString &value, const QString &configured)
{
    // An empty task value inherits the configured one, and a non-empty one wins.
    return value.isEmpty() ? configured : value;
}
} // namespace

Connection *CreateConnection(const QString &protocol, const QString &host, const QString &port,
                             const QString &user, const QString &password, const QString &pinCode)
{
    QString word = protocol.toLower();
    if (word.isEmpty())
        word = configuredProtocol();
    Connection *connection = nullptr;
    if (word == PROTOCOL_LOCAL)
        connection = new Connection;
    else if (word == PROTOCOL_COOL)
        connection = new CoolTool;
    else if (word == PROTOCOL_SFTP)
        connection = new SFTPTool(host, port, user, password, pinCode);
    // An unknown word leaves connection null, so nothing is stamped and null is returned.
    if (connection)
        connection->protocol = word;
    return connection;
}

Connection *CreateConnectionFromConfig()
{
    const ConfigXML *config = GetConfig();
    if (!config)
        return CreateConnection(QString(), QString(), QString(), QString(), QString(), QString());
    return CreateConnection(config->protocol, config->fullHost, config->port, config->login,
                            config->passwd, config->pincode);
}

Connection *CreateConnectionForTask(const QString &taskName)
{
    const ConfigXML *config = GetConfig();
    if (!config)
        return nullptr;
    QString protocol, host, port, user, password, pinCode;
    {
        // The task list and settings are read under the lock and copied into locals, so the lock
        // is released before the back-end is built.
        QReadLocker locker(&config->settingsLock);
        const TaskBilan *task = nullptr;
        // Task names match ignoring case, and the first match wins.
        for (const TaskBilan *candidate : config->tasks)
            if (candidate->name.toLower() == taskName.toLower()) {
                task = candidate;
                break;
            }
        if (!task)
            return nullptr;
        protocol = orConfigured(task->cloud, config->protocol);
        host = orConfigured(task->host, config->fullHost);
        port = orConfigured(task->port, config->port);
        user = orConfigured(task->user, config->login);
        password = orConfigured(task->passwd, config->passwd);
        // The pin code never inherits, so an empty task pin stays empty.
        pinCode = task->pincode;
    }
    return CreateConnection(protocol, host, port, user, password, pinCode);
}

Connection *CreateConnectionTo(const QString &host, const QString &port, const QString &user,
                               const QString &password, const QString &pinCode)
{
    QString fullHost = host;
    // "backup" gets SERVER_DOMAIN_SUFFIX appended while "a.b" is kept as is; an empty host also
    // gets the suffix.
    if (!fullHost.contains(QLatin1Char('.')))
        fullHost += SERVER_DOMAIN_SUFFIX;
    return CreateConnection(configuredProtocol(), fullHost, port, user, password, pinCode);
}
