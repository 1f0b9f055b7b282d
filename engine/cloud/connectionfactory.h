#pragma once

#include <QString>

class Connection;

// Back-ends by protocol word. The caller owns the object it gets and deletes it.

/**
 * "local": a plain Connection; "cool": a CoolTool (neither keeps the five
 * settings); "sftp": an SFTPTool with them. The word is lower-cased first (an
 * empty one means the configured protocol) and stored in the object's
 * protocol. Null for any other word.
 */
Connection *CreateConnection(const QString &protocol, const QString &host, const QString &port,
                             const QString &user, const QString &password, const QString &pinCode);
/** CreateConnection with the configuration's protocol, host, port, login, password, pin. */
Connection *CreateConnectionFromConfig();
/** The back-end of a task's destination: its settings, empty ones taken from the
 *  configuration (but its pin code); null without such a task. */
Connection *CreateConnectionForTask(const QString &taskName);
/** The configured protocol with these settings; a host without "." gets
 *  SERVER_DOMAIN_SUFFIX. */
Connection *CreateConnectionTo(const QString &host, const QString &port, const QString &user,
                               const QString &password, const QString &pinCode);
